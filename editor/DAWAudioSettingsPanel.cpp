/*
 * Binds two rows to juce::Values: an edited latency reaches the processor through valueChanged,
 * while the tail row works directly on the adapter's shared value.
 */
#include "editor/DAWAudioSettingsPanel.h"

#include "app/services/AppAdapter.h"

namespace cmn
{
DAWAudioSettingsPanel::DAWAudioSettingsPanel (juce::AudioProcessor& processorToUse) : processor (processorToUse)
{
    setInterceptsMouseClicks (false, true);

    latencyValue = processor.getLatencySamples();
    tailValue.referTo (IAppAdapter::getInstance()->hostPanelValue);
    // Added after the initial assignment, so loading the current latency does not call back into
    // the processor.
    latencyValue.addListener (this);

    latencyRow = new PropertiesPanel::EditableComponent<int> ("Latency (samples)", latencyValue);
    tailRow = new PropertiesPanel::EditableComponent<float> ("Tail length (seconds)", tailValue);
    propertiesPanel.addSection ("Audio", { latencyRow, tailRow });
    addAndMakeVisible (propertiesPanel);

    latencyRow->getNumber().setMinimum (minimumLatencySamples);
}

DAWAudioSettingsPanel::~DAWAudioSettingsPanel()
{
    latencyValue.removeListener (this);
    propertiesPanel.clear();
}

void DAWAudioSettingsPanel::resized()
{
    propertiesPanel.setBounds (getLocalBounds());
}

void DAWAudioSettingsPanel::valueChanged (juce::Value& changed)
{
    // Compared by source, because the Value passed in need not be the member object itself.
    if (changed.refersToSameSourceAs (latencyValue))
        processor.setLatencySamples ((int) changed.getValue());
}
} // namespace cmn
