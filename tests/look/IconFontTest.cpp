/*
 * Checks the icon font from two sides. IconFace opens the raw bytes of resource 16 with FreeType,
 * so that the character map and outlines can be measured in font units, and the IconGlyphs
 * constants are held against that map. The last test goes through VnLook's icon slot and draws a
 * glyph as the editor's code would.
 */
#include "app/services/EmbeddedResources.h"
#include "look/Fonts.h"
#include "look/IconGlyphs.h"
#include "look/VnLook.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <set>

namespace
{
// The icon font opened with FreeType, straight from resource 16.
class IconFace
{
public:
    IconFace()
    {
        // A constructor cannot use ASSERT, so a failure here is only recorded and face stays null;
        // each test that makes an IconFace asserts on face before using it.
        EXPECT_TRUE (loadEmbeddedResource (16, bytes));
        EXPECT_EQ (FT_Init_FreeType (&library), 0);
        EXPECT_EQ (FT_New_Memory_Face (library, static_cast<const FT_Byte*> (bytes.getData()),
                                       static_cast<FT_Long> (bytes.getSize()), 0, &face), 0);
    }
    ~IconFace()
    {
        // The face belongs to the library, so it is closed first.
        if (face != nullptr)
            FT_Done_Face (face);
        FT_Done_FreeType (library);
    }

    // FreeType reads from this memory without copying it, so the block must stay unchanged for as
    // long as the face is open.
    juce::MemoryBlock bytes;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
};

bool isMapped (juce::juce_wchar c)
{
    // The two ranges hold 78 and 13 characters, together the 91 the first test counts.
    return (c >= 0x21 && c <= 0x6e) || (c >= 0xa1 && c <= 0xad);
}
} // namespace

TEST (IconFont, MapsExactlyTheNinetyOneCodePointsOnA2048Em)
{
    IconFace icons;
    ASSERT_NE (icons.face, nullptr);
    EXPECT_EQ (icons.face->units_per_EM, 2048);
    EXPECT_EQ (icons.face->ascender - icons.face->descender, 2048) << "JUCE scales glyphs by this";

    std::set<FT_ULong> mapped;
    FT_UInt index = 0;
    // FreeType reports the end of the map by setting index to 0, not by a special code.
    for (auto code = FT_Get_First_Char (icons.face, &index); index != 0; code = FT_Get_Next_Char (icons.face, code, &index))
        mapped.insert (code);
    EXPECT_EQ (mapped.size(), 91u);
    // 91 distinct codes that all lie in a set of 91 must be the whole set, so no gap needs its own
    // check.
    for (auto code : mapped)
        EXPECT_TRUE (isMapped (static_cast<juce::juce_wchar> (code))) << std::hex << code;
}

TEST (IconFont, EveryConstantIsOneMappedCharacterWithACentredOutlineInsideTheEm)
{
    IconFace icons;
    ASSERT_NE (icons.face, nullptr);
    const auto& all = cmn::IconGlyphs::all();
    ASSERT_EQ (all.size(), 82);

    for (const auto& entry : all)
    {
        SCOPED_TRACE (entry.name);
        ASSERT_EQ (entry.glyph->length(), 1);
        const auto c = (*entry.glyph)[0];
        ASSERT_TRUE (isMapped (c));

        const auto glyph = FT_Get_Char_Index (icons.face, static_cast<FT_ULong> (c));
        // Glyph 0 is the font's missing-character glyph.
        ASSERT_NE (glyph, 0u);
        // Without scaling, metrics and outline stay in font units and compare directly with 2048;
        // no pixel size has to be set.
        ASSERT_EQ (FT_Load_Glyph (icons.face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
        EXPECT_EQ (icons.face->glyph->metrics.horiAdvance, 2048);
        ASSERT_GT (icons.face->glyph->outline.n_points, 0) << "an empty glyph";

        FT_BBox box;
        // The control box also encloses the curves' control points, so it is never smaller than
        // the outline; if it fits the em, the ink does too.
        FT_Outline_Get_CBox (&icons.face->glyph->outline, &box);
        EXPECT_GE (box.xMin, 0);
        EXPECT_LE (box.xMax, 2048);
        EXPECT_GE (box.yMin, icons.face->descender);
        EXPECT_LE (box.yMax, icons.face->ascender);
        const double centreX = (box.xMin + box.xMax) / 2.0, centreY = (box.yMin + box.yMax) / 2.0;
        const double emCentreY = (icons.face->ascender + icons.face->descender) / 2.0;
        // The tolerance is 5% of the em, 102.4 units: centreX may lie between 921.6 and 1126.4.
        EXPECT_NEAR (centreX, 1024.0, 0.05 * 2048);
        EXPECT_NEAR (centreY, emCentreY, 0.05 * 2048);
    }
}

TEST (IconFont, TheTwoExclamationConstantsAreDistinctWithEqualText)
{
    const auto& glyphs = cmn::IconGlyphs::get();
    // Compares addresses: two separate members that happen to hold the same text.
    EXPECT_NE (&glyphs.bars, &glyphs.mainMenu);
    EXPECT_EQ (glyphs.bars, glyphs.mainMenu);
    EXPECT_EQ (glyphs.bars, "!");

    std::set<juce::String> texts;
    for (const auto& entry : cmn::IconGlyphs::all())
        texts.insert (*entry.glyph);
    // 82 constants with one shared character leave 81 distinct texts.
    EXPECT_EQ (texts.size(), 81u) << "only the two \"!\" constants share a character";
}

TEST (IconFont, LoadsIntoTheIconSlotAndDraws)
{
    cmn::VnLook look;
    const auto face = look.getFonts().getTypeface (cmn::Fonts::iconFont);
    ASSERT_NE (face, nullptr);

    juce::Image image (juce::Image::RGB, 48, 48, true);
    juce::Graphics g (image);
    cmn::drawIconGlyph (g, cmn::IconGlyphs::get().search, image.getBounds(), juce::Colours::white, -1);
    // The image starts out black, so bright pixels can only come from the glyph.
    int inked = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x)
            inked += image.getPixelAt (x, y).getBrightness() > 0.5f ? 1 : 0;
    EXPECT_GT (inked, 100);
}
