#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include "app/services/SafePropertiesFile.h"

#include <memory>

namespace cmn
{
class IAppAdapter;
class StndlPluginHolder;
class StndlPluginFrameWnd;
class QuitSignalWatcher;
class UserInstanceLock;

/** The application object of the standalone executable. It owns the audio host, the main
    window and the standalone properties files, builds them in order in initialise() and tears
    them down in order in shutdown(), which saves the device setup and the processor state.

    Quit requests from the system, and SIGTERM/SIGINT/SIGHUP (mapped onto the same request), first
    dismiss open modal boxes and retry 100 ms later; then they close the main window, which
    quits. The shutdown saves before it closes the audio device; a quit that a JACK server which
    never answers holds up is ended by the signal watcher's watchdog (QuitSignalWatcher). Only one instance runs per user: a second start by the same user brings the running
    window to the front, says so in one line on standard error and ends; other users, and runs
    with another HOME, are not affected. [message thread] */
class StndlPluginApp : public juce::JUCEApplication
{
public:
    /** The adapter is the process-wide reference the application keeps for its whole run;
        instanceLock is this user's instance lock, already taken (or found taken). */
    explicit StndlPluginApp (std::shared_ptr<IAppAdapter> adapter, std::unique_ptr<UserInstanceLock> instanceLock = {});
    ~StndlPluginApp() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    /** The framework's own lock is machine-wide (/var/tmp); the per-user lock replaces it. */
    bool moreThanOneInstanceAllowed() override { return true; }
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String&) override {}
    void systemRequestedQuit() override;

    /** The application factory: the X display checked (without one the object built only says
        so and ends with status 1, before any lock or settings), desktop scale 1.0,
        isStandaloneWrapper set, the user's instance lock taken, adapter (and with it the global
        settings file, whose "global_scale" then applies) created, application object built.
        When another instance of the user runs, no settings are touched: the object built only
        asks that one to come forward. */
    static juce::JUCEApplicationBase* create();

    /** The storage options of the standalone properties files ("<folder>/<name>.settings"). */
    static juce::PropertiesFile::Options makeStorageOptions (const juce::String& applicationName);

    static constexpr int quitRetryDelayMs = 100;

    StndlPluginHolder* getAudioHost() const noexcept { return audioHost.get(); }
    StndlPluginFrameWnd* getMainWindow() const noexcept { return mainWindow.get(); }

    /** The folder of the user's settings files, where the instance lock lives (~/Velunor). */
    static juce::File userSettingsFolder();
    /** Shows the main window in front of the others (asked by a second start). False when there
        is no window on screen to raise. */
    bool bringMainWindowToFront();

private:
    void placeMainWindow();
    /** Writes the user file (and, when that succeeded, the all-users file) when they changed;
        false when the user file could not be written. */
    bool writeSettingsFiles();
    /** Opens the user file (checked and, when damaged, restored from its backup first) and the
        all-users file behind it. A file that is refused is never given to the framework. */
    void openPropertiesFiles();

    std::unique_ptr<UserInstanceLock> instanceLock; // first in, last out: held for the whole run
    std::shared_ptr<IAppAdapter> adapter;
    std::unique_ptr<StndlPluginHolder> audioHost;
    juce::PropertiesFile::Options storageOptions;
    std::unique_ptr<SafePropertiesFile> commonSettings, userSettings;   // the user file falls back on the common one
    std::unique_ptr<StndlPluginFrameWnd> mainWindow;
    std::unique_ptr<QuitSignalWatcher> quitSignals;
    bool userSettingsWritable = true;
    juce::String cannotStartReason; // set by create() when the application must not start

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StndlPluginApp)
};
} // namespace cmn
