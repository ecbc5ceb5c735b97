#include "cabfx/conv/CabBiquad.h"
#include "cabfx/conv/MicDelay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{
std::vector<float> impulse (int n, int at = 0)
{
    std::vector<float> v (static_cast<std::size_t> (n), 0.0f);
    v[static_cast<std::size_t> (at)] = 1.0f;
    return v;
}

int peakIndex (const std::vector<float>& v)
{
    return static_cast<int> (std::max_element (v.begin(), v.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); }) - v.begin());
}

TEST (MicDelay, DelaysBySecondsTimesRatePlusOneSample)
{
    struct Case { double rate; double seconds; int expected; };
    const Case cases[] { { 44100.0, 0.0, 1 }, { 44100.0, 0.01, 442 }, { 44100.0, 0.1, 4411 }, { 48000.0, 0.05, 2401 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.seconds);
        MicDelay delay;
        delay.setDelay (c.seconds);
        delay.prepare (1, MicDelay::cabinetMaxSeconds, c.rate);
        auto x = impulse (6000);

        for (std::size_t start = 0; start < x.size(); start += 100)
            delay.process (x.data() + start, 100);

        EXPECT_EQ (peakIndex (x), c.expected);
        EXPECT_NEAR (x[static_cast<std::size_t> (c.expected)], 1.0f, 1e-5f);
    }

    MicDelay at48;
    at48.prepare (1, MicDelay::cabinetMaxSeconds, 48000.0);
    EXPECT_EQ (at48.getLength(), 5280);
    MicDelay at44;
    EXPECT_EQ (at44.getLength(), 4851);
}

TEST (MicDelay, GlidesLinearlyOverPointTwoSeconds)
{
    MicDelay delay;
    delay.prepare (1, MicDelay::cabinetMaxSeconds, 48000.0);
    delay.setDelay (0.05);
    std::vector<float> block (9600, 0.0f);
    delay.process (block.data(), 4800);
    EXPECT_TRUE (delay.getDelayRamp().isMoving());
    EXPECT_NEAR (delay.getDelayRamp().getCurrent(), 0.025f, 1e-5f);
    delay.process (block.data(), 4800);
    EXPECT_FALSE (delay.getDelayRamp().isMoving());
    EXPECT_FLOAT_EQ (delay.getDelayRamp().getCurrent(), 0.05f);

    // A delay beyond the line's range is held at its end rather than reading outside the ring.
    delay.setDelay (5.0);
    std::vector<float> noise (20000);
    std::mt19937 rng (3);

    for (auto& s : noise)
        s = std::uniform_real_distribution<float> (-1.0f, 1.0f) (rng);

    delay.process (noise.data(), static_cast<int> (noise.size()));

    for (auto s : noise)
        ASSERT_TRUE (std::isfinite (s));
}

TEST (MicDelay, LinesShorterThanABlockWrapInsideIt)
{
    // A 45-sample line (1 ms at 44.1 kHz) fed 100-sample blocks wraps more than once per block,
    // at rest and while gliding; a constant delay of d samples gives the input d + 1 samples late.
    MicDelay delay;
    delay.prepare (1, 0.001, 44100.0);
    ASSERT_EQ (delay.getLength(), 45);
    delay.setDelay (20.0 / 44100.0);
    delay.prepare (1, 0.001, 44100.0);

    std::vector<float> x (1000);
    std::mt19937 rng (7);

    for (auto& s : x)
        s = std::uniform_real_distribution<float> (-1.0f, 1.0f) (rng);

    auto y = x;

    for (std::size_t start = 0; start < y.size(); start += 100)
        delay.process (y.data() + start, 100);

    for (std::size_t i = 21; i < x.size(); ++i)
        ASSERT_NEAR (y[i], x[i - 21], 1e-5f) << i;

    delay.setDelay (0.0);
    std::vector<float> more (2000, 0.5f);

    for (std::size_t start = 0; start < more.size(); start += 100)
        delay.process (more.data() + start, 100);

    for (auto s : more)
        ASSERT_TRUE (std::isfinite (s));
}

std::vector<float> runBand (CabBiquad& band, std::vector<float> x, int blockSize)
{
    for (std::size_t start = 0; start < x.size(); start += static_cast<std::size_t> (blockSize))
        band.process (x.data() + start, static_cast<int> (std::min<std::size_t> (static_cast<std::size_t> (blockSize), x.size() - start)));

    return x;
}

TEST (CabBiquad, CrossfadesOnlyOnJumpsBeyondAFactorOfThree)
{
    struct Case { float fromHz; float toHz; bool crossfade; };
    const Case cases[] { { 80.0f, 300.0f, true }, { 80.0f, 200.0f, false }, { 300.0f, 90.0f, true } };
    std::vector<float> history (256);
    std::mt19937 rng (5);

    for (auto& s : history)
        s = std::uniform_real_distribution<float> (-1.0f, 1.0f) (rng);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.toHz);
        // Two bands with the same history; one of them then moves. With a crossfade the first
        // sample of the next block still comes wholly from the old filter.
        CabBiquad moved (BiquadType::highPass, c.fromHz, 0.7f), kept (BiquadType::highPass, c.fromHz, 0.7f);

        for (auto* band : { &moved, &kept })
        {
            band->prepare (64, 44100.0);
            // The first change after prepare never crossfades, whatever the ratio.
            band->setFrequency (c.fromHz * 10.0f);
            band->updateCoefficients();
            runBand (*band, history, 64);
            EXPECT_FALSE (band->getCore().isCrossfadePending());
            band->setFrequency (c.fromHz);
            band->updateCoefficients();
            runBand (*band, history, 64);
        }

        moved.setFrequency (c.toHz);
        moved.updateCoefficients();
        const auto a = runBand (moved, std::vector<float> (history.begin(), history.begin() + 64), 64);
        const auto b = runBand (kept, std::vector<float> (history.begin(), history.begin() + 64), 64);
        EXPECT_EQ (a[0] == b[0], c.crossfade);
        EXPECT_NE (a[63], b[63]);
        EXPECT_EQ (moved.getCore().getParameters().frequencyHz, c.toHz);
    }
}

TEST (CabBiquad, AboveTheLimitAndInactiveBands)
{
    std::vector<float> x (512);
    std::mt19937 rng (9);

    for (auto& s : x)
        s = std::uniform_real_distribution<float> (-1.0f, 1.0f) (rng);

    // A low-pass above rate/2 - 500 Hz passes the signal; a high-pass there is silent after its fade-in.
    CabBiquad lowPass (BiquadType::lowPass, 16000.0f, 0.7f);
    lowPass.prepare (512, 32000.0);
    auto y = runBand (lowPass, x, 512);
    y = runBand (lowPass, x, 512);

    for (std::size_t i = 0; i < x.size(); ++i)
        ASSERT_FLOAT_EQ (y[i], x[i]);

    // An inactive band leaves the block bit-identical and keeps its memory.
    CabBiquad band (BiquadType::highPass, 200.0f, 0.7f);
    CabBiquad twin (BiquadType::highPass, 200.0f, 0.7f);
    band.prepare (64, 44100.0);
    twin.prepare (64, 44100.0);
    const std::vector<float> first (x.begin(), x.begin() + 64), second (x.begin() + 64, x.begin() + 128);
    auto a = runBand (band, first, 64);
    auto b = runBand (twin, first, 64);
    band.active = false;
    auto untouched = runBand (band, second, 64);
    EXPECT_EQ (untouched, second);
    band.active = true;
    EXPECT_EQ (runBand (band, second, 64), runBand (twin, second, 64));
}
// The cabinet's convolution rounds differently at each block size, so the cuts after it see inputs
// that differ in their last bits. Those differences must stay at their own size in the output:
// a low cut's poles sit so close to 1 that a single-precision recurrence turned them into errors
// near -80 dB of the signal, which made the product's output depend on the host's block size.
TEST (CabBiquad, LastBitChangesOfTheInputStayInTheLastBits)
{
    struct Case { int type; float frequencyHz; };
    const Case cases[] { { BiquadType::highPass, 20.5f }, { BiquadType::highPass, 80.0f }, { BiquadType::lowPass, 12000.0f } };
    constexpr double rate = 48000.0;
    constexpr double twoPi = 6.283185307179586;

    // Two seconds of low, loud notes over noise, and the same with every sample moved by one ulp
    // up or down at random.
    std::vector<float> x (96000), nudged (x.size());
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> noise (-0.05f, 0.05f);
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const double t = (double) i / rate;
        x[i] = (float) (0.6 * std::sin (twoPi * 82.41 * t) * std::exp (-1.5 * std::fmod (t, 0.5)))
             + noise (rng);
        nudged[i] = std::nextafter (x[i], (rng() & 1) != 0 ? 1.0f : -1.0f);
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.frequencyHz);
        CabBiquad a (c.type, c.frequencyHz, 0.7f), b (c.type, c.frequencyHz, 0.7f);
        a.prepare (512, rate);
        b.prepare (512, rate);
        const auto ya = runBand (a, x, 512);
        const auto yb = runBand (b, nudged, 512);

        float peak = 0.0f, worst = 0.0f;
        for (std::size_t i = 0; i < ya.size(); ++i)
        {
            peak = std::max (peak, std::abs (ya[i]));
            worst = std::max (worst, std::abs (ya[i] - yb[i]));
        }
        ASSERT_GT (peak, 0.1f);
        EXPECT_LT (20.0 * std::log10 ((double) worst / peak), -120.0) << "largest difference " << worst;
    }
}
} // namespace
