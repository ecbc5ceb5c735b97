// Film strips: frame sizes from the PNG text chunks, frame layout, the shared cache, drawing.
#include "controls/ControlImageStrip.h"
#include "tests/controls/support/SyntheticStrips.h"

#include <gtest/gtest.h>

namespace
{
using testutil::StripLayout;

// Cleared to transparent, since isBlank and opaqueBounds below judge a drawing by alpha alone and
// leftover memory would count as drawn pixels.
juce::Image blankCanvas (int w, int h) { return juce::Image (juce::Image::ARGB, w, h, true); }

// Draws one frame onto a fresh transparent canvas and returns it, so a frame that draws nothing
// comes back blank instead of showing an earlier picture. No colour is set on the context, so it
// keeps its default full opacity.
juce::Image drawnFrame (const cmn::ControlImageStrip& strip, int frame, int w, int h, juce::Rectangle<float> target)
{
    auto canvas = blankCanvas (w, h);
    juce::Graphics g (canvas);
    strip.drawFrame (g, frame, target);
    return canvas;
}

// Looks at alpha only, so a frame painted in opaque black still counts as drawn. An image without
// pixels counts as blank.
bool isBlank (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;
    return true;
}

/** Bounds of the pixels that are (nearly) opaque. */
juce::Rectangle<int> opaqueBounds (const juce::Image& image)
{
    // Empty until the first opaque pixel replaces it; later ones widen it. Alpha must exceed 250,
    // so half-covered edge pixels from scaling do not stretch the result. An image with no such
    // pixel gives an empty rectangle, which fails any comparison with a real area.
    juce::Rectangle<int> r;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 250)
                r = r.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : r.getUnion ({ x, y, 1, 1 });
    return r;
}

// Handed to the strips in this file because the constructor wants it; no expectation reads it
// back.
const juce::Rectangle<double> anyBounds { 0.1, 0.2, 0.05, 0.05 };

// The first sizes build the picture and the expected ones are what the strip must work out from
// the texts and the picture's size. They are separate so that a case can leave texts out and rely
// on the fallback.
struct StripCase
{
    const char* name;
    int frameWidth, frameHeight, numFrames;
    StripLayout layout;
    // Written as chunks in this order; an empty list gives a picture without size texts.
    juce::StringArray texts;
    int expectedFrames, expectedFrameWidth, expectedFrameHeight;
};

// Frame layout and frame sizes from the chunks, drawn frame by frame.
TEST (ControlImageStrip, FrameLayoutFollowsTheTextChunks)
{
    // The sums behind the rows: 77 * 138 = 10626 and 2 * 140 = 280. With frame_w=100 alone, the
    // missing height becomes the picture's own 100, so 400 x 100 holds 4 frames side by side. With
    // no texts the whole picture is a single frame.
    const StripCase cases[] = {
        { "138x10626 knob", 138, 138, 77, StripLayout::stacked, { "frame_w=138", "frame_h=138" }, 77, 138, 138 },
        { "99x280 switch", 99, 140, 2, StripLayout::stacked, { "frame_w=99", "frame_h=140" }, 2, 99, 140 },
        { "24x24 without chunks", 24, 24, 1, StripLayout::stacked, {}, 1, 24, 24 },
        { "400x100 side by side, width only", 100, 100, 4, StripLayout::sideBySide, { "frame_w=100" }, 4, 100, 100 },
        { "chunks in the other order", 40, 20, 3, StripLayout::stacked, { "frame_h=20", "frame_w=40" }, 3, 40, 20 },
    };

    testutil::ScopedStripSource source;
    // Each case takes its own id, because decoded pictures are shared by id and a case must not be
    // answered with another's picture.
    int id = 9001;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto image = testutil::makeStripImage (c.frameWidth, c.frameHeight, c.numFrames, c.layout);
        source.add (id, testutil::pngWithTextChunks (image, c.texts));

        // The image area is the whole frame and the target below has the frame's size, so drawing
        // is 1:1 and the centre pixel can be compared exactly.
        cmn::ControlImageStrip strip (id, anyBounds, { 0, 0, c.frameWidth, c.frameHeight });
        // Has to stop the test on failure, since the lines below index images[0].
        ASSERT_EQ (strip.numImages, 1);
        EXPECT_EQ (strip.images[0]->frameWidth, c.expectedFrameWidth);
        EXPECT_EQ (strip.images[0]->frameHeight, c.expectedFrameHeight);
        EXPECT_EQ (strip.getNumFrames(), c.expectedFrames);
        EXPECT_EQ (cmn::frameCountOf (*strip.images[0]).remainderPixels, 0);

        // Every frame draws its own picture; the one past the end draws nothing.
        const juce::Rectangle<float> target (0.0f, 0.0f, (float) c.frameWidth, (float) c.frameHeight);
        for (int f = 0; f < c.expectedFrames; ++f)
        {
            const auto canvas = drawnFrame (strip, f, c.frameWidth, c.frameHeight, target);
            ASSERT_EQ (canvas.getPixelAt (c.frameWidth / 2, c.frameHeight / 2), testutil::stripFrameColour (f)) << "frame " << f;
        }
        // Valid frames run from 0 to expectedFrames - 1. Both neighbours of that range must leave
        // the canvas untouched rather than be clamped to the first or last frame.
        EXPECT_TRUE (isBlank (drawnFrame (strip, c.expectedFrames, c.frameWidth, c.frameHeight, target)));
        EXPECT_TRUE (isBlank (drawnFrame (strip, -1, c.frameWidth, c.frameHeight, target)));
        ++id;
    }
}

TEST (ControlImageStrip, FrameTwoOfASideBySideStripIsTakenFromX200)
{
    testutil::ScopedStripSource source;
    source.add (9100, testutil::pngWithTextChunks (testutil::makeStripImage (100, 100, 4, StripLayout::sideBySide), { "frame_w=100" }));
    cmn::ControlImageStrip strip (9100, anyBounds, { 0, 0, 100, 100 });

    // In the picture, frame 2 starts at x = 200.
    EXPECT_EQ (strip.images[0]->image->getPixelAt (200, 50), testutil::stripFrameColour (2));
    // Column 199 is the last of frame 1, so together with column 200 this pins the exact border in
    // the source picture.
    EXPECT_EQ (strip.images[0]->image->getPixelAt (199, 50), testutil::stripFrameColour (1));
    const auto canvas = drawnFrame (strip, 2, 100, 100, { 0.0f, 0.0f, 100.0f, 100.0f });
    // Canvas columns 0 and 99 come from source columns 200 and 299. A start that is off by one
    // would bring a neighbouring frame's colour in at one of these edges.
    EXPECT_EQ (canvas.getPixelAt (0, 50), testutil::stripFrameColour (2));
    EXPECT_EQ (canvas.getPixelAt (99, 50), testutil::stripFrameColour (2));
}

TEST (ControlImageStrip, RemainderPixelsHoldNoFrame)
{
    testutil::ScopedStripSource source;
    // 3 frames of 30 and 10 more pixels.
    auto image = testutil::makeStripImage (20, 100, 1, StripLayout::stacked);
    // The picture is made as one 20 x 100 piece; only the texts divide it. 100 / 30 gives 3 whole
    // frames covering 90 pixels, and the last 10 are reported, not counted as a fourth frame.
    source.add (9110, testutil::pngWithTextChunks (image, { "frame_w=20", "frame_h=30" }));
    cmn::ControlImageStrip strip (9110, anyBounds, { 0, 0, 20, 30 });
    const auto count = cmn::frameCountOf (*strip.images[0]);
    EXPECT_EQ (count.count, 3);
    EXPECT_EQ (count.remainderPixels, 10);
}

// Texts that do not give a usable size fall back to the whole image.
TEST (ControlImageStrip, UnusableSizeTextsMeanTheWholeImage)
{
    struct TextCase
    {
        const char* text;
        // What trailingInteger returns for the text. Zero stands for every text without a usable
        // number, while -5 is parsed as written and only turned down later, when the frame size is
        // settled.
        int expectedParse;
    };
    const TextCase cases[] = {
        { "frame_w=-5", -5 },                  // negative: replaced by the whole width
        { "frame_w=100 ", 0 },                 // ends in a space
        { "frame_w=99999999999", 0 },          // does not fit an int
        { "frame_w=4294967396", 0 },           // 2^32 + 100 would wrap to 100
        { "frame_w=-2147483648", 0 },          // one past the int range when negated
        { "frame_w=", 0 },                     // no digits
        { "frame_w", 0 },                      // keyword only
    };

    testutil::ScopedStripSource source;
    const auto image = testutil::makeStripImage (100, 100, 4, StripLayout::sideBySide);
    int id = 9200;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (cmn::trailingInteger (c.text), c.expectedParse);

        // The height text is valid in every case, so only the width falls back. The picture is 400
        // wide: a width of 400 means 1 frame, whereas a wrongly accepted 100, such as 4294967396
        // wrapped to 32 bits, would show up as 4.
        source.add (id, testutil::pngWithTextChunks (image, { c.text, "frame_h=100" }));
        cmn::ControlImageStrip strip (id, anyBounds, { 0, 0, 400, 100 });
        ASSERT_EQ (strip.numImages, 1);
        EXPECT_EQ (strip.images[0]->frameWidth, 400);
        EXPECT_EQ (strip.images[0]->frameHeight, 100);
        EXPECT_EQ (strip.getNumFrames(), 1);
        ++id;
    }

    // The largest int is still accepted, which marks the upper end of the range that the
    // overflowing cases above exceed.
    EXPECT_EQ (cmn::trailingInteger ("frame_h=2147483647"), 2147483647);
    // Only the end of the text matters: the digits and a minus sign directly before them are read,
    // whatever stands in front.
    EXPECT_EQ (cmn::trailingInteger ("x-12"), -12);
}

TEST (ControlImageStrip, TheStandardKeywordZeroValueFormReadsAsNoSize)
{
    // "frame_w", a zero byte, "138": the text stops at the zero byte, so it ends in no digit.
    const char data[] = { 'f', 'r', 'a', 'm', 'e', '_', 'w', 0, '1', '3', '8' };
    // The array is built from single characters, so sizeof is exactly the 11 bytes listed, with
    // the zero byte inside and no terminator added.
    const auto chunk = testutil::pngChunk ("tEXt", data, sizeof (data));
    const auto png = testutil::pngWithRawChunks (testutil::makeStripImage (138, 138, 2, StripLayout::stacked), chunk);
    // Zero means the keyword was found but gave no number; a width that was never found is -1, as
    // the chunk walk test below shows.
    EXPECT_EQ (cmn::readPngFrameSize (png.getData(), png.getSize()).width, 0);
}

/** PNG bytes with extra chunks placed just before IEND (after the image data). */
juce::MemoryBlock withChunksBeforeIend (const juce::MemoryBlock& png, const juce::MemoryBlock& chunks)
{
    // An IEND chunk is 12 bytes: length 4, type 4, no data, CRC 4. The input must therefore end
    // exactly with IEND, or the split lands inside another chunk.
    const auto iend = png.getSize() - 12;
    juce::MemoryBlock result (png.getData(), iend);
    result.append (chunks.getData(), chunks.getSize());
    result.append (static_cast<const char*> (png.getData()) + iend, 12);
    return result;
}

// Both sizes start at -1 and are filled in as their chunks are met, so a remaining -1 shows that
// the walk ended before reaching that chunk.
TEST (ControlImageStrip, ChunkWalkStopsAtImageDataAndAtDamagedLengths)
{
    const auto image = testutil::makeStripImage (50, 50, 2, StripLayout::stacked);
    const auto wData = testutil::textChunkData ("frame_w=50");
    const auto hData = testutil::textChunkData ("frame_h=50");
    const auto wChunk = testutil::pngChunk ("tEXt", wData.getData(), wData.getSize());
    const auto hChunk = testutil::pngChunk ("tEXt", hData.getData(), hData.getSize());

    {
        SCOPED_TRACE ("chunks after IDAT are not read");
        juce::MemoryBlock both (wChunk);
        both.append (hChunk.getData(), hChunk.getSize());
        const auto png = withChunksBeforeIend (testutil::pngWithTextChunks (image, {}), both);
        const auto size = cmn::readPngFrameSize (png.getData(), png.getSize());
        EXPECT_EQ (size.width, -1);
        EXPECT_EQ (size.height, -1);
    }

    // A chunk takes 12 bytes besides its data, and that sum is where 32-bit arithmetic goes wrong:
    // 0xfffffff4 + 12 wraps to 0, which would leave the walk on the same chunk forever, and
    // 0xffffffff + 12 wraps to 11, a small step that looks valid. 0x7fffffff is the largest length
    // PNG allows, and 1000000 is simply longer than the file.
    for (const std::uint32_t badLength : { 0xffffffffu, 0xfffffff4u, 0x7fffffffu, 1000000u })
    {
        SCOPED_TRACE (juce::String::toHexString ((juce::int64) badLength).toStdString());
        // frame_w, then a chunk whose length runs past the end, then frame_h (never reached).
        juce::MemoryBlock chunks (wChunk);
        // Just a header, with the length in big-endian order as PNG stores it and no data or CRC
        // after it.
        const unsigned char bad[] = { (unsigned char) (badLength >> 24), (unsigned char) (badLength >> 16),
                                      (unsigned char) (badLength >> 8), (unsigned char) badLength, 't', 'E', 'X', 't' };
        chunks.append (bad, sizeof (bad));
        chunks.append (hChunk.getData(), hChunk.getSize());
        const auto png = testutil::pngWithRawChunks (image, chunks);
        const auto size = cmn::readPngFrameSize (png.getData(), png.getSize());
        // A damaged chunk ends the walk but does not discard what was read before it, so the width
        // stays.
        EXPECT_EQ (size.width, 50);
        EXPECT_EQ (size.height, -1);
    }

    {
        SCOPED_TRACE ("a tEXt chunk without a zero byte uses its whole data");
        const char text[] = "frame_h=25";
        juce::MemoryBlock chunks (wChunk);
        // The - 1 drops the literal's terminator; with it, the chunk data would contain the very
        // zero byte this case must lack.
        const auto noZero = testutil::pngChunk ("tEXt", text, sizeof (text) - 1);
        chunks.append (noZero.getData(), noZero.getSize());
        const auto png = testutil::pngWithRawChunks (image, chunks);
        const auto size = cmn::readPngFrameSize (png.getData(), png.getSize());
        EXPECT_EQ (size.width, 50);
        EXPECT_EQ (size.height, 25);
    }

    {
        SCOPED_TRACE ("truncated inside a chunk header");
        const auto png = testutil::pngWithTextChunks (image, { "frame_w=50", "frame_h=50" });
        // The signature ends at 8 and IHDR, 25 bytes long, at 33. So 8 leaves no chunk at all, 9
        // and 15 end inside IHDR's length and type, and 36 ends inside the length of the next
        // chunk. The buffer itself stays whole: a walk that ignored the given size would find
        // frame_w and return 50.
        for (size_t cut : { (size_t) 8, (size_t) 9, (size_t) 15, (size_t) 33 + 3 })
            EXPECT_EQ (cmn::readPngFrameSize (png.getData(), cut).width, -1) << cut;
        // Here the data ends exactly between two chunks, with no partial header to notice.
        EXPECT_EQ (cmn::readPngFrameSize (png.getData(), 33).width, -1);
    }
}

TEST (ControlImageStrip, BytesThatGiveNoImage)
{
    testutil::ScopedStripSource source;
    const auto png = testutil::makeStripPng (10, 10, 2, StripLayout::stacked);
    source.add (9300, juce::MemoryBlock (png.getData(), 4));              // below 5 bytes
    source.add (9301, juce::MemoryBlock (png.getData(), png.getSize() / 3)); // cut short
    source.add (9302, juce::MemoryBlock ("not a picture at all", 20));
    source.add (9303, juce::MemoryBlock());

    // Id 9304 was never added to the source, so it covers a lookup that finds nothing, beside the
    // bytes that are found but cannot be decoded.
    for (int id : { 9300, 9301, 9302, 9303, 9304 /* no bytes at all */ })
    {
        SCOPED_TRACE (id);
        cmn::ControlImageStrip strip (id, anyBounds, { 0, 0, 10, 10 });
        EXPECT_EQ (strip.numImages, 0);
        EXPECT_EQ (strip.getNumFrames(), 0);
        EXPECT_TRUE (isBlank (drawnFrame (strip, 0, 10, 10, { 0.0f, 0.0f, 10.0f, 10.0f })));
        EXPECT_EQ (cmn::getStripImageUseCount (id), 0); // the failed record was given back
        EXPECT_FALSE (cmn::isStripImageCached (id));
    }

    // Directly: a failed load still counts one use until it is released.
    cmn::StripImage record;
    // Whoever calls this directly must pair it with releaseStripImage even when no image results,
    // or the count for the id never returns to 0. The strip constructor does so itself, as the
    // zero counts in the loop above show.
    cmn::readImageStripFrameSize (record, 9305, nullptr, 0);
    EXPECT_EQ (record.image, nullptr);
    EXPECT_EQ (cmn::getStripImageUseCount (9305), 1);
    cmn::releaseStripImage (record);
    EXPECT_EQ (cmn::getStripImageUseCount (9305), 0);
    // The count must stay at 0 and not drop to -1, which would throw off the next load of this id.
    cmn::releaseStripImage (record); // an id without uses: nothing happens
    EXPECT_EQ (cmn::getStripImageUseCount (9305), 0);
}

TEST (ControlImageStrip, AListKeepsTheImagesThatDecodedAndClampsTheImageIndex)
{
    testutil::ScopedStripSource source;
    source.add (9400, testutil::makeStripPng (20, 20, 3, StripLayout::stacked));
    source.add (9401, juce::MemoryBlock ("broken", 6));
    source.add (9402, testutil::makeStripPng (20, 20, 5, StripLayout::stacked));

    // The broken 9401 is dropped and the list closes up, so index 1 now means 9402. Image indices
    // count decoded pictures, not positions in the id list.
    cmn::ControlImageStrip strip ({ 9400, 9401, 9402 }, anyBounds, { 0, 0, 20, 20 });
    EXPECT_EQ (strip.numImages, 2);
    ASSERT_EQ (strip.images.size(), 2u);
    EXPECT_EQ (strip.images[1]->resourceId, 9402);
    EXPECT_EQ (cmn::getStripImageUseCount (9401), 0);
    EXPECT_EQ (strip.getNumFrames(), 3);

    // Index 5 is clamped to the last image, 1. The result is true because the current image
    // changed from 0 to 1, not because the index was valid.
    EXPECT_TRUE (strip.selectImage (5));
    EXPECT_EQ (strip.currentImage, 1);
    EXPECT_EQ (strip.getNumFrames(), 5);
    EXPECT_FALSE (strip.selectImage (1)); // unchanged: the owner need not repaint
    EXPECT_TRUE (strip.selectImage (0));
    EXPECT_EQ (strip.getNumFrames(), 3);

    cmn::ControlImageStrip none ({ 9401 }, anyBounds, {});
    EXPECT_EQ (none.numImages, 0);
    // With no images there is no last index to clamp to; the call must simply leave the strip
    // empty.
    none.selectImage (3);
    EXPECT_EQ (none.getNumFrames(), 0);
}

TEST (ControlImageStrip, OnlyTheImageInUseHoldsItsPixels)
{
    testutil::ScopedStripSource source;
    source.add (9450, testutil::makeStripPng (20, 20, 3, StripLayout::stacked));
    source.add (9451, testutil::makeStripPng (20, 20, 5, StripLayout::stacked));

    cmn::ControlImageStrip strip ({ 9450, 9451 }, anyBounds, { 0, 0, 20, 20 });
    ASSERT_EQ (strip.numImages, 2);
    EXPECT_NE (strip.images[0]->image, nullptr);
    // The second image counts in numImages although its pixels are not loaded, so code using
    // images[i]->image must expect null for any image but the current one.
    EXPECT_EQ (strip.images[1]->image, nullptr);

    // A second strip of the same ids decodes nothing it does not show and shares what it shows.
    cmn::ControlImageStrip other ({ 9450, 9451 }, anyBounds, { 0, 0, 20, 20 });
    EXPECT_EQ (other.images[0]->image, strip.images[0]->image);
    EXPECT_EQ (other.images[1]->image, nullptr);

    // Switching loads 9451 and lets go of this strip's 9450 pixels, while the other strip still
    // shows 9450.
    EXPECT_TRUE (strip.selectImage (1));
    EXPECT_EQ (strip.images[0]->image, nullptr);
    ASSERT_NE (strip.images[1]->image, nullptr);
    EXPECT_EQ (strip.getNumFrames(), 5);
    EXPECT_EQ (drawnFrame (strip, 4, 20, 20, { 0.0f, 0.0f, 20.0f, 20.0f }).getPixelAt (10, 10), testutil::stripFrameColour (4));

    // The other strip follows and must pick up the picture already decoded for 9451 instead of
    // making a second one.
    EXPECT_TRUE (other.selectImage (1));
    EXPECT_EQ (other.images[1]->image, strip.images[1]->image);
    // By now both strips have moved away from 9450, so switching back has to bring its pixels in
    // again; the frame count and the drawn colour prove that it did.
    EXPECT_TRUE (strip.selectImage (0));
    EXPECT_EQ (strip.getNumFrames(), 3);
    EXPECT_EQ (drawnFrame (strip, 2, 20, 20, { 0.0f, 0.0f, 20.0f, 20.0f }).getPixelAt (10, 10), testutil::stripFrameColour (2));
}

TEST (ControlImageStrip, StripsOfOneIdShareOneDecodeUntilTheLastGoes)
{
    testutil::ScopedStripSource source;
    source.add (9500, testutil::makeStripPng (16, 16, 4, StripLayout::stacked));

    // Held by pointer so that each strip can be destroyed at a chosen moment between the checks.
    auto first = std::make_unique<cmn::ControlImageStrip> (9500, anyBounds, juce::Rectangle<int> (0, 0, 16, 16));
    auto second = std::make_unique<cmn::ControlImageStrip> (9500, anyBounds, juce::Rectangle<int> (0, 0, 16, 16));
    ASSERT_EQ (first->numImages, 1);
    ASSERT_EQ (second->numImages, 1);
    EXPECT_EQ (first->images[0]->image, second->images[0]->image);
    EXPECT_EQ (cmn::getStripImageUseCount (9500), 2);
    // Remembers the shared picture for the comparison at the end. This copy is not a use in the
    // cache's count, which still falls to 0 once both strips are gone.
    const auto firstDecode = first->images[0]->image;

    // The strip that caused the decode goes first: the picture belongs to all users of the id, so
    // the second must still be able to draw from it.
    first.reset();
    EXPECT_TRUE (cmn::isStripImageCached (9500));
    EXPECT_EQ (cmn::getStripImageUseCount (9500), 1);
    EXPECT_EQ (drawnFrame (*second, 3, 16, 16, { 0.0f, 0.0f, 16.0f, 16.0f }).getPixelAt (8, 8), testutil::stripFrameColour (3));

    second.reset();
    EXPECT_FALSE (cmn::isStripImageCached (9500));
    EXPECT_EQ (cmn::getStripImageUseCount (9500), 0);

    // Decoded again: a new image, not the one the first strips shared.
    cmn::ControlImageStrip third (9500, anyBounds, { 0, 0, 16, 16 });
    ASSERT_EQ (third.numImages, 1);
    EXPECT_NE (third.images[0]->image, firstDecode);
    EXPECT_EQ (third.getNumFrames(), 4);
}

TEST (ControlImageStrip, FramesAreFittedWholeAndCentred)
{
    testutil::ScopedStripSource source;
    source.add (9600, testutil::makeStripPng (100, 100, 2, StripLayout::stacked));
    cmn::ControlImageStrip strip (9600, anyBounds, { 0, 0, 100, 100 });

    struct FitCase
    {
        const char* name;
        int canvasW, canvasH;
        // In canvas pixels, as opaqueBounds reports them.
        juce::Rectangle<int> expected;
    };
    // The scale is the smaller of the two side ratios, and the spare space is split evenly. For
    // 200 x 100 that is min (2, 1) = 1, leaving 100 spare columns, so the frame starts at x = 50.
    const FitCase cases[] = {
        { "wider target: centred horizontally", 200, 100, { 50, 0, 100, 100 } },
        { "taller target: centred vertically", 100, 200, { 0, 50, 100, 100 } },
        { "half size", 50, 50, { 0, 0, 50, 50 } },
        { "double size", 200, 200, { 0, 0, 200, 200 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto canvas = drawnFrame (strip, 1, c.canvasW, c.canvasH, { 0.0f, 0.0f, (float) c.canvasW, (float) c.canvasH });
        EXPECT_EQ (opaqueBounds (canvas), c.expected);
        EXPECT_EQ (canvas.getPixelAt (c.expected.getCentreX(), c.expected.getCentreY()), testutil::stripFrameColour (1));
    }

    // The target's own position counts too.
    const auto offset = drawnFrame (strip, 0, 300, 300, { 100.0f, 50.0f, 100.0f, 200.0f });
    // The frame fits at scale 1 in the 100 x 200 target, with 50 of the 100 spare rows above it.
    // Added to the target's top of 50, that puts it at y = 100, while x is the target's own 100.
    EXPECT_EQ (opaqueBounds (offset), juce::Rectangle<int> (100, 100, 100, 100));
}

TEST (ControlImageStrip, ImageAreaMapsTheFrameOntoPartOfIt)
{
    testutil::ScopedStripSource source;
    // One opaque frame of 100 x 100, so the opaque area of the canvas is exactly where the frame
    // landed.
    source.add (9700, testutil::makeStripPng (100, 100, 1, StripLayout::stacked));
    // The frame lands on (10, 20, 50, 50) of the frame's own 100 x 100 pixels.
    cmn::ControlImageStrip strip (9700, anyBounds, { 10, 20, 50, 50 });
    EXPECT_EQ (opaqueBounds (drawnFrame (strip, 0, 100, 100, { 0.0f, 0.0f, 100.0f, 100.0f })), juce::Rectangle<int> (10, 20, 50, 50));
    // At double size every part doubles.
    EXPECT_EQ (opaqueBounds (drawnFrame (strip, 0, 200, 200, { 0.0f, 0.0f, 200.0f, 200.0f })), juce::Rectangle<int> (20, 40, 100, 100));
}

TEST (ControlImageStrip, DrawingUsesTheContextsOpacity)
{
    testutil::ScopedStripSource source;
    source.add (9800, testutil::makeStripPng (10, 10, 1, StripLayout::stacked));
    cmn::ControlImageStrip strip (9800, anyBounds, { 0, 0, 10, 10 });

    auto canvas = blankCanvas (10, 10);
    {
        juce::Graphics g (canvas);
        // Only the alpha matters: the context applies it to images as well, while the silver
        // itself must not tint or replace the picture.
        g.setColour (juce::Colours::silver.withAlpha ((juce::uint8) 0x80));
        strip.drawFrame (g, 0, { 0.0f, 0.0f, 10.0f, 10.0f });
    }
    // An opaque pixel at 0x80 opacity ends up near alpha 128; the tolerance of 1 allows for
    // rounding in the blend.
    EXPECT_NEAR (canvas.getPixelAt (5, 5).getAlpha(), 0x80, 1);
}

// Unlike the tests above, this one installs no ScopedStripSource, so the ids are looked up among
// the real embedded resources and the expected sizes depend on those pictures.
TEST (ControlImageStrip, EmbeddedStripsAndFrameworkImages)
{
    // The product's amp knob (resource 5), the framework's bypass switch (64013) and an empty
    // framework slot (64034).
    cmn::ControlImageStrip knob (5, anyBounds, { 0, 0, 138, 138 });
    ASSERT_EQ (knob.numImages, 1);
    EXPECT_EQ (knob.images[0]->frameWidth, 138);
    EXPECT_EQ (knob.images[0]->frameHeight, 138);
    EXPECT_EQ (knob.getNumFrames(), 77);

    cmn::ControlImageStrip bypass (64013, anyBounds, { 0, 0, 134, 64 });
    ASSERT_EQ (bypass.numImages, 1);
    EXPECT_EQ (bypass.getNumFrames(), 2);

    // None of the four ids yields a picture, so the strip must end up empty rather than keep
    // placeholders for them.
    cmn::ControlImageStrip none ({ 64034, 0, 55, 64012 /* SVG: no picture a strip can decode */ }, anyBounds, {});
    EXPECT_EQ (none.numImages, 0);
}
} // namespace
