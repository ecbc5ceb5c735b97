#pragma once

// A small stand-in for the level fader that the GPU-meter work brings. The editor shell uses it
// through the alias at the end, so it is replaced by the real class in one line.

#include "controls/FullClientDialog.h"
#include "controls/ImageResampler.h"
#include "controls/ParamControlBase.h"
#include "processor/LevelMeasurer.h"

#include <juce_gui_basics/juce_gui_basics.h>


namespace cmn
{
class PluginEditor;

namespace standin
{
/** Horizontal level fader: a name, a volume slider bound by the status bar, a level meter. */
class HorzLevelFader : public juce::Component
{
public:
    HorzLevelFader (PluginEditor* editor, const juce::String& name, juce::Colour nameColour);
    ~HorzLevelFader() override;

    void setLevelMeasurer (LevelMeasurer::Ptr measurer);
    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::Slider slider;
    juce::Colour barColour { 0xff202020 };

private:
    juce::String name;
    juce::Colour nameColour;
    LevelMeasurer::Ptr measurer;
};

} // namespace standin

using HorzLevelFader = standin::HorzLevelFader;
} // namespace cmn
