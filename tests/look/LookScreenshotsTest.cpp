/*
 * Paints contact sheets of the theme colours, the icon glyphs and the framework images, and saves
 * each as a picture to be judged by eye. Each test collects its entries, sizes an RGB page from
 * their number, fills a grid of cells and hands the page to saveScreenshot. The pictures are
 * checked only for existing as files, so a wrong colour or glyph fails nothing, while a resource
 * that does not load or an SVG that does not parse stops its test. The glyph and image pages keep
 * a VnLook alive while they draw, because their fonts come from it.
 */
#include "look/IconGlyphs.h"
#include "look/ImageStore.h"
#include "look/VnLook.h"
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

    // One row more than the table has entries, for the line of theme names at the top.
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
        // Skips the header line: table row 0 starts at y = 22, row 1 at 44.
        const int y = (row + 1) * rowHeight;
        g.setColour (juce::Colours::black);
        g.drawText (juce::String (entry.colourId) + "  " + entry.displayName, 4, y, nameWidth - 8, rowHeight,
                    juce::Justification::centredLeft);
        for (int t = 0; t < cmn::numBuiltInThemes; ++t)
        {
            // The page is RGB on white, so a translucent default shows here blended with white;
            // its alpha can be read only from the text in the swatch.
            const auto colour = juce::Colour::fromString (entry.defaultArgb[t]);
            // The inset of 2 on each side leaves a white gap of 4 pixels between neighbours, so
            // equal colours next to each other still show as separate swatches.
            const juce::Rectangle<int> swatch (nameWidth + t * swatchWidth + 2, y + 2, swatchWidth - 4, rowHeight - 4);
            g.setColour (colour);
            g.fillRect (swatch);
            // Derived from the swatch's own colour, so the ARGB text stays readable on dark and
            // light entries alike.
            g.setColour (colour.contrasting());
            g.drawText (entry.defaultArgb[t], swatch, juce::Justification::centred);
        }
    }

    EXPECT_TRUE (testutil::saveScreenshot (page, "look-themes.png").existsAsFile());
}

// Every code point of the icon font at 16, 24 and 40 pixels beside its character and the
// picture the glyph list names, so each glyph can be checked by eye.
TEST (LookScreenshots, IconGlyphs)
{
    cmn::VnLook look;
    // A reference into the look's font set, so the look has to outlive every use of it below.
    const auto& fonts = look.getFonts();
    const auto& entries = cmn::IconGlyphs::all();

    std::vector<juce::juce_wchar> codes;
    for (juce::juce_wchar c = 0x21; c <= 0x6e; ++c)
        codes.push_back (c);
    for (juce::juce_wchar c = 0xa1; c <= 0xad; ++c)
        codes.push_back (c);

    constexpr int columns = 3, cellWidth = 420, cellHeight = 52;
    // Rounds up so that a partly filled last row gets its space: 78 + 13 = 91 codes in 3 columns
    // give (91 + 2) / 3 = 31 rows.
    const int rows = (static_cast<int> (codes.size()) + columns - 1) / columns;
    juce::Image page (juce::Image::RGB, columns * cellWidth, rows * cellHeight, true);
    juce::Graphics g (page);
    g.fillAll (juce::Colours::white);

    for (size_t i = 0; i < codes.size(); ++i)
    {
        const auto c = codes[i];
        const auto text = juce::String::charToString (c);
        // Cells fill row by row: index 4 lands in column 1 of row 1, at x = 420, y = 52.
        const int x = static_cast<int> (i) % columns * cellWidth, y = static_cast<int> (i) / columns * cellHeight;
        g.setColour (juce::Colour (0xffeeeeee));
        g.drawRect (x, y, cellWidth, cellHeight);

        // Stays in place for a code point that no list entry uses. The loop has no break, so if
        // two entries shared a glyph the later one would be shown.
        juce::String picture ("(blank)");
        for (const auto& entry : entries)
            if (*entry.glyph == text)
                picture = juce::String (entry.name) + ": " + entry.picture;

        g.setColour (juce::Colours::black);
        g.setFont (fonts.getFont (cmn::Fonts::interRegular, 13.0f));
        // Padded to four digits, so 0x21 reads "U+0021" and 0xad reads "U+00AD". The character
        // after it is drawn in the text face, for comparison with the icon face.
        g.drawText ("U+" + juce::String::toHexString (static_cast<int> (c)).paddedLeft ('0', 4).toUpperCase() + "  " + text,
                    x + 4, y + 2, 90, 16, juce::Justification::left);
        g.setFont (fonts.getFont (cmn::Fonts::interRegular, 11.0f));
        g.drawFittedText (picture, x + 4, y + 18, 150, 32, juce::Justification::topLeft, 2);

        // Running left edge of the sample boxes: offsets 160, 200 and 248 for the three sizes,
        // then 312 for the coloured copy, which ends at 352 of the 420 wide cell.
        int gx = x + 160;
        for (int size : { 16, 24, 40 })
        {
            // Centred in the cell's height: the 16 pixel box starts 18 down, the 24 pixel one 14,
            // the 40 pixel one 6.
            const juce::Rectangle<int> box (gx, y + (cellHeight - size) / 2, size, size);
            g.setColour (juce::Colour (0xffdde6f0));
            // Drawn one pixel outside the box, so the frame never covers the glyph and any
            // overhang crosses it visibly.
            g.drawRect (box.expanded (1));
            cmn::drawIconGlyph (g, text, box, juce::Colours::black, size);
            gx += size + 24;
        }
        // A second colour shows that the glyph takes the colour passed in.
        cmn::drawIconGlyph (g, text, { gx, y + 6, 40, 40 }, juce::Colour (0xff1e88e5), 40);
    }
    EXPECT_TRUE (testutil::saveScreenshot (page, "look-glyphs.png").existsAsFile());
}

// Every framework image: the SVGs drawn at 96 pixels on a light and a dark ground, the two
// switch strips as they are stored.
TEST (LookScreenshots, FrameworkImages)
{
    cmn::VnLook look;
    const auto& fonts = look.getFonts();
    std::vector<int> ids;
    for (int id = cmn::firstFrameworkImageId; id <= cmn::lastFrameworkImageId; ++id)
        if (cmn::isFrameworkImageId (id))
            ids.push_back (id);

    constexpr int columns = 6, cellWidth = 230, cellHeight = 170;
    const int rows = (static_cast<int> (ids.size()) + columns - 1) / columns;
    juce::Image page (juce::Image::RGB, columns * cellWidth, rows * cellHeight, true);
    juce::Graphics g (page);
    g.fillAll (juce::Colours::white);

    for (size_t i = 0; i < ids.size(); ++i)
    {
        const int id = ids[i];
        const int x = static_cast<int> (i) % columns * cellWidth, y = static_cast<int> (i) / columns * cellHeight;
        g.setColour (juce::Colours::black);
        g.setFont (fonts.getFont (cmn::Fonts::interBold, 13.0f));
        g.drawText (juce::String (id), x + 6, y + 4, 80, 16, juce::Justification::left);

        juce::MemoryBlock bytes;
        // An assertion, not an expectation: a missing resource ends the test before the page is
        // saved, with the id in the message.
        ASSERT_TRUE (cmn::loadResourceBytes (id, bytes)) << id;
        // These two ids hold raster images, which the XML parser below could not read; they are
        // drawn at their stored size without scaling.
        if (id == 64013 || id == 64033)
        {
            const auto image = juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize());
            g.drawImageAt (image, x + 8, y + 24);
            continue;
        }
        auto xml = juce::parseXML (bytes.toString());
        ASSERT_NE (xml, nullptr) << id;
        auto drawable = juce::Drawable::createFromSVG (*xml);
        ASSERT_NE (drawable, nullptr) << id;
        g.setColour (juce::Colour (0xfff2f2f2));
        g.fillRect (x + 6, y + 24, 104, 104);
        g.setColour (juce::Colour (0xff3b3b3b));
        g.fillRect (x + 118, y + 24, 104, 104);
        // The 96 pixel picture sits 4 pixels inside each 104 pixel ground. The same drawable goes
        // on both, so parts that vanish on one ground show on the other.
        drawable->drawWithin (g, juce::Rectangle<float> (x + 10.0f, y + 28.0f, 96.0f, 96.0f), juce::RectanglePlacement::centred, 1.0f);
        drawable->drawWithin (g, juce::Rectangle<float> (x + 122.0f, y + 28.0f, 96.0f, 96.0f), juce::RectanglePlacement::centred, 1.0f);
    }
    EXPECT_TRUE (testutil::saveScreenshot (page, "look-images.png").existsAsFile());
}
