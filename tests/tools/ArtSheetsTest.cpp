// Contact sheets of the product's pictures for `make screenshots`: every strip (first, middle
// and last frame at 100 % and 200 %), the page pictures, the microphones and speaker, the logo.
// They are for looking at; the pixel checks are in ArtTest.cpp.
#include "tests/common/Screenshots.h"

#include "controls/layout/ProductLayout.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>

namespace
{
// The pictures are read from the source tree when the test runs, so the tree must still be at the
// path that was compiled in.
const juce::File resourcesDir = juce::File (BRIMTOR_SOURCE_DIR).getChildFile ("resources");
const juce::Colour ground (0xff232427);

// Looks an entry up in the manifest: the first field is its name and the third its file, relative
// to the resources directory. The first match wins. An unknown name or a file that does not load
// gives an invalid image, which callers have to test for.
juce::Image loadEntry (const juce::String& entry)
{
    juce::StringArray lines;
    lines.addLines (resourcesDir.getChildFile ("manifest.txt").loadFileAsString());
    for (auto line : lines)
    {
        // Text after # is dropped before splitting, so a pure comment line yields no fields.
        // Splitting at blanks also means that a file path in the manifest cannot contain spaces.
        auto fields = juce::StringArray::fromTokens (line.upToFirstOccurrenceOf ("#", false, false).trim(), " \t", "");
        fields.removeEmptyStrings();
        if (fields.size() >= 3 && fields[0] == entry)
            return juce::ImageFileFormat::loadFrom (resourcesDir.getChildFile (fields[2]));
    }
    return {};
}

// A strip does not say where its frames end, so the frame size is given here, in the strip's own
// pixels.
struct StripSheetRow
{
    const char* entry;
    int frameW, frameH;
};

void caption (juce::Graphics& g, const juce::String& text, int x, int y)
{
    // JUCE draws images with the opacity of the current colour, so this colour has to stay opaque
    // for the pictures that follow a caption.
    g.setColour (juce::Colour (0xffe9e1cf));
    g.setFont (14.0f);
    g.drawText (text, x, y, 300, 18, juce::Justification::centredLeft, false);
}

/** Frames 0, middle and last of a strip, at 100 % and then 200 %, in one row. */
int drawStripRow (juce::Graphics& g, const juce::Image& strip, int frameW, int frameH, int y)
{
    // Frames are stacked vertically. A strip of 128 frames shows 0, 64 and 127; a strip with a
    // single frame shows it three times.
    const int frames = strip.getHeight() / frameH;
    const int picks[] { 0, frames / 2, frames - 1 };
    int x = 140;
    for (int scale : { 1, 2 })
        for (int pick : picks)
        {
            g.drawImage (strip, x, y, frameW * scale, frameH * scale, 0, pick * frameH, frameW, frameH);
            x += frameW * scale + 12;
        }
    // The row is as high as its 200 % frames plus a gap of 16. The sheet's height is summed with
    // the same formula, so the two must change together.
    return y + frameH * 2 + 16;
}

/** A page as the editor will show it at 960 pixels wide: the page picture at half size and every
    control's strip frame in the control's floor/ceil bounds (knobs at a third of their travel,
    switches and lamps on). Shows whether the printed wells and labels sit under the controls. */
juce::Image editorPreview (int pageIndex, bool fullRack, const std::function<bool (const cmn::layout::Row&)>& shown)
{
    const auto page = loadEntry (juce::String (pageIndex));
    const int w = 960, h = page.getHeight() / 2;
    juce::Image preview (juce::Image::ARGB, w, h, true);
    juce::Graphics g (preview);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (page, 0, 0, w, h, 0, 0, page.getWidth(), page.getHeight());
    for (const auto& row : cmn::layout::productLayout())
    {
        // The filter picks the controls of this page; rows with the placeholder resource have no
        // picture to draw.
        if (! shown (row) || row.resources[0] == cmn::layout::res::placeholder)
            continue;
        const auto& f = fullRack ? row.fullRack : row.unitPage;
        // The layout holds fractions of the page. On 960 pixels, x = 0.1005 and w = 0.05 run from
        // 96.48 to 144.48, which becomes 96 to 145.
        const int left = static_cast<int> (std::floor (f.x * w)), top = static_cast<int> (std::floor (f.y * h));
        const int right = static_cast<int> (std::ceil (f.x * w + f.w * w)), bottom = static_cast<int> (std::ceil (f.y * h + f.h * h));
        // The lit picture of each knob (amp: normal channel; units: their own arc).
        const int picture = row.numResources > 1 ? row.resources[1] : row.resources[0];
        const auto strip = loadEntry (juce::String (picture));
        // A control without a picture is left out and the page shows through; the preview itself
        // is still made.
        if (! strip.isValid())
            continue;
        const int frames = strip.getHeight() / row.frameHeight;
        // A knob strip of 128 frames shows frame 127 / 3 = 42; other kinds show their last frame.
        const int frame = row.kind == cmn::layout::Kind::knob ? (frames - 1) / 3 : frames - 1;
        const auto target = juce::Rectangle<int> (left, top, right - left, bottom - top).toFloat();
        // The smaller ratio keeps the frame's proportions, and the spare room is split evenly. A
        // frame of 138 by 138 in a target of 69 by 72 is drawn at 69 by 69, moved down by 1.5
        // before rounding.
        const float scale = juce::jmin (target.getWidth() / row.frameWidth, target.getHeight() / row.frameHeight);
        const auto placed = juce::Rectangle<float> (row.frameWidth * scale, row.frameHeight * scale).withCentre (target.getCentre());
        g.drawImage (strip, juce::roundToInt (placed.getX()), juce::roundToInt (placed.getY()), juce::roundToInt (placed.getWidth()),
                     juce::roundToInt (placed.getHeight()), 0, frame * row.frameHeight, row.frameWidth, row.frameHeight);
    }
    return preview;
}
} // namespace

TEST (ArtScreenshots, PagesWithTheirControlsAsTheEditorPlacesThem)
{
    using cmn::layout::Unit;
    auto all = [] (const cmn::layout::Row&) { return true; };
    // The returned filter keeps its own copy of unit, because the parameter is gone by the time
    // the filter runs.
    auto of = [] (Unit unit) { return [unit] (const cmn::layout::Row& r) { return cmn::layout::unitOf (r.paramId) == unit; }; };
    // The flag selects which bounds of a layout row are used: the full rack's for this page, the
    // unit page's for the three below.
    const auto full = editorPreview (53, true, all);
    const auto amp = editorPreview (48, false, of (Unit::amp));
    const auto cab = editorPreview (50, false, of (Unit::cab));
    const auto stomps = editorPreview (51, false, of (Unit::effects));
    ASSERT_TRUE (full.isValid() && amp.isValid() && cab.isValid() && stomps.isValid());
    // The full rack fills the left column. The right one starts at 960 + 16 = 976 and stacks three
    // pages of 312 with gaps of 8, ending at 640 + 312 = 952.
    juce::Image sheet (juce::Image::ARGB, 960 * 2 + 16, juce::jmax (full.getHeight(), 3 * 312 + 16), true);
    juce::Graphics g (sheet);
    g.fillAll (juce::Colour (0xff101012));
    g.drawImageAt (full, 0, 0);
    g.drawImageAt (amp, 976, 0);
    g.drawImageAt (cab, 976, 312 + 8);
    g.drawImageAt (stomps, 976, 2 * (312 + 8));
    EXPECT_TRUE (testutil::saveScreenshot (sheet, "art-editor-preview.png").existsAsFile());
}

TEST (ArtScreenshots, StripsFacePlatesMicrophonesAndLogo)
{
    const StripSheetRow strips[] { { "4", 138, 138 }, { "5", 138, 138 }, { "6", 138, 138 }, { "7", 100, 100 }, { "8", 138, 138 },
                                   { "9", 138, 138 }, { "10", 138, 138 }, { "11", 138, 138 }, { "12", 40, 41 }, { "13", 225, 217 },
                                   { "17", 54, 54 }, { "40", 99, 140 }, { "46", 99, 140 }, { "@art.compact.bypass", 64, 56 } };
    {
        // The height has to be known before the image is created, so the rows are added up first,
        // below a top margin of 16.
        int height = 16;
        for (const auto& s : strips)
            height += s.frameH * 2 + 16;
        // The width fits the widest frame in the table, 225 pixels, three times at 100 % and three
        // times at 200 %, each followed by a gap of 12.
        juce::Image sheet (juce::Image::ARGB, 140 + 3 * (225 + 12) + 3 * (450 + 12), height, true);
        juce::Graphics g (sheet);
        g.fillAll (ground);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        int y = 16;
        for (const auto& s : strips)
        {
            const auto strip = loadEntry (s.entry);
            // A failed assertion leaves the whole test, so the sheets after this one are not
            // written either.
            ASSERT_TRUE (strip.isValid()) << s.entry;
            caption (g, juce::String ("strip ") + s.entry, 8, y);
            y = drawStripRow (g, strip, s.frameW, s.frameH, y);
        }
        EXPECT_TRUE (testutil::saveScreenshot (sheet, "art-strips.png").existsAsFile());
    }
    {
        // The page pictures at 1/3 size (the editor shows them at 1/2), two to a row.
        juce::Image sheet (juce::Image::ARGB, 2 * 640 + 48, 3 * (208 + 28) + 2 * (620 + 28) + 40, true);
        juce::Graphics g (sheet);
        g.fillAll (juce::Colour (0xff101012));
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        int x = 16, y = 16;
        // The order sets the rows: 47 and 48, 49 and 50, 51 alone, 52 and 53, then 54.
        for (int index : { 47, 48, 49, 50, 51, 52, 53, 54 })
        {
            const auto page = loadEntry (juce::String (index));
            ASSERT_TRUE (page.isValid()) << index;
            const int h = page.getHeight() / 3;
            caption (g, "page " + juce::String (index), x, y);
            g.drawImage (page, x, y + 20, 640, h, 0, 0, page.getWidth(), page.getHeight());
            if (x == 16)
                x += 640 + 16;
            else
            {
                x = 16;
                // The step is 20 for the caption, the picture and a gap of 8. It uses the height
                // of the right-hand page, so the two pages of a row should be equally high.
                y += h + 28;
            }
            // Page 51 ends its row early, which puts 52 at the left of a new one.
            if (index == 51)
            {
                x = 16;
                y += h + 28;
            }
        }
        EXPECT_TRUE (testutil::saveScreenshot (sheet, "art-faceplates.png").existsAsFile());
    }
    {
        const auto mics = loadEntry ("@art.cab.mic-strip");
        const auto speaker = loadEntry ("@art.cab.speaker");
        ASSERT_TRUE (mics.isValid() && speaker.isValid());
        juce::Image sheet (juce::Image::ARGB, 17 * 74 + 24, 134 + 268 + 159 * 2 + 120, true);
        juce::Graphics g (sheet);
        g.fillAll (ground);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        // The strip holds 17 microphones of 66 by 134 pixels; a step of 74 leaves 8 between them.
        for (int id = 0; id < 17; ++id)
        {
            caption (g, juce::String (id), 12 + id * 74, 4);
            g.drawImage (mics, 12 + id * 74, 24, 66, 134, 0, id * 134, 66, 134);
        }
        // The first nine again at double size. Their step of 140 ends the last one at 12 + 8 * 140
        // + 132 = 1264, inside the sheet's 1282; a tenth would run over the edge.
        for (int id = 0; id < 9; ++id)
            g.drawImage (mics, 12 + id * 140, 174, 132, 268, 0, id * 134, 66, 134);
        g.drawImageAt (speaker, 12, 460);
        g.drawImage (speaker, 220, 460, 366, 318, 0, 0, speaker.getWidth(), speaker.getHeight());
        EXPECT_TRUE (testutil::saveScreenshot (sheet, "art-mics.png").existsAsFile());
    }
    {
        const auto logo = loadEntry ("18");
        ASSERT_TRUE (logo.isValid());
        juce::Image sheet (juce::Image::ARGB, 512 * 2 + 256 + 128 + 64, 512 + 32, true);
        juce::Graphics g (sheet);
        g.fillAll (ground);
        g.setColour (juce::Colour (0xffe6e6e6));
        // From x = 528 on the ground is light, so the logo can be judged on dark and on light.
        g.fillRect (528, 0, sheet.getWidth() - 528, sheet.getHeight());
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImageAt (logo, 8, 16);
        g.drawImageAt (logo, 536, 16);
        // The smaller copies take a source area of 512 by 512, so they show the whole logo just as
        // long as the picture has that size.
        g.drawImage (logo, 1056, 16, 256, 256, 0, 0, 512, 512);
        g.drawImage (logo, 1056, 288, 128, 128, 0, 0, 512, 512);
        g.drawImage (logo, 1200, 288, 64, 64, 0, 0, 512, 512);
        EXPECT_TRUE (testutil::saveScreenshot (sheet, "art-logo.png").existsAsFile());
    }
}
