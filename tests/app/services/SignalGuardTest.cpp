/*
 * Checks how bad samples are kept out of an audio chain, working in place through arrays of
 * channel pointers. The input step clips loud samples to a ceiling and zeroes non-finite or
 * absurdly large ones; inside the chain a wider limit applies and offenders become zero. The
 * guarded runner cleans a block, runs a stage on it and, if the result is bad, resets the stage,
 * silences the block and counts a fault.
 */
#include "app/services/SignalGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using namespace cmn::signalguard;
constexpr float qnan = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();
} // namespace

TEST (SignalGuard, InputIsHeldToTheCeilingAndGarbageBecomesZero)
{
    std::vector<float> left { 0.5f, qnan, infinity, -infinity, 1.0e30f, -1.0e30f, 16.0f, -17.0f, -qnan };
    std::vector<float> loud { 100.0f, -9000.0f };
    float* loudChannel[1] { loud.data() };
    EXPECT_TRUE (holdInput (loudChannel, 1, 2));
    EXPECT_EQ (loud, (std::vector<float> { inputCeiling, -inputCeiling })) << "merely loud input is clipped, not dropped";
    std::vector<float> right { 0.25f, -0.25f, 0.0f, -0.0f, 1.0f, -1.0f, 15.9f, 2.0f, 3.0f };
    const auto rightBefore = right;
    float* channels[2] { left.data(), right.data() };

    EXPECT_TRUE (holdInput (channels, 2, (int) left.size()));
    const std::vector<float> expected { 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 16.0f, -inputCeiling, 0.0f };
    EXPECT_EQ (left, expected);
    EXPECT_EQ (right, rightBefore);
    EXPECT_FALSE (holdInput (channels, 2, (int) left.size())) << "nothing left to change";
}

TEST (SignalGuard, BadSamplesInsideTheChainAreCleared)
{
    // 2.0e4 counts as bad while -9999 passes, so the limit lies between them; a tiny value is
    // kept.
    std::vector<float> samples { 1.0f, qnan, 2.0e4f, -9999.0f, infinity, -1.0e-30f };
    // The null second channel must be skipped, not dereferenced.
    float* channels[2] { samples.data(), nullptr };
    EXPECT_TRUE (hasBadSamples (channels, 2, 6));
    EXPECT_TRUE (clearBadSamples (channels, 2, 6));
    EXPECT_EQ (samples, (std::vector<float> { 1.0f, 0.0f, 0.0f, -9999.0f, 0.0f, -1.0e-30f }));
    EXPECT_FALSE (hasBadSamples (channels, 2, 6));
}

TEST (SignalGuard, AStageThatGoesBadIsResetItsBlockSilencedAndCounted)
{
    // A one-pole stage whose state can be poisoned from outside.
    float state = 0.0f;
    const auto process = [&state] (float* s, int n)
    {
        for (int i = 0; i < n; ++i)
            s[i] = state = 0.5f * state + s[i];
    };

    FaultCounter faults;
    std::vector<float> block (8, 1.0f);
    float* channels[1] { block.data() };
    runGuarded (channels, 1, 8, faults, [&] { process (block.data(), 8); }, [&] { state = 0.0f; });
    EXPECT_EQ (faults.get(), 0u);
    // From state 0 the outputs run 1, 1.5, 1.75 and so on, up to 2 - 1/128 = 1.992 at index 7.
    EXPECT_NEAR (block[7], 2.0f, 0.01f);

    state = qnan;   // gone bad inside
    std::fill (block.begin(), block.end(), 1.0f);
    runGuarded (channels, 1, 8, faults, [&] { process (block.data(), 8); }, [&] { state = 0.0f; });
    EXPECT_EQ (faults.get(), 1u);
    EXPECT_EQ (block, std::vector<float> (8, 0.0f));
    EXPECT_EQ (state, 0.0f);

    // Bad input is cleared before the stage sees it; the stage carries on.
    std::fill (block.begin(), block.end(), 1.0f);
    block[3] = qnan;
    runGuarded (channels, 1, 8, faults, [&] { process (block.data(), 8); }, [&] { state = 0.0f; });
    // Cleaned input counts as a fault too, even though the stage itself stayed good.
    EXPECT_EQ (faults.get(), 2u);
    EXPECT_TRUE (std::isfinite (state));
    EXPECT_NEAR (block[2], 1.75f, 1e-6f);
}
