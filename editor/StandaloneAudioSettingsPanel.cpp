#include "editor/StandaloneAudioSettingsPanel.h"

#include "app/services/AlsaMessages.h"
#include "app/services/SettingsFile.h"
#include "controls/FullClientDialog.h"
#include "editor/PropertyRows.h"
#include "look/IconGlyphs.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <iostream>
#include <locale>
#include <sstream>

namespace cmn
{
namespace
{
constexpr int meterWidth = 60;
constexpr int meterHeight = 6;
constexpr int meterY = 12; // inside the section's title band
constexpr int channelsShownBeforeMore = 9;
constexpr int limitSearchHighestIndex = 7;
const juce::Identifier showAllRatesSetting { "show_all_audio_device_rates" };

DeviceManagerLevelMeter::LevelSource orDeviceManagerLevel (DeviceManagerLevelMeter::LevelSource source,
                                                           juce::AudioDeviceManager::LevelMeter::Ptr getter)
{
    if (source)
        return source;
    // Holding the getter makes the device manager measure.
    return [getter] { return getter != nullptr ? (float) getter->getCurrentLevel() : 0.0f; };
}

/** The items that are standard (or all when showAll), and all items when none is standard. */
juce::StringArray filterToStandard (const juce::StringArray& texts, const juce::StringArray& standard, bool showAll)
{
    juce::StringArray listed;
    for (const auto& text : texts)
        if (showAll || standard.contains (text))
            listed.add (text);
    return listed.isEmpty() ? texts : listed;
}

bool listsAnyDevice (const juce::AudioIODeviceType& type)
{
    return ! type.getDeviceNames (false).isEmpty() || ! type.getDeviceNames (true).isEmpty();
}

/** Why a type lists nothing, as the middle of a sentence. */
juce::String nothingListedBy (const juce::AudioIODeviceType& type)
{
    // A JACK type lists the clients of a running server, so an empty list means no server.
    if (type.getTypeName() == "JACK")
        return "no JACK server is running";
    return "no " + type.getTypeName() + " device was found";
}

PropertiesPanel::SectionComponent* findSection (PropertiesPanel& panel, const juce::String& title)
{
    for (int i = 0; i < panel.getNumSections(); ++i)
        if (panel.getSection (i)->getName() == title)
            return panel.getSection (i);
    return nullptr;
}
} // namespace

//==============================================================================
StandaloneAudioSettingsPanel::StandaloneAudioSettingsPanel (juce::AudioDeviceManager& manager, AudioLevelSources sources)
    : inputMeter (orDeviceManagerLevel (std::move (sources.input), manager.getInputLevelGetter())),
      outputMeter (orDeviceManagerLevel (std::move (sources.output), manager.getOutputLevelGetter())),
      deviceManager (manager)
{
    setInterceptsMouseClicks (false, true);
    showError = [this] (const juce::String& error) { showErrorInMessageBox (error); };

    deviceManager.addChangeListener (this);
    addAndMakeVisible (propertiesPanel);

    // A JACK server started since the last look is listed: the device manager itself scans only
    // once. (The framework's ALSA type keeps its first scan whatever it is asked: a card plugged
    // in later needs a restart.)
    rescanDeviceTypes();

    setup = deviceManager.getAudioDeviceSetup();
    followRunningDevice();
    showMoreInputChannels = setup.inputChannels.getHighestBit() >= channelsShownBeforeMore;
    showMoreOutputChannels = setup.outputChannels.getHighestBit() >= channelsShownBeforeMore;

    showAllRates.addListener (this);
    if (auto settings = SettingsFile::getInstance())
        showAllRates.referTo (settings->tree.getPropertyAsValue (showAllRatesSetting, nullptr));

    updateDevices();
}

StandaloneAudioSettingsPanel::~StandaloneAudioSettingsPanel()
{
    deviceManager.removeChangeListener (this);
    showAllRates.removeListener (this);
    propertiesPanel.clear();
}

juce::String StandaloneAudioSettingsPanel::rateToText (double rate)
{
    std::ostringstream stream;
    stream.imbue (std::locale::classic());
    stream << rate;
    return stream.str();
}

void StandaloneAudioSettingsPanel::limitEnabledChannels (juce::BigInteger& mask, int toggledIndex)
{
    while (mask.countNumberOfSetBits() >= 3)
    {
        int victim = -1;
        for (int i = 0; i <= limitSearchHighestIndex && victim < 0; ++i)
            if (i != toggledIndex && mask[i])
                victim = i;

        // Every other enabled channel lies at 8 or above: take the lowest of those, so this ends.
        for (int i = mask.findNextSetBit (0); victim < 0 && i >= 0; i = mask.findNextSetBit (i + 1))
            if (i != toggledIndex)
                victim = i;

        mask.clearBit (victim);
    }
}

juce::AudioIODeviceType* StandaloneAudioSettingsPanel::findCurrentType() const
{
    const auto& types = deviceManager.getAvailableDeviceTypes();
    for (auto* type : types)
        if (type->getTypeName() == deviceManager.getCurrentAudioDeviceType())
            return type;
    return types.getFirst();
}

void StandaloneAudioSettingsPanel::rescanDeviceTypes()
{
    quietenJackLibraryMessages(); // its scan complains while no server runs
    for (auto* type : deviceManager.getAvailableDeviceTypes())
        type->scanForDevices();
}

juce::AudioIODevice* StandaloneAudioSettingsPanel::getRunningDevice() const
{
    // A device that stopped by itself (its server quit) stays the manager's current one; it has
    // no rate, size or channels to show. Such a device stops playing before it reads closed (a JACK
    // device loses its server, stops its callback, which makes the manager post its change
    // message, and only then marks itself closed), so the change can arrive while it still reads
    // open, with rate and size 0: only a device that also plays counts.
    auto* device = deviceManager.getCurrentAudioDevice();
    return device != nullptr && device->isOpen() && device->isPlaying() ? device : nullptr;
}

juce::String StandaloneAudioSettingsPanel::describeWhyNoDeviceRuns() const
{
    const auto& types = deviceManager.getAvailableDeviceTypes();
    auto* current = findCurrentType();

    juce::StringArray reasons;
    bool anyListed = false;
    if (current != nullptr)
        reasons.add (nothingListedBy (*current));
    for (auto* type : types)
    {
        anyListed = anyListed || listsAnyDevice (*type);
        if (type != current)
            reasons.add (nothingListedBy (*type));
    }

    juce::String text;
    if (types.isEmpty())
        text = "no audio device was found";
    else if (! anyListed)
        text = reasons.joinIntoString (" and ");
    else if (! listsAnyDevice (*current))
        text = nothingListedBy (*current);
    else
        text = "no audio device is open";
    return text.substring (0, 1).toUpperCase() + text.substring (1);
}

juce::Array<juce::PropertyComponent*> StandaloneAudioSettingsPanel::makeConfigurationRows (juce::AudioIODevice* device)
{
    juce::Array<juce::PropertyComponent*> rows;
    const juce::Component::SafePointer<StandaloneAudioSettingsPanel> weak (this);

    const auto& types = deviceManager.getAvailableDeviceTypes();
    if (types.size() >= 2)
    {
        juce::StringArray names;
        for (auto* type : types)
            names.add (type->getTypeName());
        // The type the device rows list, also when the manager has not settled on one yet.
        auto* current = findCurrentType();
        rows.add (new CallbackComboProperty ("Device Type", names, current != nullptr ? current->getTypeName() : juce::String(),
                                             [weak] (const juce::String& text) {
                                                 if (auto* panel = weak.getComponent())
                                                     panel->deviceTypeChosen (text);
                                             }));
    }

    if (device == nullptr)
        return rows;

    const bool showAll = (bool) showAllRates.getValue();
    const auto rates = device->getAvailableSampleRates();

    juce::StringArray rateTexts;
    for (auto rate : rates)
        rateTexts.add (rateToText (rate));
    rateTexts = filterToStandard (rateTexts, standardSampleRates, showAll);

    // A rate the device does not offer becomes its first one, in the working setup only.
    if (! rates.isEmpty() && ! rates.contains (setup.sampleRate))
        setup.sampleRate = rates.getFirst();

    juce::StringArray sizeTexts;
    for (auto size : device->getAvailableBufferSizes())
        sizeTexts.add (juce::String (size));
    sizeTexts = filterToStandard (sizeTexts, standardBufferSizes, showAll);

    rows.add (new CallbackComboProperty ("Sample rate", rateTexts, rateToText (setup.sampleRate),
                                         applyingChoice ([] (Setup& s, const juce::String& text) {
                                             s.sampleRate = (double) text.getFloatValue();
                                         })));
    rows.add (new CallbackComboProperty ("Buffer size", sizeTexts, juce::String (setup.bufferSize),
                                         applyingChoice ([] (Setup& s, const juce::String& text) {
                                             s.bufferSize = text.getIntValue(); // its leading integer, 0 for none
                                         })));
    return rows;
}

void StandaloneAudioSettingsPanel::addChannelRows (juce::Array<juce::PropertyComponent*>& rows,
                                                   juce::AudioIODevice& device, Direction direction)
{
    const bool isInput = direction == Direction::input;
    const auto names = isInput ? device.getInputChannelNames() : device.getOutputChannelNames();
    const auto& mask = isInput ? setup.inputChannels : setup.outputChannels;
    const bool showMore = isInput ? showMoreInputChannels : showMoreOutputChannels;
    const juce::String prefix = isInput ? "Input " : "Output ";
    const juce::String noun = isInput ? "input" : "output";
    const auto& glyphs = IconGlyphs::get();
    const juce::Component::SafePointer<StandaloneAudioSettingsPanel> weak (this);

    for (int j = 0; j < names.size(); ++j)
    {
        if (! showMore && j >= channelsShownBeforeMore)
        {
            rows.add (new PropertiesPanel::ActionComponent (
                [weak, direction] {
                    if (auto* panel = weak.getComponent())
                        panel->setShowMore (direction, true);
                },
                glyphs.showMore, "Show more " + noun + " channels", false, true));
            return;
        }

        const auto name = names[j].length() == 1 ? prefix + names[j] : names[j];
        rows.add (new ChannelToggleProperty (name, mask[j], [weak, direction, j] (bool state) {
            if (auto* panel = weak.getComponent())
                panel->channelToggled (direction, j, state);
        }));
    }

    if (showMore && names.size() >= channelsShownBeforeMore)
        rows.add (new PropertiesPanel::ActionComponent (
            [weak, direction] {
                if (auto* panel = weak.getComponent())
                    panel->setShowMore (direction, false);
            },
            glyphs.showFewer, "Show fewer " + noun + " channels", false, true));
}

std::function<void (const juce::String&)> StandaloneAudioSettingsPanel::applyingChoice (SetupEdit edit)
{
    const juce::Component::SafePointer<StandaloneAudioSettingsPanel> weak (this);
    return [weak, edit] (const juce::String& text) {
        if (auto* panel = weak.getComponent())
        {
            edit (panel->setup, text);
            panel->applySetup();
        }
    };
}

void StandaloneAudioSettingsPanel::updateDevices()
{
    auto* type = findCurrentType(); // also lets the device manager create and scan its types
    const int viewY = propertiesPanel.viewport.getViewPositionY();
    propertiesPanel.clear();

    auto* device = getRunningDevice();

    const auto configurationRows = makeConfigurationRows (device);
    if (! configurationRows.isEmpty())
        propertiesPanel.addSection ("Device Configuration", configurationRows);

    juce::Array<juce::PropertyComponent*> outputRows, inputRows;

    // With no device running, one line says why before the (possibly empty) device rows.
    if (device == nullptr)
        outputRows.add (new NoteProperty (describeWhyNoDeviceRuns()));

    // Picking the device that shows again opens it again: after it stopped by itself that is
    // the user's way to ask for it.
    constexpr auto rechoice = CallbackComboProperty::Rechoice::callsBack;
    const juce::String noneListed = "None found";

    auto* outputRow = new CallbackComboPropertyWithTestButton (
        "Output Device", type != nullptr ? type->getDeviceNames (false) : juce::StringArray(), setup.outputDeviceName,
        applyingChoice ([] (Setup& s, const juce::String& text) { s.outputDeviceName = text; }), deviceManager, rechoice);
    outputRow->getComboBox().setTextWhenNoChoicesAvailable (noneListed);
    // The test sound needs a running device; without one the button would do nothing at all.
    const bool canPlayTestSound = device != nullptr;
    outputRow->getTestButton().setEnabled (canPlayTestSound);
    outputRow->getTestButton().setTooltip (canPlayTestSound ? "Play a test sound" : "No audio device is running");
    outputRows.add (outputRow);
    outputDeviceRow = outputRow;

    auto* inputRow = new CallbackComboProperty (
        "Input Device", type != nullptr ? type->getDeviceNames (true) : juce::StringArray(), setup.inputDeviceName,
        applyingChoice ([] (Setup& s, const juce::String& text) { s.inputDeviceName = text; }), rechoice);
    inputRow->getComboBox().setTextWhenNoChoicesAvailable (noneListed);
    inputRows.add (inputRow);
    inputDeviceRow = inputRow;

    if (device != nullptr)
    {
        addChannelRows (inputRows, *device, Direction::input);
        addChannelRows (outputRows, *device, Direction::output);
    }

    propertiesPanel.addSection ("Audio Output", outputRows);
    propertiesPanel.addSection ("Audio Input", inputRows);

    if (auto* section = findSection (propertiesPanel, "Audio Output"))
        section->addAndMakeVisible (outputMeter);
    if (auto* section = findSection (propertiesPanel, "Audio Input"))
        section->addAndMakeVisible (inputMeter);

    propertiesPanel.viewport.setViewPosition (0, viewY);
}

void StandaloneAudioSettingsPanel::resized()
{
    propertiesPanel.setBounds (getLocalBounds());

    const int w = propertiesPanel.getWidth();
    const int cw = propertiesPanel.columnWidth;
    const int x = cw + (w - cw) / 2 - meterWidth;

    if (inputDeviceRow != nullptr)
        inputMeter.setBounds (x, meterY, meterWidth, meterHeight);
    if (outputDeviceRow != nullptr)
        outputMeter.setBounds (x, meterY, meterWidth, meterHeight);
}

void StandaloneAudioSettingsPanel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // A device that stopped may have lost its server: the type's list then says so.
    if (getRunningDevice() == nullptr)
        if (auto* type = findCurrentType())
            type->scanForDevices();

    followRunningDevice();
    updateDevices();
}

void StandaloneAudioSettingsPanel::followRunningDevice()
{
    auto* device = getRunningDevice();
    if (device == nullptr)
        return;

    // What runs, not what was last asked for: an audio server sets rate and block size itself and
    // its channels are the ports that are connected (a choice made while no device ran asked for
    // none of them), so the asked-for values can be far from what plays.
    setup = deviceManager.getAudioDeviceSetup();
    setup.sampleRate = device->getCurrentSampleRate();
    setup.bufferSize = device->getCurrentBufferSizeSamples();
    setup.inputChannels = device->getActiveInputChannels();
    setup.outputChannels = device->getActiveOutputChannels();
}

void StandaloneAudioSettingsPanel::valueChanged (juce::Value& changed)
{
    if (changed.refersToSameSourceAs (showAllRates))
        updateDevices();
}

void StandaloneAudioSettingsPanel::channelToggled (Direction direction, int index, bool state)
{
    auto& mask = direction == Direction::input ? setup.inputChannels : setup.outputChannels;
    if (direction == Direction::input)
        setup.useDefaultInputChannels = false;
    else
        setup.useDefaultOutputChannels = false;

    mask.setBit (index, state);
    limitEnabledChannels (mask, index);
    applySetup();
}

void StandaloneAudioSettingsPanel::setShowMore (Direction direction, bool showMore)
{
    (direction == Direction::input ? showMoreInputChannels : showMoreOutputChannels) = showMore;
    updateDevices();
}

void StandaloneAudioSettingsPanel::deviceTypeChosen (const juce::String& typeName)
{
    deviceManager.setCurrentAudioDeviceType (typeName, true);
    // The switch opened the new type's devices; the old type's device names would find no device
    // there and stop the audio, so continue from what the device manager now runs.
    setup = deviceManager.getAudioDeviceSetup();
    applySetup();
    updateDevices();
}

void StandaloneAudioSettingsPanel::applySetup()
{
    auto* device = deviceManager.getCurrentAudioDevice();
    if (getRunningDevice() == nullptr)
    {
        // Nothing runs: look for the chosen device afresh (a server may be back), and drop a
        // device that stopped by itself, which the manager would otherwise count as the same
        // setup and not open again.
        if (auto* type = findCurrentType())
            type->scanForDevices();
        if (device != nullptr)
            deviceManager.closeAudioDevice();
    }

    const auto error = deviceManager.setAudioDeviceSetup (setup, true);
    if (error.isEmpty())
        return;

    std::cerr << error.toStdString() << std::endl;

    // Show the failure, and rows that tell what actually runs rather than the refused choice.
    setup = deviceManager.getAudioDeviceSetup();
    if (showError)
        showError (error);
    updateDevices();
}

void StandaloneAudioSettingsPanel::showErrorInMessageBox (const juce::String& error)
{
    juce::Component* host = findParentComponentOfClass<juce::AudioProcessorEditor>();
    if (host == nullptr)
        host = getTopLevelComponent();
    if (host != nullptr && host != this)
        showMessageBox (host, error, nullptr, "Okay");
}
} // namespace cmn
