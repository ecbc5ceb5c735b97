/*
 * Draws the built-in themes' default colours as a table, one row per entry and one column per
 * theme, and saves it for viewing; the test checks only that the picture was written.
 */
#include "look/themes/ThemeColours.h"
#include "tests/common/Screenshots.h"

#include <gtest/gtest.h>

// A page of the built-in themes' colour columns, one swatch per table entry, so a change of a
// default colour shows at a glance.
TEST (LookScreenshots, ThemeColourColumns)
{
    const auto& table = cmn::themeColourDefinitions();
    const auto& themes = cmn::builtInThemeNames();
    constexpr int rowHeight = 22, nameWidth = 260, swatchWidth = 150;

    // The extra row holds the theme names above the colours.
    juce::Image page (juce::Image::RGB, nameWidth + swatchWidth * cmn::numBuiltInThemes, rowHeight * (table.size() + 1), true);
    juce::Graphics g (page);
    g.fillAll (juce::Colours::white);
    g.setFont (14.0f);
    g.setColour (juce::Colours::black);
    for (int t = 0; t < cmn::numBuiltInThemes; ++t)
        g.drawText (themes[t], nameWidth + t * swatchWidth, 0, swatchWidth, rowHeight, juce::Justification::centred);

    for (int row = 0; row < table.size(); ++row)
    {
        const auto& entry = table.getReference (row);
        // Entry 0 starts below the header, at y = 22.
        const int y = (row + 1) * rowHeight;
        g.setColour (juce::Colours::black);
        g.drawText (juce::String (entry.colourId) + "  " + entry.displayName, 4, y, nameWidth - 8, rowHeight,
                    juce::Justification::centredLeft);
        for (int t = 0; t < cmn::numBuiltInThemes; ++t)
        {
            const auto colour = juce::Colour::fromString (entry.defaultArgb[t]);
            // Two pixels are left free on every side, which separates equal neighbours.
            const juce::Rectangle<int> swatch (nameWidth + t * swatchWidth + 2, y + 2, swatchWidth - 4, rowHeight - 4);
            g.setColour (colour);
            g.fillRect (swatch);
            // Contrasts with the swatch itself, so the stored text is readable on any default. A
            // translucent colour appears mixed with the white page.
            g.setColour (colour.contrasting());
            g.drawText (entry.defaultArgb[t], swatch, juce::Justification::centred);
        }
    }

    EXPECT_TRUE (testutil::saveScreenshot (page, "look-themes.png").existsAsFile());
}
