#pragma once

#include "app/services/CallbackTimes.h"
#include "app/services/DevicePeakLevels.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>
#include <vector>

namespace cmn
{
class ProbedJackDeviceType;

/** The audio side of the standalone application: owns the device manager, the processor
    player and the one processor, restores the device setup ("audioSetup") and the processor
    state ("filterState", standard Base64) from the user properties file when it is built, and
    stores both back when it is destroyed (in memory: the application's shutdown writes the
    file). It publishes its device manager in the application adapter while it lives.

    A machine without a usable audio device is a normal case: the host then runs without a
    device, says so once on standard error, and a device opened later (from the settings
    dialog) works through the same callback.

    Devices come back: a saved device that cannot be opened at start gives way to its type's
    default devices, then to the other types' defaults, without the saved setup being
    forgotten; and a setup that names no device (nothing could be opened) never replaces a
    saved one that does, so the saved device is tried again on the next start.

    While no device runs (none could be opened, or one stopped under the application, as a JACK
    device does when its server quits) the host looks again about once a second: it rescans the
    chosen device's type and reopens the chosen device once it is listed again; with no device
    chosen, it opens whatever a fresh start would. A look whose listing differs from the last one
    (and the first look after a device ran) makes the device manager announce a change, so that an
    open settings page follows the server or card that went or came. A listed device that still fails to open is
    tried again at once only when the listing changes, else every tenth look. It never looks
    while a device runs, so an application with audio pays nothing for it.

    The platform's JACK type is replaced by a ProbedJackDeviceType: the message thread never
    waits on a JACK server that accepts connections but does not answer; such a server counts
    as absent (no JACK device listed) until it answers, and the looks go on meanwhile. Its answers
    are acted on when they come (a look at once while no device runs).

    Threading: construction, destruction and the properties belong to the message thread; the
    three device callbacks run on the audio device thread; the block callback measures the
    device's peak levels (atomics only) and forwards to the player.
    The Component base is never shown. */
class StndlPluginHolder : public juce::AudioIODeviceCallback,
                          public juce::Component,
                          private juce::ChangeListener,
                          private juce::Timer
{
public:
    using DeviceTypeList = std::vector<std::unique_ptr<juce::AudioIODeviceType>>;

    /** userProperties may be null (no settings are then read or stored); it is not owned and
        must outlive the host. deviceTypes, when not empty, replace the platform's device types
        (tests give fakes). */
    explicit StndlPluginHolder (juce::PropertySet* userProperties, DeviceTypeList deviceTypes = {});
    ~StndlPluginHolder() override;

    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels,
                                           int numSamples, const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;

    /** Sets isStandaloneWrapper and builds the product processor through
        createProductProcessor(). [message thread] */
    virtual void createPlugin();

    /** Opens the audio device with the saved setup, or the default one. [message thread] */
    void reloadAudioDeviceState (bool enableAudioInput);
    /** Offers the saved "filterState" to the processor. [message thread] */
    void reloadPluginState();

    /** Puts the processor's state ("filterState") and the device setup ("audioSetup", unless that
        would replace a saved device with none) into the properties, as the destructor does; the
        application's quit stores them before it closes the device, which can wait on an audio
        server. [message thread] */
    void storeStateInProperties();

    /** The platform's device types as the device manager would make them, with the JACK type
        wrapped in a ProbedJackDeviceType. */
    static DeviceTypeList platformDeviceTypes (juce::AudioDeviceManager& manager);

    /** The text stored as "audioSetup": the device manager's saved setup, or empty. */
    juce::String createAudioSetupText() const;

    /** The check of a properties file's values that the settings guard runs before the file
        is used or becomes the backup: why a stored "filterState" cannot be read (not whole
        Base64 text, or bytes the processor would ignore), or empty text when it can or there
        is none. A file it refuses counts as damaged. */
    static juce::String checkStoredValues (const juce::PropertySet& values);

    /** True when a device-setup text names an output or input device. */
    static bool namesADevice (const juce::String& audioSetupText);

    /** True while the device manager has an open device. */
    bool isDeviceOpen() const;

    /** True while the device manager's device is open and playing. */
    bool isDeviceRunning() const;

    /** True while the host looks for a missing device again (about once a second). */
    bool isLookingForDevice() const noexcept { return isTimerRunning(); }

    /** One look for a missing device, as the timer does it: rescans, and opens the chosen device
        once it is listed again (or, with none chosen, what a fresh start would open). True when
        a device runs afterwards. [message thread] */
    bool lookForDeviceAgain();

    /** The error text of the last device opening; empty when a device opened. */
    const juce::String& getAudioDeviceError() const noexcept { return audioDeviceError; }

    juce::PropertySet* properties = nullptr;
    std::unique_ptr<juce::AudioProcessor> processor;
    juce::AudioDeviceManager deviceManager;
    juce::AudioProcessorPlayer player;
    /** Peaks of channels 0 and 1 of every device block: input before the player runs, output
        after it; published in the adapter while the host lives. Reset when the device stops. */
    DevicePeakLevels peakLevels;
    /** Block callback times against the device period; measured only when the environment
        variable BRIMTOR_CALLBACK_TIMES is set, and then printed on standard error when the host
        ends (a diagnostic for late blocks). */
    CallbackTimes callbackTimes;

    static constexpr const char* audioSetupKey = "audioSetup";
    static constexpr const char* filterStateKey = "filterState";
    /** How often a missing device is looked for: a JACK server that comes back is heard again
        within about a second while something listens at its place (a few seconds when nothing
        did at the last question, see ProbedJackDeviceType), and a look costs a failed connection
        attempt. */
    static constexpr int lookAgainIntervalMs = 1000;
    /** A listed device that failed to open is tried again on this look after, unless the
        listing changes first. */
    static constexpr int looksBetweenUnchangedTries = 10;

private:
    /** Nothing opened: the current type's default devices, then every other type's. */
    void fallBackToDefaultDevices (bool triedSavedSetup);
    /** Looks again while no device runs, not at all while one does. */
    void followDeviceState();
    void changeListenerCallback (juce::ChangeBroadcaster*) override { followDeviceState(); }
    /** Makes the device manager announce a change when a look lists otherwise than the last. */
    void announceListingIfChanged (const juce::StringArray& listing);
    void timerCallback() override;

    /** The JACK type among the device manager's types (owned there), or null. */
    ProbedJackDeviceType* jackType = nullptr;
    juce::String audioDeviceError;
    int numInputChannelsWanted = 0, numOutputChannelsWanted = 0;
    /** What was listed when a listed device last failed to open, and the looks since. */
    juce::StringArray listingAtFailedTry;
    int looksSinceFailedTry = 0;
    /** What the last look listed; none while a device runs or before the first look. */
    std::optional<juce::StringArray> listingAtLastLook;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StndlPluginHolder)
};
} // namespace cmn
