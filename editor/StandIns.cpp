/*
 * Draws a name in a fixed left column and a plain bar to its right, behind the child slider laid
 * over that same area.
 */
#include "editor/StandIns.h"

namespace cmn::standin
{
HorzLevelFader::HorzLevelFader (PluginEditor*, const juce::String& faderName, juce::Colour colour)
    : name (faderName), nameColour (colour)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    addAndMakeVisible (slider);
}

HorzLevelFader::~HorzLevelFader() = default;

void HorzLevelFader::setLevelMeasurer (LevelMeasurer::Ptr newMeasurer)
{
    measurer = std::move (newMeasurer);
}

void HorzLevelFader::paint (juce::Graphics& g)
{
    auto area = getLocalBounds();
    g.setColour (nameColour);
    g.drawText (name, area.removeFromLeft (36), juce::Justification::centred, false);
    g.setColour (barColour);
    // The name's 36 pixels are already cut from area; at height 24 the bar is 8 high, with 8 above
    // and below.
    g.fillRect (area.reduced (2, getHeight() / 3));
}

void HorzLevelFader::resized()
{
    // Must match the width paint() gives the name, or the slider would cover it.
    slider.setBounds (getLocalBounds().withTrimmedLeft (36));
}

} // namespace cmn::standin
