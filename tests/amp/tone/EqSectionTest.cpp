/*
 * Checks the equaliser's design functions and the EqSection that plays their result. A slope in dB
 * per octave becomes an order, designEqSection turns that order into a chain of biquad stages, and
 * eqDesignGainDb reads the gain of the whole chain at one frequency. The reference tests compare
 * such gains with known points, so they need no audio. The later tests run EqSection itself:
 * prepare designs for the sample rate, setParameters redesigns, and process must then match the
 * design, whatever the block size and however the stages are grouped.
 */
#include "amp/tone/EqSection.h"
#include "tests/amp/tone/ToneTestSignals.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

namespace
{
// Designs and their readings must use the same rate; expectResponse reads at this one, so a design
// made for another rate needs its own eqDesignGainDb call.
constexpr double rate = 48000.0;

struct PointCase
{
    double frequencyHz, expectedDb, toleranceDb;
};

void expectResponse (const EqDesign& d, std::initializer_list<PointCase> points)
{
    for (const auto& p : points)
    {
        SCOPED_TRACE (p.frequencyHz);
        EXPECT_NEAR (eqDesignGainDb (d, p.frequencyHz, rate), p.expectedDb, p.toleranceDb);
    }
}

// Compares bit for bit and without dividing by a0, so two biquads with the same response but
// differently scaled coefficients count as different.
bool sameBiquad (const EqBiquad& a, const EqBiquad& b)
{
    return a.a0 == b.a0 && a.a1 == b.a1 && a.a2 == b.a2 && a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2;
}
} // namespace

// Slope 48 gives order 7, not 48 / 6 = 8, and slopes outside the list (0, 18) fall back to order
// 1.
TEST (EqSection, SlopeToOrder)
{
    const std::pair<int, int> cases[] { { 12, 2 }, { 24, 4 }, { 36, 6 }, { 48, 7 }, { 72, 12 }, { 96, 16 }, { 6, 1 }, { 0, 1 }, { 18, 1 } };

    for (const auto& [slope, order] : cases)
        EXPECT_EQ (eqSlopeToOrder (slope), order) << slope;
}

TEST (EqSection, StageQsAreButterworthAtInverseRootTwo)
{
    struct Case { int order; std::vector<double> qs; };
    const Case cases[] {
        { 2, { 0.70711 } },
        { 4, { 0.54120, 1.30656 } },
        { 6, { 0.51764, 0.70711, 1.93185 } },
        { 7, { 0.51764, 0.70711, 1.93185 } },
        { 16, { 0.50242, 0.52250, 0.56694, 0.64682, 0.78816, 1.06068, 1.72245, 5.10115 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.order);
        std::array<double, eqMaxStages> qs {};
        ASSERT_EQ (eqStageQs (c.order, 1.0 / std::sqrt (2.0), qs), (int) c.qs.size());

        for (size_t i = 0; i < c.qs.size(); ++i)
            EXPECT_NEAR (qs[i], c.qs[i], 1.0e-4) << i;
    }

    // Away from Butterworth the Q values spread by order: slope 48 differs from 36.
    std::array<double, eqMaxStages> q6 {}, q7 {};
    eqStageQs (6, 1.2, q6);
    eqStageQs (7, 1.2, q7);
    EXPECT_GT (std::abs (q6[0] - q7[0]), 1.0e-3);
}

// The full 4.56 dB holds at DC. 20 Hz lies just below the corner, so a little more than half of
// it, 2.4 dB, is left there.
TEST (EqSection, LowShelfReferencePoints)
{
    const auto d = designEqSection (EqType::lowShelf, 2, 20.272, 1.0, 4.56, rate);
    EXPECT_EQ (d.numStages, 1);
    expectResponse (d, { { 0.0, 4.56, 0.005 }, { 20.0, 2.4, 0.1 }, { 40.0, 0.0, 0.05 }, { 100.0, 0.0, 0.05 },
                         { 1000.0, 0.0, 0.05 }, { 20000.0, 0.0, 0.05 } });
}

// The bell is symmetrical on a logarithmic axis: 50 * 100 = 70.7^2, so both points share the value
// -1.17 dB.
TEST (EqSection, BellReferencePoints)
{
    const auto d = designEqSection (EqType::bell, 6, 70.695, 1.051, -1.47, rate);
    EXPECT_EQ (d.numStages, 6);
    expectResponse (d, { { 70.7, -1.46, 0.01 }, { 50.0, -1.17, 0.01 }, { 100.0, -1.17, 0.01 }, { 10.0, 0.0, 0.02 },
                         { 30.0, 0.0, 0.02 }, { 300.0, 0.0, 0.02 }, { 5000.0, 0.0, 0.02 } });
}

// A shelf passes through half its gain in dB at the corner: -1.57 / 2 is about -0.78.
TEST (EqSection, HighShelfReferencePoints)
{
    const auto d = designEqSection (EqType::highShelf, 2, 5303.3, 1.0, -1.57, rate);
    expectResponse (d, { { 100.0, 0.0, 0.02 }, { 3000.0, 0.0, 0.02 }, { 5303.0, -0.78, 0.01 }, { 10000.0, -1.57, 0.01 },
                         { 20000.0, -1.57, 0.05 } });
}

// With Q 1 the edges lie 1000 Hz apart and multiply to 1000^2, which gives 618.03 and 1618.03 Hz.
// The -3 dB there belongs to the whole chain, so each of the two equal notch stages contributes
// 1.5 dB.
TEST (EqSection, NotchAndBandPassEdges)
{
    const auto notch = designEqSection (EqType::notch, 4, 1000.0, 1.0, 0.0, rate);
    ASSERT_EQ (notch.numStages, 2);
    EXPECT_TRUE (sameBiquad (notch.stages[0], notch.stages[1]));
    expectResponse (notch, { { 618.03, -3.0, 0.02 }, { 1618.03, -3.0, 0.02 }, { 900.0, -20.0, 0.5 } });
    // A bound instead of a target, since the gain at the centre of a notch heads for minus
    // infinity.
    EXPECT_LT (eqDesignGainDb (notch, 1000.0, rate), -100.0);

    const auto bandPass = designEqSection (EqType::bandPass, 4, 1000.0, 1.0, 0.0, rate);
    ASSERT_EQ (bandPass.numStages, 2);
    expectResponse (bandPass, { { 1000.0, 0.0, 0.01 }, { 618.03, -3.0, 0.02 }, { 1618.03, -3.0, 0.02 } });
}

// The pole is e^(-2 pi 5 / 48000) = 0.999346, and a1 holds it negated because EqBiquad's feedback
// is subtracted. The zero a2 and b2 make the biquad a first-order filter. At half the corner that
// gives 10 log10(0.25 / 1.25) = -7 dB.
TEST (EqSection, FirstOrderHighPassDcBlocker)
{
    const auto d = designEqSection (EqType::highPass, eqSlopeToOrder (6), 5.0, 0.707, 0.0, rate);
    ASSERT_EQ (d.numStages, 1);
    EXPECT_DOUBLE_EQ (d.stages[0].a1, -std::exp (-2.0 * tonetest::pi * 5.0 / rate));
    EXPECT_EQ (d.stages[0].a2, 0.0);
    EXPECT_EQ (d.stages[0].b2, 0.0);
    expectResponse (d, { { 5.0, -3.0, 0.02 }, { 2.5, -7.0, 0.02 }, { 50.0, -0.04, 0.01 } });
}

// The points follow from the order: an octave above the corner a first-order low-pass has 10
// log10(1/5) = -6.99 dB, a fourth-order one 10 log10(1/257) = -24.1. Shelves show half their gain
// at the corner. A tilt splits its 6 dB into -3 below and +3 above, with 0 at the corner. The
// shelf-pair bell peaks at 5.73, short of the 6 dB set.
TEST (EqSection, EveryTypeAndOrderHasItsShape)
{
    struct Case { const char* name; int type; int order; double hz; double q; double gainDb; std::vector<PointCase> points; };
    const Case cases[] {
        { "low-pass 2nd", EqType::lowPass, 2, 1000.0, 0.7071, 0.0, { { 10.0, 0.0, 0.01 }, { 1000.0, -3.01, 0.05 }, { 4000.0, -24.1, 0.5 } } },
        { "low-pass 4th", EqType::lowPass, 4, 1000.0, 0.7071, 0.0, { { 10.0, 0.0, 0.01 }, { 1000.0, -3.01, 0.05 }, { 2000.0, -24.1, 0.3 } } },
        { "low-pass 1st", EqType::lowPass, 1, 1000.0, 0.7071, 0.0, { { 10.0, 0.0, 0.01 }, { 1000.0, -3.01, 0.05 }, { 2000.0, -6.99, 0.1 } } },
        { "high-pass 4th", EqType::highPass, 4, 1000.0, 0.7071, 0.0, { { 500.0, -24.1, 0.3 }, { 1000.0, -3.01, 0.05 }, { 20000.0, 0.0, 0.01 } } },
        { "low shelf 1st", EqType::lowShelf, 1, 1000.0, 0.7071, 6.0, { { 1.0, 6.0, 0.01 }, { 1000.0, 3.0, 0.05 }, { 20000.0, 0.0, 0.05 } } },
        { "high shelf 1st", EqType::highShelf, 1, 1000.0, 0.7071, 6.0, { { 1.0, 0.0, 0.01 }, { 1000.0, 3.0, 0.05 }, { 20000.0, 6.0, 0.05 } } },
        { "low shelf 4th", EqType::lowShelf, 4, 1000.0, 0.7071, 6.0, { { 1.0, 6.0, 0.01 }, { 1000.0, 3.0, 0.05 }, { 20000.0, 0.0, 0.02 } } },
        { "tilt 4th", EqType::tilt, 4, 1000.0, 0.7071, 6.0, { { 1.0, -3.0, 0.01 }, { 1000.0, 0.0, 0.05 }, { 20000.0, 3.0, 0.02 } } },
        { "tilt 1st", EqType::tilt, 1, 1000.0, 0.7071, 6.0, { { 1.0, -3.0, 0.01 }, { 1000.0, 0.0, 0.05 }, { 20000.0, 3.0, 0.05 } } },
        { "bell 2nd", EqType::bell, 2, 1000.0, 1.0, 6.0, { { 1000.0, 6.0, 0.01 }, { 10.0, 0.0, 0.05 }, { 20000.0, 0.0, 0.1 } } },
        { "shelf-pair bell 4th", EqType::shelfPairBell, 4, 1000.0, 1.0, 6.0, { { 1000.0, 5.73, 0.05 }, { 10.0, 0.0, 0.02 }, { 20000.0, 0.0, 0.02 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto d = designEqSection (c.type, c.order, c.hz, c.q, c.gainDb, rate);
        // A design can come back with no stages at all, as the next test shows, so this is checked
        // before its shape.
        EXPECT_GT (d.numStages, 0);

        for (const auto& p : c.points)
        {
            SCOPED_TRACE (p.frequencyHz);
            EXPECT_NEAR (eqDesignGainDb (d, p.frequencyHz, rate), p.expectedDb, p.toleranceDb);
        }
    }
}

// Bells spend one stage per order, with 7 counted as 6, while notches and the low shelf get order
// / 2 rounded down. That is why a notch or band-pass of order 1 has none. An unknown type still
// yields one stage.
TEST (EqSection, StageCountsAndDegenerateTypes)
{
    struct Case { int type; int order; int stages; };
    const Case cases[] {
        { EqType::bell, 1, 1 },  { EqType::bell, 6, 6 },         { EqType::bell, 7, 6 },      { EqType::lowShelf, 7, 3 },
        { EqType::notch, 1, 0 }, { EqType::bandPass, 1, 0 },     { EqType::shelfPairBell, 2, 0 },
        { EqType::notch, 16, 8 }, { EqType::bell, 16, 16 },      { 42, 2, 1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (designEqSection (c.type, c.order, 1000.0, 1.0, 3.0, rate).numStages, c.stages) << c.type << "/" << c.order;

    // Bells of slope 36 and 48 are the same design.
    const auto d36 = designEqSection (EqType::bell, 6, 70.695, 1.051, -1.47, rate);
    const auto d48 = designEqSection (EqType::bell, 7, 70.695, 1.051, -1.47, rate);

    for (int i = 0; i < d36.numStages; ++i)
        EXPECT_TRUE (sameBiquad (d36.stages[(size_t) i], d48.stages[(size_t) i])) << i;

    // A unity biquad passes; a design for an unknown type is one.
    EXPECT_NEAR (eqDesignGainDb (designEqSection (42, 2, 1000.0, 1.0, 3.0, rate), 440.0, rate), 0.0, 1.0e-9);
}

TEST (EqSection, BellNearNyquistBecomesShelfCutThenGain)
{
    // Upper edge 15000 * 1.618 Hz lies beyond 11/24 of the rate.
    const auto d = designEqSection (EqType::bell, 4, 15000.0, 1.0, 6.0, rate);
    // The edge is 24270 Hz against a limit of 22000. Two stages then cut the lows by 6 dB and the
    // third raises everything by 6, so 100 Hz ends at 0 dB and 23 kHz at +6.
    ASSERT_EQ (d.numStages, 3);
    // The literal is a double on purpose of the exact comparison: a gain rounded to float would
    // not match.
    EXPECT_TRUE (sameBiquad (d.stages[2], EqBiquad::gain (juce::Decibels::decibelsToGain (6.0))));
    expectResponse (d, { { 100.0, 0.0, 0.01 }, { 23000.0, 6.0, 0.05 } });
}

TEST (EqSection, ProcessFollowsTheDesignAndAllocatesNothing)
{
    EqSection section (EqType::bell, 36, 70.695f, 1.051f, -1.47f);
    section.prepare ({ rate, 256, 1 });
    // Read after prepare, which designs for the rate given to it.
    const auto design = section.getDesign();

    for (const double hz : { 50.0, 70.7, 100.0, 1000.0 })
    {
        SCOPED_TRACE (hz);
        // Clears the stage memories, so the tail of the previous tone does not leak into this
        // measurement.
        section.reset();
        EXPECT_NEAR (tonetest::measureGainDb ([&] (float* d, int n) { section.process (d, n); }, hz, rate, 256, 2.0),
                     eqDesignGainDb (design, hz, rate), 0.02);
    }

    auto block = tonetest::makeNoise (256);
    // Declared after the noise has been made, so that vector's own allocation is not counted.
    testutil::ScopedAllocationCounter counter;
    section.process (block.data(), 256);
    EXPECT_EQ (counter.allocations(), 0);
}

// At 96 kHz the pole moves to 0.999673. Keeping the 48 kHz coefficients would put the corner at 10
// Hz.
TEST (EqSection, PrepareRedesignsAtTheNewRate)
{
    EqSection dcBlocker (EqType::highPass, 6, 5.0f, 0.707f, 0.0f);
    dcBlocker.prepare ({ 96000.0, 512, 1 });
    const auto d = dcBlocker.getDesign();
    EXPECT_DOUBLE_EQ (d.stages[0].a1, -std::exp (-2.0 * tonetest::pi * 5.0 / 96000.0));
    EXPECT_NEAR (eqDesignGainDb (d, 5.0, 96000.0), -3.0, 0.02);
}

// No second prepare is needed after setParameters. 10 Hz lies a decade below the corner, so the
// new design reads its full 12 dB and the old one would read 0.
TEST (EqSection, RedesignIsPickedUpWholeAtTheNextBlock)
{
    EqSection section (EqType::lowShelf, 12, 100.0f, 1.0f, 0.0f);
    section.prepare ({ rate, 512, 1 });
    section.setParameters (EqType::lowShelf, 12, 100.0f, 1.0f, 12.0f);
    EXPECT_NEAR (tonetest::measureGainDb ([&] (float* d, int n) { section.process (d, n); }, 10.0, rate), 12.0, 0.1);
}

// The amp's DC blocker after a step and a long decay, then a tone: how the host splits the
// blocks must not show in the output beyond 1e-15 (where the residue is snapped to 0 still
// follows the block ends). (Snapping states below 1e-8 at block ends did: the decay
// passed that limit at another moment for each block size, and the 5 Hz section carried the
// difference into the tone at about -80 dB.)
TEST (EqSection, OutputDoesNotDependOnTheBlockSize)
{
    // The silence between step and tone lasts 2.3 s, about 72 time constants of 31.8 ms, so the
    // residue falls below 1e-15 well before the tone begins.
    const int n = (int) (3.0 * rate);
    std::vector<float> input ((size_t) n, 0.0f);
    for (int i = 0; i < n; ++i)
    {
        if (i < (int) (0.2 * rate))
            input[(size_t) i] = 0.3f;
        else if (i >= (int) (2.5 * rate))
            input[(size_t) i] = 0.5f * (float) std::sin (2.0 * tonetest::pi * 997.0 * i / rate);
    }

    std::vector<float> reference;
    for (const int block : { 4096, 1, 64, 333 })
    {
        SCOPED_TRACE (block);
        EqSection dcBlocker { EqType::highPass, 6, 5.0f, 0.707f, 0.0f };
        // Each block size gets a fresh section, prepared for just that size. The last block is
        // often shorter: 144000 samples leave 144 after 432 blocks of 333.
        dcBlocker.prepare ({ rate, (juce::uint32) block, 1 });
        auto out = input;
        for (int start = 0; start < n; start += block)
            dcBlocker.process (out.data() + start, std::min (block, n - start));

        // Float values near 0.5 lie about 3e-8 apart, so in the tone this tolerance allows no
        // difference at all; it leaves room only for the residue near zero.
        if (reference.empty())
            reference = out;
        else
            for (int i = 0; i < n; ++i)
                ASSERT_NEAR (out[(size_t) i], reference[(size_t) i], 1.0e-15f) << "sample " << i;
    }
}

// A section runs its stages side by side, sample by sample, in groups; each stage must still do
// exactly what it does alone, stage after stage over the block (transposed direct form II on the
// design's coefficients rounded to float and divided by a0), over two blocks so the carried state
// counts too. Stage counts 1 to 16 cover full groups and every remainder.
TEST (EqSection, StagesRunTogetherGiveTheBitsOfOneStageAfterAnother)
{
    struct Case
    {
        int type, slope;
        float frequencyHz, q, gainDb;
        // The stage count the design must produce, asserted below so that a changed design cannot
        // quietly alter which group sizes are covered.
        int stages;
    };
    const Case cases[] { { EqType::highPass, 6, 5.0f, 0.707f, 0.0f, 1 },     { EqType::lowPass, 24, 3000.0f, 0.707f, 0.0f, 2 },
                         { EqType::lowPass, 36, 3000.0f, 0.9f, 0.0f, 3 },    { EqType::bell, 24, 653.39f, 0.712f, 4.59f, 4 },
                         { EqType::bell, 36, 70.695f, 1.051f, -1.47f, 6 },   { EqType::lowShelf, 96, 200.0f, 0.707f, 6.0f, 8 },
                         { EqType::shelfPairBell, 96, 1000.0f, 1.0f, 5.0f, 16 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "type " << c.type << ", slope " << c.slope);
        EqSection section (c.type, c.slope, c.frequencyHz, c.q, c.gainDb);
        section.prepare ({ rate, 512, 1 });
        const auto design = section.getDesign();
        ASSERT_EQ (design.numStages, c.stages);

        auto expected = tonetest::makeNoise (1024);
        auto actual = expected;

        // Each stage runs over all 1024 samples with its memory unbroken, so the section has to
        // carry its own state across the boundary at 512.
        for (int s = 0; s < design.numStages; ++s)
        {
            const auto& d = design.stages[(size_t) s];
            // Rounding to float comes before the division. Dividing in double first could change
            // the last bit and fail the exact comparison.
            const float a0 = (float) d.a0;
            const float b0 = (float) d.b0 / a0, b1 = (float) d.b1 / a0, b2 = (float) d.b2 / a0;
            const float a1 = (float) d.a1 / a0, a2 = (float) d.a2 / a0;
            float s1 = 0.0f, s2 = 0.0f;

            for (auto& x : expected)
            {
                const float y = b0 * x + s1;
                // s1 takes the old s2, so it must be updated first. The order of the terms also
                // matters for the last bit.
                s1 = b1 * x - a1 * y + s2;
                s2 = b2 * x - a2 * y;
                // Written in place, so the next stage reads this stage's output.
                x = y;
            }
        }

        section.process (actual.data(), 512);
        section.process (actual.data() + 512, 512);

        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ (expected[i], actual[i]) << "sample " << i;
    }
}
