#pragma once

// Small stand-ins for the pieces that the controls and GPU-meter work brings (parameter
// controls, level faders, the dismiss cross, the high-quality resampler). The editor shell uses
// them through the aliases at the end, so each is replaced by the real class in one line.

#include "processor/LevelMeasurer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace cmn
{
class PluginEditor;

namespace standin
{
/** A parameter-bound control on a control panel: where its strip places it (fractions of the
    panel) and which film-strip frame it shows. */
class ParamControlBase : public juce::Component
{
public:
    /** x, y, width, height as fractions of the panel; none: the control gets no bounds. */
    std::optional<juce::Rectangle<double>> relativeBounds;
    /** Frame shown by a lamp; -1 until the first update. */
    int frameIndex = -1;
    /** Frames of the control's strip. */
    int frameCount = 2;

    int getFrameCount() const noexcept { return frameCount; }
};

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

/** image resampled to width x height with high quality; a null image for a null source or an
    empty size. */
juce::Image resizeImageHighQuality (const juce::Image& image, int width, int height);
} // namespace standin

using ParamControlBase = standin::ParamControlBase;
using HorzLevelFader = standin::HorzLevelFader;
using DismissButton = standin::DismissButton;
using standin::resizeImageHighQuality;
} // namespace cmn
