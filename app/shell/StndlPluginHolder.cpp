#include "app/shell/StndlPluginHolder.h"

#include "app/services/AlsaMessages.h"
#include "app/services/AppAdapter.h"
#include "app/services/GuardedXml.h"
#include "app/shell/ProbedJackDeviceType.h"
#include "app/shell/ProcessorFactory.h"
#include "app/shell/StateBase64.h"

#include <iostream>

namespace cmn
{
namespace
{
constexpr double initialSampleRateHz = 44100.0;
constexpr int initialBlockSize = 512;

int channelsOfFirstBus (const juce::AudioProcessor& p, bool isInput)
{
    if (auto* bus = p.getBus (isInput, 0))
        return bus->getNumberOfChannels();
    return 0;
}

bool setupNamesADevice (const juce::XmlElement& xml)
{
    if (! xml.getTagName().equalsIgnoreCase ("DEVICESETUP"))
        return false;

    for (const char* attribute : { "audioOutputDeviceName", "audioInputDeviceName", "audioDeviceName" })
        if (xml.getStringAttribute (attribute).trim().isNotEmpty())
            return true;
    return false;
}

bool listsAnyDevice (const juce::AudioIODeviceType& type)
{
    return ! type.getDeviceNames (false).isEmpty() || ! type.getDeviceNames (true).isEmpty();
}

/** What a type lists, as one entry per device and direction. */
juce::StringArray listingOf (const juce::AudioIODeviceType& type)
{
    juce::StringArray listing;
    for (const bool isInput : { false, true })
        for (const auto& name : type.getDeviceNames (isInput))
            listing.add (type.getTypeName() + (isInput ? " in: " : " out: ") + name);
    return listing;
}

/** Whether the type lists a device that the device-setup XML names, read as the device manager
    reads it: one name for both directions, or an output and an input name. */
bool listsChosenDevice (const juce::AudioIODeviceType& type, const juce::XmlElement& xml)
{
    const auto both = xml.getStringAttribute ("audioDeviceName");
    const auto output = both.isNotEmpty() ? both : xml.getStringAttribute ("audioOutputDeviceName");
    const auto input = both.isNotEmpty() ? both : xml.getStringAttribute ("audioInputDeviceName");
    return (output.isNotEmpty() && type.getDeviceNames (false).contains (output))
           || (input.isNotEmpty() && type.getDeviceNames (true).contains (input));
}
} // namespace

StndlPluginHolder::StndlPluginHolder (juce::PropertySet* userProperties, DeviceTypeList deviceTypes)
    : properties (userProperties)
{
    callbackTimes.setEnabled (juce::SystemStats::getEnvironmentVariable ("BRIMTOR_CALLBACK_TIMES", {}).isNotEmpty());

    // Types added before the first scan stand in for the platform's own. The platform's JACK
    // type asks its server from the message thread; it is given one that asks from elsewhere.
    if (deviceTypes.empty())
        deviceTypes = platformDeviceTypes (deviceManager);
    for (auto& type : deviceTypes)
    {
        if (auto* probed = dynamic_cast<ProbedJackDeviceType*> (type.get()))
            jackType = probed;
        deviceManager.addAudioDeviceType (std::move (type));
    }

    // An answer from the JACK server is acted on at once: the look opens what it lists while
    // the answer is fresh, and an open settings page shows what came or went.
    if (jackType != nullptr)
        jackType->onAnswer = [this] (bool listsChanged) {
            if (! isDeviceRunning() && isLookingForDevice())
                timerCallback();
            else if (listsChanged)
                deviceManager.sendChangeMessage();
        };

    createPlugin();

    const bool inputWanted = processor != nullptr && channelsOfFirstBus (*processor, true) > 0;

    deviceManager.addAudioCallback (this);
    reloadAudioDeviceState (inputWanted);
    reloadPluginState();

    player.setProcessor (processor.get());
    auto adapter = IAppAdapter::getInstance();
    adapter->standaloneDeviceManager = &deviceManager;
    adapter->standaloneDeviceLevels = &peakLevels;

    // Every device start and stop goes through the manager's change messages, also a device that
    // stops by itself (its server quit): the host hears when to look for one again.
    deviceManager.addChangeListener (this);
    followDeviceState();
}

StndlPluginHolder::~StndlPluginHolder()
{
    stopTimer();
    if (jackType != nullptr)
        jackType->onAnswer = nullptr;
    deviceManager.removeChangeListener (this);

    storeStateInProperties();

    if (processor != nullptr)
        processor->suspendProcessing (true);

    player.setProcessor (nullptr);
    processor.reset();

    deviceManager.removeAudioCallback (this);

    if (callbackTimes.isEnabled())
        std::cerr << CallbackTimes::describe (callbackTimes.read()) << std::endl;

    auto adapter = IAppAdapter::getInstance();
    adapter->standaloneDeviceManager = nullptr;
    adapter->standaloneDeviceLevels = nullptr;
    // Whoever still listens to the manager learns that it is going (the status bar's notice).
    deviceManager.sendSynchronousChangeMessage();
}

StndlPluginHolder::DeviceTypeList StndlPluginHolder::platformDeviceTypes (juce::AudioDeviceManager& manager)
{
    juce::OwnedArray<juce::AudioIODeviceType> made;
    manager.createAudioDeviceTypes (made);

    DeviceTypeList types;
    while (! made.isEmpty())
    {
        std::unique_ptr<juce::AudioIODeviceType> type (made.removeAndReturn (0));
        if (type->getTypeName() == "JACK")
            type = std::make_unique<ProbedJackDeviceType> (std::move (type));
        types.push_back (std::move (type));
    }
    return types;
}

void StndlPluginHolder::storeStateInProperties()
{
    if (properties == nullptr)
        return;

    if (processor != nullptr)
    {
        juce::MemoryBlock state;
        processor->getStateInformation (state);
        properties->setValue (filterStateKey, stateBase64::encode (state.getData(), state.getSize()));
    }

    // A run in which nothing could be opened (or a device type was picked that had no device)
    // must not make the next start forget the device that was saved: it may be back by then.
    const auto setupText = createAudioSetupText();
    if (namesADevice (setupText) || ! namesADevice (properties->getValue (audioSetupKey, {})))
        properties->setValue (audioSetupKey, setupText);
}

void StndlPluginHolder::createPlugin()
{
    isStandaloneWrapper = true;
    processor = createProductProcessor();

    if (processor != nullptr)
        processor->setRateAndBufferSizeDetails (initialSampleRateHz, initialBlockSize);
}

void StndlPluginHolder::reloadAudioDeviceState (bool enableAudioInput)
{
    // The device scan below asks the JACK library for a server; without one it would print
    // its own complaints (this host reports a missing device itself).
    quietenJackLibraryMessages();

    // The JACK server is asked once before the device manager looks (at most the type's time
    // limit, before the window shows): a saved JACK device then opens at once, and one that
    // does not answer counts as absent instead of holding the start.
    if (jackType != nullptr)
        jackType->askNow();

    std::unique_ptr<juce::XmlElement> savedState;

    if (properties != nullptr)
        savedState = GuardedXml::parse (properties->getValue (audioSetupKey, {}));

    int numInputs = processor != nullptr ? channelsOfFirstBus (*processor, true) : 0;
    int numOutputs = processor != nullptr ? channelsOfFirstBus (*processor, false) : 0;

    if (numInputs == 0 && numOutputs == 0 && processor != nullptr && processor->isMidiEffect())
        numOutputs = 1;

    // The tag is accepted in any case; the framework's own check asserts on anything but the
    // canonical spelling, so a lower-case tag is respelled first. Any other root means the
    // default setup.
    const juce::XmlElement* setup = nullptr;
    if (savedState != nullptr && savedState->getTagName().equalsIgnoreCase ("DEVICESETUP"))
    {
        savedState->setTagName ("DEVICESETUP");
        setup = savedState.get();
    }

    // The framework's own fallback stops at the saved type's default devices and counts a setup
    // without device names as a success; the steps below go on to the other types.
    numInputChannelsWanted = enableAudioInput ? numInputs : 0;
    numOutputChannelsWanted = numOutputs;
    audioDeviceError = deviceManager.initialise (numInputChannelsWanted, numOutputChannelsWanted, setup, false, {}, nullptr);

    if (deviceManager.getCurrentAudioDevice() == nullptr)
    {
        fallBackToDefaultDevices (setup != nullptr);
        if (deviceManager.getCurrentAudioDevice() != nullptr)
        {
            std::cerr << (setup != nullptr ? "The saved" : "The default") << " audio device could not be opened; using "
                      << deviceManager.getCurrentAudioDevice()->getName().toStdString() << " ("
                      << deviceManager.getCurrentAudioDeviceType().toStdString() << ") for now." << std::endl;
            audioDeviceError.clear();
        }
    }

    if (deviceManager.getCurrentAudioDevice() == nullptr)
    {
        if (audioDeviceError.isEmpty())
            audioDeviceError = "no audio device was found";

        std::cerr << "No audio device could be opened (" << audioDeviceError.toStdString()
                  << "); running without audio." << std::endl;
    }
}

void StndlPluginHolder::fallBackToDefaultDevices (bool triedSavedSetup)
{
    const auto typeAtStart = deviceManager.getCurrentAudioDeviceType();

    // The saved type's default devices (or, when that type lists none, the first type that
    // lists any). Neither this nor the steps below counts as the user's choice, so the saved
    // setup stays what is stored.
    if (triedSavedSetup)
    {
        auto error = deviceManager.initialise (numInputChannelsWanted, numOutputChannelsWanted, nullptr, false, {}, nullptr);
        if (deviceManager.getCurrentAudioDevice() != nullptr)
            return;
        if (error.isNotEmpty())
            audioDeviceError = error;
    }

    const auto triedType = deviceManager.getCurrentAudioDeviceType();
    for (auto* type : deviceManager.getAvailableDeviceTypes())
    {
        const auto name = type->getTypeName();
        if (name == triedType || ! listsAnyDevice (*type))
            continue;

        deviceManager.setCurrentAudioDeviceType (name, false);
        if (deviceManager.getCurrentAudioDevice() != nullptr)
            return;
    }

    // Nothing anywhere: the settings show the saved type again, ready for its server or card.
    if (deviceManager.getCurrentAudioDeviceType() != typeAtStart)
        deviceManager.setCurrentAudioDeviceType (typeAtStart, false);
}

bool StndlPluginHolder::namesADevice (const juce::String& audioSetupText)
{
    const auto xml = GuardedXml::parse (audioSetupText);
    return xml != nullptr && setupNamesADevice (*xml);
}

bool StndlPluginHolder::isDeviceOpen() const
{
    auto* device = deviceManager.getCurrentAudioDevice();
    return device != nullptr && device->isOpen();
}

bool StndlPluginHolder::isDeviceRunning() const
{
    auto* device = deviceManager.getCurrentAudioDevice();
    return device != nullptr && device->isOpen() && device->isPlaying();
}

void StndlPluginHolder::followDeviceState()
{
    // A device made with every channel switched off is never opened by the device manager: that
    // is the user's choice, and opening it again would give the same.
    auto* device = deviceManager.getCurrentAudioDevice();
    const auto setup = deviceManager.getAudioDeviceSetup();
    const bool everyChannelOff = device != nullptr && setup.inputChannels.isZero() && setup.outputChannels.isZero();

    if (isDeviceRunning())
        listingAtLastLook.reset();

    if (isDeviceRunning() || everyChannelOff)
        stopTimer();
    else if (! isTimerRunning())
        startTimer (lookAgainIntervalMs);
}

void StndlPluginHolder::announceListingIfChanged (const juce::StringArray& listing)
{
    // A settings page that rescanned when the device stopped may have seen a server that was still
    // going away; what a look finds afterwards reaches it as the device manager's own change
    // message does when a type reports a changed list. The first look after a device ran always
    // tells, since nothing compares with what was seen then.
    if (listingAtLastLook.has_value() && *listingAtLastLook == listing)
        return;
    listingAtLastLook = listing;
    deviceManager.sendChangeMessage();
}

void StndlPluginHolder::timerCallback()
{
    const bool wasRunning = isDeviceRunning();
    if (lookForDeviceAgain() && ! wasRunning)
        if (auto* device = deviceManager.getCurrentAudioDevice())
            std::cerr << "The audio device " << device->getName().toStdString() << " ("
                      << device->getTypeName().toStdString() << ") is open now." << std::endl;
    followDeviceState();
}

bool StndlPluginHolder::lookForDeviceAgain()
{
    if (isDeviceRunning())
        return true;

    quietenJackLibraryMessages(); // the JACK scan below complains on every try while no server runs

    // The choice is the device manager's last explicit setup: a device of a type, or a type
    // alone (picked while it listed nothing).
    const auto chosen = deviceManager.createStateXml();
    juce::AudioIODeviceType* chosenType = nullptr;
    if (chosen != nullptr)
        for (auto* type : deviceManager.getAvailableDeviceTypes())
            if (type->getTypeName() == chosen->getStringAttribute ("deviceType"))
                chosenType = type;
    const bool deviceChosen = chosenType != nullptr && setupNamesADevice (*chosen);
    juce::StringArray listing;
    bool listsWhatWouldOpen = false;

    if (chosenType != nullptr)
    {
        // Only the chosen type is rescanned, and opened once it lists the choice: a server that
        // is still down then costs one failed connection attempt. The other types are left alone
        // on purpose: a sound card taken over meanwhile would keep a JACK server from starting on
        // it again.
        chosenType->scanForDevices();
        listing = listingOf (*chosenType);
        listsWhatWouldOpen = deviceChosen ? listsChosenDevice (*chosenType, *chosen) : listsAnyDevice (*chosenType);
    }
    else
    {
        // Nothing was ever chosen: whatever a fresh start would open, once anything is listed.
        for (auto* type : deviceManager.getAvailableDeviceTypes())
        {
            type->scanForDevices();
            listing.addArray (listingOf (*type));
            listsWhatWouldOpen = listsWhatWouldOpen || listsAnyDevice (*type);
        }
    }

    announceListingIfChanged (listing);
    if (! listsWhatWouldOpen)
        return false;

    // The JACK library opens a device on this thread, and it would wait on a server that stopped
    // since its last answer: the look that the answer to the question now in flight starts opens
    // it, a moment after the server answered.
    if (jackType != nullptr && jackType->isAsking() && (chosenType == nullptr || chosenType == jackType))
        return false;

    // A listed device that would not open is tried again at once only when the listing changed
    // (a server restarted); otherwise now and then. Every try makes the device manager announce a
    // change, which rebuilds an open settings page under the user's pointer.
    if (listing == listingAtFailedTry && ++looksSinceFailedTry < looksBetweenUnchangedTries)
        return false;

    // A device that stopped by itself is still the manager's current one, with the same setup: the
    // manager would count reopening it as no change and do nothing. Drop it first.
    if (deviceManager.getCurrentAudioDevice() != nullptr)
        deviceManager.closeAudioDevice();

    juce::String error;
    if (deviceChosen)
        error = deviceManager.initialise (numInputChannelsWanted, numOutputChannelsWanted, chosen.get(), false, {}, nullptr);
    else if (chosenType != nullptr && deviceManager.getCurrentAudioDeviceType() != chosenType->getTypeName())
        deviceManager.setCurrentAudioDeviceType (chosenType->getTypeName(), false); // opens its defaults
    else
    {
        // The default devices of the current type (the chosen one), or with nothing chosen of
        // the first type that lists any, then of the others.
        error = deviceManager.initialise (numInputChannelsWanted, numOutputChannelsWanted, nullptr, false, {}, nullptr);
        if (chosenType == nullptr && ! isDeviceRunning())
            fallBackToDefaultDevices (false);
    }

    const bool running = isDeviceRunning();
    audioDeviceError = running ? juce::String() : (error.isNotEmpty() ? error : audioDeviceError);
    listingAtFailedTry = running ? juce::StringArray() : listing;
    looksSinceFailedTry = 0;
    return running;
}

void StndlPluginHolder::reloadPluginState()
{
    if (properties == nullptr || processor == nullptr)
        return;

    const auto state = stateBase64::decode (properties->getValue (filterStateKey, {}));

    if (state.getSize() > 0)
        processor->setStateInformation (state.getData(), (int) state.getSize());
}

juce::String StndlPluginHolder::checkStoredValues (const juce::PropertySet& values)
{
    // An empty value holds no state, as a missing one: the processor keeps its defaults and
    // nothing is lost.
    const auto text = values.getValue (filterStateKey, {});
    if (text.isEmpty())
        return {};

    const auto state = stateBase64::decodeWhole (text);
    if (! state.has_value())
        return "the processor state is not Base64 text";

    juce::String whyNot;
    if (! productProcessorReadsState (state->getData(), state->getSize(), &whyNot))
        return "the processor state cannot be read: " + whyNot;
    return {};
}

juce::String StndlPluginHolder::createAudioSetupText() const
{
    if (auto xml = deviceManager.createStateXml())
        return xml->toString();
    return {};
}

void StndlPluginHolder::audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                                          float* const* outputChannelData, int numOutputChannels,
                                                          int numSamples, const juce::AudioIODeviceCallbackContext& context)
{
    callbackTimes.blockStarted();
    peakLevels.input.measure (inputChannelData, numInputChannels, numSamples);
    player.audioDeviceIOCallbackWithContext (inputChannelData, numInputChannels, outputChannelData,
                                             numOutputChannels, numSamples, context);
    peakLevels.output.measure (outputChannelData, numOutputChannels, numSamples);
    callbackTimes.blockEnded();
}

void StndlPluginHolder::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    callbackTimes.setPeriod (device != nullptr && device->getCurrentSampleRate() > 0.0
                                 ? device->getCurrentBufferSizeSamples() / device->getCurrentSampleRate()
                                 : 0.0);
    player.audioDeviceAboutToStart (device);
}

void StndlPluginHolder::audioDeviceStopped()
{
    player.audioDeviceStopped();
    // A stopped device has no level; the meters must not keep showing the last block's.
    peakLevels.input.reset();
    peakLevels.output.reset();
}
} // namespace cmn
