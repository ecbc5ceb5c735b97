#pragma once

// A JACK server that accepts connections and never answers, without a server: a listening socket
// at the server's place that nobody reads. The system queues the connections, so a client's
// first request waits for ever, as it does on a server stopped with SIGSTOP.

#include <juce_core/juce_core.h>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace jacktest
{
/** The socket a JACK server of this name listens on (the JACK library's place for it). */
inline juce::String serverSocketPath (const juce::String& serverName)
{
    return "/dev/shm/jack_" + serverName + "_" + juce::String ((int) ::getuid()) + "_0";
}

/** Listens at serverSocketPath (serverName) until closed or destroyed; removes the socket file. */
class SilentServerSocket
{
public:
    explicit SilentServerSocket (const juce::String& serverName) : path (serverSocketPath (serverName))
    {
        ::unlink (path.toRawUTF8());
        fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::snprintf (address.sun_path, sizeof (address.sun_path), "%s", path.toRawUTF8());
        if (fd < 0 || ::bind (fd, (const sockaddr*) &address, sizeof (address)) != 0 || ::listen (fd, SOMAXCONN) != 0)
            close();
    }

    ~SilentServerSocket() { close(); }

    bool isListening() const noexcept { return fd >= 0; }

    void close()
    {
        if (fd >= 0)
            ::close (fd);
        fd = -1;
        ::unlink (path.toRawUTF8());
    }

    SilentServerSocket (const SilentServerSocket&) = delete;
    SilentServerSocket& operator= (const SilentServerSocket&) = delete;

private:
    juce::String path;
    int fd = -1;
};

/** Stops a server process with SIGSTOP (as Ctrl+Z in its terminal does) for its lifetime, or
    until resumed. */
class StoppedProcess
{
public:
    explicit StoppedProcess (pid_t processId) : pid (processId) { ::kill (pid, SIGSTOP); }
    ~StoppedProcess() { resume(); }

    void resume()
    {
        if (pid > 0)
            ::kill (pid, SIGCONT);
        pid = -1;
    }

    StoppedProcess (const StoppedProcess&) = delete;
    StoppedProcess& operator= (const StoppedProcess&) = delete;

private:
    pid_t pid;
};
} // namespace jacktest
