// The product's pictures: the committed files are exactly what tools/art draws, every slot has
// its size and frame count, and the knob strips turn the way their values say.
#include "tests/common/TestSupport.h"

#include <juce_graphics/juce_graphics.h>

#include "controls/layout/ProductLayout.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

namespace
{
// These tests check the product's pictures in three ways: redrawing them and comparing bytes,
// decoding them and comparing sizes, and measuring pixels for what a picture must show. A slot is
// resolved through the manifest to a path under resources/, then decoded, so a picture is found by
// its entry and not by a file name written here. The knob test subtracts a strip's mean frame
// before it compares the two ends of the travel. The page tests take lamp and control positions
// from the product layout and probe the printed pages there, so a layout change without matching
// artwork fails. The tables and folders are constant, and the manifest is read again at each
// lookup, so the tests need no particular order.
const juce::File sourceDir { BRIMTOR_SOURCE_DIR };
const juce::File resourcesDir = sourceDir.getChildFile ("resources");

/** Manifest entry ("4", "mic-strip") -> path under resources/. */
std::map<juce::String, juce::String> manifestPaths()
{
    std::map<juce::String, juce::String> paths;
    juce::StringArray lines;
    lines.addLines (resourcesDir.getChildFile ("manifest.txt").loadFileAsString());
    for (auto line : lines)
    {
        // A "#" cuts the line wherever it stands, so neither an entry nor a path may contain one.
        // A line that is only a comment becomes empty and yields no fields.
        line = line.upToFirstOccurrenceOf ("#", false, false).trim();
        auto fields = juce::StringArray::fromTokens (line, " \t", "");
        fields.removeEmptyStrings();
        // The second field is not used here. Shorter lines are skipped without an error, and if an
        // entry is listed twice the later path wins. Fields split at blanks, so a path with a
        // space would be cut at it.
        if (fields.size() >= 3)
            paths[fields[0]] = fields[2];
    }
    return paths;
}

juce::File slotFile (const juce::String& entry)
{
    const auto paths = manifestPaths();
    const auto found = paths.find (entry);
    // An unknown entry gives an empty File. It does not exist, so the callers' file checks fail
    // instead of reading some other picture.
    return found == paths.end() ? juce::File() : resourcesDir.getChildFile (found->second);
}

juce::File slotFile (int index)
{
    return slotFile (juce::String (index));
}

struct FrameChunks
{
    // Empty means that no such entry was found, which a picture without frames must show; a plain
    // 0 could not be told from a stored 0.
    std::optional<int> width, height;
};

/** The "frame_w" / "frame_h" tEXt entries that stand before the first IDAT chunk. */
FrameChunks readFrameChunks (const juce::MemoryBlock& png)
{
    FrameChunks chunks;
    const auto* b = static_cast<const juce::uint8*> (png.getData());
    const auto size = png.getSize();
    // A PNG starts with an 8-byte signature, which is stepped over and not checked; the decoder
    // judges the picture itself.
    std::size_t pos = 8;
    // Each chunk opens with a 4-byte length and a 4-byte type, so eight bytes must remain before
    // either is read.
    while (pos + 8 <= size)
    {
        // The length is big-endian and counts only the chunk's data. The high bytes are widened
        // before the shift because a byte of 128 or more shifted by 24 does not fit an int.
        const auto length = (std::size_t (b[pos]) << 24) | (std::size_t (b[pos + 1]) << 16) | (std::size_t (b[pos + 2]) << 8) | b[pos + 3];
        const juce::String type (reinterpret_cast<const char*> (b + pos + 4), 4);
        // The 12 is length, type and checksum at 4 bytes each. A chunk that claims more than the
        // file holds ends the walk, so the reads below stay inside the block.
        if (type == "IDAT" || pos + 12 + length > size)
            break;
        if (type == "tEXt")
        {
            std::size_t textLength = 0;
            // Only the part before the first zero byte is read, or the whole chunk if it has none.
            // The name and number must therefore stand together there: "frame_w=138" gives 138,
            // while "frame_w", a zero and "138" matches nothing.
            while (textLength < length && b[pos + 8 + textLength] != 0)
                ++textLength;
            const juce::String text (reinterpret_cast<const char*> (b + pos + 8), textLength);
            const auto value = text.fromFirstOccurrenceOf ("=", false, false);
            if (text.startsWith ("frame_w="))
                chunks.width = value.getIntValue();
            else if (text.startsWith ("frame_h="))
                chunks.height = value.getIntValue();
        }
        pos += length + 12;
    }
    return chunks;
}

// What one manifest entry must decode to. Frames are stacked top to bottom, so height is frameH
// times the frame count: entry 12 is 40 by 82, two frames of 40 by 41. The format "png" is what
// turns on the check of the frame chunks.
struct Slot
{
    const char* entry;
    int width, height;      // whole picture
    int frameW, frameH;     // 0: no frame chunks
    const char* format;     // "png", "jpeg"
};

const Slot pictureSlots[] {
    { "4", 138, 138 * 77, 138, 138, "png" },   { "5", 138, 138 * 77, 138, 138, "png" },
    { "6", 138, 138 * 77, 138, 138, "png" },   { "7", 100, 100 * 128, 100, 100, "png" },
    { "8", 138, 138 * 97, 138, 138, "png" },   { "9", 138, 138 * 97, 138, 138, "png" },
    { "10", 138, 138 * 97, 138, 138, "png" },  { "11", 138, 138 * 97, 138, 138, "png" },
    { "12", 40, 41 * 2, 40, 41, "png" },       { "13", 225, 217 * 3, 225, 217, "png" },
    { "17", 54, 54 * 2, 54, 54, "png" },       { "40", 99, 140 * 2, 99, 140, "png" },
    { "45", 24, 24, 0, 0, "png" },             { "46", 99, 140 * 2, 99, 140, "png" },
    { "18", 512, 512, 0, 0, "png" },
    // Named entries: the cabinet view's pictures and the compact panel's defaults.
    { "@art.cab.mic-strip", 66, 134 * 17, 66, 134, "png" }, { "@art.cab.speaker", 183, 159, 0, 0, "png" },
    { "@art.compact.background", 798, 302, 0, 0, "png" },  { "@art.compact.meter-overlay", 19, 183, 0, 0, "png" },
    { "@art.compact.meter-bar", 19, 183, 0, 0, "png" },     { "@art.compact.slider-thumb", 34, 22, 0, 0, "png" },
    { "@art.compact.bypass", 64, 56 * 2, 64, 56, "png" },
    // The level faders' cap and meter gradient.
    { "@gpu.fader-cap", 63, 74, 0, 0, "png" },              { "@gpu.meter-gradient", 540, 14, 0, 0, "png" },
};

juce::Image loadSlot (int index)
{
    return juce::ImageFileFormat::loadFrom (slotFile (index));
}

/** A frame as RGBA values minus the strip's mean frame (what stays the same in every frame,
    such as the lit body of the knob, cancels; the moving pointer remains). */
using Residual = std::vector<double>;

// The strip must hold all the frames, so callers check its height first. Values are stored row by
// row with four channels per pixel. meanDifference uses the frame size as the row length, so the
// two fit together only for square frames.
Residual residualOf (const juce::Image& strip, int frameSize, int frames, int i)
{
    const int w = strip.getWidth();
    Residual r (static_cast<std::size_t> (w * frameSize * 4), 0.0);
    for (int f = 0; f < frames; ++f)
        for (int y = 0; y < frameSize; ++y)
            for (int x = 0; x < w; ++x)
            {
                const auto p = strip.getPixelAt (x, f * frameSize + y);
                const double rgba[] { p.getRed() * 1.0, p.getGreen() * 1.0, p.getBlue() * 1.0, p.getAlpha() * 1.0 };
                // Every frame takes away its share of the mean, and frame i also adds its own
                // value. For a channel that is 0, 0, 0, 100 over four frames, frame 3 gets 100 -
                // 25 = 75 and frame 0 gets -25; a channel equal in all frames comes to about 0.
                for (int c = 0; c < 4; ++c)
                    r[static_cast<std::size_t> ((y * w + x) * 4 + c)] += (f == i ? rgba[c] : 0.0) - rgba[c] / frames;
            }
    return r;
}

/** Mean absolute difference over a disc around the frame's centre; mirrored reads b mirrored
    about the vertical axis. */
double meanDifference (const Residual& a, const Residual& b, int size, float radius, bool mirrored)
{
    // The centre lies between pixels when the size is even: 138 gives 68.5. Mirroring maps x to
    // 137 - x, so 68 and 69 swap and the disc maps onto itself.
    const float centre = static_cast<float> (size - 1) * 0.5f;
    double sum = 0.0;
    int count = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            if (juce::square (static_cast<float> (x) - centre) + juce::square (static_cast<float> (y) - centre) > radius * radius)
                continue;
            const int xb = mirrored ? size - 1 - x : x;
            // The four channel differences are added but the sum is later divided by pixels, so
            // the result is per pixel and not per channel. The caller compares two such results,
            // where this factor cancels.
            for (int c = 0; c < 4; ++c)
                sum += std::abs (a[static_cast<std::size_t> ((y * size + x) * 4 + c)] - b[static_cast<std::size_t> ((y * size + xb) * 4 + c)]);
            ++count;
        }
    return count > 0 ? sum / count : 0.0;
}

// The comparison is exact and stops at the first unequal pixel, so a single changed pixel counts
// as a different frame.
bool framesDiffer (const juce::Image& strip, int frameSize, int i, int j)
{
    for (int y = 0; y < frameSize; ++y)
        for (int x = 0; x < strip.getWidth(); ++x)
            if (strip.getPixelAt (x, i * frameSize + y) != strip.getPixelAt (x, j * frameSize + y))
                return true;
    return false;
}
} // namespace

TEST (ArtTool, RerunReproducesEveryCommittedFileByteForByte)
{
    const auto out = testutil::makeTempFolder ("art-rerun");
    juce::ChildProcess tool;
    ASSERT_TRUE (tool.start (juce::StringArray { BRIMTOR_ART_TOOL, out.getFullPathName() }));
    // Reading comes before the exit code: it keeps the tool from blocking on a full pipe, and the
    // code has a meaning only once the tool has ended.
    const auto log = tool.readAllProcessOutput();
    ASSERT_EQ (tool.getExitCode(), 0u) << log;

    const auto drawn = out.findChildFiles (juce::File::findFiles, true);
    // With nothing drawn the loop below would pass without comparing a single file.
    ASSERT_FALSE (drawn.isEmpty());
    for (const auto& file : drawn)
    {
        const auto relative = file.getRelativePathFrom (out);
        SCOPED_TRACE (relative.toStdString());
        juce::MemoryBlock fresh, committed;
        ASSERT_TRUE (file.loadFileAsData (fresh));
        ASSERT_TRUE (resourcesDir.getChildFile (relative).loadFileAsData (committed)) << "not committed";
        EXPECT_TRUE (fresh == committed) << "differs from the committed file: run make art";
    }

    // Everything the manifest lists under art/ was drawn by this run.
    for (const auto& [entry, path] : manifestPaths())
    {
        // The loop above starts from what was drawn, so it cannot notice a listed picture that the
        // tool no longer draws. This one goes the other way.
        if (path.startsWith ("art/"))
        {
            EXPECT_TRUE (out.getChildFile (path).existsAsFile()) << path;
        }
    }
    out.deleteRecursively();
}

TEST (ArtSlots, EveryPictureDecodesWithItsSizeAndFrames)
{
    for (const auto& slot : pictureSlots)
    {
        SCOPED_TRACE (slot.entry);
        const auto file = slotFile (juce::String (slot.entry));
        ASSERT_TRUE (file.existsAsFile()) << "slot not in the manifest";
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        const auto image = juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize());
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), slot.width);
        EXPECT_EQ (image.getHeight(), slot.height);

        if (juce::String (slot.format) == "png")
        {
            const auto chunks = readFrameChunks (bytes);
            if (slot.frameW > 0)
            {
                // A missing entry becomes -1, which no expected size equals, so absence fails like
                // a wrong number.
                EXPECT_EQ (chunks.width.value_or (-1), slot.frameW);
                EXPECT_EQ (chunks.height.value_or (-1), slot.frameH);
            }
            else
            {
                EXPECT_FALSE (chunks.width.has_value() || chunks.height.has_value());
            }
        }
    }
}

TEST (ArtSlots, KnobFramesTurnStepByStepOverASymmetricTravel)
{
    struct Strip { int index, size, frames; float pointerRadius; };
    // The unit knobs' ring is lit from one end, so their mirror check looks only inside it.
    const Strip strips[] { { 4, 138, 77, 69.0f }, { 5, 138, 77, 69.0f }, { 6, 138, 77, 69.0f }, { 7, 100, 128, 36.0f },
                           { 8, 138, 97, 50.0f }, { 9, 138, 97, 69.0f }, { 10, 138, 97, 50.0f }, { 11, 138, 97, 69.0f } };
    for (const auto& s : strips)
    {
        SCOPED_TRACE (s.index);
        const auto strip = loadSlot (s.index);
        // This must hold before the frames are compared, since they are addressed by row as frame
        // number times size.
        ASSERT_EQ (strip.getHeight(), s.size * s.frames);

        for (int i = 1; i < s.frames; ++i)
            EXPECT_TRUE (framesDiffer (strip, s.size, i - 1, i)) << "frame " << i << " repeats its neighbour";

        const auto first = residualOf (strip, s.size, s.frames, 0), last = residualOf (strip, s.size, s.frames, s.frames - 1);
        // The unmirrored difference tells how far apart the two end positions look and sets the
        // scale: at 40, the mirrored one must stay below 20. If both ends looked the same it would
        // be 0, and the strict comparison below would fail.
        const auto straight = meanDifference (first, last, s.size, s.pointerRadius, false);
        const auto mirrored = meanDifference (first, last, s.size, s.pointerRadius, true);
        // A travel that is not symmetric leaves the mirrored pointers apart (ratio near 1); the
        // light from the top left keeps a symmetric one from cancelling exactly.
        EXPECT_LT (mirrored, 0.5 * straight) << "mirrored " << mirrored << ", straight " << straight;
    }
}

namespace
{
// One printed page. fullRack chooses which of the layout's two sets of positions applies to it, so
// it must agree with the picture.
struct PagePicture
{
    int index;
    int height;
    bool fullRack;
};

const PagePicture pagePictures[] { { 47, 624, false }, { 48, 624, false }, { 49, 624, false }, { 50, 624, false },
                                   { 51, 624, false }, { 52, 1862, true }, { 53, 1862, true }, { 54, 1862, true } };

float brightness (juce::Colour c)
{
    return static_cast<float> (c.getRed() + c.getGreen() + c.getBlue()) / 3.0f;
}

// Pages from 52 up show the whole rack and take every row. Below that a page takes one unit's
// rows: 47 to 49 the amp, 50 the cabinet, 51 the effects. A new page index needs its place here,
// or it falls into one of these ranges or gets no controls.
bool onPage (const cmn::layout::Row& row, int index)
{
    if (index >= 52)
        return true;
    const auto unit = cmn::layout::unitOf (row.paramId);
    return (index <= 49 && unit == cmn::layout::Unit::amp) || (index == 50 && unit == cmn::layout::Unit::cab)
        || (index == 51 && unit == cmn::layout::Unit::effects);
}
} // namespace

TEST (ArtSlots, PagePicturesAreJpegsOfTheirSize)
{
    for (const auto& page : pagePictures)
    {
        SCOPED_TRACE (page.index);
        juce::MemoryBlock bytes;
        ASSERT_TRUE (slotFile (page.index).loadFileAsData (bytes));
        // Guards the two direct byte reads below.
        ASSERT_GT (bytes.getSize(), 2u);
        // A JPEG begins with the bytes FF D8, so a picture of another format fails here even if it
        // would decode to the right size.
        EXPECT_EQ (static_cast<const juce::uint8*> (bytes.getData())[0], 0xff);
        EXPECT_EQ (static_cast<const juce::uint8*> (bytes.getData())[1], 0xd8);
        const auto image = juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize());
        EXPECT_EQ (image.getWidth(), cmn::layout::pageWidthPx);
        EXPECT_EQ (image.getHeight(), page.height);
    }
}

TEST (ArtSlots, LitPagesGlowAtTheAmpLampsAndEqualTheUnlitPageElsewhere)
{
    struct LitCase { int unlit, lit; bool fullRack; };
    const LitCase cases[] { { 47, 48, false }, { 47, 49, false }, { 52, 53, true }, { 52, 54, true } };
    const auto& spots = cmn::layout::ampLampSpots();
    constexpr int jpegMargin = 24;   // colour blocks of 16 px and the decoder's smoothing around them

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.lit);
        const auto unlit = loadSlot (c.unlit), lit = loadSlot (c.lit);
        // Both pictures are read at the same coordinates below, so their bounds have to agree
        // first.
        ASSERT_EQ (unlit.getBounds(), lit.getBounds());
        const auto* set = c.fullRack ? spots.fullRack : spots.unitPage;
        const float w = static_cast<float> (unlit.getWidth()), h = static_cast<float> (unlit.getHeight());

        for (int i = 0; i < 2; ++i)
        {
            // Lamp centres are fractions of the picture, x of its width and y of its height.
            const int cx = juce::roundToInt (set[i].centreX * w), cy = juce::roundToInt (set[i].centreY * h);
            EXPECT_GT (brightness (lit.getPixelAt (cx, cy)), brightness (unlit.getPixelAt (cx, cy)) + 60.0f) << "lamp " << i;
        }

        int differing = 0;
        // Every second pixel in both directions is sampled, a quarter of the picture, which keeps
        // the tall rack pages quick.
        for (int y = 0; y < unlit.getHeight(); y += 2)
            for (int x = 0; x < unlit.getWidth(); x += 2)
            {
                bool nearLamp = false;
                for (int i = 0; i < 2; ++i)
                {
                    // The radius is a fraction of the width in both directions, so the area is a
                    // circle in pixels. For example, 0.02 of a 1000 px page is 20 px, and with the
                    // margin 44 px around the lamp is left out.
                    const float r = static_cast<float> (set[i].radiusOfWidth) * w + jpegMargin;
                    nearLamp = nearLamp || juce::square (x - static_cast<float> (set[i].centreX) * w) + juce::square (y - static_cast<float> (set[i].centreY) * h) < r * r;
                }
                if (! nearLamp && unlit.getPixelAt (x, y) != lit.getPixelAt (x, y))
                    ++differing;
            }
        EXPECT_EQ (differing, 0);
    }
}

TEST (ArtSlots, EveryControlOfAPageSitsOnAPrintedWell)
{
    const auto wellColour = juce::Colour (0xff0e0e10);
    for (const auto& page : pagePictures)
    {
        SCOPED_TRACE (page.index);
        const auto image = loadSlot (page.index);
        ASSERT_TRUE (image.isValid());
        for (const auto& row : cmn::layout::productLayout())
        {
            using cmn::layout::Kind;
            // These two kinds are not expected to have the well colour at their centre, so they
            // are not probed.
            if (! onPage (row, page.index) || row.kind == Kind::cabinetDisplay || row.kind == Kind::secondMicCover)
                continue;
            const auto& f = page.fullRack ? row.fullRack : row.unitPage;
            // The probe is the middle of the control's rectangle, given in fractions: x 0.40 with
            // width 0.10 probes at 0.45 of the picture's width.
            const int x = juce::roundToInt ((f.x + f.w / 2) * image.getWidth()), y = juce::roundToInt ((f.y + f.h / 2) * image.getHeight());
            const auto probe = image.getPixelAt (x, y);
            SCOPED_TRACE (juce::String (row.paramId) + " at " + juce::String (x) + ", " + juce::String (y));
            // The margin of 6 allows for JPEG rounding. Red and green of the well are 14, so 8 to
            // 20 pass; blue is 16, so 10 to 22 pass.
            EXPECT_NEAR (probe.getRed(), wellColour.getRed(), 6);
            EXPECT_NEAR (probe.getGreen(), wellColour.getGreen(), 6);
            EXPECT_NEAR (probe.getBlue(), wellColour.getBlue(), 6);
        }
    }
}

TEST (ArtSlots, TheFourMeasuredMicrophonesHaveFourDifferentShapes)
{
    // Bank ids 0 (condenser), 5 and 7 (dynamics) and 15 (ribbon): their silhouettes differ in a
    // good part of the frame, not only in colour.
    const auto strip = juce::ImageFileFormat::loadFrom (slotFile (juce::String ("@art.cab.mic-strip")));
    // Ids are used as frame numbers: id 15 starts at row 15 * 134 = 2010, so the strip must have
    // its full height before any pair is compared.
    ASSERT_EQ (strip.getHeight(), 17 * 134);
    const int ids[] { 0, 5, 7, 15 };
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b)
        {
            SCOPED_TRACE (juce::String (ids[a]) + " / " + juce::String (ids[b]));
            int differing = 0;
            // Alpha is reduced to inside or outside at 128, so a pixel counts only where one
            // silhouette covers it and the other does not; colour plays no part.
            for (int y = 0; y < 134; ++y)
                for (int x = 0; x < 66; ++x)
                    differing += (strip.getPixelAt (x, ids[a] * 134 + y).getAlpha() > 128) != (strip.getPixelAt (x, ids[b] * 134 + y).getAlpha() > 128) ? 1 : 0;
            // A sixteenth of the frame in whole numbers: 8844 / 16 gives 552, so each of the six
            // pairs must differ in at least 553 pixels.
            EXPECT_GT (differing, 66 * 134 / 16);
        }
}
