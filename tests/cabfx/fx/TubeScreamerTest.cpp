#include "cabfx/fx/TubeScreamerImpl.h"
#include "tests/cabfx/fx/FxTestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{
using Overdrive = korv_effects::TubeScreamerImpl<float, 2>;

void runInPlace (Overdrive& od, std::vector<float>& left, std::vector<float>& right, int blockSize)
{
    const int count = (int) left.size();
    for (int offset = 0; offset < count; offset += blockSize)
    {
        const int n = std::min (blockSize, count - offset);
        const float* in[2] { left.data() + offset, right.data() + offset };
        float* out[2] { left.data() + offset, right.data() + offset };
        od.process (in, out, n);
    }
}

float peakOf (const std::vector<float>& v, size_t from, size_t to)
{
    float peak = 0.0f;
    for (size_t i = from; i < to; ++i)
        peak = std::max (peak, std::abs (v[i]));
    return peak;
}
} // namespace

TEST (Overdrive, ClipTableRowsMatchTheDiodePair)
{
    const auto& table = Overdrive::getClipTable();
    const std::pair<int, double> rows[] { { 0, 0.0 }, { 1, -0.0296990148 }, { 10, -0.274433910 }, { 20, -0.335513125 },
                                          { 50, -0.390703972 }, { 80, -0.433781639 }, { 99, -0.501272724 } };
    for (const auto& [row, value] : rows)
        EXPECT_NEAR (table[(size_t) row], value, 1e-9) << "row " << row;

    for (int i = 0; i < 100; ++i)
    {
        // Each row solves v + 1.102e-5 sinh (v / 0.03) = 3q / (1 - q), q = i / 101.97.
        const double v = -table[(size_t) i];
        const double q = i / 101.97;
        const double residual = v + 1.102e-5 * std::sinh (v / 0.03) - 3.0 * q / (1.0 - q);
        EXPECT_NEAR (residual, 0.0, 1e-12 * (1.0 + 3.0 * q / (1.0 - q))) << "row " << i;
    }
}

TEST (Overdrive, CoefficientsAreForTheInnerRateWhateverTheHostRate)
{
    for (double hostRate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (hostRate);
        auto od = std::make_unique<Overdrive>();
        od->prepare (hostRate, 512);
        EXPECT_DOUBLE_EQ (od->getDriveFactor(), 9.4e-8 * 96000.0);
        EXPECT_DOUBLE_EQ (od->getFeedbackKeep(), 1.0 - 0.0004418 * 96000.0);
        EXPECT_DOUBLE_EQ (od->getFeedbackNorm(), 1.0 / (1.0 + 0.0004418 * 96000.0));
        EXPECT_DOUBLE_EQ (od->getToneWarp(), 3.141592653589793 / 96000.0);
    }
}

TEST (Overdrive, ClipperPassesSmallDifferencesAndHoldsLargeOnes)
{
    Overdrive od;
    const double last = std::abs (Overdrive::getClipTable()[99]);

    EXPECT_EQ (od.clip (0.3, 0.3), 0.3); // difference 0
    EXPECT_DOUBLE_EQ (od.clip (0.0, 100.0), last);
    EXPECT_DOUBLE_EQ (od.clip (0.1, -500.0), 0.1 - last);
    EXPECT_NEAR (od.clip (0.0, 0.001), 0.001, 2e-5); // follows o for small differences

    // Non-finite stage outputs take the last row instead of reaching the table index.
    EXPECT_TRUE (std::isfinite (od.clip (0.0, std::numeric_limits<double>::quiet_NaN())));
    EXPECT_DOUBLE_EQ (od.clip (0.0, std::numeric_limits<double>::quiet_NaN()), -last); // not ">= 0": the lower side
    EXPECT_DOUBLE_EQ (od.clip (0.0, std::numeric_limits<double>::infinity()), last);
}

TEST (Overdrive, NonFiniteInputNeverCrashesTheClipper)
{
    auto od = std::make_unique<Overdrive>();
    od->prepare (96000.0, 256);
    std::vector<float> left (256, 0.1f), right (256, 0.1f);
    left[10] = std::numeric_limits<float>::quiet_NaN();
    right[20] = std::numeric_limits<float>::infinity();
    left[30] = -std::numeric_limits<float>::infinity();
    runInPlace (*od, left, right, 256);
    SUCCEED(); // reaching here without a wild table read is the point (run under the sanitizers)
    EXPECT_TRUE (std::isfinite (right[5]));
}

TEST (Overdrive, LevelSettlesAtItsLinearGain)
{
    auto od = std::make_unique<Overdrive>();
    od->setLevelDb (-20.0f);
    od->prepare (96000.0, 512);
    std::vector<float> left (96000, 0.0f), right (96000, 0.0f);
    runInPlace (*od, left, right, 512);
    EXPECT_NEAR (od->getSmoothedLevel (0), 0.1, 1e-9);
    EXPECT_NEAR (od->getSmoothedLevel (1), 0.1, 1e-9);
}

TEST (Overdrive, PedalOffPassesTheInputExactly)
{
    auto od = std::make_unique<Overdrive>();
    od->setOn (false);
    od->prepare (48000.0, 512);
    const auto sine = fxtest::makeSine (2048, 330.0, 48000.0, 0.8f);
    auto left = sine, right = sine;
    runInPlace (*od, left, right, 512);
    EXPECT_EQ (left, sine);
    EXPECT_EQ (right, sine);
}

TEST (Overdrive, RunsDirectlyAtNinetySixKilohertzAndThroughTheResamplerElsewhere)
{
    const auto sine = fxtest::makeSine (9600, 220.0, 96000.0, 0.5f);

    auto direct = std::make_unique<Overdrive>();
    direct->prepare (96000.0, 512);
    EXPECT_EQ (direct->getLatencySamples(), 0);
    auto left = sine, right = sine;
    runInPlace (*direct, left, right, 512);

    auto stage = std::make_unique<Overdrive>();
    stage->prepare (96000.0, 512);
    auto stageLeft = sine, stageRight = sine;
    const float* in[2] { sine.data(), sine.data() };
    float* out[2] { stageLeft.data(), stageRight.data() };
    stage->processStage (in, out, 9600);
    EXPECT_EQ (left, stageLeft);

    for (const auto& [rate, latency] : { std::pair<double, int> { 48000.0, 22 }, { 44100.0, 21 } })
    {
        SCOPED_TRACE (rate);
        auto od = std::make_unique<Overdrive>();
        od->prepare (rate, 512);
        EXPECT_EQ (od->getLatencySamples(), latency);
        auto l = fxtest::makeSine ((int) rate / 10, 220.0, rate, 0.5f);
        auto r = l;
        runInPlace (*od, l, r, 512);
        EXPECT_GT (peakOf (l, l.size() / 2, l.size()), 0.05f);
        for (float v : l)
            ASSERT_TRUE (std::isfinite (v));
    }
}

TEST (Overdrive, OutputDoesNotDependOnTheBlockSize)
{
    const auto noise = fxtest::makeNoise (4000, 0.3f);
    std::vector<float> reference;

    for (int blockSize : { 1, 7, 512 })
    {
        SCOPED_TRACE (blockSize);
        auto od = std::make_unique<Overdrive>();
        od->prepare (96000.0, 512);
        auto left = noise, right = noise;
        runInPlace (*od, left, right, blockSize);
        if (reference.empty())
            reference = left;
        else
            EXPECT_EQ (left, reference);
    }
}

TEST (Overdrive, SwitchingOnDoesNotReplayStaleResamplerAudio)
{
    // A loud note, the pedal off for a while, then on again with silence at the input: the
    // first output samples must not carry the note that was still in the resampler's rings.
    auto od = std::make_unique<Overdrive>();
    od->setLevelDb (4.0f);
    od->prepare (48000.0, 128);

    auto loudL = fxtest::makeSine (4800, 440.0, 48000.0, 0.9f), loudR = loudL;
    runInPlace (*od, loudL, loudR, 128);
    ASSERT_GT (peakOf (loudL, 4700, 4800), 0.3f);

    od->setOn (false);
    std::vector<float> offL (1280, 0.0f), offR (1280, 0.0f);
    runInPlace (*od, offL, offR, 128);

    od->setOn (true);
    std::vector<float> l (128, 0.0f), r (128, 0.0f);
    runInPlace (*od, l, r, 128);
    EXPECT_LT (peakOf (l, 0, 8), 1e-3f);
}

TEST (Overdrive, SettersIgnoreNonFiniteValuesAndClampTheirRanges)
{
    Overdrive od;
    od.setDrive (std::nanf (""));
    od.setToneHz (INFINITY);
    od.setLevelDb (-INFINITY);
    EXPECT_EQ (od.getDrive(), 0.5f);
    EXPECT_EQ (od.getToneHz(), 400.0f);
    EXPECT_EQ (od.getLevelDb(), -16.0f);
    od.setDrive (2.0f);
    od.setToneHz (1e9f);
    EXPECT_EQ (od.getDrive(), 1.0f);
    EXPECT_LT (od.getToneHz(), 48000.0f);
}

// The circuit runs both channels side by side; each must give the bits of the circuit written out
// per channel from its coefficients and the clipper (level smoothing, drive stage, diode pair,
// tone), over two calls so the state carries. The channels differ (a lane mix-up shows) and the
// drive settings reach both clipper sides and the table's end.
TEST (Overdrive, BothChannelsTogetherGiveTheBitsOfTheCircuitPerChannel)
{
    for (const float driveSetting : { 0.0f, 0.5f, 1.0f })
    {
        SCOPED_TRACE (driveSetting);
        Overdrive od;
        od.setDrive (driveSetting);
        od.setToneHz (700.0f);
        od.setLevelDb (-3.0f);
        od.prepare (96000.0, 512);

        constexpr int n = 1024;
        std::vector<float> left ((size_t) n), right ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            left[(size_t) i] = 0.8f * (float) std::sin (0.013 * i) + (i == 300 ? 40.0f : 0.0f);
            right[(size_t) i] = 0.05f * (float) std::sin (0.071 * i + 1.0);
        }

        const double levelStep = std::pow (10.0, -3.0 * 0.05) * 0.001;
        const double d = ((double) od.getDrive() * 500000.0 + 55700.0) * od.getDriveFactor();
        const double k = 1.0 / std::tan ((double) od.getToneHz() * od.getToneWarp());
        std::vector<float> expected[2] { left, right };

        for (auto& channel : expected)
        {
            double level = 0.0, previousInput = 0.0, previousStage = 0.0, previousClip = 0.0, previousTone = 0.0;
            for (auto& sample : channel)
            {
                const double x = (double) sample;
                level = 0.999 * level + levelStep;
                const double o = ((d + 1.0) * x + (1.0 - d) * previousInput - od.getFeedbackKeep() * previousStage) * od.getFeedbackNorm();
                const double clipped = od.clip (x, o);
                const double tone = (clipped + previousClip - (1.0 - k) * previousTone) * (1.0 / (1.0 + k));
                sample = (float) (level * tone);
                previousInput = x;
                previousStage = o;
                previousClip = clipped;
                previousTone = tone;
            }
        }

        runInPlace (od, left, right, 512);

        for (size_t i = 0; i < (size_t) n; ++i)
        {
            ASSERT_EQ (left[i], expected[0][i]) << "left, sample " << i;
            ASSERT_EQ (right[i], expected[1][i]) << "right, sample " << i;
        }
    }
}

// Switched on again after a loud passage and a pause, the pedal starts as a fresh one would that
// had been off all along: nothing of the old passage (circuit memory, level glide) comes back,
// and the switch fades from the input to the pedal's output instead of stepping.
TEST (Overdrive, SwitchingOnStartsFromAClearedCircuitAndFadesIn)
{
    const double rate = 48000.0;
    const auto quiet = fxtest::makeSine (9600, 196.0, rate, 0.05f);

    auto used = std::make_unique<Overdrive>();
    used->setDrive (0.9f);
    used->setLevelDb (-16.0f);
    used->prepare (rate, 256);
    auto loudL = fxtest::makeSine (9600, 110.0, rate, 0.9f), loudR = loudL;
    runInPlace (*used, loudL, loudR, 256);
    used->setOn (false);
    auto pauseL = quiet, pauseR = quiet;
    runInPlace (*used, pauseL, pauseR, 256);
    const auto fade = (size_t) std::round (Overdrive::switchFadeSeconds * rate);
    EXPECT_TRUE (std::equal (pauseL.begin() + (long) fade, pauseL.end(), quiet.begin() + (long) fade)); // off once faded

    used->setDrive (0.1f);
    used->setLevelDb (-2.0f);
    used->setOn (true);
    auto l = quiet, r = quiet;
    runInPlace (*used, l, r, 256);

    auto fresh = std::make_unique<Overdrive>();
    fresh->setOn (false);
    fresh->setDrive (0.1f);
    fresh->setLevelDb (-2.0f);
    fresh->prepare (rate, 256);
    auto freshPauseL = quiet, freshPauseR = quiet;
    runInPlace (*fresh, freshPauseL, freshPauseR, 256);
    fresh->setOn (true);
    auto fl = quiet, fr = quiet;
    runInPlace (*fresh, fl, fr, 256);

    EXPECT_EQ (l, fl);
    EXPECT_NEAR (l[0], quiet[0], 0.01f); // the fade starts at the input
    EXPECT_LE (peakOf (l, 0, fade), peakOf (l, fade, l.size())); // no burst while it comes in
}

// Switched off, the pedal fades to its input and then passes it exactly.
TEST (Overdrive, SwitchingOffFadesToTheInput)
{
    const double rate = 48000.0;
    auto od = std::make_unique<Overdrive>();
    od->setLevelDb (4.0f);
    od->prepare (rate, 128);
    auto warmL = fxtest::makeSine (4800, 220.0, rate, 0.3f), warmR = warmL;
    runInPlace (*od, warmL, warmR, 128);

    od->setOn (false);
    const auto input = fxtest::makeSine (4800, 220.0, rate, 0.3f);
    auto l = input, r = input;
    runInPlace (*od, l, r, 100); // the fade ends inside a block

    const int fade = (int) std::round (Overdrive::switchFadeSeconds * rate);
    EXPECT_GT (std::abs (l[0] - input[0]) + std::abs (l[10] - input[10]), 0.01f); // still the pedal's output
    for (size_t i = (size_t) fade; i < input.size(); ++i)
        ASSERT_EQ (l[i], input[i]) << i;
    EXPECT_FALSE (od->isAudible());
}
