#pragma once

#include "editor/ISettingsDialogPanel.h"
#include "editor/PropertyRows.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace cmn
{
/** The "Audio" settings page inside a plug-in host: the latency the processor reports (at least
    64 samples once edited) and a tail length that only the application adapter's shared value
    keeps. [message thread] */
class DAWAudioSettingsPanel : public ISettingsDialogPanel,
                              private juce::Value::Listener
{
public:
    /** processor must outlive the panel. */
    explicit DAWAudioSettingsPanel (juce::AudioProcessor& processor);
    ~DAWAudioSettingsPanel() override;

    void resized() override;
    PropertiesPanel* getPropertiesPanel() override { return &propertiesPanel; }

    PropertiesPanel::EditableComponent<int>* getLatencyRow() const noexcept { return latencyRow; }
    PropertiesPanel::EditableComponent<float>* getTailRow() const noexcept { return tailRow; }

    static constexpr double minimumLatencySamples = 64.0;

private:
    void valueChanged (juce::Value& changed) override;

    juce::AudioProcessor& processor;
    juce::Value latencyValue;
    juce::Value tailValue;
    PropertiesPanel propertiesPanel;
    PropertiesPanel::EditableComponent<int>* latencyRow = nullptr; // owned by the panel's section
    PropertiesPanel::EditableComponent<float>* tailRow = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DAWAudioSettingsPanel)
};
} // namespace cmn
