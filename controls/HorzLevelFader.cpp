/*
 * Draws a name in a column at the left of a level fader and leaves the rest of the width to the
 * fader; getNameWidth sets the split for both paint and getFaderArea, so text and fader stay
 * aligned.
 */
#include "controls/HorzLevelFader.h"

#include "controls/VolumeSlider.h"
#include "look/Fonts.h"

namespace cmn
{
namespace
{
constexpr float nameFontHeight = 14.0f;
constexpr float nameColumnFactor = 1.25f;
constexpr int nameRightGap = 4;
constexpr int popupHoverTimeoutMs = 2000;
constexpr int toolbarBackgroundColourId = 0;
constexpr int toolbarTextColourId = 1;

juce::Font nameFont()
{
    return getSharedFont (Fonts::interBold, nameFontHeight);
}
} // namespace

HorzLevelFader::HorzLevelFader (juce::Component& editor, const juce::String& faderName, juce::Colour colour)
    : LevelFader (editor), popupParent (&editor), name (faderName), nameColour (colour)
{
    // An opaque component must cover its whole area itself, so paint has to keep its fillAll.
    setOpaque (true);
    getSlider().setPopupDisplayEnabled (true, true, popupParent, popupHoverTimeoutMs);
}

int HorzLevelFader::getNameWidth() const
{
    // A text 30.2 wide is rounded up to 31, times 1.25 is 38.75, giving a column of 39, or the
    // component's width if that is smaller.
    const float textWidth = std::ceil (nameFont().getStringWidthFloat (name));
    return juce::jmin (juce::roundToInt (textWidth * nameColumnFactor), getWidth());
}

juce::Rectangle<float> HorzLevelFader::getFaderArea()
{
    const int m = getNameWidth();
    return juce::Rectangle<int> (m, 0, juce::jmax (0, getWidth() - m), getHeight()).toFloat();
}

void HorzLevelFader::paint (juce::Graphics& g)
{
    g.fillAll (findColour (toolbarBackgroundColourId));
    // A zero alpha hides only the text; the column stays reserved.
    if (name.isNotEmpty() && nameColour.getAlpha() != 0)
    {
        g.setColour (findColour (toolbarTextColourId));
        g.setFont (nameFont());
        g.drawText (name, juce::Rectangle<int> (0, 0, juce::jmax (0, getNameWidth() - nameRightGap), getHeight()),
                    juce::Justification::centredRight, true);
    }
    stopIfDisconnected();
}
} // namespace cmn
