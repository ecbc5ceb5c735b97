/*
 * Checks the level fader, its bars and the variant with a name column against exact numbers: the
 * decibel law, snapping, meter decay, clip hold, layout and painted pixels. In several tests
 * feedPeaks writes peaks under the fader's lock and updateLevels then turns them into bar levels,
 * so that call order matters. Calling updateLevels by hand makes one call equal one tick, with no
 * timing involved. One test instead goes through a real measurer and the timer, which needs the
 * message loop to run.
 */
#include "LevelFaderTestSupport.h"

#include "look/Fonts.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using cmn::LevelFader;
using controlstest::feedPeaks;

// The expected numbers fit value = exp ((dB - 6) / 20): +6 dB gives 1, 0 dB gives exp (-0.3) =
// 0.7408 and -6 dB gives exp (-0.6) = 0.5488. It is a natural exponential, not the usual power of
// ten.
TEST (LevelFader, DecibelLawAndBubbleTexts)
{
    EXPECT_DOUBLE_EQ (LevelFader::valueToDb (1.0), 6.0);
    // zeroDbValue carries float rounding. An error of about 2e-8 in the value becomes about 5e-7
    // dB through 20 * ln, so the result cannot be exactly 0 but stays inside 1e-6.
    EXPECT_NEAR (LevelFader::valueToDb (LevelFader::zeroDbValue), 0.0, 1e-6);   // single precision
    EXPECT_DOUBLE_EQ (LevelFader::dbToValue (6.0), 1.0);

    // Zero is shown without sign or decimal, and 0.09 dB reads as zero too instead of "+0.1 dB".
    // From -100 dB down the text is "-inf", the same as for the value 0, which has no finite
    // decibel figure.
    const struct
    {
        double value;
        const char* text;
    } cases[] {
        { LevelFader::zeroDbValue, "0 dB" },
        { LevelFader::dbToValue (0.09), "0 dB" },
        { 1.0, "+6.0 dB" },
        { 0.0, "-inf" },
        { LevelFader::dbToValue (3.2), "+3.2 dB" },
        { LevelFader::dbToValue (-12.0), "-12.0 dB" },
        { LevelFader::dbToValue (-100.0), "-inf" },
        { LevelFader::dbToValue (-140.0), "-inf" },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.value);
        EXPECT_EQ (LevelFader::VolumeSlider::textForValue (k.value), juce::String (k.text));
    }
}

TEST (LevelFader, SnappingLandsExactlyOnZeroDecibelsAndOnZero)
{
    // This is the float result widened to double. The double exp (-0.3) is 0.74081822..., which
    // differs in the eighth decimal, so replacing one by the other breaks the exact comparisons
    // below.
    constexpr double exactZeroDb = 0.740818202495575;
    EXPECT_EQ (exactZeroDb, static_cast<double> (std::exp (-0.3f)));

    // Snapping works in steps of 0.1 dB, as -6.04 becoming -6.0 shows, but zero pulls from further
    // away: 0.14 and -0.149 would round to 0.1 and -0.1, yet land on 0 dB, while 0.2 stays. Below
    // -100 dB the result is the value 0, not a tiny remainder.
    const struct
    {
        double value, expected;
    } cases[] {
        { LevelFader::dbToValue (0.14), exactZeroDb },
        { LevelFader::dbToValue (-0.149), exactZeroDb },
        { exactZeroDb, exactZeroDb },
        { LevelFader::dbToValue (0.2), LevelFader::dbToValue (0.2) },
        { LevelFader::dbToValue (-6.04), LevelFader::dbToValue (-6.0) },
        { 0.0, 0.0 },
        { LevelFader::dbToValue (-100.02), 0.0 },
        { LevelFader::dbToValue (-130.0), 0.0 },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.value);
        EXPECT_DOUBLE_EQ (LevelFader::VolumeSlider::snappedValue (k.value), k.expected);
    }

    juce::Component editor;
    LevelFader fader (editor);
    // A new fader starts at 0 dB with the very same bits, hence EXPECT_EQ and not a tolerance. The
    // slider's own snapValue must give that value as well, since a drag goes through it.
    EXPECT_EQ (fader.getSlider().getValue(), exactZeroDb);
    EXPECT_EQ (fader.getSlider().snapValue (LevelFader::dbToValue (0.1), juce::Slider::absoluteDrag), exactZeroDb);
    EXPECT_TRUE (fader.getSlider().getThumbImage().isValid());
    // The thumb's 63 to 74 shape also sets the bar layout: BarThicknessFollowsTheChannelCount
    // derives the side margins from this ratio.
    EXPECT_EQ (fader.getSlider().getThumbImage().getWidth(), 63);
    EXPECT_EQ (fader.getSlider().getThumbImage().getHeight(), 74);
}

// One peak of 0 dB is fed and then nothing more. The level can only fall if updateLevels uses a
// fed peak once and does not apply it again on the next call.
TEST (LevelFader, LevelDecaysToZeroOnTheHundredAndFortyThirdTick)
{
    juce::Component editor;
    LevelFader fader (editor);
    fader.setBounds (0, 0, 300, 30);
    feedPeaks (fader, 1, 0.0f);
    fader.updateLevels();
    ASSERT_EQ (fader.getNumBars(), 1);
    EXPECT_FLOAT_EQ (fader.getBar (0)->getLevel(), std::exp (-0.3f));
    EXPECT_EQ (fader.getBar (0)->getClip(), 0.0f);

    int ticks = 0;
    // The cap of 1000 ends the loop if the level stops falling, so a broken decay fails the count
    // below instead of hanging the run.
    while (fader.getBar (0)->getLevel() > 0.0f && ticks < 1000)
    {
        fader.updateLevels();
        ++ticks;
    }
    EXPECT_EQ (ticks, 143);
}

TEST (LevelFader, ClipShowsForTwentyThreeTicks)
{
    juce::Component editor;
    LevelFader fader (editor);
    feedPeaks (fader, 2, 6.0f);   // g = 1 > 0.98
    fader.updateLevels();
    ASSERT_EQ (fader.getNumBars(), 2);
    int shown = 0;
    // The count includes the update that lit the clip: after update 1 shown becomes 1, after
    // update 23 it becomes 23, and update 24 brings the clip to 0.5 or less.
    while (fader.getBar (1)->getClip() > 0.5f && shown < 1000)
    {
        ++shown;
        fader.updateLevels();
    }
    EXPECT_EQ (shown, 23);

    // +5.5 dB is not enough (g = 0.975).
    feedPeaks (fader, 1, 5.5f);
    fader.updateLevels();
    EXPECT_LT (fader.getBar (0)->getClip(), 0.5f);
}

// Gaps are a quarter of a bar, above, between and below the bars. One bar: 1.5 t = 33, so t = 22.
// Two bars: 2.75 t = 33, so t = 12 with gaps of 3, and the bars start at y = 6 and y = 21. Six
// channels still give two bars. The fader is reused, so the bar count must also shrink correctly.
TEST (LevelFader, BarThicknessFollowsTheChannelCount)
{
    juce::Component editor;
    LevelFader fader (editor);
    fader.setBounds (0, 0, 400, 39);   // bar area height 33
    const struct
    {
        int channels, bars;
        double thickness;
    } cases[] { { 1, 1, 33.0 * 2.0 / 3.0 }, { 2, 2, 33.0 / 2.75 }, { 6, 2, 33.0 / 2.75 }, { 0, 0, 0.0 } };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.channels);
        feedPeaks (fader, k.channels, -20.0f);
        fader.updateLevels();
        ASSERT_EQ (fader.getNumBars(), k.bars);
        // The thumb is as high as the fader and keeps its picture's shape: 39 * 63 / 74 = 33.2.
        // Half of it, 16.6, is left free at each end of the bar, which leaves a width of 366.8.
        // The tolerance of 1 allows for whole-pixel bounds.
        const float thumb = 39.0f * 63.0f / 74.0f;
        for (int i = 0; i < k.bars; ++i)
        {
            const auto b = fader.getBar (i)->getBounds();
            EXPECT_NEAR (b.getHeight(), k.thickness, 1.0);
            EXPECT_NEAR (b.getX(), thumb / 2.0f, 1.0);
            EXPECT_NEAR (b.getWidth(), 400.0f - thumb, 1.0);
            const double gap = 0.25 * k.thickness;
            EXPECT_NEAR (b.getY(), 3.0 + gap + i * (k.thickness + gap), 1.0);
        }
    }
}

TEST (LevelFader, NullMeasurerDeletesTheBarsAndStopsTheTimer)
{
    juce::Component editor;
    LevelFader fader (editor);
    // The local Ptr keeps the measurer alive after the fader lets go of it, so its counters can
    // still be read at the end.
    cmn::LevelMeasurer::Ptr measurer (new cmn::LevelMeasurer());
    fader.setLevelMeasurer (measurer.get());
    EXPECT_TRUE (fader.isTimerRunning());
    EXPECT_EQ (measurer->getNumClients(), 1);
    feedPeaks (fader, 2, -6.0f);
    fader.updateLevels();
    EXPECT_EQ (fader.getNumBars(), 2);

    fader.setLevelMeasurer (nullptr);
    EXPECT_EQ (fader.getNumBars(), 0);
    EXPECT_FALSE (fader.isTimerRunning());
    EXPECT_EQ (measurer->getNumClients(), 0);
    // A count of 1 is the local Ptr alone: the fader has given up its reference as well as its
    // place among the clients.
    EXPECT_EQ (measurer->getReferenceCount(), 1);
}

TEST (LevelFader, TimerTakesTheMeasuredPeaks)
{
    juce::Component editor;
    LevelFader fader (editor);
    cmn::LevelMeasurer::Ptr measurer (new cmn::LevelMeasurer());
    fader.setLevelMeasurer (measurer.get());
    juce::AudioBuffer<float> block (2, 64);
    block.clear();
    block.setSample (0, 10, 1.0f);   // 0 dBFS on the left
    block.setSample (1, 10, 0.25f);
    measurer->measureLevels (block, 64);
    // Timer callbacks arrive through the message loop, so it has to run here. The wait ends on the
    // first positive level, and the levels are read at once, before further ticks lower them.
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return fader.getNumBars() == 2 && fader.getBar (0)->getLevel() > 0.0f; }, 2000));
    EXPECT_NEAR (fader.getBar (0)->getLevel(), std::exp (-0.3f), 1e-3f);
    // A sample of 0.25 is 20 * log10 (0.25) = -12.04 dB, which the fader's law turns into exp
    // (-18.04 / 20) = 0.406.
    EXPECT_NEAR (fader.getBar (1)->getLevel(), LevelFader::dbToValue (20.0 * std::log10 (0.25)), 1e-3);
}

TEST (HorzLevelFader, NameColumnIsOneAndAQuarterTimesTheNameWidth)
{
    const auto fonts = cmn::Fonts::getOrCreate();
    juce::Component editor;
    cmn::HorzLevelFader fader (editor, "INP", juce::Colour (0xff3e82a6));
    fader.setBounds (0, 0, 300, 30);
    // The width is rounded up before the factor and the product is rounded again. A text 23.4 wide
    // gives 24, then 30.
    const float textWidth = std::ceil (cmn::getSharedFont (cmn::Fonts::interBold, 14.0f).getStringWidthFloat ("INP"));
    const int expected = juce::roundToInt (textWidth * 1.25f);
    // Guards the narrow case below, where expected - 5 must remain a usable width.
    EXPECT_GT (expected, 10);
    EXPECT_EQ (fader.getNameWidth(), expected);
    EXPECT_EQ (fader.getFaderArea(), juce::Rectangle<float> (static_cast<float> (expected), 0.0f, 300.0f - static_cast<float> (expected), 30.0f));
    EXPECT_EQ (fader.getSlider().getX(), expected);

    fader.setBounds (0, 0, expected - 5, 30);   // too narrow: the name takes everything
    EXPECT_EQ (fader.getNameWidth(), expected - 5);
    EXPECT_EQ (fader.getFaderArea().getWidth(), 0.0f);
}

TEST (LevelBar, TexturesAreTightRgbaOfTheResizedPicture)
{
    const auto picture = LevelFader::LevelBar::loadMeterPicture();
    ASSERT_TRUE (picture.isValid());
    EXPECT_EQ (picture.getWidth(), 540);
    EXPECT_EQ (picture.getHeight(), 14);
    EXPECT_EQ (picture.getFormat(), juce::Image::RGB);

    // The rows must follow each other without padding: 301 * 4 = 1204 bytes a row. Pixel (2, 1)
    // therefore starts at byte (301 + 2) * 4 = 1212, in the order red, green, blue, alpha.
    const int w = 301, h = 9;   // odd width: an ARGB line stride would not be w * 4 on every renderer
    const auto bytes = LevelFader::LevelBar::makeTextureBytes (picture, w, h);
    auto at = [&] (int x, int y) { return bytes.get() + (y * w + x) * 4; };
    // Opaque, green at the left, amber at the right, darker at the bottom.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; x += 50)
            EXPECT_EQ (at (x, y)[3], 255);
    EXPECT_GT (at (2, 0)[1], at (2, 0)[0]);
    EXPECT_GT (at (w - 2, 0)[0], 200);
    EXPECT_GT (at (w - 2, 0)[1], 150);
    EXPECT_LT (at (w - 2, 0)[2], 90);
    EXPECT_LT (at (w / 2, h - 1)[1], at (w / 2, 0)[1]);
}

TEST (LevelBar, PlainPaintShowsTheLevelTheClipStripAndTheFrameInTheBarColour)
{
    juce::Component editor;
    LevelFader fader (editor);
    fader.setBounds (0, 0, 200, 30);
    feedPeaks (fader, 1, -6.0f);   // level exp (-0.6) = 0.55
    fader.updateLevels();
    // The reference is used through the later updates, which relies on the fader keeping this bar
    // while the channel count stays 1.
    auto& bar = *fader.getBar (0);
    EXPECT_FALSE (bar.isGpuActive());
    const int w = bar.getWidth(), h = bar.getHeight();
    // Green must exceed blue by more than 30, so neither black nor the grey 0x303030 used later
    // can pass for the meter picture.
    auto isGradient = [] (juce::Colour c) { return c.getGreen() > 60 && c.getGreen() > c.getBlue() + 30; };
    auto isRed = [] (juce::Colour c) { return c.getRed() > 220 && c.getGreen() < 40 && c.getBlue() < 40; };

    // At a level of 0.55 the points at 1/4 and 1/2 of the width lie inside the lit part and the
    // one at 4/5 lies beyond it.
    auto image = bar.createComponentSnapshot (bar.getLocalBounds());
    EXPECT_TRUE (isGradient (image.getPixelAt (w / 4, h / 2))) << image.getPixelAt (w / 4, h / 2).toString();
    EXPECT_TRUE (isGradient (image.getPixelAt (w / 2, h / 2)));
    EXPECT_EQ (image.getPixelAt (w * 4 / 5, h / 2), juce::Colour (0xff000000));   // beyond the level: the bar colour
    EXPECT_EQ (image.getPixelAt (w * 4 / 5, 0), juce::Colour (0xff000000));       // 2/3 of black
    EXPECT_EQ (image.getPixelAt (w - 1, h / 2), juce::Colour (0xff171717));       // 255 - 255 * 10/11 = 23
    EXPECT_EQ (image.getPixelAt (w * 4 / 5, h - 1), juce::Colour (0xff171717));
    EXPECT_FALSE (isRed (image.getPixelAt (w - 3, h / 2)));

    // Another bar colour: the background beyond the level and the frame follow it.
    fader.setBarColour (juce::Colour (0xff303030));
    image = bar.createComponentSnapshot (bar.getLocalBounds());
    EXPECT_EQ (image.getPixelAt (w * 4 / 5, h / 2), juce::Colour (0xff303030));
    EXPECT_EQ (image.getPixelAt (w * 4 / 5, 0), juce::Colour (0xff202020));       // 48 * 2/3 = 32
    EXPECT_EQ (image.getPixelAt (w - 1, h / 2), juce::Colour (0xff424242));       // 255 - 207 * 10/11 = 66
    EXPECT_TRUE (isGradient (image.getPixelAt (w / 4, h / 2)));

    // A peak above +5.6 dB: the whole bar and the red clip strip at its right end.
    feedPeaks (fader, 1, 6.0f);
    fader.updateLevels();
    image = bar.createComponentSnapshot (bar.getLocalBounds());
    EXPECT_TRUE (isGradient (image.getPixelAt (w * 4 / 5, h / 2)));
    EXPECT_TRUE (isRed (image.getPixelAt (w - 3, h / 2)));
    EXPECT_TRUE (isRed (image.getPixelAt (w - 4, h / 2)));
    // The strip is narrow: 3 and 4 pixels from the right end are red, 7 pixels from it is gradient
    // again.
    EXPECT_FALSE (isRed (image.getPixelAt (w - 7, h / 2)));
}
} // namespace
