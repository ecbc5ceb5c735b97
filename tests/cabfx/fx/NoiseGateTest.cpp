#include "cabfx/fx/NoiseGate.h"
#include "tests/cabfx/fx/FxTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
struct Stereo
{
    std::vector<float> left, right;
};

Stereo constant (int count, float left, float right)
{
    return { std::vector<float> ((size_t) count, left), std::vector<float> ((size_t) count, right) };
}

/** Runs the gate in place over the signal in blocks of blockSize. */
void runGate (NoiseGate& gate, Stereo& s, int blockSize = 512)
{
    const int count = (int) s.left.size();
    for (int offset = 0; offset < count; offset += blockSize)
    {
        const int n = std::min (blockSize, count - offset);
        const float* in[2] { s.left.data() + offset, s.right.data() + offset };
        float* out[2] { s.left.data() + offset, s.right.data() + offset };
        gate.process (in, out, n);
    }
}

std::unique_ptr<NoiseGate> gateWithSensitivity (float sensitivity)
{
    auto gate = std::make_unique<NoiseGate>();
    gate->setSensitivity (sensitivity);
    return gate;
}
} // namespace

TEST (NoiseGate, SensitivityZeroKeepsTheGateEffectivelyOpen)
{
    auto gate = gateWithSensitivity (0.0f);
    auto noise = fxtest::makeNoise (48000, 0.001f);
    Stereo s { noise, noise };
    // Silence in the middle so the gate has every reason to close.
    std::fill (s.left.begin() + 10000, s.left.begin() + 40000, 1e-4f);
    std::fill (s.right.begin() + 10000, s.right.begin() + 40000, -1e-4f);
    const auto original = s;
    runGate (*gate, s);

    for (size_t i = 0; i < s.left.size(); ++i)
        ASSERT_GE (std::abs (s.left[i]), 0.9999696f * std::abs (original.left[i]) - 1e-12f) << i;
}

TEST (NoiseGate, OpensFullyAboveTheThresholdAndFollowsTheFourthPowerBelowIt)
{
    struct Case
    {
        float sensitivity;
        float levelOverThreshold;
        double expectedGain;
    };
    // Threshold 1 / (4096 E) with E = 0.9749757 d + 0.0249939, d = (1 - s)^4.
    const Case cases[] { { 1.0f, 2.0f, 1.0 }, { 1.0f, 0.5f, 0.0625 }, { 0.5f, 0.5f, 0.0625 }, { 0.5f, 0.8f, 0.4096 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "sensitivity " << c.sensitivity << " level x" << c.levelOverThreshold);
        const double d = std::pow (1.0 - c.sensitivity, 4.0);
        const double threshold = 1.0 / (4096.0 * (0.9749757 * d + 0.0249939));
        auto gate = gateWithSensitivity (c.sensitivity);
        auto s = constant (400000, (float) (threshold * c.levelOverThreshold), 0.0f);
        runGate (*gate, s);
        EXPECT_NEAR (gate->getGain(), c.expectedGain, 2e-4);
    }
}

TEST (NoiseGate, SteadySignalAtSensitivityOneRisesAtTheSlowEnvelopesSpeed)
{
    auto gate = gateWithSensitivity (1.0f);
    // |L + R| = 0.01: opening target 1, speed (16 x 0.01)^4.
    const double w = std::pow (16.0 * 0.01, 4.0);

    Stereo one = constant (1, 0.005f, 0.005f);
    for (int n = 1; n <= 5000; ++n)
    {
        one = constant (1, 0.005f, 0.005f);
        runGate (*gate, one);
        if (n % 1000 == 0)
        {
            const double expected = 1.0 - std::pow (1.0 - w, n);
            EXPECT_NEAR (gate->getGain(), expected, 1e-5) << n;
            EXPECT_NEAR (one.left[0], 0.005 * expected, 1e-7);
        }
    }
}

TEST (NoiseGate, GainDecaysByTheMinimumSpeedOnceTheSlowEnvelopeHasFallen)
{
    auto gate = gateWithSensitivity (0.5f);
    auto note = constant (44100, 0.005f, 0.0f);
    runGate (*gate, note);
    ASSERT_GT (gate->getGain(), 0.9);

    auto silence = constant (6000, 0.0f, 0.0f);
    runGate (*gate, silence);
    ASSERT_LT (gate->getSlowEnvelope(), 0.00645f);
    const double before = gate->getGain();

    silence = constant (10000, 0.0f, 0.0f);
    runGate (*gate, silence);
    EXPECT_NEAR (gate->getGain() / before, std::pow (0.99988663, 10000.0), 1e-4);
}

TEST (NoiseGate, OppositePhaseChannelsCloseTheGate)
{
    auto gate = gateWithSensitivity (1.0f);
    auto sine = fxtest::makeSine (20000, 440.0, 48000.0, 0.5f);
    Stereo s { sine, sine };
    for (auto& r : s.right)
        r = -r;
    runGate (*gate, s);

    for (size_t i = 0; i < s.left.size(); ++i)
    {
        ASSERT_EQ (s.left[i], 0.0f) << i;
        ASSERT_EQ (s.right[i], 0.0f) << i;
    }
}

TEST (NoiseGate, WithoutARightChannelGatesFromTheLeftAloneAndWritesOnlyTheLeft)
{
    auto gate = gateWithSensitivity (1.0f);
    auto reference = gateWithSensitivity (1.0f);
    auto left = fxtest::makeSine (4096, 200.0, 48000.0, 0.3f);
    std::vector<float> right (4096, 0.75f);

    const float* in[2] { left.data(), nullptr };
    std::vector<float> out (4096, 0.0f);
    float* outs[2] { out.data(), nullptr };
    gate->process (in, outs, 4096);

    // The same left channel with a silent right one gives the same result.
    std::vector<float> silentRight (4096, 0.0f), refLeft (4096), refRight (4096);
    const float* refIn[2] { left.data(), silentRight.data() };
    float* refOut[2] { refLeft.data(), refRight.data() };
    reference->process (refIn, refOut, 4096);

    EXPECT_EQ (out, refLeft);
    EXPECT_EQ (right, std::vector<float> (4096, 0.75f));
}

TEST (NoiseGate, SamplesBelowTwoToTheMinus31ComeOutAsZero)
{
    auto gate = gateWithSensitivity (0.0f);
    const float tiny = std::ldexp (1.0f, -31);
    Stereo s { { 1e-12f, -tiny * 0.99f, tiny, 0.5f }, { -1e-20f, tiny * 0.5f, 0.0f, 0.5f } };
    runGate (*gate, s, 1);

    EXPECT_EQ (s.left[0], 0.0f);
    EXPECT_EQ (s.right[0], 0.0f);
    EXPECT_EQ (s.left[1], 0.0f);
    EXPECT_EQ (s.right[1], 0.0f);
    EXPECT_GT (s.left[2], 0.0f); // exactly 2^-31 passes
    EXPECT_NEAR (s.left[3], 0.5f, 1e-4f);
}

TEST (NoiseGate, OutputDoesNotDependOnTheBlockSizeAndOffLeavesAudioAlone)
{
    const auto noise = fxtest::makeNoise (6000, 0.02f);
    std::vector<float> reference;

    for (int blockSize : { 1, 7, 512 })
    {
        SCOPED_TRACE (blockSize);
        auto gate = gateWithSensitivity (0.8f);
        Stereo s { noise, noise };
        runGate (*gate, s, blockSize);
        if (reference.empty())
            reference = s.left;
        else
            EXPECT_EQ (s.left, reference);
    }

    auto gate = gateWithSensitivity (1.0f);
    gate->setOn (false);
    Stereo s { noise, noise };
    runGate (*gate, s);
    EXPECT_EQ (s.left, noise);
}

TEST (NoiseGate, NonFiniteSensitivityIsIgnoredAndRangeIsClamped)
{
    NoiseGate gate;
    gate.setSensitivity (std::nanf (""));
    EXPECT_EQ (gate.getSensitivity(), 0.5f);
    gate.setSensitivity (INFINITY);
    EXPECT_EQ (gate.getSensitivity(), 0.5f);
    gate.setSensitivity (3.0f);
    EXPECT_EQ (gate.getSensitivity(), 1.0f);
    gate.setSensitivity (-1.0f);
    EXPECT_EQ (gate.getSensitivity(), 0.0f);
}

// Switched off, the gate still follows the playing: switched on in the middle of soft playing
// (above its threshold, but too soft for its gain to move quickly) it lets the playing through
// at once instead of fading it in from a stale closed gain over a hundred milliseconds and more,
// and once its short fade is over it gates exactly like a gate that was on all along.
TEST (NoiseGate, SwitchedOnWhilePlayingTakesTheGainThePlayingCallsFor)
{
    const auto note = fxtest::makeSine (48000, 220.0, 48000.0, 0.004f);

    auto always = gateWithSensitivity (0.6f);
    Stereo reference { note, note };
    runGate (*always, reference, 128);

    auto switched = gateWithSensitivity (0.6f);
    switched->setOn (false);
    Stereo s { note, note };
    const int switchAt = 24000;
    Stereo first { { s.left.begin(), s.left.begin() + switchAt }, { s.right.begin(), s.right.begin() + switchAt } };
    runGate (*switched, first, 128);
    EXPECT_EQ (first.left, std::vector<float> (note.begin(), note.begin() + switchAt)); // off: untouched

    switched->setOn (true);
    Stereo rest { { s.left.begin() + switchAt, s.left.end() }, { s.right.begin() + switchAt, s.right.end() } };
    runGate (*switched, rest, 128);

    for (size_t i = 0; i < rest.left.size(); ++i)
    {
        ASSERT_GE (std::abs (rest.left[i]), 0.99f * std::abs (note[(size_t) switchAt + i]) - 1e-6f) << i;
        if (i >= (size_t) (2 * NoiseGate::switchFadeSamples))
        {
            ASSERT_NEAR (rest.left[i], reference.left[(size_t) switchAt + i], 1e-6f) << i;
        }
    }
}

// A switch fades: switched off in silence after a closed gate, the signal comes back over the
// fade rather than in one step, and is untouched once the fade is over.
TEST (NoiseGate, SwitchingOffFadesBackToTheUngatedSignal)
{
    auto gate = gateWithSensitivity (1.0f);
    Stereo quiet = constant (48000, 0.0f, 0.0f);
    runGate (*gate, quiet);                       // closed after a second of silence
    ASSERT_LT (gate->getGain(), 0.01);

    gate->setOn (false);
    Stereo hum = constant (2048, 0.001f, 0.001f); // below the gate's threshold
    runGate (*gate, hum, 64);

    float largestStep = 0.0f;
    for (size_t i = 1; i < hum.left.size(); ++i)
        largestStep = std::max (largestStep, std::abs (hum.left[i] - hum.left[i - 1]));
    EXPECT_LE (largestStep, 0.001f * 2.0f / NoiseGate::switchFadeSamples);
    EXPECT_LT (hum.left[0], 0.0001f);
    for (size_t i = NoiseGate::switchFadeSamples; i < hum.left.size(); ++i)
        ASSERT_EQ (hum.left[i], 0.001f) << i;
}
