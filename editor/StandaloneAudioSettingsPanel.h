#pragma once

#include "editor/DeviceManagerLevelMeter.h"
#include "editor/ISettingsDialogPanel.h"
#include "editor/PropertiesPanel.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>

namespace cmn
{
/** Where the audio page's two meters read their levels: each gives the larger of the two channel
    peaks of its direction (linear, 1.0 = full scale). An empty source reads the device manager's
    own level getter instead. */
struct AudioLevelSources
{
    DeviceManagerLevelMeter::LevelSource input, output;
};

/** The "Audio" settings page of the standalone application: device type (when there are two or
    more), sample rate, buffer size, output and input devices and their channels, with live level
    meters in the device sections' title bands. Works on a setup copied from the device manager,
    applies it on every choice and rebuilds its rows on every change broadcast of the device
    manager, on a change of the "show_all_audio_device_rates" setting and on a show-more or
    show-fewer action.

    While a device runs, the rows show its actual rate, buffer size and enabled channels (taken
    from the device whenever the device manager reports a change), not merely the values last
    asked for. A device change that fails is written to standard error and shown in a message
    box, and the rows then show the setup the device manager actually runs.

    A new page rescans the device types (a JACK server started since is listed). While no device
    runs, also one that stopped by itself, the page shows no rate, size or channel rows but one
    line that says why ("No JACK server is running and no ALSA device was found"), and its Test
    button is off; picking a device, the one showing included, opens it. A device counts as running
    only while it is open and plays: one whose server quit stops playing before it reads closed.
    The page rescans the current type at every change broadcast while no device runs, so an open
    page shows what a fresh one would as long as the broadcasts keep coming (the audio host sends
    one whenever its look for a missing device lists something else). [message thread] */
class StandaloneAudioSettingsPanel : public ISettingsDialogPanel,
                                     private juce::ChangeListener,
                                     private juce::Value::Listener
{
public:
    /** deviceManager must outlive the panel. */
    explicit StandaloneAudioSettingsPanel (juce::AudioDeviceManager& deviceManager, AudioLevelSources sources = {});
    ~StandaloneAudioSettingsPanel() override;

    /** Rebuilds every section and row from the working setup, keeping the scroll position. */
    void updateDevices();

    void resized() override;
    PropertiesPanel* getPropertiesPanel() override { return &propertiesPanel; }

    /** At most two channels stay enabled: while three or more bits are set, clear the lowest set
        bit among 0..7 other than toggledIndex; when there is none there, the lowest other set
        bit (so the reduction always ends). */
    static void limitEnabledChannels (juce::BigInteger& mask, int toggledIndex);

    /** The text a rate is listed as: general notation, up to six significant digits. */
    static juce::String rateToText (double rate);

    const juce::AudioDeviceManager::AudioDeviceSetup& getSetup() const noexcept { return setup; }
    DeviceManagerLevelMeter& getInputMeter() noexcept { return inputMeter; }
    DeviceManagerLevelMeter& getOutputMeter() noexcept { return outputMeter; }
    bool isShowingMoreInputChannels() const noexcept { return showMoreInputChannels; }
    bool isShowingMoreOutputChannels() const noexcept { return showMoreOutputChannels; }

    /** Shows the error text of a failed device change; by default a message box over the
        enclosing editor (or the top-level component). */
    std::function<void (const juce::String&)> showError;

    inline static const juce::StringArray standardBufferSizes { "16", "32", "64", "128", "256", "512", "1024", "2048" };
    inline static const juce::StringArray standardSampleRates { "44100", "48000", "88200", "96000", "176400", "192000" };

private:
    enum class Direction
    {
        input,
        output
    };

    using Setup = juce::AudioDeviceManager::AudioDeviceSetup;
    using SetupEdit = void (*) (Setup&, const juce::String&);

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    /** The working setup becomes the device manager's, with the open device's own rate, size and
        active channels; nothing changes while no device is open. */
    void followRunningDevice();
    void valueChanged (juce::Value& changed) override;

    juce::AudioIODeviceType* findCurrentType() const;
    /** Lets every device type look for its devices again. */
    void rescanDeviceTypes();
    /** The manager's device while it is open, else null. */
    juce::AudioIODevice* getRunningDevice() const;
    /** One line on why no device runs: what each type is missing, or that none is open. */
    juce::String describeWhyNoDeviceRuns() const;
    juce::Array<juce::PropertyComponent*> makeConfigurationRows (juce::AudioIODevice* device);
    void addChannelRows (juce::Array<juce::PropertyComponent*>& rows, juce::AudioIODevice& device, Direction direction);
    void channelToggled (Direction direction, int index, bool state);
    void setShowMore (Direction direction, bool showMore);
    void deviceTypeChosen (const juce::String& typeName);
    void applySetup();
    /** A choice row's callback: edit the working setup with the chosen text, then apply it. */
    std::function<void (const juce::String&)> applyingChoice (SetupEdit edit);
    void showErrorInMessageBox (const juce::String& error);

    DeviceManagerLevelMeter inputMeter;
    DeviceManagerLevelMeter outputMeter;
    juce::WeakReference<juce::Component> outputDeviceRow;
    juce::WeakReference<juce::Component> inputDeviceRow;
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    juce::AudioDeviceManager& deviceManager;
    PropertiesPanel propertiesPanel;
    bool showMoreInputChannels = false;
    bool showMoreOutputChannels = false;
    juce::Value showAllRates;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneAudioSettingsPanel)
};
} // namespace cmn
