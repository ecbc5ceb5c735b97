#pragma once

#include "app/version/VersionCheckEvaluation.h"
#include "app/version/VersionNumbers.h"

#include <juce_events/juce_events.h>

#include <atomic>

namespace cmn
{
/** Asks the maker's version document whether a newer version exists.

    One check = one request on the thread "VersionCheker" (connection time-out 10 s, no
    redirect, body capped at maxVersionDocumentBytes), then, about 1 s after the request, the
    evaluation on the message thread, which tells every listener once and empties the list (a
    listener hears about one check only). Nothing starts by itself: the owner adds its listener
    and calls startCheck() while isIdle().

    Destruction cancels a request in flight and waits for the thread to end by itself (the
    request returns promptly once cancelled); a request stopped early tells no one.

    Threading: construct, start, add listeners, read results and destroy on the message thread.
*/
class PluginLatestVersionChecker : public juce::Thread,
                                   private juce::Timer
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** A check has finished; read the result from the checker. [message thread] */
        virtual void showVersionCheckResult (PluginLatestVersionChecker& checker) = 0;
    };

    /** documentUrl: the version document's address. currentVersionText: the running version
        (PluginVersion rules); empty = the application adapter's version text. */
    explicit PluginLatestVersionChecker (const juce::String& documentUrl, const juce::String& currentVersionText = {});
    ~PluginLatestVersionChecker() override;

    /** Adds a listener unless it is listed already. */
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** True when no request runs and no evaluation is pending: a check may start. */
    bool isIdle() const;

    /** Starts a check at normal priority; does nothing unless isIdle(). Returns true when it
        started one. */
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
    void run() override;
    void timerCallback() override;

    /** Reads the body into text; false when it is larger than the cap, broken off or cancelled. */
    bool readBoundedBody (juce::WebInputStream& stream, juce::String& text);

    const juce::String documentUrl;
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

    /** Guards activeStream and document between the request thread and the message thread. */
    juce::CriticalSection requestLock;
    juce::WebInputStream* activeStream = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginLatestVersionChecker)
};
} // namespace cmn
