/*
 * Tests the typefaces a look keeps in numbered slots: their names, digit widths, kerning, the
 * choice of the default face and the refusal of damaged font data. Each test builds its own look,
 * asks getFonts() for a slot's typeface or sized font, and judges it by names, string widths or
 * the count of bright pixels drawn into a small image. JUCE's default look is shared by the whole
 * process, so the default-font tests depend on which look is installed when applyDefaultFont runs.
 * The damage test compresses the committed Regular file itself and passes broken variants to
 * createTypefaceFromZlib.
 */
#include "app/services/EmbeddedResources.h"
#include "look/EditorLook.h"
#include "look/Fonts.h"
#include "look/VnLook.h"
#include "tests/look/LookTestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <set>

namespace
{
juce::MemoryBlock zlibCompress (const juce::MemoryBlock& data)
{
    // compress2 uses bound both ways: it goes in as the buffer's capacity, here zlib's worst case,
    // and comes back as the length written.
    auto bound = compressBound (static_cast<uLong> (data.getSize()));
    juce::MemoryBlock out (bound);
    EXPECT_EQ (compress2 (static_cast<Bytef*> (out.getData()), &bound, static_cast<const Bytef*> (data.getData()),
                          static_cast<uLong> (data.getSize()), 9),
               Z_OK);
    // Cut to the real stream length, since callers pass getSize() on as the stored size; the
    // unused tail would otherwise count as data.
    out.setSize (bound);
    return out;
}

juce::MemoryBlock committedFile (const char* relativePath)
{
    juce::MemoryBlock bytes;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and cannot
    // stand in a function that returns one. A failed read is reported with the path and the caller
    // carries on.
    EXPECT_TRUE (juce::File (BRIMTOR_RESOURCES_DIR).getChildFile (relativePath).loadFileAsData (bytes)) << relativePath;
    return bytes;
}

// How many pixels of text drew into an image of the given font.
int inkedPixels (const juce::Font& font, const juce::String& text)
{
    juce::Image image (juce::Image::RGB, 200, 40, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::black);
    g.setColour (juce::Colours::white);
    g.setFont (font);
    g.drawText (text, image.getBounds(), juce::Justification::centred, false);
    int inked = 0;
    // White text on black: a pixel counts when it is more than half lit, so faint antialiased
    // edges are left out.
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            inked += image.getPixelAt (x, y).getBrightness() > 0.5f ? 1 : 0;
    return inked;
}

float widthOf (const juce::Font& font, const juce::String& text)
{
    return font.getStringWidthFloat (text);
}
} // namespace

TEST (Fonts, InterStreamsLoadAsTheirFamiliesAndStyles)
{
    cmn::VnLook look;
    const auto& fonts = look.getFonts();
    struct Case { int slot; const char* family; const char* style; };
    const Case cases[] {
        { cmn::Fonts::interRegular, "Inter", "Regular" },
        { cmn::Fonts::interBold, "Inter", "Bold" },
        { cmn::Fonts::interSemiBold, "Inter", "SemiBold" },
        { cmn::Fonts::interTabular, "Inter Tabular", "Regular" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.slot);
        const auto face = fonts.getTypeface (c.slot);
        ASSERT_NE (face, nullptr);
        EXPECT_EQ (face->getName(), c.family);
        EXPECT_EQ (face->getStyle(), c.style);
        // Names alone would not show that the outlines are usable, so the face must also draw.
        EXPECT_GT (inkedPixels (fonts.getFont (c.slot, 20.0f), "Hamburg 0123"), 100);
    }
    // Compares pointers: until a default font is applied, the default slot shares the Regular
    // typeface object.
    EXPECT_EQ (fonts.getTypeface (cmn::Fonts::defaultFace), fonts.getTypeface (cmn::Fonts::interRegular));
}

TEST (Fonts, DigitsShareOneAdvanceInTabularOnly)
{
    cmn::VnLook look;
    const auto tabular = look.getFonts().getFont (cmn::Fonts::interTabular, 20.0f);
    const auto regular = look.getFonts().getFont (cmn::Fonts::interRegular, 20.0f);

    // Sets collapse equal widths, so ten digits with one advance leave one entry. The comparison
    // is exact, without a tolerance.
    std::set<float> tabularWidths, regularWidths;
    for (char digit = '0'; digit <= '9'; ++digit)
    {
        tabularWidths.insert (widthOf (tabular, juce::String::charToString (digit)));
        regularWidths.insert (widthOf (regular, juce::String::charToString (digit)));
    }
    EXPECT_EQ (tabularWidths.size(), 1u);
    // At least two Regular digits differ in width, which shows that the single tabular width comes
    // from that face and not from the measuring.
    EXPECT_GT (regularWidths.size(), 1u);
}

TEST (Fonts, PairsAreKerned)
{
    cmn::VnLook look;
    for (int slot : { cmn::Fonts::interRegular, cmn::Fonts::interBold, cmn::Fonts::interSemiBold })
    {
        const auto font = look.getFonts().getFont (slot, 40.0f);
        // With kerning the pair is narrower than its two letters measured alone. The margin of 1.0
        // at height 40 keeps rounding from passing as kerning.
        EXPECT_LT (widthOf (font, "AV"), widthOf (font, "A") + widthOf (font, "V") - 1.0f) << slot;
        EXPECT_LT (widthOf (font, "To"), widthOf (font, "T") + widthOf (font, "o") - 1.0f) << slot;
    }
}

TEST (Fonts, DefaultFontFollowsTheFamilyName)
{
    looktest::SettingsFixture fixture;
    juce::Component editor;
    cmn::EditorLook editorLook (editor);
    auto& fonts = editorLook.getLook().getFonts();
    const auto inter = fonts.getTypeface (cmn::Fonts::interRegular);
    ASSERT_NE (inter, nullptr);

    // Builds a new Font on every call, because a Font object can hold on to the typeface it
    // resolved earlier.
    const auto defaultFontFace = [] { return juce::Font (15.0f).getTypefacePtr(); };

    struct Step { const char* family; bool expectInter; const char* expectedName; };
    // The steps run in order on one look, so each starts from the face the last one left. "inter"
    // must not give the embedded face, so the name is matched with its case. A null expectedName
    // means the name is not checked, as the substitute depends on the machine's fonts; the "DejaVu
    // Sans" step needs that family installed.
    const Step steps[] {
        { "Inter", true, "Inter" },
        { "DejaVu Sans", false, "DejaVu Sans" },
        { "", true, "Inter" },
        { "inter", false, nullptr },
        { "Inter", true, "Inter" },
        { "No Such Family 123", false, nullptr },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.family);
        cmn::applyDefaultFont (step.family);
        const auto face = fonts.getTypeface (cmn::Fonts::defaultFace);
        ASSERT_NE (face, nullptr);
        // Compares typeface objects, not names: an Inter installed on the system would have the
        // same name but be another object.
        EXPECT_EQ (face == inter, step.expectInter);
        if (step.expectedName != nullptr)
        {
            EXPECT_EQ (face->getName(), step.expectedName);
        }
        EXPECT_EQ (defaultFontFace(), face) << "the framework's default font draws with the default face";
        EXPECT_GT (inkedPixels (juce::Font (20.0f), "Hamburg"), 100) << "text still draws";
    }
}

TEST (Fonts, ApplyDefaultFontNeedsTheApplicationLookAsDefaultLook)
{
    cmn::VnLook look;
    // With null JUCE falls back to its own built-in look, so applyDefaultFont finds no application
    // look to change, and the look made above must keep Regular as its default face.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    cmn::applyDefaultFont ("DejaVu Sans");
    EXPECT_EQ (look.getFonts().getTypeface (cmn::Fonts::defaultFace), look.getFonts().getTypeface (cmn::Fonts::interRegular));
}

TEST (Fonts, DamagedOrForeignDataLeavesTheSlotEmptyAndTextStillDraws)
{
    const auto font = committedFile ("look/fonts/Inter-Regular.ttf");
    const auto stored = zlibCompress (font);
    const auto finalSize = static_cast<std::uint32_t> (font.getSize());

    juce::MemoryBlock noise (font.getSize());
    // A fixed seed gives the same noise in every run. The noise is as long as the font, so a check
    // of the size alone cannot refuse it.
    std::mt19937 rng (7);
    for (size_t i = 0; i < noise.getSize(); ++i)
        noise[i] = static_cast<char> (rng() & 0xff);
    auto corrupt = stored;
    // Flips four bits of one byte in the middle; the zlib header stays intact, so the damage can
    // only show while inflating or in the checksum.
    corrupt[stored.getSize() / 2] = static_cast<char> (corrupt[stored.getSize() / 2] ^ 0x55);

    struct Case { const char* name; juce::MemoryBlock stored; std::uint32_t finalSize; };
    // The cases fail at different stages: the first two in the zlib stream, the next two after a
    // clean inflate to the promised size, as the bytes are no font. Eight bytes are even shorter
    // than a TrueType file's 12-byte header.
    const Case cases[] {
        { "corrupt stream", corrupt, finalSize },
        { "short stream", juce::MemoryBlock (stored.getData(), stored.getSize() / 2), finalSize },
        { "right size, not a font", zlibCompress (noise), finalSize },
        { "a few bytes", zlibCompress (juce::MemoryBlock (font.getData(), 8)), 8 },
        { "empty", juce::MemoryBlock(), 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (cmn::createTypefaceFromZlib (c.stored.getData(), static_cast<std::int64_t> (c.stored.getSize()), c.finalSize),
                   nullptr);
    }
    // The control: the same call accepts the undamaged stream, so the nulls above come from the
    // damage.
    EXPECT_NE (cmn::createTypefaceFromZlib (stored.getData(), static_cast<std::int64_t> (stored.getSize()), finalSize), nullptr);

    // An empty slot (as an empty resource 16 leaves the icon slot) still draws text.
    cmn::VnLook look;
    look.getFonts().setTypeface (cmn::Fonts::iconFont, nullptr);
    look.getFonts().setTypeface (cmn::Fonts::interBold, nullptr);
    // The slot has no face of its own now, so the letters must come from a fallback. Two letters
    // ink less than the longer texts above, hence the lower limit.
    EXPECT_GT (inkedPixels (look.getFonts().getFont (cmn::Fonts::iconFont, 20.0f), "AB"), 20);
    EXPECT_GT (inkedPixels (look.getFonts().getFont (cmn::Fonts::interBold, 20.0f), "AB"), 20);
}
