#include "app/version/PluginLatestVersionChecker.h"

#include "app/services/AppAdapter.h"
#include "app/services/WebAccess.h"

#include <system_error>
#include <thread>

namespace cmn
{
namespace
{
constexpr int requestTimeoutMs = 10000;
constexpr int evaluationDelayMs = 1000;
constexpr int readChunkBytes = 16384;

std::atomic<int> finishedRequests { 0 };

VersionNumbers versionFromText (const juce::String& text)
{
    const auto versionText = text.isNotEmpty() ? text : IAppAdapter::getInstance()->getVersionString();
    return PluginVersion (versionText).getNumbers();
}

/** Reads the body into text; false when it is larger than the cap, broken off or stopped. */
bool readBoundedBody (juce::WebInputStream& stream, juce::String& text, const std::atomic<bool>& stopRequested)
{
    const auto announced = stream.getTotalLength();
    if (announced > maxVersionDocumentBytes)
        return false;

    juce::MemoryBlock body;
    juce::HeapBlock<char> chunk (readChunkBytes);

    while (! stopRequested.load())
    {
        const auto got = stream.read (chunk.get(), readChunkBytes);
        if (got <= 0)
            break;

        if (body.getSize() + (size_t) got > (size_t) maxVersionDocumentBytes)
            return false;

        body.append (chunk.get(), (size_t) got);
    }

    if (stopRequested.load() || stream.isError())
        return false;

    text = juce::String::fromUTF8 (static_cast<const char*> (body.getData()), (int) body.getSize());
    return true;
}
} // namespace

//==============================================================================
/** One check's request, shared by the checker and the thread that runs it, so that the thread
    may outlive a checker that stopped waiting for it. */
class PluginLatestVersionChecker::Request
{
public:
    Request (juce::String url, Fetcher f, PluginLatestVersionChecker& o)
        : documentUrl (std::move (url)), fetcher (std::move (f)), owner (&o)
    {
    }

    /** Asks the request to end and cancels a transfer in flight. */
    void stop()
    {
        stopRequested = true;
        const juce::ScopedLock sl (lock);
        if (activeStream != nullptr)
            activeStream->cancel();
    }

    const juce::String documentUrl;
    const Fetcher fetcher;
    std::atomic<bool> stopRequested { false };
    /** Set, under lock, once the thread has handed its answer over (or dropped it). */
    std::atomic<bool> finished { false };
    /** Signalled when the thread body has ended. */
    juce::WaitableEvent ended { true };

    /** Guards owner and activeStream. */
    juce::CriticalSection lock;
    PluginLatestVersionChecker* owner;
    juce::WebInputStream* activeStream = nullptr;
};

//==============================================================================
PluginLatestVersionChecker::PluginLatestVersionChecker (const juce::String& url, const juce::String& currentVersionText,
                                                        Fetcher fetcherToUse, int stopWait)
    : documentUrl (url),
      fetcher (std::move (fetcherToUse)),
      stopWaitMs (juce::jmax (0, stopWait)),
      currentVersion (versionFromText (currentVersionText)),
      latestVersion (currentVersion)
{
}

PluginLatestVersionChecker::~PluginLatestVersionChecker()
{
    if (request != nullptr)
    {
        request->stop();
        // A cancelled request returns within about a second (the transfer loop's wait). One
        // that does not end within the limit is left to finish on its own: it holds its own
        // state and, with the owner cleared, never reaches this object again.
        request->ended.wait (stopWaitMs);
        const juce::ScopedLock sl (request->lock);
        request->owner = nullptr;
    }

    stopTimer();
    listeners.clear();
}

int PluginLatestVersionChecker::getFinishedRequestCount() noexcept { return finishedRequests.load(); }

void PluginLatestVersionChecker::addListener (Listener* listener)
{
    JUCE_ASSERT_MESSAGE_THREAD
    listeners.add (listener); // the framework's list ignores one that is already there
}

void PluginLatestVersionChecker::removeListener (Listener* listener)
{
    JUCE_ASSERT_MESSAGE_THREAD
    listeners.remove (listener);
}

bool PluginLatestVersionChecker::isIdle() const
{
    // The request thread starts the evaluation's timer before it marks itself finished, so
    // there is no moment at which both read as done while an evaluation is still to come.
    return (request == nullptr || request->finished.load()) && ! isTimerRunning();
}

bool PluginLatestVersionChecker::startCheck()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! isIdle())
        return false;

    requestDone = false;
    updateAvailable = false;

    auto next = std::make_shared<Request> (documentUrl, fetcher, *this);
    try
    {
        std::thread ([next] { runRequest (next); }).detach();
    }
    catch (const std::system_error&)
    {
        return false;
    }

    request = std::move (next);
    return true;
}

PluginLatestVersionChecker::Answer PluginLatestVersionChecker::fetchFromWeb (Request& r)
{
    std::unique_ptr<juce::WebInputStream> stream;
    {
        const juce::ScopedLock sl (r.lock);
        if (r.stopRequested.load())
            return {};
        stream = createWebStream (r.documentUrl, requestTimeoutMs, 0);
        r.activeStream = stream.get();
    }

    Answer answer;
    const bool connected = stream != nullptr && connectWebStream (*stream);
    answer.statusCode = connected ? stream->getStatusCode() : -1;

    if (! r.stopRequested.load() && connected && answer.statusCode == 200)
    {
        juce::String text;
        if (readBoundedBody (*stream, text, r.stopRequested))
            answer.document = parseVersionDocument (text);
    }

    {
        const juce::ScopedLock sl (r.lock);
        r.activeStream = nullptr;
    }
    return answer;
}

void PluginLatestVersionChecker::runRequest (const std::shared_ptr<Request>& r)
{
    juce::Thread::setCurrentThreadName (requestThreadName);

    Answer answer;
    if (! r->stopRequested.load())
    {
        if (r->fetcher)
            answer = r->fetcher (r->documentUrl, [&stop = r->stopRequested] { return stop.load(); });
        else
            answer = fetchFromWeb (*r);
    }

    {
        const juce::ScopedLock sl (r->lock);
        if (r->owner != nullptr && ! r->stopRequested.load())
            r->owner->requestFinished (std::move (answer));
        r->finished = true;
    }

    ++finishedRequests;
    r->ended.signal();
}

void PluginLatestVersionChecker::requestFinished (Answer answer)
{
    statusCode = answer.statusCode;
    {
        const juce::ScopedLock sl (documentLock);
        document = std::move (answer.document);
    }
    requestDone = true;
    startTimer (evaluationDelayMs);
}

void PluginLatestVersionChecker::timerCallback()
{
    stopTimer();

    juce::var documentToJudge;
    {
        const juce::ScopedLock sl (documentLock);
        documentToJudge = document;
    }

    const auto evaluation = evaluateVersionDocument (documentToJudge, statusCode.load(), currentVersionPlatformKey(),
                                                     currentVersion);
    outcome = evaluation.outcome;

    if (evaluation.latestVersionRead)
        latestVersion = evaluation.latestVersion;

    if (evaluation.outcome == VersionCheckOutcome::updateAvailable)
    {
        updateAvailable = true;
        downloadUrl = evaluation.downloadUrl;
        releaseNotes = evaluation.releaseNotes;
        downloadSize = evaluation.downloadSize;
    }

    listeners.call ([this] (Listener& l) { l.showVersionCheckResult (*this); });
    listeners.clear();
}
} // namespace cmn
