/*
 * Checks the partitioned FFT convolver against a plain convolution in double precision and against
 * responses whose result is known in advance. Signals come from seeded generators and go through
 * runInCalls, which varies the call lengths, because the output must not depend on how a stream is
 * cut up. Further tests pin the partition size and count chosen by prepare, and the silence of a
 * convolver that has no response.
 */
#include "cabfx/conv/FftConvolver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>
#include <vector>

namespace
{
std::vector<float> randomSignal (std::size_t n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> v (n);

    for (auto& s : v)
        s = dist (rng);

    return v;
}

// Sums each output sample directly, with the input before the start taken as zero through k <= i.
// The cost grows with the product of both lengths, which keeps the test signals short.
std::vector<double> directConvolution (const std::vector<float>& x, const std::vector<float>& h)
{
    std::vector<double> y (x.size(), 0.0);

    for (std::size_t i = 0; i < x.size(); ++i)
        for (std::size_t k = 0; k < h.size() && k <= i; ++k)
            y[i] += static_cast<double> (h[k]) * static_cast<double> (x[i - k]);

    return y;
}

/** Runs the signal through the convolver in calls of the given lengths, cycling through them. */
std::vector<float> runInCalls (cnv::FftConvolver& conv, const std::vector<float>& x, const std::vector<int>& calls)
{
    std::vector<float> out (x.size());
    std::size_t pos = 0;

    for (std::size_t c = 0; pos < x.size(); ++c)
    {
        // The last call is cut to the samples that remain, so the pointers never run past the
        // buffers.
        const auto n = std::min<std::size_t> (static_cast<std::size_t> (calls[c % calls.size()]), x.size() - pos);
        conv.process (x.data() + pos, out.data() + pos, n);
        pos += n;
    }

    return out;
}

TEST (FftConvolver, MatchesDoublePrecisionDirectConvolution)
{
    struct Case { int irLength; int maxBlock; std::vector<int> calls; };
    // The lengths sit on and around partition edges: 2 * 64 + 1 needs a third partition for a
    // single sample, and mixed calls such as 128, 7, 1, 64 start and stop inside a partition.
    const Case cases[] {
        { 1, 512, { 512 } },
        { 100, 32, { 32 } },
        { 257, 128, { 128, 7, 1, 64 } },
        { 1000, 96, { 96, 13, 96 } },
        { 3000, 256, { 1000, 3, 255 } }, // calls longer than the partition are split into chunks
        { 10120, 128, { 128 } },
        { 2 * 64 + 1, 64, { 64 } },
        { 700, 1, { 1 } },
        { 500, 8, { 5, 8, 3 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("ir " + std::to_string (c.irLength) + " block " + std::to_string (c.maxBlock));
        auto h = randomSignal (static_cast<std::size_t> (c.irLength), 11);

        for (std::size_t i = 0; i < h.size(); ++i)
            h[i] *= std::exp (-static_cast<float> (i) / 2000.0f);

        // The input outlasts the response by 3000 samples, so the last partition also contributes
        // to the output being compared.
        const auto x = randomSignal (static_cast<std::size_t> (c.irLength) + 3000, 5);

        cnv::FftConvolver conv;
        conv.prepare (h.data(), c.irLength, c.maxBlock);
        ASSERT_FALSE (conv.isEmpty());
        const auto y = runInCalls (conv, x, c.calls);
        const auto ref = directConvolution (x, h);

        // With inputs within 1 in size, no output can exceed the sum of the absolute response
        // values, so the error limit scales with that sum.
        const double sumAbs = std::accumulate (h.begin(), h.end(), 0.0, [] (double a, float b) { return a + std::abs (b); });
        double worst = 0.0;

        for (std::size_t i = 0; i < y.size(); ++i)
            worst = std::max (worst, std::abs (y[i] - ref[i]));

        EXPECT_LE (worst, 2e-6 * sumAbs);
    }
}

TEST (FftConvolver, PartitioningFollowsTheBlockSizeAndTrimsTinyTail)
{
    struct Case { int irLength; int tiny; int maxBlock; std::size_t v; std::size_t segments; };
    // The partition is the block size rounded up to a power of two, at least 16, and the count is
    // the significant length divided by it, rounded up. Block 96 gives 128, and 800 / 128 = 6.25
    // gives 7 segments; block 129 gives 256, and 300 samples need 2.
    const Case cases[] {
        { 1, 0, 512, 512, 1 },
        { 1000, 200, 512, 512, 2 },  // 800 significant samples
        { 1000, 200, 96, 128, 7 },
        { 300, 0, 128, 128, 3 },
        { 300, 0, 129, 256, 2 },
        { 2 * 128 + 1, 0, 128, 128, 3 },
        { 50, 0, 3, 16, 4 },         // the smallest partition the FFT kit can pair with
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.irLength);
        std::vector<float> h (static_cast<std::size_t> (c.irLength), 0.5f);

        // Overwrites the last samples with values small enough to be trimmed; with tiny at 0 the
        // loop does not run.
        for (int i = c.irLength - c.tiny; i < c.irLength; ++i)
            h[static_cast<std::size_t> (i)] = 5e-7f;

        cnv::FftConvolver conv;
        conv.prepare (h.data(), c.irLength, c.maxBlock);
        EXPECT_EQ (conv.getBlockSize(), c.v);
        EXPECT_EQ (conv.getFftSize(), 2 * c.v);
        EXPECT_EQ (conv.getNumSegments(), c.segments);
    }
}

TEST (FftConvolver, UnitImpulsePassesTheSignal)
{
    const float one = 1.0f;
    cnv::FftConvolver conv;
    conv.prepare (&one, 1, 512);
    const auto x = randomSignal (2000, 3);
    const auto y = runInCalls (conv, x, { 512, 100 });

    for (std::size_t i = 0; i < x.size(); ++i)
        ASSERT_NEAR (y[i], x[i], 1e-6f) << i;
}

TEST (FftConvolver, ImpulseInGivesTheImpulseResponseOut)
{
    const auto h = randomSignal (777, 9);
    cnv::FftConvolver conv;
    conv.prepare (h.data(), static_cast<int> (h.size()), 64);
    std::vector<float> x (1000, 0.0f);
    x[0] = 1.0f;
    const auto y = runInCalls (conv, x, { 64 });

    // Past the 777 samples of the response the output must return to zero, which would expose
    // stale data left in a partition.
    for (std::size_t i = 0; i < x.size(); ++i)
        ASSERT_NEAR (y[i], i < h.size() ? h[i] : 0.0f, 2e-6f) << i;
}

TEST (FftConvolver, EmptyOrResetConvolverOutputsSilence)
{
    const std::vector<float> tiny (100, 1e-7f);
    const float one = 1.0f;

    struct Case { const char* name; const float* ir; int length; int block; };
    // Three ways to end up without a response: no data, data that is trimmed away entirely, and a
    // block size of zero.
    const Case cases[] { { "null", nullptr, 0, 128 }, { "all tiny", tiny.data(), 100, 128 }, { "no block", &one, 1, 0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        cnv::FftConvolver conv;
        conv.prepare (c.ir, c.length, c.block);
        EXPECT_TRUE (conv.isEmpty());
        std::vector<float> buffer (300, 1.0f);
        // The buffer starts as ones and is processed in place, so the zeros must really be
        // written. Its 300 samples also exceed the prepared block.
        conv.process (buffer.data(), buffer.data(), buffer.size());

        for (auto s : buffer)
            ASSERT_EQ (s, 0.0f);
    }

    cnv::FftConvolver conv;
    conv.prepare (&one, 1, 64);
    // The response was valid until here, so the silence below comes from reset and not from a
    // refused prepare.
    conv.reset();
    EXPECT_TRUE (conv.isEmpty());
    std::vector<float> buffer (100, 1.0f);
    conv.process (buffer.data(), buffer.data(), buffer.size());
    EXPECT_EQ (buffer[50], 0.0f);
}
} // namespace
