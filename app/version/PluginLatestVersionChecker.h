#pragma once

#include "app/version/VersionCheckEvaluation.h"
#include "app/version/VersionNumbers.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

namespace cmn
{
/** Asks the maker's version document whether a newer version exists.

    One check = one request on a thread of its own named "VersionCheker" (connection time-out
    10 s, no redirect, body capped at maxVersionDocumentBytes), then, about 1 s after the request,
    the evaluation on the message thread, which tells every listener once and empties the list (a
    listener hears about one check only). Nothing starts by itself: the owner adds its listener
    and calls startCheck() while isIdle().

    Destruction cancels a request in flight and waits up to stopWaitMs for it to end (a cancelled
    request returns within about a second). A request that still has not ended then (a step that
    ignores cancellation) is left to end by itself: it keeps its own state and never reaches the
    destroyed checker, so the thread is never killed and the caller never hangs. A request
    stopped early tells no one.

    Threading: construct, start, add listeners, read results and destroy on the message thread.
*/
class PluginLatestVersionChecker : private juce::Timer
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** A check has finished; read the result from the checker. [message thread] */
        virtual void showVersionCheckResult (PluginLatestVersionChecker& checker) = 0;
    };

    /** What one request brought back: the HTTP status (-1 without an answer) and the document
        as parseVersionDocument gives it (void when there was none). */
    struct Answer
    {
        int statusCode = -1;
        juce::var document;
    };

    /** Fetches the version document on the request thread; shouldStop() turns true when the
        checker is being destroyed. Empty = from the web, cancelled at once on destruction. */
    using Fetcher = std::function<Answer (const juce::String& documentUrl, const std::function<bool()>& shouldStop)>;

    static constexpr const char* requestThreadName = "VersionCheker";
    static constexpr int defaultStopWaitMs = 20000;

    /** documentUrl: the version document's address. currentVersionText: the running version
        (PluginVersion rules); empty = the application adapter's version text. fetcher: empty =
        the web. stopWaitMs: how long destruction waits for a request in flight. */
    explicit PluginLatestVersionChecker (const juce::String& documentUrl, const juce::String& currentVersionText = {},
                                         Fetcher fetcher = {}, int stopWaitMs = defaultStopWaitMs);
    ~PluginLatestVersionChecker() override;

    /** Adds a listener unless it is listed already. */
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** True when no request runs and no evaluation is pending: a check may start. */
    bool isIdle() const;

    /** Starts a check; does nothing unless isIdle(). Returns true when it started one. */
    bool startCheck();

    // The result of the last evaluated check.
    bool isRequestDone() const noexcept { return requestDone.load(); }
    bool isUpdateAvailable() const noexcept { return updateAvailable.load(); }
    VersionCheckOutcome getOutcome() const noexcept { return outcome; }
    /** Replaced only when a newer version is found. */
    juce::String getDownloadUrl() const { return downloadUrl; }
    juce::String getReleaseNotes() const { return releaseNotes; }
    juce::int64 getDownloadSize() const noexcept { return downloadSize; }
    /** The last version read from a document that had three parts; the running one until then. */
    VersionNumbers getLatestVersion() const noexcept { return latestVersion; }
    VersionNumbers getCurrentVersion() const noexcept { return currentVersion; }
    juce::String getDocumentUrl() const { return documentUrl; }
    /** Status of the last request, -1 without an answer. */
    int getStatusCode() const noexcept { return statusCode.load(); }

    /** Requests whose thread body has ended, over the whole process (diagnostics and tests). */
    static int getFinishedRequestCount() noexcept;

private:
    class Request;

    static void runRequest (const std::shared_ptr<Request>& request);
    static Answer fetchFromWeb (Request& request);
    /** On the request thread, with the request's lock held, for a request not stopped. */
    void requestFinished (Answer answer);
    void timerCallback() override;

    const juce::String documentUrl;
    const Fetcher fetcher;
    const int stopWaitMs;
    std::atomic<int> statusCode { -1 };
    juce::var document;
    std::atomic<bool> requestDone { false };
    std::atomic<bool> updateAvailable { false };
    juce::String downloadUrl;
    juce::String releaseNotes;
    juce::int64 downloadSize = 0;
    VersionNumbers currentVersion;
    VersionNumbers latestVersion;
    VersionCheckOutcome outcome = VersionCheckOutcome::notChecked;
    juce::ListenerList<Listener> listeners;

    /** Guards document between the request thread and the message thread. */
    juce::CriticalSection documentLock;
    /** The last request started (shared with its thread). */
    std::shared_ptr<Request> request;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginLatestVersionChecker)
};
} // namespace cmn
