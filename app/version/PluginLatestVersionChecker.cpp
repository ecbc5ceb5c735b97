#include "app/version/PluginLatestVersionChecker.h"

#include "app/services/AppAdapter.h"
#include "app/services/WebAccess.h"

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
} // namespace

PluginLatestVersionChecker::PluginLatestVersionChecker (const juce::String& url, const juce::String& currentVersionText)
    : juce::Thread ("VersionCheker"),
      documentUrl (url),
      currentVersion (versionFromText (currentVersionText)),
      latestVersion (currentVersion)
{
}

PluginLatestVersionChecker::~PluginLatestVersionChecker()
{
    signalThreadShouldExit();
    {
        const juce::ScopedLock sl (requestLock);
        if (activeStream != nullptr)
            activeStream->cancel();
    }
    // A cancelled request returns within about a second (the transfer loop's wait); the thread is
    // never killed.
    waitForThreadToExit (-1);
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
    return ! isThreadRunning() && ! isTimerRunning();
}

bool PluginLatestVersionChecker::startCheck()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! isIdle())
        return false;
    return startThread (juce::Thread::Priority::normal);
}

bool PluginLatestVersionChecker::readBoundedBody (juce::WebInputStream& stream, juce::String& text)
{
    const auto announced = stream.getTotalLength();
    if (announced > maxVersionDocumentBytes)
        return false;

    juce::MemoryBlock body;
    juce::HeapBlock<char> chunk (readChunkBytes);

    while (! threadShouldExit())
    {
        const auto got = stream.read (chunk.get(), readChunkBytes);
        if (got <= 0)
            break;

        if (body.getSize() + (size_t) got > (size_t) maxVersionDocumentBytes)
            return false;

        body.append (chunk.get(), (size_t) got);
    }

    if (threadShouldExit() || stream.isError())
        return false;

    text = juce::String::fromUTF8 (static_cast<const char*> (body.getData()), (int) body.getSize());
    return true;
}

void PluginLatestVersionChecker::run()
{
    requestDone = false;
    updateAvailable = false;

    std::unique_ptr<juce::WebInputStream> stream;
    {
        const juce::ScopedLock sl (requestLock);
        if (threadShouldExit())
        {
            ++finishedRequests;
            return;
        }
        document = juce::var();
        stream = createWebStream (documentUrl, requestTimeoutMs, 0);
        activeStream = stream.get();
    }

    const bool connected = stream != nullptr && connectWebStream (*stream);
    statusCode = connected ? stream->getStatusCode() : -1;

    if (! threadShouldExit() && connected && statusCode == 200)
    {
        juce::String text;
        if (readBoundedBody (*stream, text))
        {
            auto parsed = parseVersionDocument (text);
            const juce::ScopedLock sl (requestLock);
            document = std::move (parsed);
        }
    }

    {
        const juce::ScopedLock sl (requestLock);
        activeStream = nullptr;
    }

    if (! threadShouldExit())
    {
        requestDone = true;
        startTimer (evaluationDelayMs);
    }

    stream.reset();
    ++finishedRequests;
}

void PluginLatestVersionChecker::timerCallback()
{
    stopTimer();

    juce::var documentToJudge;
    {
        const juce::ScopedLock sl (requestLock);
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
