#include "amp/sets/LanczosResampler.h"

#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

struct RatePair
{
    double hostHz;
    double innerHz;
};

/** Runs mono blocks through a resampler with a pass-through callback; records every callback's
    length and, optionally, the inner-rate signal. */
struct PassThroughRun
{
    LanczosResampler resampler;
    std::vector<int> callbackCounts;
    std::vector<float> inner;
    bool recordInner = false;

    PassThroughRun (RatePair rates, int maxBlock) : resampler (rates.innerHz, 1)
    {
        resampler.prepare (maxBlock, rates.hostHz);
    }

    void run (const float* input, float* output, int n)
    {
        const float* in[] { input };
        float* out[] { output };
        resampler.process (in, out, n, [this] (const float* const* innerIn, float* const* innerOut, int count) {
            callbackCounts.push_back (count);
            std::copy (innerIn[0], innerIn[0] + count, innerOut[0]);
            if (recordInner)
                inner.insert (inner.end(), innerIn[0], innerIn[0] + count);
        });
    }

    std::vector<float> runAll (const std::vector<float>& input, int blockSize)
    {
        std::vector<float> output (input.size());
        for (size_t pos = 0; pos < input.size(); pos += (size_t) blockSize)
        {
            const int n = (int) std::min<size_t> ((size_t) blockSize, input.size() - pos);
            run (input.data() + pos, output.data() + pos, n);
        }
        return output;
    }
};

std::vector<float> makeSine (double freqHz, double rateHz, int length, double amplitude = 0.5)
{
    std::vector<float> s ((size_t) length);
    for (int i = 0; i < length; ++i)
        s[(size_t) i] = (float) (amplitude * std::sin (2.0 * pi * freqHz * i / rateHz));
    return s;
}

struct SineFit
{
    double amplitude;
    double residualDb; // power of everything that is not the tone, relative to the tone
};

/** Least-squares fit of a sine at a known frequency (plus DC) over a stretch of signal. */
SineFit fitSine (const float* x, int length, double freqHz, double rateHz)
{
    double ss = 0, sc = 0, cc = 0, sx = 0, cx = 0;
    for (int i = 0; i < length; ++i)
    {
        const double s = std::sin (2.0 * pi * freqHz * i / rateHz), c = std::cos (2.0 * pi * freqHz * i / rateHz);
        ss += s * s; sc += s * c; cc += c * c; sx += s * x[i]; cx += c * x[i];
    }
    const double det = ss * cc - sc * sc;
    const double a = (sx * cc - cx * sc) / det, b = (cx * ss - sx * sc) / det;

    double residual = 0;
    for (int i = 0; i < length; ++i)
    {
        const double s = std::sin (2.0 * pi * freqHz * i / rateHz), c = std::cos (2.0 * pi * freqHz * i / rateHz);
        const double e = x[i] - a * s - b * c;
        residual += e * e;
    }
    const double amp = std::sqrt (a * a + b * b);
    const double tonePower = amp * amp / 2.0 * length;
    return { amp, 10.0 * std::log10 (std::max (residual, 1e-30) / tonePower) };
}
} // namespace

TEST (LanczosResampler, PrimingLengthMatchesTheRateTable)
{
    struct Case { RatePair rates; int latency; };
    const Case cases[] { { { 44100, 48000 }, 27 }, { { 48000, 48000 }, 29 }, { { 48000, 96000 }, 22 },
                         { { 44100, 96000 }, 21 }, { { 96000, 48000 }, 42 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rates.hostHz << " -> " << c.rates.innerHz);
        LanczosResampler r (c.rates.innerHz, 2);
        r.prepare (128, c.rates.hostHz);
        EXPECT_EQ (r.getLatencySamples(), c.latency);
    }
}

TEST (LanczosResampler, CallbackCountsPerBlock)
{
    struct Case { RatePair rates; std::vector<int> first; std::vector<int> laterAllowed; };
    const Case cases[] { { { 48000, 96000 }, { 256, 2 }, { 256 } },
                         { { 44100, 96000 }, { 279, 2 }, { 278, 279 } } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rates.hostHz);
        PassThroughRun r (c.rates, 128);
        std::vector<float> in (128, 0.1f), out (128);

        r.run (in.data(), out.data(), 128);
        EXPECT_EQ (r.callbackCounts, c.first);

        for (int block = 0; block < 200; ++block)
        {
            r.callbackCounts.clear();
            r.run (in.data(), out.data(), 128);
            ASSERT_EQ (r.callbackCounts.size(), 1u) << "block " << block;
            EXPECT_NE (std::find (c.laterAllowed.begin(), c.laterAllowed.end(), r.callbackCounts[0]), c.laterAllowed.end())
                << "block " << block << " gave " << r.callbackCounts[0];
        }
    }
}

TEST (LanczosResampler, FullBlocksBelowTheInnerRateNeverExceedTheInnerBlockSize)
{
    for (const RatePair rates : { RatePair { 44100, 48000 }, RatePair { 44100, 96000 }, RatePair { 22050, 96000 }, RatePair { 48000, 44100 } })
    {
        SCOPED_TRACE (rates.hostHz);
        PassThroughRun r (rates, 333);
        std::vector<float> in (333, 0.25f), out (333);
        for (int block = 0; block < 100; ++block)
            r.run (in.data(), out.data(), 333);

        EXPECT_LE (*std::max_element (r.callbackCounts.begin(), r.callbackCounts.end()), r.resampler.getInnerBlockSize());
    }
}

TEST (LanczosResampler, EqualRatesDelayEverySampleExactly)
{
    PassThroughRun r ({ 48000, 48000 }, 64);
    std::vector<float> in (4096);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = (float) std::sin (0.37 * (double) i) * 0.7f + (float) ((i * 7919) % 101) / 500.0f;

    const auto out = r.runAll (in, 64);
    ASSERT_EQ (r.resampler.getLatencySamples(), 29);
    // 29 samples of priming plus one sample in each direction: the kernel row read for a whole
    // input position is L(1 + j - 12), whose single 1 sits one tap after the read position.
    const int delay = r.resampler.getLatencySamples() + 2;

    for (int i = 0; i < (int) in.size(); ++i)
        ASSERT_NEAR (out[(size_t) i], i < delay ? 0.0f : in[(size_t) (i - delay)], 1.0e-12f) << "sample " << i;
}

TEST (LanczosResampler, OutputDoesNotDependOnHowTheHostSplitsBlocks)
{
    const auto in = makeSine (997.0, 44100, 6000);
    std::vector<float> reference;
    for (const int block : { 512, 7, 1, 333 })
    {
        SCOPED_TRACE (block);
        PassThroughRun r ({ 44100, 48000 }, 512);
        const auto out = r.runAll (in, block);
        if (reference.empty())
            reference = out;
        else
            for (size_t i = 0; i < out.size(); ++i)
                ASSERT_EQ (out[i], reference[i]) << "sample " << i;
    }
}

// The 24-tap Lanczos kernel is not a perfect low-pass: its gain at a given frequency changes a
// little with the fractional read position, and that change turns into spurs around the tone.
// Computed from the kernel itself (max - min gain over all positions, halved), the spurs reach
// about -87 dB at 100 Hz, -78 dB at 5 kHz and -56 dB at 15 kHz for 44.1 kHz input, so the
// bounds below follow the kernel rather than a flat -90 dB.
TEST (LanczosResampler, SineKeepsItsLevelAndSpursFollowTheKernel)
{
    struct Bound { double maxFreqHz; double residualDb; };
    const Bound bounds[] { { 100.0, -78.0 }, { 5000.0, -66.0 }, { 10000.0, -58.0 }, { 18000.0, -50.0 } };
    const RatePair pairs[] { { 44100, 48000 }, { 48000, 44100 }, { 48000, 96000 }, { 44100, 96000 }, { 96000, 48000 }, { 96000, 44100 } };
    const double freqs[] { 100.0, 1000.0, 5000.0, 10000.0, 15000.0, 18000.0 };
    double worstLevelDb = 0.0;

    for (const auto& rates : pairs)
    {
        std::printf ("[ figures  ] %6.0f -> %6.0f Hz, residual dB (one way / round trip):", rates.hostHz, rates.innerHz);
        for (const double f : freqs)
        {
            SCOPED_TRACE (testing::Message() << rates.hostHz << " -> " << rates.innerHz << " at " << f << " Hz");
            PassThroughRun r (rates, 256);
            r.recordInner = true;
            const int length = (int) rates.hostHz / 2;
            const auto in = makeSine (f, rates.hostHz, length);
            const auto out = r.runAll (in, 256);

            // the converted signal at the inner rate (one way) and back at the host rate (round trip)
            const int skip = 200;
            const auto innerFit = fitSine (r.inner.data() + skip, (int) r.inner.size() - skip, f, rates.innerHz);
            const auto roundFit = fitSine (out.data() + skip, length - skip, f, rates.hostHz);

            const double innerLevelDb = 20.0 * std::log10 (innerFit.amplitude / 0.5);
            const double roundLevelDb = 20.0 * std::log10 (roundFit.amplitude / 0.5);
            EXPECT_NEAR (innerLevelDb, 0.0, 0.1);
            EXPECT_NEAR (roundLevelDb, 0.0, 0.1);

            const auto bound = std::find_if (std::begin (bounds), std::end (bounds), [f] (const Bound& b) { return f <= b.maxFreqHz; });
            EXPECT_LT (innerFit.residualDb, bound->residualDb);
            EXPECT_LT (roundFit.residualDb, bound->residualDb);

            std::printf (" %.0f Hz %.1f/%.1f;", f, innerFit.residualDb, roundFit.residualDb);
            worstLevelDb = std::max ({ worstLevelDb, std::abs (innerLevelDb), std::abs (roundLevelDb) });
        }
        std::printf ("\n");
    }

    std::printf ("[ figures  ] worst level error %.4f dB\n", worstLevelDb);
}

TEST (LanczosResampler, RepeatedPrepareKeepsTheDelayAndSilences)
{
    PassThroughRun r ({ 44100, 48000 }, 128);
    std::vector<float> loud (128, 0.9f), silent (128, 0.0f), out (128);
    for (int i = 0; i < 10; ++i)
        r.run (loud.data(), out.data(), 128);

    r.resampler.prepare (128, 44100);
    EXPECT_EQ (r.resampler.getLatencySamples(), 27);

    r.run (silent.data(), out.data(), 128);
    for (float v : out)
        ASSERT_EQ (v, 0.0f);

    // a step still arrives after the priming delay
    std::vector<float> step (128, 1.0f);
    r.run (step.data(), out.data(), 128);
    EXPECT_NEAR (out[10], 0.0f, 1.0e-3f);
    EXPECT_NEAR (out[127], 1.0f, 1.0e-3f);
}

// However many samples ran before, a preparation with the same format starts the rings over:
// the output from there on is the output of a fresh resampler, sample for sample (the fraction
// by which output samples fall between input samples would otherwise follow the history).
TEST (LanczosResampler, RepeatedPrepareStartsLikeAFreshOne)
{
    const auto in = makeSine (997.0, 48000, 4000);
    PassThroughRun fresh ({ 48000, 44100 }, 256);
    const auto expected = fresh.runAll (in, 256);

    for (const int samplesBefore : { 1, 37, 256, 1001 })
    {
        SCOPED_TRACE (samplesBefore);
        PassThroughRun used ({ 48000, 44100 }, 256);
        used.runAll (std::vector<float> ((size_t) samplesBefore, 0.3f), 256);
        used.resampler.prepare (256, 48000);
        const auto out = used.runAll (in, 256);
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ (out[i], expected[i]) << "sample " << i;
    }
}

TEST (LanczosResampler, NonIntegralRateIsTruncatedWithANote)
{
    testing::internal::CaptureStderr();
    PassThroughRun r ({ 44100.5, 48000 }, 128);
    const auto text = testing::internal::GetCapturedStderr();
    const std::string line = "Expected long-like sample rate; got 44100.5 instead! Truncating...\n";
    EXPECT_EQ (text, line + line);
    EXPECT_EQ (r.resampler.getLatencySamples(), 27);
}

TEST (LanczosResampler, BlocksShorterThanThePrimingLengthWork)
{
    for (const RatePair rates : { RatePair { 44100, 96000 }, RatePair { 96000, 44100 }, RatePair { 48000, 48000 } })
    {
        SCOPED_TRACE (rates.hostHz);
        PassThroughRun r (rates, 4);
        const auto in = makeSine (440.0, rates.hostHz, 4000);
        const auto out = r.runAll (in, 4);
        const auto fit = fitSine (out.data() + 200, 3800, 440.0, rates.hostHz);
        EXPECT_NEAR (fit.amplitude, 0.5, 0.01);
    }
}

TEST (LanczosResampler, ProcessAllocatesNothing)
{
    LanczosResampler r (96000, 2);
    r.prepare (512, 44100);
    std::vector<float> l (512, 0.1f), rr (512, -0.1f);
    float* io[] { l.data(), rr.data() };

    testutil::ScopedAllocationCounter counter;
    for (int i = 0; i < 50; ++i)
        r.process (io, io, 512, [] (const float* const* in, float* const* out, int n) {
            for (int ch = 0; ch < 2; ++ch)
                std::copy (in[ch], in[ch] + n, out[ch]);
        });
    EXPECT_EQ (counter.allocations(), 0);
    EXPECT_EQ (counter.deallocations(), 0);
}
