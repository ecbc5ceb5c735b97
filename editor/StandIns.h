#pragma once

// Small stand-ins for the pieces that the GPU-meter and dialog work brings (level faders, the
// dismiss cross). The editor shell uses them through the aliases at the end, so each is
// replaced by the real class in one line.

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

/** The round close cross of dialogs and the side panel. */
class DismissButton : public juce::Button
{
public:
    DismissButton();
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
};

} // namespace standin

using HorzLevelFader = standin::HorzLevelFader;
using DismissButton = standin::DismissButton;
} // namespace cmn
