#pragma once

#include <juce_graphics/juce_graphics.h>

namespace testutil
{
/** The folder screenshot pages go to: $BRIMTOR_SCREENSHOT_DIR when set, else <build>/screenshots.
    Created when missing. */
juce::File screenshotFolder();

/** Writes image as a PNG page named fileName (for instance "look-glyphs.png") into
    screenshotFolder(), replacing an older page; returns the file written, or a default File on
    failure. Screenshot tests live in suites whose name contains "Screenshots", so that
    `make screenshots` finds them (and runs them one after the other). */
juce::File saveScreenshot (const juce::Image& image, const juce::String& fileName);

/** True when the red, green and blue of a and b differ by at most tolerance levels each (alpha
    ignored): how a page's probe compares a captured pixel with the colour it must show, which
    the X server and the renderer may round by a level or two. */
bool isNearColour (juce::Colour a, juce::Colour b, int tolerance = 2);
} // namespace testutil
