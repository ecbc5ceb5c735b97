// The high-quality picture resampler: sizes, formats, flat pictures, detail kept.
#include "controls/ImageResampler.h"

#include <gtest/gtest.h>

namespace
{
// The image is created cleared, then every pixel is set to `colour`. In an ARGB image the stored
// value is premultiplied, so a translucent colour may read back slightly different from the one
// passed in.
juce::Image filled (juce::Image::PixelFormat format, int w, int h, juce::Colour colour)
{
    juce::Image image (format, w, h, true);
    image.clear (image.getBounds(), colour);
    return image;
}

TEST (ImageResampler, GivesExactlyTheAskedSize)
{
    const auto source = filled (juce::Image::ARGB, 138, 77, juce::Colours::orange);
    // The targets cover collapse to one pixel, about half size, the unchanged size, and stretching
    // one axis while shrinking the other, both ways round, so neither axis can borrow the other's
    // scale.
    for (auto size : { juce::Point<int> (1, 1), juce::Point<int> (69, 38), juce::Point<int> (138, 77),
                       juce::Point<int> (400, 13), juce::Point<int> (3, 500) })
    {
        const auto out = cmn::resizeImageHighQuality (source, size.x, size.y);
        EXPECT_EQ (out.getWidth(), size.x);
        EXPECT_EQ (out.getHeight(), size.y);
        EXPECT_EQ (out.getFormat(), juce::Image::ARGB);
    }
}

TEST (ImageResampler, AFlatPictureStaysExactlyFlat)
{
    // Opaque, half transparent, fully transparent and white. White sits at the top of the range,
    // so filter weights adding up to slightly more or less than one would show there.
    const juce::Colour colours[] = { juce::Colour (0xff123456), juce::Colour (0x80336699), juce::Colour (0x00000000),
                                     juce::Colour (0xffffffff) };
    for (auto colour : colours)
    {
        SCOPED_TRACE (colour.toDisplayString (true).toStdString());
        const auto source = filled (juce::Image::ARGB, 97, 61, colour);
        // Read back from the source instead of using `colour`, because premultiplying at alpha
        // 0x80 loses precision and the comparison below is exact.
        const auto expected = source.getPixelAt (0, 0);
        for (auto size : { juce::Point<int> (31, 17), juce::Point<int> (250, 140), juce::Point<int> (97, 200) })
        {
            const auto out = cmn::resizeImageHighQuality (source, size.x, size.y);
            for (int y = 0; y < out.getHeight(); ++y)
                for (int x = 0; x < out.getWidth(); ++x)
                    ASSERT_EQ (out.getPixelAt (x, y), expected) << x << "," << y;
        }
    }
}

TEST (ImageResampler, RgbGivesOpaqueArgbAndOtherFormatsGiveNothing)
{
    const auto rgb = filled (juce::Image::RGB, 40, 30, juce::Colour (0xff204080));
    const auto out = cmn::resizeImageHighQuality (rgb, 20, 15);
    ASSERT_TRUE (out.isValid());
    EXPECT_EQ (out.getFormat(), juce::Image::ARGB);
    // Colour equality includes alpha, so this also proves that the RGB source, which has no alpha
    // of its own, came out fully opaque.
    EXPECT_EQ (out.getPixelAt (10, 7), juce::Colour (0xff204080));

    // Unsupported input is answered with an invalid image: a single-channel source, a null source,
    // a zero width and a negative height.
    EXPECT_FALSE (cmn::resizeImageHighQuality (juce::Image (juce::Image::SingleChannel, 10, 10, true), 5, 5).isValid());
    EXPECT_FALSE (cmn::resizeImageHighQuality (juce::Image(), 5, 5).isValid());
    EXPECT_FALSE (cmn::resizeImageHighQuality (rgb, 0, 5).isValid());
    EXPECT_FALSE (cmn::resizeImageHighQuality (rgb, 5, -1).isValid());
}

// Halving a fine checkerboard averages it to grey (a nearest-pixel or two-tap filter would keep
// one phase of it); enlarging an edge keeps it sharp within a few pixels and its overshoot is
// clamped, never wrapped.
TEST (ImageResampler, ShrinkingAveragesAndEnlargingKeepsEdges)
{
    juce::Image checker (juce::Image::RGB, 64, 64, true);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            checker.setPixelAt (x, y, ((x + y) & 1) != 0 ? juce::Colours::white : juce::Colours::black);

    // Each output pixel spans 64 / 21 = 3.05 source pixels, so its position against the pattern
    // drifts across the picture and a filter that is too narrow would show bands.
    const auto small = cmn::resizeImageHighQuality (checker, 21, 21);
    // Three pixels are left out on each side, where the picture's border can affect the result.
    // Inside, the mean of 0 and 255 is 127.5, and 116 to 140 passes.
    for (int y = 3; y < 18; ++y)
        for (int x = 3; x < 18; ++x)
            ASSERT_NEAR (small.getPixelAt (x, y).getRed(), 128, 12) << x << "," << y;

    juce::Image edge (juce::Image::ARGB, 20, 4, true);
    edge.clear ({ 0, 0, 10, 4 }, juce::Colours::black);
    edge.clear ({ 10, 0, 10, 4 }, juce::Colours::white);
    // Four times wider, so the edge at source x = 10 lands at 40. Pixels 20 and 60 lie about five
    // source pixels away and must be untouched; 36 and 43 have their centres 3.5 output pixels
    // either side of it.
    const auto big = cmn::resizeImageHighQuality (edge, 80, 4);
    EXPECT_EQ (big.getPixelAt (20, 2), juce::Colours::black);
    EXPECT_EQ (big.getPixelAt (60, 2), juce::Colours::white);
    EXPECT_LT (big.getPixelAt (36, 2).getRed(), 40);
    EXPECT_GT (big.getPixelAt (43, 2).getRed(), 215);

    // Transparent beside opaque: premultiplied colour never exceeds alpha.
    juce::Image half (juce::Image::ARGB, 10, 10, true);
    half.clear ({ 5, 0, 5, 10 }, juce::Colours::red);
    const auto up = cmn::resizeImageHighQuality (half, 37, 37);
    // Raw pixels are read because `getPixelAt` undoes the premultiplication and would hide a red
    // larger than its alpha.
    const juce::Image::BitmapData data (up, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < 37; ++y)
        for (int x = 0; x < 37; ++x)
        {
            const auto* p = reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (x, y));
            ASSERT_LE (p->getRed(), p->getAlpha());
            ASSERT_EQ (p->getGreen(), 0);
        }
}

// The working rows are kept in a small ring rather than all at once; the pixels must stay exactly
// those of the whole-picture pass (hashes recorded from it) for shrinking far (a wide window of
// rows), shrinking a little, enlarging, one pixel, and both pixel formats.
TEST (ImageResampler, ResultsStayBitForBitAsRecorded)
{
    const auto noise = [] (juce::Image::PixelFormat format, int w, int h)
    {
        juce::Image image (format, w, h, true);
        // The fixed seed makes the noise repeatable. The hashes depend on the order of pixels and
        // on the draws for each: four for ARGB, three for RGB, whose alpha is fixed at 255.
        juce::Random random (1234);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const auto a = (juce::uint8) (format == juce::Image::ARGB ? random.nextInt (256) : 255);
                image.setPixelAt (x, y, juce::Colour ((juce::uint8) random.nextInt (256), (juce::uint8) random.nextInt (256),
                                                      (juce::uint8) random.nextInt (256), a));
            }
        return image;
    };
    // Each pixel is mixed in before the multiplication, so swapped pixels change the result as
    // well as altered ones. Overflow wraps, as defined for unsigned integers. The cast needs an
    // ARGB image, which the resizer returns for both source formats.
    const auto hash = [] (const juce::Image& image)
    {
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        juce::uint64 h = 1469598103934665603ull;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                h = (h ^ reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (x, y))->getNativeARGB()) * 1099511628211ull;
        return h;
    };

    const auto argb = noise (juce::Image::ARGB, 61, 397);
    const auto rgb = noise (juce::Image::RGB, 83, 47);
    // From 397 rows to 31, each output row covers about 12.8 source rows; to 300 it covers only
    // 1.3. The last case keeps the width of 83 and shrinks only the height.
    const struct
    {
        const juce::Image* source;
        int w, h;
        juce::uint64 expected;
    } cases[] { { &argb, 20, 31, 17793680575523261525ull }, { &argb, 50, 300, 14620823459061011562ull },
                { &argb, 140, 800, 12451501272700234203ull }, { &argb, 1, 1, 5331528745473350183ull },
                { &rgb, 40, 23, 8585554485004381365ull },     { &rgb, 200, 90, 10807668410691734310ull },
                { &rgb, 83, 5, 10478746988759284937ull } };

    for (const auto& c : cases)
        EXPECT_EQ (hash (cmn::resizeImageHighQuality (*c.source, c.w, c.h)), c.expected) << c.w << "x" << c.h;
}
} // namespace
