#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace juce
{
class AudioDeviceManager;
}

#include <functional>
#include <optional>

namespace cmn
{
/** The status bar's "No audio device" notice of the standalone application: shown whenever the
    standalone's device manager runs no device, hidden once one runs. A click opens the settings
    dialog, whose Audio page is where a device is picked.

    While a device runs it looks again four times a second rather than waiting for the device
    manager's change messages: a device can stop without one (an audio server that quits under
    it). While none runs it only listens to the manager, which is where every device start goes
    through and which says so, so an idle application without audio has no timer running. Outside
    the standalone (no device manager) it never shows, and looks four times a second for a
    manager to appear.

    Whoever stops publishing a device manager in the application adapter sends that manager a
    synchronous change message afterwards (the audio host does), so that a notice listening to it
    lets go of it and looks again. [message thread] */
class NoAudioDeviceNotice : public juce::Button, private juce::Timer, private juce::ChangeListener
{
public:
    /** Whether a device runs; nothing when there is no device manager to ask. */
    using DeviceProbe = std::function<std::optional<bool>()>;

    /** openSettings runs on a click; probe defaults to the standalone's device manager. */
    explicit NoAudioDeviceNotice (std::function<void()> openSettings, DeviceProbe probe = standaloneDeviceProbe());
    ~NoAudioDeviceNotice() override;

    /** Asks the probe now, shows or hides the notice, and polls or listens as the state asks. */
    void refresh();

    /** True while it looks again periodically (a device runs, or there is no manager). */
    bool isPolling() const noexcept { return isTimerRunning(); }

    /** The width the text needs, with a little room on each side. */
    int getIdealWidth() const;

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    /** Reads the application adapter's device manager each time (it comes and goes with the
        audio host): a device runs when it is open and playing. */
    static DeviceProbe standaloneDeviceProbe();

    static constexpr int checkIntervalMs = 250;
    static constexpr const char* noticeText = "No audio device";

private:
    void timerCallback() override { refresh(); }
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void listenTo (juce::AudioDeviceManager* manager);
    juce::Font noticeFont() const;

    DeviceProbe probe;
    juce::AudioDeviceManager* listenedManager = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NoAudioDeviceNotice)
};
} // namespace cmn
