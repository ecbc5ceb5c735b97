/*
 * Polls the level function on a timer, keeps the last accepted reading and draws it as a rounded
 * bar over its background.
 */
#include "editor/DeviceManagerLevelMeter.h"

#include <cmath>

namespace cmn
{
DeviceManagerLevelMeter::DeviceManagerLevelMeter (LevelSource source) : levelSource (std::move (source))
{
    startTimer (periodMs);
}

DeviceManagerLevelMeter::~DeviceManagerLevelMeter()
{
    stopTimer();
}

float DeviceManagerLevelMeter::filledWidth (float width, float shownLevel)
{
    // The logarithm needs a positive level, so zero and below give 0; a level of 0.125 fills half
    // the width.
    const float s = shownLevel > 0.0f ? std::exp (std::log (shownLevel) / 3.0f) : 0.0f;
    return juce::jmax (0.0f, width * s);
}

void DeviceManagerLevelMeter::timerCallback()
{
    if (! isShowing())
    {
        level = 0.0f;
        return;
    }

    const float v = levelSource ? levelSource() : 0.0f;
    // The second test lets the bar empty: 0.001 to 0 is too small a change, yet fills a tenth.
    if (std::abs (level - v) > 0.002f || ((v == 0.0f) && level != 0.0f))
    {
        level = v;
        repaint();
    }
}

void DeviceManagerLevelMeter::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    g.setColour (findColour (juce::TextButton::buttonColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, h * 0.5f);

    g.setColour (findColour (activeColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, filledWidth (w, level), h, h * 0.5f);
}
} // namespace cmn
