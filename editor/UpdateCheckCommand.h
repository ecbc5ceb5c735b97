#pragma once

#include "app/version/PluginLatestVersionChecker.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace cmn
{
/** Which result a finished check shows. */
enum class VersionResultView
{
    newVersionDialog,    // the request was done and found a newer version
    upToDateMessage,     // a valid document without anything newer for this platform
    couldNotCheckMessage // the check failed (no answer, bad status, bad or oversized document)
};

VersionResultView chooseVersionResultView (const PluginLatestVersionChecker& checker);

/** "The current version of "<product>" is up to date." */
juce::String upToDateMessageText (const juce::String& productName);
/** "The latest version of "<product>" could not be checked. Please try again later." */
juce::String couldNotCheckMessageText (const juce::String& productName);
/** The probe's "No internet sites seem to be accessible…" text. */
juce::String noInternetMessageText();

/** Shows a one-button ("Okay") message over the editor with the given icon glyph. The editor
    passes the full-window message box; tests record the call. */
using VersionMessagePresenter = std::function<void (juce::Component& editor, const juce::String& message,
                                                    const juce::String& glyph)>;

/** The editor's presenter of check results and of the probe's failure: a one-button ("Okay")
    full-window message box over the editor, closed by Escape or an outside click too. */
VersionMessagePresenter versionMessagePresenter();

/** The update glyph of the icon font. */
juce::String versionUpdateGlyph();

/** The editor's listener body: the new-version dialog window (its own window, launched
    asynchronously) when the check found a newer version, else one of the two messages through
    presenter. Returns the view chosen. [message thread] */
VersionResultView showVersionCheckResult (juce::Component& editor, const PluginLatestVersionChecker& checker,
                                          const VersionMessagePresenter& presenter);

/** The menu command "Check for latest update...": a connectivity probe of the configured
    addresses (each with a 2 s connection time-out and up to 5 redirects, in order, stopping at the
    first that opens) on a worker thread, its result posted back to the message thread; then,
    when some address opened and the checker is idle, the listener is added and the check
    starts; when none opened, presenter shows noInternetMessageText(). A click while a probe or
    a check runs does nothing. Owned by the editor: its end cancels a probe in flight and waits
    for the worker, and a result posted for a command that is gone is dropped.
    [message thread] */
class UpdateCheckCommand
{
public:
    using CheckerGetter = std::function<PluginLatestVersionChecker*()>;
    using ProbeAddresses = std::function<juce::StringArray()>;

    /** editor: where messages appear. getChecker: the editor's checker (null: the command does
        nothing). listener: told about the check (the editor). presenter: shows the
        no-connection message. probeAddresses: empty = the application adapter's. */
    UpdateCheckCommand (juce::Component& editor, CheckerGetter getChecker, PluginLatestVersionChecker::Listener& listener,
                        VersionMessagePresenter presenter, ProbeAddresses probeAddresses = {});
    ~UpdateCheckCommand();

    /** Runs the command; returns false when it did nothing (no checker, or a probe or check
        is running). */
    bool run();

    bool isProbing() const;
    /** True while the probe runs or the checker is busy with the check it started: the menu
        entry shows it and takes no click. */
    bool isRunning() const;

    /** Called on the message thread when the probe starts or ends (the check's own end reaches
        the listener). */
    std::function<void()> onRunningChanged;

    static constexpr int probeTimeoutMs = 2000;
    static constexpr int probeMaxRedirects = 5;

private:
    class ProbeThread;
    void probeFinished (bool someAddressOpened);

    juce::Component::SafePointer<juce::Component> editor;
    CheckerGetter getChecker;
    PluginLatestVersionChecker::Listener& listener;
    VersionMessagePresenter presenter;
    ProbeAddresses probeAddresses;
    std::unique_ptr<ProbeThread> probe;

    JUCE_DECLARE_WEAK_REFERENCEABLE (UpdateCheckCommand)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateCheckCommand)
};
} // namespace cmn
