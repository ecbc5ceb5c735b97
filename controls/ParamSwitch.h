#pragma once

#include "controls/EveryClickCounts.h"
#include "controls/ParamControlBase.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace cmn
{
/** An on/off switch bound to a boolean parameter: a toggle button over the whole control,
    drawn as strip frame 0 (off) or 1 (on), at alpha 0xe6 under the pointer. Without a usable
    strip it is invisible but still clickable; every click on it counts (EveryClickCounts).
    [message thread] */
class ParamSwitch : public ParamControlBase
{
public:
    class SwitchButton : public EveryClickCounts<juce::Button>
    {
    public:
        explicit SwitchButton (ParamSwitch& owner);
        ~SwitchButton() override;

        void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

        ParamSwitch& owner;
    };

    ParamSwitch (PluginProcessor* processor, juce::RangedAudioParameter& parameter, std::unique_ptr<ControlImageStrip> strip);
    ~ParamSwitch() override;

    void paint (juce::Graphics&) override {}
    void resized() override;
    /** The control's own tooltip, given to the button too (the pointer rests on the button). */
    void setTooltip (const juce::String& text) override;

    std::unique_ptr<SwitchButton> button;
    juce::String paramId;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> attachment;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParamSwitch)
};
} // namespace cmn
