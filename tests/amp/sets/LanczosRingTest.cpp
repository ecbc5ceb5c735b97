/*
 * Holds the Lanczos pull loop and its ring to exact results, comparing output floats bit for bit
 * with no tolerance. One test builds a mirrored sample buffer by hand and runs the baseline and
 * AVX pulls from equal states. The other streams the same noise through two rings, one fed frame
 * by frame and one in pushes of a chosen length, and drains each ring after a push before feeding
 * it again.
 */
#include "amp/sets/LanczosKernel.h"
#include "amp/sets/LanczosPull.h"
#include "amp/sets/LanczosRing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

namespace
{
struct Rates
{
    float inputHz, outputHz;
};

const Rates ratePairs[] { { 48000.0f, 96000.0f }, { 96000.0f, 48000.0f }, { 48000.0f, 44100.0f },
                          { 44100.0f, 48000.0f }, { 48000.0f, 48000.0f } };

// A fixed seed repeats the same samples, and different seeds keep two channels from carrying equal
// signals, which would hide a mix-up between them.
std::vector<float> noise (int length, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    std::vector<float> v ((size_t) length);
    for (auto& s : v)
        s = value (rng);
    return v;
}

// Stricter than comparing floats: 0.0f == -0.0f holds although their bits differ. Reading the
// float through an integer pointer instead of memcpy would be undefined behaviour.
std::uint32_t bitsOf (float v)
{
    std::uint32_t b;
    std::memcpy (&b, &v, sizeof (b));
    return b;
}
} // namespace

// The pull loop is compiled for the baseline and for AVX; the CPU picks one at run time, and a
// render must not depend on which: the same bits for every rate pair, for one and two channels,
// and for windows on both sides of the ring's seam.
TEST (LanczosRing, EveryInstructionSetFormGivesTheSameBits)
{
    // Running AVX code on a CPU without it would end the process with an illegal instruction.
    if (! __builtin_cpu_supports ("avx"))
        GTEST_SKIP() << "this CPU runs the baseline form only";

    constexpr int ringSize = lanczos::ringSize;
    const auto& tables = LanczosKernel::get();
    // Each channel takes 2 * ringSize floats, the second half repeating the first, so a window
    // that runs past the ring's end reads on without wrapping its index.
    std::vector<float> samples ((size_t) 2 * 2 * ringSize);
    const auto source = noise (2 * ringSize, 11);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < ringSize; ++i)
            samples[(size_t) (ch * 2 * ringSize + i)] = samples[(size_t) (ch * 2 * ringSize + ringSize + i)] =
                source[(size_t) (ch * ringSize + i)];

    for (const auto& r : ratePairs)
        for (int channels : { 1, 2 })
            for (int writeIndex : { 0, 7, 20, 5000, ringSize - 3 })
            {
                SCOPED_TRACE (testing::Message() << r.inputHz << " -> " << r.outputHz << " Hz, " << channels
                                                 << " channels, write index " << writeIndex);
                const auto in = (std::int64_t) r.inputHz, out = (std::int64_t) r.outputHz;
                std::int64_t a = in, b = out;
                // Euclid's algorithm leaves the greatest common divisor in a. For 48000 -> 44100
                // it is 300, so units is 147 and step 160: one output frame spans 160/147 input
                // samples.
                while (b != 0)
                    a = std::exchange (b, a % b);
                const std::int64_t units = out / a, step = in / a;

                // 300 input samples waiting, from a read position that is not a whole sample.
                const lanczos::PullState start { samples.data(), tables.kernelTaps(), tables.differenceTaps(), channels,
                                                 writeIndex, 300 * units + units / 3, 0, step, units };
                constexpr int frames = 256;
                std::vector<float> narrow ((size_t) 2 * frames), wide ((size_t) 2 * frames);
                float* narrowOut[] { narrow.data(), narrow.data() + frames };
                float* wideOut[] { wide.data(), wide.data() + frames };

                auto s1 = start, s2 = start;
                const int n1 = lanczos::baseline::pull (s1, narrowOut, frames);
                const int n2 = lanczos::avx::pull (s2, wideOut, frames);

                ASSERT_EQ (n1, n2);
                ASSERT_GT (n1, 100);
                EXPECT_EQ (s1.phaseOut, s2.phaseOut);
                for (int ch = 0; ch < channels; ++ch)
                    for (int i = 0; i < n1; ++i)
                        ASSERT_EQ (bitsOf (narrowOut[ch][i]), bitsOf (wideOut[ch][i])) << "channel " << ch << ", frame " << i;
            }
}

// Pushes are written in runs up to the ring's end; across the seam (the 131072nd frame) the ring
// must hold what frame-by-frame pushes leave, in both copies of the mirror.
TEST (LanczosRing, PushesAcrossTheSeamMatchFrameByFramePushes)
{
    constexpr int total = LanczosRing::ringSize + 3000;
    const auto left = noise (total, 3), right = noise (total, 4);

    // With 4093 the 33rd push starts at frame 130976 and holds the last 3096 frames, 96 before the
    // seam and 3000 after it. With 64 the seam falls exactly between two pushes, as 2048 * 64 =
    // 131072.
    for (int pushLength : { 1, 64, 4093, 70000 })
    {
        SCOPED_TRACE (pushLength);
        LanczosRing byFrame (2, 44100.0f, 48000.0f), inRuns (2, 44100.0f, 48000.0f);
        std::vector<float> expected[2], actual[2];

        const auto feed = [&] (LanczosRing& ring, int length, std::vector<float>* outputs)
        {
            std::vector<float> l (8192), r (8192);
            for (int pos = 0; pos < total; pos += length)
            {
                const int n = std::min (length, total - pos);
                const float* in[] { left.data() + pos, right.data() + pos };
                ring.push (in, n);

                float* out[] { l.data(), r.data() };
                // One pull gives at most 8192 frames, while a push of 70000 yields about 76190, so
                // pulling repeats until nothing comes out.
                for (int produced = ring.pull (out, (int) l.size()); produced > 0; produced = ring.pull (out, (int) l.size()))
                {
                    outputs[0].insert (outputs[0].end(), l.begin(), l.begin() + produced);
                    outputs[1].insert (outputs[1].end(), r.begin(), r.begin() + produced);
                }
                // Called once per push, so the two rings renormalise at different points of the
                // stream, and their outputs must still agree.
                ring.renormalise();
            }
        };

        feed (byFrame, 1, expected);
        feed (inRuns, pushLength, actual);

        ASSERT_GT (expected[0].size(), (size_t) LanczosRing::ringSize);
        for (int ch = 0; ch < 2; ++ch)
        {
            ASSERT_EQ (expected[ch].size(), actual[ch].size());
            for (size_t i = 0; i < expected[ch].size(); ++i)
                ASSERT_EQ (bitsOf (expected[ch][i]), bitsOf (actual[ch][i])) << "channel " << ch << ", frame " << i;
        }
    }
}
