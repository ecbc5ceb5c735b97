/*
 * Checks the cached drop shadows: when a cache repeats work, how large its images are, where the
 * shadow lands and how exact the blur is. A draw passes a path and a Graphics to the cache, which
 * renders a blurred mask, composites it in colour and then draws the result; counters tell how
 * often the first two steps ran. The helpers build paths and styles and choose the pixel scale
 * through a transform on the context. The blur is compared with a slow, direct version of the same
 * filter, and the last test covers the caches that StackShadow keeps by key.
 */
#include "look/Shadows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// The corner size is fixed, so two of these paths with equal width and height differ only in
// position, which the cache treats as a move.
juce::Path rectangle (float x, float y, float w, float h)
{
    juce::Path p;
    p.addRoundedRectangle (x, y, w, h, 5.0f);
    return p;
}

// Draws the cache's shadow of path into an image whose context has the given pixel scale.
void drawAtScale (cmn::ShadowLayerCache& cache, const juce::Path& path, float scale, juce::Image* target = nullptr)
{
    // Serves as a throwaway surface when the caller is interested only in the cache's counters and
    // boxes.
    juce::Image image (juce::Image::ARGB, 400, 300, true);
    juce::Graphics g (target != nullptr ? *target : image);
    // The transform belongs to this Graphics only, so a target image passed in twice does not
    // accumulate scales.
    g.addTransform (juce::AffineTransform::scale (scale));
    cmn::renderShadowLayers (cache, g, path);
}

cmn::ShadowLayerStyle style (juce::uint32 colour, int radius, int dx = 0, int dy = 0)
{
    cmn::ShadowLayerStyle s;
    s.colour = colour;
    s.radius = radius;
    s.offsetX = dx;
    s.offsetY = dy;
    return s;
}

// The tent filter applied directly: each output pixel the weighted sum over 2r + 1 taps along
// rows, then along columns, edges extended, rounded once at the end.
std::vector<int> directTent (const std::vector<int>& in, int w, int h, int r)
{
    // The weights fall linearly from the centre and sum to 1. For r = 1 they are 1/4, 2/4 and 1/4;
    // the outermost tap has 1 / (r + 1)^2.
    auto weight = [r] (int i) { return static_cast<double> (r + 1 - std::abs (i)) / ((r + 1.0) * (r + 1.0)); };
    std::vector<double> rows (in.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            double sum = 0;
            // The clamp repeats the border pixel for taps outside the row: at x = 0 the tap i = -1
            // reads column 0.
            for (int i = -r; i <= r; ++i)
                sum += weight (i) * in[static_cast<size_t> (y * w + juce::jlimit (0, w - 1, x + i))];
            // Kept as a double, so that the column pass adds no second rounding error.
            rows[static_cast<size_t> (y * w + x)] = sum;
        }
    std::vector<int> out (in.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            double sum = 0;
            // Works on the row results, with the clamp now on the row index; the two passes
            // together equal the two-dimensional filter.
            for (int i = -r; i <= r; ++i)
                sum += weight (i) * rows[static_cast<size_t> (juce::jlimit (0, h - 1, y + i) * w + x)];
            out[static_cast<size_t> (y * w + x)] = static_cast<int> (std::lround (sum));
        }
    return out;
}
} // namespace

// Follows one cache through a series of changes. The counts are cumulative, so inserting or moving
// a draw shifts every number after it.
TEST (Shadows, MovesOnlyRedrawSizesColoursAndRadiiDoTheirShareOfWork)
{
    cmn::ShadowLayerCache cache (style (0x99000000, 11, 0, 1));
    drawAtScale (cache, rectangle (10, 10, 100, 50), 1.0f);
    EXPECT_EQ (cache.getRenderCount(), 1);
    EXPECT_EQ (cache.getCompositeCount(), 1);

    drawAtScale (cache, rectangle (60, 35, 100, 50), 1.0f);
    EXPECT_EQ (cache.getRenderCount(), 1) << "a move only redraws";
    EXPECT_EQ (cache.getCompositeCount(), 1);
    // The position is updated on a move although the images are reused; it is stored apart from
    // them.
    EXPECT_EQ (cache.getShapePosition(), juce::Point<float> (60.0f, 35.0f));

    // The cache holds 100 by 50 at this point and starts with 80 by 40, so all four draws switch
    // size: 1 + 4 = 5 renders, and as many composites. Only the last size is remembered.
    for (int i = 0; i < 4; ++i)
        drawAtScale (cache, i % 2 == 0 ? rectangle (0, 0, 80, 40) : rectangle (0, 0, 100, 50), 1.0f);
    EXPECT_EQ (cache.getRenderCount(), 5) << "alternating sizes re-render at each switch";

    // The mask holds no colour, so it can be reused; composites go from 5 to 6.
    cache.setColour (0x70000000);
    drawAtScale (cache, rectangle (0, 0, 100, 50), 1.0f);
    EXPECT_EQ (cache.getRenderCount(), 5) << "a colour change only recomposites";
    EXPECT_EQ (cache.getCompositeCount(), 6);

    cache.setOffset (0, 3);
    drawAtScale (cache, rectangle (0, 0, 100, 50), 1.0f);
    EXPECT_EQ (cache.getRenderCount(), 5) << "so does an offset change";
    EXPECT_EQ (cache.getCompositeCount(), 7);

    // The blur is part of the mask, so the radius reaches both steps: renders go to 6 and
    // composites to 8.
    cache.setRadius (8);
    drawAtScale (cache, rectangle (0, 0, 100, 50), 1.0f);
    EXPECT_EQ (cache.getRenderCount(), 6) << "a radius change re-renders";

    // Both values are already in force, so neither may mark the cache as out of date.
    cache.setColour (0x70000000);
    cache.setRadius (8);
    drawAtScale (cache, rectangle (0, 0, 100, 50), 1.0f);
    EXPECT_EQ (cache.getRenderCount(), 6) << "setting the same values changes nothing";
    EXPECT_EQ (cache.getCompositeCount(), 8);

    // Same path and style as before, but the mask is in device pixels and has to be made again for
    // the new scale.
    drawAtScale (cache, rectangle (0, 0, 100, 50), 2.0f);
    EXPECT_EQ (cache.getRenderCount(), 7) << "a new pixel scale re-renders";
}

TEST (Shadows, MaskAndCompositeBoxesFollowTheScale)
{
    cmn::ShadowLayerCache cache (style (0x99000000, 11, 0, 1));
    juce::Path shape;
    shape.addRectangle (30.0f, 20.0f, 100.0f, 50.0f);
    drawAtScale (cache, shape, 2.0f);

    const auto& layer = cache.getLayers().front();
    // The box is in device pixels relative to the shape's own corner, so the position (30, 20)
    // does not appear. At scale 2 the radius 11 becomes 22 and the shape 200 by 100: 200 + 2 * 22
    // = 244 wide, 100 + 2 * 22 = 144 high.
    EXPECT_EQ (layer.imageBox, juce::Rectangle<int> (-22, -22, 244, 144));
    EXPECT_EQ (layer.mask.getWidth(), 244);
    EXPECT_EQ (layer.mask.getHeight(), 144);
    // The offset is scaled as well: 1 becomes 2. It moves the composite's origin from -22 to -20
    // but does not enlarge the mask.
    EXPECT_EQ (layer.scaledOffset, juce::Point<int> (0, 2));
    EXPECT_EQ (cache.getCompositeOrigin(), juce::Point<int> (-22, -20));
    EXPECT_EQ (cache.getComposite().getWidth(), 244);

    // A fractional scale adds one pixel on every side: radius 10 at 1.5 is 15 device pixels.
    cmn::ShadowLayerCache fractional (style (0x99000000, 10));
    drawAtScale (fractional, shape, 1.5f);
    // The left and top edge lie at -(15 + 1) = -16. The size is the scaled shape plus 15 and 1 on
    // both sides: 182 by 107.
    EXPECT_EQ (fractional.getLayers().front().imageBox, juce::Rectangle<int> (-16, -16, 150 + 30 + 2, 75 + 30 + 2));
}

// The shape covers x from 50 to 110 and y from 50 to 90, and the sampled points are chosen by
// their distance from its left edge.
TEST (Shadows, DrawsWhereTheShapeIsAndNothingForAnEmptyPath)
{
    cmn::ShadowLayerCache cache (style (0xff000000, 4));
    juce::Image image (juce::Image::ARGB, 200, 200, true);
    juce::Path shape;
    shape.addRectangle (50.0f, 50.0f, 60.0f, 40.0f);
    drawAtScale (cache, shape, 1.0f, &image);
    // 30 pixels from the nearest side edge and 20 from top and bottom, so with radius 4 the blur
    // takes in nothing from outside.
    EXPECT_GT (image.getPixelAt (80, 70).getAlpha(), 250) << "inside the shape: full shadow";
    // Two pixels outside the edge and within the radius of 4, so the value has to lie strictly
    // between none and full.
    EXPECT_GT (image.getPixelAt (48, 70).getAlpha(), 0) << "soft edge outside";
    EXPECT_LT (image.getPixelAt (48, 70).getAlpha(), 255);
    EXPECT_EQ (image.getPixelAt (40, 70).getAlpha(), 0) << "beyond the radius";

    cmn::ShadowLayerCache hard (style (0xff000000, 0));
    juce::Image hardImage (juce::Image::ARGB, 200, 200, true);
    drawAtScale (hard, shape, 1.0f, &hardImage);
    // Without a blur the edge is sharp: column 50 is full and column 49 is empty.
    EXPECT_EQ (hardImage.getPixelAt (50, 50).getAlpha(), 255) << "radius 0: the unblurred mask";
    EXPECT_EQ (hardImage.getPixelAt (49, 50).getAlpha(), 0);

    cmn::ShadowLayerCache empty (style (0xff000000, 8));
    juce::Image emptyImage (juce::Image::ARGB, 200, 200, true);
    drawAtScale (empty, juce::Path(), 1.0f, &emptyImage);
    // Samples every third pixel in both directions; the first one that is not empty ends the test.
    for (int y = 0; y < 200; y += 3)
        for (int x = 0; x < 200; x += 3)
            ASSERT_EQ (emptyImage.getPixelAt (x, y).getAlpha(), 0);
}

TEST (Shadows, TentBlurEqualsTheDirectFilterWithinOneLevel)
{
    // The fixed seed gives the same pixels in every run, so a failure can be repeated.
    juce::Random random (18);
    // From the smallest blur to one far wider than the 37 by 23 image, where nearly all taps fall
    // on repeated border pixels.
    for (int r : { 1, 3, 11, 300 })
    {
        SCOPED_TRACE (r);
        const int w = 37, h = 23;
        juce::Image mask (juce::Image::SingleChannel, w, h, true);
        std::vector<int> in (static_cast<size_t> (w * h));
        {
            // The inner block ends this write access before the blur opens the image itself.
            const juce::Image::BitmapData data (mask, juce::Image::BitmapData::readWrite);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                {
                    // About a quarter of the pixels are forced to full, which gives the blur hard
                    // steps and saturated values.
                    const int v = random.nextInt (4) == 0 ? 255 : random.nextInt (256);
                    in[static_cast<size_t> (y * w + x)] = v;
                    *data.getPixelPointer (x, y) = static_cast<juce::uint8> (v);
                }
        }
        // Works in place, which is why the input was copied to in for the reference filter.
        cmn::blurTent (mask, r);
        const auto expected = directTent (in, w, h, r);
        const juce::Image::BitmapData data (mask, juce::Image::BitmapData::readOnly);
        int worst = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                worst = juce::jmax (worst, std::abs (*data.getPixelPointer (x, y) - expected[static_cast<size_t> (y * w + x)]));
        // One level of difference is allowed, since the reference rounds only once, at the end.
        EXPECT_LE (worst, 1);
    }

    // A flat image stays flat (edges extended), radius 0 leaves it alone.
    juce::Image flat (juce::Image::SingleChannel, 9, 9, false);
    // A single channel image keeps only the alpha of the colour, here 0x80 = 128.
    flat.clear (flat.getBounds(), juce::Colour (0x80ffffff));
    const auto before = flat.getPixelAt (4, 4).getAlpha();
    cmn::blurTent (flat, 5);
    // The corners would show a wrong edge rule most: with zeros outside, radius 5 would leave
    // 21/36 per direction, so about 44 of 128.
    EXPECT_EQ (flat.getPixelAt (0, 0).getAlpha(), before);
    EXPECT_EQ (flat.getPixelAt (8, 8).getAlpha(), before);
}

TEST (Shadows, StackShadowSharesOneCachePerKey)
{
    juce::Image image (juce::Image::ARGB, 300, 200, true);
    juce::Graphics g (image);
    // The counts below start from 1, so no other code in the test process may draw with this key.
    constexpr juce::uint32 key = 0x12345678;
    cmn::StackShadow::draw (key, g, rectangle (10, 10, 100, 50), juce::Colour (0x99000000), 11, { 0, 1 });
    auto* cache = cmn::StackShadow::findCache (key);
    ASSERT_NE (cache, nullptr);
    EXPECT_EQ (cache->getLayers().front().style.colour, 0x99000000u);
    EXPECT_EQ (cache->getLayers().front().style.radius, 11);
    EXPECT_EQ (cache->getLayers().front().style.offsetY, 1);

    cmn::StackShadow::draw (key, g, rectangle (100, 100, 100, 50), juce::Colour (0x99000000), 11, { 0, 1 });
    // The same pointer after a move means the key found its existing cache; a second one would
    // hide the reuse from the counters.
    EXPECT_EQ (cmn::StackShadow::findCache (key), cache);
    EXPECT_EQ (cache->getRenderCount(), 1);
    // Only the colour differs, and it is passed on to the existing cache: one more composite, no
    // new mask.
    cmn::StackShadow::draw (key, g, rectangle (100, 100, 100, 50), juce::Colour (0x44000000), 11, { 0, 1 });
    EXPECT_EQ (cache->getRenderCount(), 1);
    EXPECT_EQ (cache->getCompositeCount(), 2);
    // Looking up an unknown key gives null and does not create a cache.
    EXPECT_EQ (cmn::StackShadow::findCache (0x1), nullptr);

    cmn::ShadowLayerCachePtr owned (new cmn::ShadowLayerCache (style (0xff000000, 3)));
    cmn::renderShadowLayers (*owned, g, rectangle (0, 0, 10, 10));
    owned.reset(); // deleteShadowLayerCache
    // Deleting null has to be accepted, so callers need no check of their own.
    cmn::deleteShadowLayerCache (nullptr);
}
