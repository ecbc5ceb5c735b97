/*
 * Checks a second-order filter at three levels: the coefficients that designBiquad computes, the
 * BiquadCore that runs and crossfades them, and the Biquad band that takes parameter changes from
 * outside. responseDb turns coefficients into a gain in dB, so a design can be judged without
 * running audio. A change to a band travels from a setter through updateCoefficients to the next
 * process call, where the core takes it over. A core used directly knows right after
 * updateCoefficients whether its next block crossfades. Frequencies above half the sample rate
 * less 500 Hz follow rules of their own.
 */
#include "amp/tone/Biquad.h"
#include "tests/amp/tone/ToneTestSignals.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <complex>

namespace
{
// Evaluates the transfer function at z^-1 = e^(-jw). The minus signs before a1 and a2 mean that
// these coefficients hold feedback that is added to the output, the opposite sign to EqBiquad's.
// At DC z1 is 1, at Nyquist -1.
double responseDb (const BiquadCoefficients& c, double frequencyHz, double sampleRate)
{
    const auto z1 = std::polar (1.0, -2.0 * tonetest::pi * frequencyHz / sampleRate);
    const auto z2 = z1 * z1;
    const auto num = (double) c.b0 + (double) c.b1 * z1 + (double) c.b2 * z2;
    const auto den = 1.0 - (double) c.a1 * z1 - (double) c.a2 * z2;
    return 20.0 * std::log10 (std::abs (num) / std::abs (den));
}

// A refused design is reported but does not stop the test: the caller then gets default
// coefficients, so later mismatches can be follow-on failures.
BiquadCoefficients design (int type, float hz, float q, float gainDb, int rate = 48000)
{
    BiquadCoefficients c;
    EXPECT_TRUE (designBiquad ({ type, hz, q, gainDb }, rate, c));
    return c;
}

// The order must match exactly, the coefficients to within a few float rounding steps.
void expectSameCoefficients (const BiquadCoefficients& a, const BiquadCoefficients& b)
{
    EXPECT_EQ (a.order, b.order);
    EXPECT_FLOAT_EQ (a.b0, b.b0);
    EXPECT_FLOAT_EQ (a.b1, b.b1);
    EXPECT_FLOAT_EQ (a.b2, b.b2);
    EXPECT_FLOAT_EQ (a.a1, b.a1);
    EXPECT_FLOAT_EQ (a.a2, b.a2);
}
} // namespace

// At 0 dB the numerator and denominator of a peak are equal, so the filter must cancel itself out
// for any Q, up to rounding.
TEST (Biquad, PeakAtZeroDbPassesTheSignal)
{
    Biquad band (BiquadType::peak, 2500.0f, 0.3f, 0.0f);
    band.prepare (256, 48000.0);
    auto signal = tonetest::makeNoise (2048);
    const auto original = signal;

    for (int offset = 0; offset < 2048; offset += 256)
        band.process (signal.data() + offset, 256);

    for (size_t i = 0; i < signal.size(); ++i)
        ASSERT_NEAR (signal[i], original[i], 1.0e-5f) << i;
}

// The gain parameter counts twice: a peak set to +3 measures +6 dB at its centre, a shelf set to
// -5 settles at -10 dB. The pass filters take 0 dB here and show their corner instead, 20 *
// log10(0.7071) = -3.01 dB. The notch row accepts anything from -340 to -60 dB, as its depth is
// only rounding residue.
TEST (Biquad, GainDoublesAtPeakCentreAndInShelves)
{
    struct Case { const char* name; int type; float hz; float q; float gainDb; double atHz; double expectedDb; double tolDb; };
    const Case cases[] {
        { "low shelf +20: +40 dB at DC", BiquadType::lowShelf, 150.0f, 0.707f, 20.0f, 0.0, 40.0, 0.05 },
        { "low shelf +20: 0 dB at Nyquist", BiquadType::lowShelf, 150.0f, 0.707f, 20.0f, 24000.0, 0.0, 0.01 },
        { "peak +3: +6 dB at centre", BiquadType::peak, 1000.0f, 0.707f, 3.0f, 1000.0, 6.0, 0.01 },
        { "high shelf -5: -10 dB at Nyquist", BiquadType::highShelf, 1800.0f, 0.707f, -5.0f, 24000.0, -10.0, 0.01 },
        { "high shelf -5: 0 dB at DC", BiquadType::highShelf, 1800.0f, 0.707f, -5.0f, 0.0, 0.0, 0.01 },
        { "low-pass: -3 dB at corner, Q 0.707", BiquadType::lowPass, 1000.0f, 0.7071f, 0.0f, 1000.0, -3.01, 0.05 },
        { "high-pass: -3 dB at corner, Q 0.707", BiquadType::highPass, 1000.0f, 0.7071f, 0.0f, 1000.0, -3.01, 0.05 },
        { "notch: deep at centre", BiquadType::notch, 1000.0f, 1.0f, 0.0f, 1000.0, -200.0, 140.0 },
        { "one-pole low-pass: unity at DC", BiquadType::onePoleLowPass, 1000.0f, 0.7f, 0.0f, 0.0, 0.0, 0.01 },
        { "one-pole high-pass: unity at Nyquist", BiquadType::onePoleHighPass, 1000.0f, 0.7f, 0.0f, 24000.0, 0.0, 0.01 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_NEAR (responseDb (design (c.type, c.hz, c.q, c.gainDb), c.atHz, 48000.0), c.expectedDb, c.tolDb);
    }
}

// Ties process to the design formula: the gain measured on real tones must be the one computed
// from the coefficients. The band keeps its memory from one tone to the next.
TEST (Biquad, LowShelfMeasuredThroughProcess)
{
    Biquad band (BiquadType::lowShelf, 150.0f, 0.707f, 20.0f);
    band.prepare (512, 48000.0);
    const auto coefficients = design (BiquadType::lowShelf, 150.0f, 0.707f, 20.0f);

    for (const double hz : { 20.0, 150.0, 1000.0, 10000.0 })
    {
        SCOPED_TRACE (hz);
        EXPECT_NEAR (tonetest::measureGainDb ([&] (float* d, int n) { band.process (d, n); }, hz, 48000.0),
                     responseDb (coefficients, hz, 48000.0), 0.05);
    }
}

TEST (Biquad, TypesAboveTheFrequencyLimit)
{
    // 30 kHz at 48 kHz lies above 24000 - 500 Hz: each type becomes a pass, a gain or silence.
    const float g = std::pow (10.0f, 6.0f / 20.0f);
    // The low shelf row expects g = 10^(6/20) = 1.995, the gain counted once, though below the
    // limit the same setting gives +12 dB at DC. The one-pole high-pass keeps 0.5 and -0.5, which
    // is 0 at DC and 0.5 + 0.5 = 1 at Nyquist.
    struct Case { int type; int order; float b0, b1; };
    const Case cases[] {
        { BiquadType::onePoleLowPass, 1, 1.0f, 0.0f }, { BiquadType::onePoleHighPass, 1, 0.5f, -0.5f },
        { BiquadType::lowPass, 2, 1.0f, 0.0f },        { BiquadType::highPass, 2, 0.0f, 0.0f },
        { BiquadType::bandPass, 2, 0.0f, 0.0f },       { BiquadType::notch, 2, 1.0f, 0.0f },
        { BiquadType::peak, 2, 1.0f, 0.0f },           { BiquadType::lowShelf, 2, g, 0.0f },
        { BiquadType::highShelf, 2, 1.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.type);
        const auto coefficients = design (c.type, 30000.0f, 0.707f, 6.0f);
        // b2, a1 and a2 stay at their defaults and are compared too, so leftover feedback would
        // fail the case.
        BiquadCoefficients expected;
        expected.order = c.order;
        expected.b0 = c.b0;
        expected.b1 = c.b1;
        expectSameCoefficients (coefficients, expected);
    }
}

// Only the second block is checked, since the first one after prepare is weighted by the fade-in
// and would be neither silence nor the plain input.
TEST (Biquad, HighPassAboveLimitIsSilentAndLowPassPasses)
{
    for (const int type : { BiquadType::highPass, BiquadType::lowPass })
    {
        SCOPED_TRACE (type);
        Biquad band (type, 16000.0f, 0.707f, 0.0f);
        band.prepare (64, 32000.0); // limit 15500 Hz
        auto signal = tonetest::makeNoise (64);
        band.process (signal.data(), 64); // the fade-in block
        signal = tonetest::makeNoise (64, 7);
        const auto original = signal;
        band.process (signal.data(), 64);

        for (size_t i = 0; i < signal.size(); ++i)
            ASSERT_FLOAT_EQ (signal[i], type == BiquadType::lowPass ? original[i] : 0.0f);
    }
}

// Q and frequency both have a floor of 0.1. A band clamps in the setter itself, so getParameters
// already shows 0.1 with no update or process in between.
TEST (Biquad, QAndFrequencyClamps)
{
    expectSameCoefficients (design (BiquadType::peak, 1000.0f, 0.01f, 6.0f), design (BiquadType::peak, 1000.0f, 0.1f, 6.0f));
    expectSameCoefficients (design (BiquadType::lowPass, 0.001f, 0.7f, 0.0f), design (BiquadType::lowPass, 0.1f, 0.7f, 0.0f));

    Biquad band (BiquadType::lowPass, 1000.0f, 0.7f, 0.0f);
    band.setFrequency (-5.0f);
    EXPECT_FLOAT_EQ (band.getParameters().frequencyHz, 0.1f);
}

// The refused calls differ from the first design in every parameter, so a partial write would show
// up in the comparison.
TEST (Biquad, TypeOutsideRangeKeepsCoefficients)
{
    BiquadCoefficients c = design (BiquadType::peak, 1000.0f, 0.7f, 3.0f);
    const auto before = c;
    EXPECT_FALSE (designBiquad ({ 9, 500.0f, 2.0f, -3.0f }, 48000, c));
    EXPECT_FALSE (designBiquad ({ -1, 500.0f, 2.0f, -3.0f }, 48000, c));
    expectSameCoefficients (c, before);

    Biquad band (BiquadType::peak, 1000.0f, 0.7f, 3.0f);
    band.prepare (64, 48000.0);
    band.setType (12);
    // Both this call and a processed block are needed for the bad type to reach the core; without
    // them the comparison would pass untested.
    band.updateCoefficients();
    float x[64] {};
    band.process (x, 64);
    expectSameCoefficients (band.getCore().getCoefficients(), before);
}

// The weight of sample i is i / 100, so the block starts at 0 and ends at 0.99; full level comes
// with the next block.
TEST (Biquad, FirstBlockAfterPrepareFadesInWhenAboveLimit)
{
    // 3800 Hz lies above 8000 / 2 - 500 = 3500 Hz: a low-pass then passes, after a linear
    // fade-in from silence over the first block.
    Biquad band (BiquadType::lowPass, 3800.0f, 0.707f, 0.0f);
    band.prepare (100, 8000.0);
    std::vector<float> ones (100, 1.0f);
    band.process (ones.data(), 100);

    for (int i = 0; i < 100; ++i)
        ASSERT_NEAR (ones[(size_t) i], (float) i / 100.0f, 1.0e-6f) << i;

    std::fill (ones.begin(), ones.end(), 1.0f);
    band.process (ones.data(), 100);
    EXPECT_FLOAT_EQ (ones[0], 1.0f);
    EXPECT_FLOAT_EQ (ones[99], 1.0f);
}

TEST (Biquad, NoFadeInBelowLimit)
{
    Biquad band (BiquadType::lowPass, 3000.0f, 0.707f, 0.0f);
    band.prepare (100, 8000.0);
    EXPECT_FALSE (band.getCore().isCrossfadePending());
}

// The ratio counts in both directions: 4000 to 500 Hz is 8 and crossfades, 500 to 1200 is 2.4 and
// does not, 1200 to 300 is 4 and does. 4000 from 1000 is also 4, but is the first change.
TEST (Biquad, LargeFrequencyJumpsCrossfadeOneBlock)
{
    struct Step { float toHz; bool crossfades; };
    // The first change after prepare never crossfades; later ones do above a ratio of 3.
    const Step steps[] { { 4000.0f, false }, { 500.0f, true }, { 1200.0f, false }, { 300.0f, true }, { 30000.0f, true } };

    BiquadCore core ({ BiquadType::lowPass, 1000.0f, 0.707f, 0.0f });
    core.prepare (64, 48000.0);
    auto signal = tonetest::makeNoise (64);
    core.process (signal.data(), 64);

    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.toHz);
        // Copied before the change, so that it keeps the old coefficients and memory and can play
        // the outgoing filter.
        BiquadCore oldBand = core;
        core.setFrequency (s.toHz);
        core.updateCoefficients();
        EXPECT_EQ (core.isCrossfadePending(), s.crossfades);

        // The crossfaded block equals (1 - i/n) * old filter + (i/n) * new filter, each with
        // its own memory continued.
        auto block = tonetest::makeNoise (64, (unsigned) s.toHz);
        auto viaOld = block, viaNew = block;
        oldBand.process (viaOld.data(), 64);
        // Must be read before core.process below, which moves the state on.
        BiquadState newState = core.getState();
        runBiquad (core.getCoefficients(), newState, viaNew.data(), 64);
        core.process (block.data(), 64);

        for (int i = 0; i < 64; ++i)
        {
            const float w = s.crossfades ? (float) i / 64.0f : 1.0f;
            ASSERT_NEAR (block[(size_t) i], w * viaNew[(size_t) i] + (1.0f - w) * viaOld[(size_t) i], 1.0e-5f) << i;
        }

        // One block uses the crossfade up, whatever its length.
        EXPECT_FALSE (core.isCrossfadePending());
    }
}

TEST (Biquad, CrossfadeOverLongBlockMatchesShortScratchAndAllocatesNothing)
{
    // A block 10x the prepared size crossfades in pieces with the same weights as one piece.
    BiquadCore small ({ BiquadType::highPass, 100.0f, 0.707f, 0.0f });
    BiquadCore large ({ BiquadType::highPass, 100.0f, 0.707f, 0.0f });
    small.prepare (32, 48000.0);
    large.prepare (640, 48000.0);

    for (auto* core : { &small, &large })
    {
        // Without this step the jump to 1000 Hz would itself be the first change and leave nothing
        // to crossfade. From 110 Hz its ratio is about 9.
        core->setFrequency (110.0f); // first change after prepare: no crossfade
        core->setFrequency (1000.0f);
        core->updateCoefficients();
        ASSERT_TRUE (core->isCrossfadePending());
    }

    auto a = tonetest::makeNoise (640), b = a;
    {
        // The inner scope keeps the count to small.process, the run that has to split its block.
        testutil::ScopedAllocationCounter counter;
        small.process (a.data(), 640);
        EXPECT_EQ (counter.allocations(), 0);
    }
    large.process (b.data(), 640);

    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_FLOAT_EQ (a[i], b[i]) << i;
}

// The gain moves before the first block, so each run filters all samples alike. 150 Hz lies below
// the limit; above it, the fade-in would span the first block and make the output depend on the
// block size.
TEST (Biquad, PublishedChangesApplyAtNextBlockAndSameResultForAnyBlockSize)
{
    std::vector<float> reference;

    for (const int blockSize : { 1, 7, 512 })
    {
        SCOPED_TRACE (blockSize);
        Biquad band (BiquadType::lowShelf, 150.0f, 0.707f, 0.0f);
        band.prepare (512, 48000.0);
        band.setGainDb (12.0f);
        EXPECT_FLOAT_EQ (band.getCore().getParameters().gainDb, 0.0f); // not published yet
        band.updateCoefficients();

        auto signal = tonetest::makeNoise (2048);

        for (int offset = 0; offset < 2048; offset += blockSize)
            band.process (signal.data() + offset, std::min (blockSize, 2048 - offset));

        EXPECT_FLOAT_EQ (band.getCore().getParameters().gainDb, 12.0f);

        if (reference.empty())
            reference = signal;
        else
            for (size_t i = 0; i < signal.size(); ++i)
                ASSERT_FLOAT_EQ (signal[i], reference[i]) << i;
    }
}
