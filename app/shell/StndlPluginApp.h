#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace cmn
{
class IAppAdapter;
class StndlPluginHolder;
class StndlPluginFrameWnd;
class QuitSignalWatcher;

/** The application object of the standalone executable. It owns the audio host, the main
    window and the standalone properties files, builds them in order in initialise() and tears
    them down in order in shutdown(), which saves the device setup and the processor state.

    Quit requests from the system, and SIGTERM/SIGINT (mapped onto the same request), first
    dismiss open modal boxes and retry 100 ms later; then they close the main window, which
    quits. Only one instance runs at a time. [message thread] */
class StndlPluginApp : public juce::JUCEApplication
{
public:
    /** The adapter is the process-wide reference the application keeps for its whole run. */
    explicit StndlPluginApp (std::shared_ptr<IAppAdapter> adapter);
    ~StndlPluginApp() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override { return false; }
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String&) override {}
    void systemRequestedQuit() override;

    /** The application factory: desktop scale 1.0, isStandaloneWrapper set, adapter (and with
        it the global settings file, whose "global_scale" then applies) created, application
        object built. */
    static juce::JUCEApplicationBase* create();

    /** The storage options of the standalone properties files ("<folder>/<name>.settings"). */
    static juce::PropertiesFile::Options makeStorageOptions (const juce::String& applicationName);

    static constexpr int quitRetryDelayMs = 100;

    StndlPluginHolder* getAudioHost() const noexcept { return audioHost.get(); }
    StndlPluginFrameWnd* getMainWindow() const noexcept { return mainWindow.get(); }

private:
    void placeMainWindow();
    /** Opens the user file (checked and, when damaged, restored from its backup first) and the
        all-users file behind it. A file that is refused is never given to the framework. */
    void openPropertiesFiles();

    std::shared_ptr<IAppAdapter> adapter;
    std::unique_ptr<StndlPluginHolder> audioHost;
    juce::PropertiesFile::Options storageOptions;
    std::unique_ptr<juce::PropertiesFile> commonSettings, userSettings;   // the user file falls back on the common one
    std::unique_ptr<StndlPluginFrameWnd> mainWindow;
    std::unique_ptr<QuitSignalWatcher> quitSignals;
    bool userSettingsWritable = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StndlPluginApp)
};
} // namespace cmn
