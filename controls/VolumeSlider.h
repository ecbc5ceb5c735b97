#pragma once

#include "controls/LevelFader.h"

namespace cmn
{
/** The fader's slider: linear horizontal, no text box, no track; only the fader-cap picture is
    drawn, scaled to the slider's height and centred on the value's position. The popup bubble
    shows the value in decibels ("0 dB", "+6.0 dB", "-12.0 dB", "-inf"); dragging snaps to
    tenths of a decibel, within 0.15 dB of 0 dB exactly onto 0 dB; a double click sets 0 dB.
    [message thread] */
class LevelFader::VolumeSlider : public juce::Slider
{
public:
    VolumeSlider();

    /** The bubble's text of a value. */
    juce::String getTextFromValue (double value) override;
    double snapValue (double attemptedValue, juce::Slider::DragMode dragMode) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** The fader-cap picture (null image when its resource is missing). */
    const juce::Image& getThumbImage() const noexcept { return thumbImage; }

    /** The text and snapping rules as plain functions. */
    static juce::String textForValue (double value);
    static double snappedValue (double value);

private:
    juce::Image thumbImage;
};
} // namespace cmn
