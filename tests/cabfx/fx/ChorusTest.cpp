/*
 * Drives the stereo chorus with synthetic signals and checks its output, its converted parameter
 * values and a few raw words of its state. The signal tests create a fresh chorus, set parameters
 * by index, run silence first where smoothed values have to settle, and then process buffers in
 * place through the run helper. The holder test covers the wrapper, whose setters only take effect
 * when the next block is processed.
 */
#include "cabfx/fx/ChorusHolder.h"
#include "cabfx/fx/KorvChorusStereo.h"
#include "tests/cabfx/fx/FxTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
using korv_effects::KorvChorusStereo;

struct Stereo
{
    std::vector<float> left, right;
};

// Input and output pointers are the same, so the effect must work in place and the original signal
// is lost unless copied first. The last block may be short: 6000 samples at 512 give eleven full
// blocks and one of 368. The right channel must be at least as long as the left, which sets the
// count.
void run (korv_effects::KorvEffectDsp& effect, Stereo& s, int blockSize = 512)
{
    const int count = (int) s.left.size();
    for (int offset = 0; offset < count; offset += blockSize)
    {
        const int n = std::min (blockSize, count - offset);
        const float* in[2] { s.left.data() + offset, s.right.data() + offset };
        float* out[2] { s.left.data() + offset, s.right.data() + offset };
        effect.process (in, out, n);
    }
}

std::unique_ptr<KorvChorusStereo> makeChorus()
{
    auto chorus = KorvChorusStereo::create();
    // EXPECT rather than ASSERT, because gtest's fatal assertions need a function that returns
    // void.
    EXPECT_NE (chorus, nullptr);
    return chorus;
}
} // namespace

TEST (Chorus, RateTableRunsFromATenthToTenHertz)
{
    const auto& table = KorvChorusStereo::getRateTable();
    const std::pair<int, float> rows[] { { 0, 0.1f }, { 10, 0.15f }, { 18, 0.23f }, { 25, 0.3f }, { 40, 0.6f },
                                         { 50, 1.0f }, { 60, 1.5f }, { 75, 3.0f }, { 90, 6.0f }, { 100, 10.0f } };
    for (const auto& [i, hz] : rows)
        EXPECT_EQ (table[(size_t) i], hz) << i;
    for (size_t i = 1; i < table.size(); ++i)
        EXPECT_GT (table[i], table[i - 1]);
}

TEST (Chorus, SpeedSelectsTheRateAndItsPhaseIncrement)
{
    auto chorus = makeChorus();
    // Speed 50 expects 1.05 Hz although table entry 50 is 1.0, and speed 99 already reaches the 10
    // Hz of entry 100. Speed 50 has to stay last, since the NaN check below expects its value to
    // survive.
    const std::pair<float, float> cases[] { { 0.0f, 0.1f }, { 99.0f, 10.0f }, { 100.0f, 10.0f }, { 50.0f, 1.05f } };
    for (const auto& [speed, hz] : cases)
    {
        SCOPED_TRACE (speed);
        chorus->setParameter (0, speed);
        EXPECT_FLOAT_EQ (chorus->getValue (0), hz);
        // At 10 Hz the expected increment is 5120 / 44100, about 0.1161.
        EXPECT_FLOAT_EQ (chorus->getEffectFloat (27), hz * 512.0f / 44100.0f);
    }

    // Non-finite and absurd speeds never reach the table lookup.
    chorus->setParameter (0, std::nanf (""));
    EXPECT_FLOAT_EQ (chorus->getValue (0), 1.05f);
    // Huge but finite speeds are clamped to the ends of the range, whereas NaN left the previous
    // value in place.
    chorus->setParameter (0, 1e30f);
    EXPECT_FLOAT_EQ (chorus->getValue (0), 10.0f);
    chorus->setParameter (0, -1e30f);
    EXPECT_FLOAT_EQ (chorus->getValue (0), 0.1f);
}

TEST (Chorus, DryWetZeroPassesTheInputClampedOnceSmoothed)
{
    auto chorus = makeChorus();
    chorus->setParameter (3, 0.0f);
    // One second of silence lets the smoothed dry/wet value reach its target; without it the exact
    // comparison below would still see some wet signal.
    Stereo warm { std::vector<float> (44100, 0.0f), std::vector<float> (44100, 0.0f) };
    run (*chorus, warm);

    auto noise = fxtest::makeNoise (8192, 1.5f);
    Stereo s { noise, fxtest::makeNoise (8192, 0.7f, 999u) };
    const auto original = s;
    run (*chorus, s);
    for (size_t i = 0; i < noise.size(); ++i)
    {
        ASSERT_EQ (s.left[i], std::clamp (original.left[i], -1.0f, 1.0f)) << i;
        ASSERT_EQ (s.right[i], std::clamp (original.right[i], -1.0f, 1.0f)) << i;
    }
}

TEST (Chorus, LeftOnlySignalEntersAtHalfLevelAndLeavesWithOppositeSigns)
{
    auto chorus = makeChorus();
    chorus->setParameter (3, 100.0f);
    auto sine = fxtest::makeSine (44100, 300.0, 44100.0, 0.4f);
    Stereo s { sine, std::vector<float> (sine.size(), 0.0f) };
    run (*chorus, s);

    // Wet added on the left, subtracted on the right: left - input = -(right - 0).
    float wetPeak = 0.0f;
    for (size_t i = 0; i < sine.size(); ++i)
    {
        // The dry input stays at full level even at 100 % wet. With an input of 0.4 and a wet
        // sample of 0.1, left is 0.5 and right is -0.1, so both sides of the comparison are 0.1.
        ASSERT_NEAR (s.left[i] - sine[i], -s.right[i], 1e-6f) << i;
        wetPeak = std::max (wetPeak, std::abs (s.right[i]));
    }
    // The symmetry above would also hold for a silent wet path, so this proves that there was one.
    EXPECT_GT (wetPeak, 0.05f);

    // At 0 Hz the delay input is the halved mono sum low-passed with a gain of 0.5.
    auto dc = makeChorus();
    Stereo d { std::vector<float> (8192, 0.8f), std::vector<float> (8192, 0.0f) };
    run (*dc, d);
    const auto writeIndex = (std::uint32_t) dc->getEffectInt (44);
    // Left 0.8 and right 0 give a halved sum of 0.4, which the filter gain brings to 0.2. The slot
    // before the write index is read; the unsigned subtraction and the mask turn index 0 into
    // 131071, the last slot.
    EXPECT_NEAR (dc->getDelayMemory()[(writeIndex - 1) & 131071], 0.5f * 0.4f, 1e-4f);
}

TEST (Chorus, DepthZeroHoldsTheDelayAtTheCenter)
{
    struct Case
    {
        float center;
        double delayMs;
    };
    for (const auto& c : { Case { 90.0f, 12.0 }, Case { 0.0f, 24.0 } })
    {
        SCOPED_TRACE (c.center);
        auto chorus = makeChorus();
        chorus->setParameter (1, 0.0f);
        chorus->setParameter (2, c.center);
        chorus->setParameter (3, 100.0f);
        Stereo warm { std::vector<float> (88200, 0.0f), std::vector<float> (88200, 0.0f) };
        run (*chorus, warm);

        // Word 31 scales the second 12 ms: 0 gives 12 ms or 529.2 samples, 1 gives 24 ms or 1058.4
        // samples.
        const double delaySamples = (0.012 * chorus->getEffectFloat (31) + 0.012) * 44100.0;
        EXPECT_NEAR (delaySamples, c.delayMs * 44.1, 0.05);

        // An impulse comes back on the wet path after that delay (plus the filters' few samples).
        Stereo s { std::vector<float> (4096, 0.0f), std::vector<float> (4096, 0.0f) };
        s.left[0] = s.right[0] = 1.0f;
        run (*chorus, s);
        // The search skips sample 0, where the right channel carries the dry impulse itself and
        // would win. Magnitudes are compared because the wet signal is subtracted on this side.
        size_t peakAt = 1;
        for (size_t i = 1; i < s.right.size(); ++i)
            if (std::abs (s.right[i]) > std::abs (s.right[peakAt]))
                peakAt = i;
        EXPECT_NEAR ((double) peakAt, c.delayMs * 44.1, 6.0);
    }
}

TEST (Chorus, HolderIsOffAtConstructionAndAppliesSettersAtTheNextBlock)
{
    ChorusHolder holder (KorvChorusStereo::create());
    ASSERT_NE (holder.getChorus(), nullptr);
    EXPECT_FALSE (holder.isOn());

    auto noise = fxtest::makeNoise (512, 0.5f);
    auto left = noise, right = noise;
    std::vector<float> outL (512), outR (512);
    const float* in[2] { left.data(), right.data() };
    float* out[2] { outL.data(), outR.data() };
    holder.process (in, out, 512);
    EXPECT_EQ (outL, noise);

    holder.setSpeed (0.5f);
    holder.setDepth (0.2f);
    holder.setCenter (1.0f);
    holder.setDryWet (std::nanf (""));
    holder.setOn (true);
    EXPECT_FLOAT_EQ (holder.getChorus()->getValue (1), 0.31f); // not yet applied
    holder.process (in, out, 512);
    EXPECT_FLOAT_EQ (holder.getChorus()->getValue (0), 1.05f);
    EXPECT_FLOAT_EQ (holder.getChorus()->getValue (1), 0.2f);
    EXPECT_FLOAT_EQ (holder.getChorus()->getValue (2), 1.0f);
    EXPECT_FLOAT_EQ (holder.getChorus()->getValue (3), 0.4f); // NaN ignored

    // A holder without a chorus must still copy its input. outL holds the previous block's output
    // here, so the comparison shows that it was overwritten.
    ChorusHolder empty (nullptr);
    empty.setOn (true);
    empty.setSpeed (0.3f);
    empty.process (in, out, 512);
    EXPECT_EQ (outL, noise);
}

TEST (Chorus, OutputDoesNotDependOnTheBlockSize)
{
    const auto noise = fxtest::makeNoise (6000, 0.5f);
    std::vector<float> reference;
    // Each size gets a new chorus, so every run starts from the same state; the first one supplies
    // the reference. The comparison is exact, so anything updated per block instead of per sample
    // would show up.
    for (int blockSize : { 1, 7, 512 })
    {
        SCOPED_TRACE (blockSize);
        auto chorus = makeChorus();
        Stereo s { noise, noise };
        run (*chorus, s, blockSize);
        if (reference.empty())
            reference = s.left;
        else
            EXPECT_EQ (s.left, reference);
    }
}
