#pragma once

#include "controls/ParamControlBase.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace cmn
{
/** A drop-down list bound to a choice parameter: a combo box over the whole control with the
    parameter's choice texts as items 1, 2, 3, ... (empty for other parameters). Drawn by the
    look; its strip only places it. [message thread] */
class ParamChoice : public ParamControlBase
{
public:
    class ChoiceComboBox : public juce::ComboBox
    {
    public:
        explicit ChoiceComboBox (ParamChoice& owner);
        ~ChoiceComboBox() override;

        ParamChoice& owner;
    };

    ParamChoice (PluginProcessor* processor, juce::RangedAudioParameter& parameter, std::unique_ptr<ControlImageStrip> strip);
    ~ParamChoice() override;

    void paint (juce::Graphics&) override {}
    void resized() override;
    /** The control's own tooltip, given to the combo box too. */
    void setTooltip (const juce::String& text) override;

    std::unique_ptr<ChoiceComboBox> comboBox;
    juce::String paramId;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> attachment;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParamChoice)
};
} // namespace cmn
