#pragma once

// A small HTTP server for tests, in-process on 127.0.0.1 with an ephemeral port. Each
// connection is served on its own thread: the handler picks the answer for the requested path
// (status and body, a redirect, an answer without a length, or a hang after accepting that lasts
// until the client closes or the server stops). Header-only so any test folder can use it.

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace testutil
{
class LoopbackHttpServer
{
public:
    struct Response
    {
        int status = 200;
        juce::String body;
        /** Send "Content-Length"; without it the body ends when the server closes. */
        bool announceLength = true;
        /** Accept, read the request, then answer nothing until the client goes or stop(). */
        bool hang = false;
        /** Extra header lines, each ending without CR LF (e.g. "Location: http://x/"). */
        juce::StringArray headers;
    };

    using Handler = std::function<Response (const juce::String& path)>;

    explicit LoopbackHttpServer (Handler handlerToUse) : handler (std::move (handlerToUse))
    {
        if (! listener.createListener (0, "127.0.0.1"))
            return;

        port = listener.getBoundPort();
        acceptThread = std::thread ([this] { acceptLoop(); });
    }

    ~LoopbackHttpServer() { stop(); }

    /** Ends every connection and the accept loop. */
    void stop()
    {
        if (stopping.exchange (true))
            return;

        if (acceptThread.joinable())
            acceptThread.join();
        listener.close();

        std::vector<std::thread> toJoin;
        {
            std::lock_guard<std::mutex> guard (mutex);
            toJoin.swap (connectionThreads);
        }
        for (auto& t : toJoin)
            t.join();
    }

    bool isRunning() const { return port > 0; }
    int getPort() const { return port; }
    juce::String url (const juce::String& path = "/") const { return "http://127.0.0.1:" + juce::String (port) + path; }

    /** Requests whose headers arrived. */
    int getRequestCount() const { return requestCount.load(); }
    /** Connections held by a hang whose client has gone away. */
    int getClientsGoneDuringHang() const { return clientsGoneDuringHang.load(); }
    /** Time (juce::Time::getMillisecondCounterHiRes) at which the last request arrived. */
    double getLastRequestTimeMs() const { return lastRequestTimeMs.load(); }
    juce::StringArray getPaths() const
    {
        std::lock_guard<std::mutex> guard (mutex);
        return paths;
    }

    /** A port on 127.0.0.1 that nothing listens on (bound once, then released). */
    static int closedPort()
    {
        juce::StreamingSocket s;
        if (! s.createListener (0, "127.0.0.1"))
            return 9; // discard port: closed on a test machine
        const int p = s.getBoundPort();
        s.close();
        return p;
    }

    /** A body of n bytes that is not valid JSON past its start. */
    static juce::String bodyOfSize (int n) { return juce::String::repeatedString ("x", n); }

private:
    void acceptLoop()
    {
        while (! stopping.load())
        {
            if (listener.waitUntilReady (true, 100) <= 0)
                continue;

            std::unique_ptr<juce::StreamingSocket> connection (listener.waitForNextConnection());
            if (connection == nullptr)
                continue;

            std::lock_guard<std::mutex> guard (mutex);
            connectionThreads.emplace_back ([this, c = std::shared_ptr<juce::StreamingSocket> (std::move (connection))] { serve (*c); });
        }
    }

    bool readRequestHead (juce::StreamingSocket& socket, juce::String& path)
    {
        juce::MemoryBlock head;
        char buffer[1024];

        while (! stopping.load() && head.getSize() < 65536)
        {
            const int ready = socket.waitUntilReady (true, 100);
            if (ready < 0)
                return false;
            if (ready == 0)
                continue;

            const int got = socket.read (buffer, (int) sizeof (buffer), false);
            if (got <= 0)
                return false;

            head.append (buffer, (size_t) got);
            const auto text = head.toString();
            if (text.contains ("\r\n\r\n"))
            {
                path = text.upToFirstOccurrenceOf ("\r\n", false, false).fromFirstOccurrenceOf (" ", false, false)
                           .upToFirstOccurrenceOf (" ", false, false);
                return true;
            }
        }
        return false;
    }

    static bool writeAll (juce::StreamingSocket& socket, const void* data, size_t size)
    {
        auto* bytes = static_cast<const char*> (data);
        while (size > 0)
        {
            const int sent = socket.write (bytes, (int) juce::jmin (size, (size_t) 65536));
            if (sent <= 0)
                return false;
            bytes += sent;
            size -= (size_t) sent;
        }
        return true;
    }

    void serve (juce::StreamingSocket& socket)
    {
        juce::String path;
        if (! readRequestHead (socket, path))
            return;

        {
            std::lock_guard<std::mutex> guard (mutex);
            paths.add (path);
        }
        lastRequestTimeMs = juce::Time::getMillisecondCounterHiRes();
        ++requestCount;

        const auto response = handler (path);

        if (response.hang)
        {
            char scratch[256];
            while (! stopping.load())
            {
                const int ready = socket.waitUntilReady (true, 50);
                if (ready < 0 || (ready > 0 && socket.read (scratch, (int) sizeof (scratch), false) <= 0))
                {
                    ++clientsGoneDuringHang;
                    break;
                }
            }
            return;
        }

        const auto bodyBytes = response.body.toStdString();
        juce::String head;
        head << "HTTP/1.1 " << response.status << (response.status == 200 ? " OK" : " Status") << "\r\n"
             << "Content-Type: application/json\r\n"
             << "Connection: close\r\n";
        if (response.announceLength)
            head << "Content-Length: " << (int) bodyBytes.size() << "\r\n";
        for (const auto& h : response.headers)
            head << h << "\r\n";
        head << "\r\n";

        const auto headBytes = head.toStdString();
        if (writeAll (socket, headBytes.data(), headBytes.size()))
            writeAll (socket, bodyBytes.data(), bodyBytes.size());
        socket.close();
    }

    Handler handler;
    juce::StreamingSocket listener;
    int port = -1;
    std::atomic<bool> stopping { false };
    std::thread acceptThread;
    mutable std::mutex mutex;
    std::vector<std::thread> connectionThreads;
    juce::StringArray paths;
    std::atomic<int> requestCount { 0 };
    std::atomic<int> clientsGoneDuringHang { 0 };
    std::atomic<double> lastRequestTimeMs { 0.0 };
};
} // namespace testutil
