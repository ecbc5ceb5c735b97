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
} // namespace testutil
