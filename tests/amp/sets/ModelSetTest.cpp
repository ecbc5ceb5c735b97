#include "amp/model/ModelFormats.h"
#include "amp/sets/ModelPair.h"
#include "amp/sets/ModelRenderer.h"
#include "amp/sets/ModelSet.h"
#include "tests/amp/sets/SetTestSupport.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using nmdl::KorvModelFilter;
using Pool = nmdl::ModelRenderer<float>::RenderThreadPool;

namespace
{
constexpr double rate = 48000.0;
const std::vector<float> gains1to4 { 1.0f, 2.0f, 3.0f, 4.0f };

/** Renders `length` samples of a constant 1 in blocks and returns the output (the gain curve). */
std::vector<float> renderOnes (KorvModelFilter::ModelSet& set, int length, float knob, int block = 480)
{
    std::vector<float> io ((size_t) length, 1.0f);
    for (int pos = 0; pos < length; pos += block)
        set.render (io.data() + pos, io.data() + pos, std::min (block, length - pos), knob);
    return io;
}
} // namespace

TEST (ModelSet, KnobTableSelectsPairAndPosition)
{
    struct Case { float knob; int pair; float gain; };
    const Case cases[] { { 0.0f, 0, 0.05f }, { 0.3f, 1, 1.2f }, { 0.5f, 2, 2.0f }, { 1.0f, 3, 4.0f }, { 0.125f, 0, 0.5f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.knob);
        auto set = settest::makeGainSet (gains1to4, rate, 480);
        const auto out = renderOnes (*set, 960, c.knob);
        EXPECT_EQ (set->getCurrentPairIndex(), c.pair);
        EXPECT_NEAR (out.front(), c.gain, 1.0e-6f) << "the first render jumps, no ramp";
        EXPECT_NEAR (out.back(), c.gain, 1.0e-6f);
    }
}

TEST (ModelSet, MovingToAnotherPairCrossfadesFromTheMixThatPlayed)
{
    struct Case { float from, to; float startGain, endGain; };
    // 0.9 is pair 3 at 0.6 (3.6x), 0.3 pair 1 at 0.2 (1.2x), 0.6 pair 2 at 0.4 (2.4x): two pairs
    // apart, and neighbours that share a model, both ways.
    const Case cases[] { { 0.9f, 0.3f, 3.6f, 1.2f }, { 0.3f, 0.9f, 1.2f, 3.6f }, { 0.6f, 0.9f, 2.4f, 3.6f }, { 0.9f, 0.6f, 3.6f, 2.4f } };
    const int rampSamples = (int) std::floor (0.01 * rate);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.from << " -> " << c.to);
        auto set = settest::makeGainSet (gains1to4, rate, 480);
        renderOnes (*set, 480, c.from);
        EXPECT_EQ (set->takeStartedMove(), 0) << "the first knob jumps";
        const auto out = renderOnes (*set, 2400, c.to);
        EXPECT_EQ (set->takeStartedMove(), rampSamples);

        // A straight line from the old mix to the new one: never a step to another model.
        for (int i = 0; i < rampSamples; ++i)
            ASSERT_NEAR (out[(size_t) i], c.startGain + (c.endGain - c.startGain) * (float) (i + 1) / (float) rampSamples, 1.0e-4f) << i;

        EXPECT_FLOAT_EQ (out.back(), c.endGain);
    }

    // A knob that moves on during the crossfade is taken up once it has ended.
    auto set = settest::makeGainSet (gains1to4, rate, 480);
    renderOnes (*set, 480, 0.9f);
    renderOnes (*set, 240, 0.3f, 240);
    const auto later = renderOnes (*set, 2400, 0.35f);
    EXPECT_NEAR (later[0], 1.2f + 2.4f * (float) (rampSamples - 240) / (float) rampSamples, 5.0e-3f) << "still fading to 1.2x";
    EXPECT_FLOAT_EQ (later.back(), 1.4f);
}

TEST (ModelSet, RepeatedKnobChangesNothingAndANewPositionRampsFromTheCurrentOne)
{
    auto set = settest::makeGainSet (gains1to4, rate, 480);
    renderOnes (*set, 480, 0.3f);
    const auto same = renderOnes (*set, 480, 0.3f);
    for (float v : same)
        ASSERT_FLOAT_EQ (v, 1.2f);

    // 0.35 stays in pair 1 at position 0.4: from 1.2x towards 1.4x over 25 ms
    const auto moved = renderOnes (*set, 1200, 0.35f);
    EXPECT_EQ (set->getCurrentPairIndex(), 1);
    EXPECT_NEAR (moved[0], 1.2f + 0.2f / 1200.0f, 1.0e-5f);
    EXPECT_FLOAT_EQ (moved.back(), 1.4f);
}

TEST (ModelSet, OutputGainFollowsTheLevel)
{
    struct Case { float levelDb; float gain; };
    const Case cases[] { { 0.0f, 1.0f }, { -15.6f, 0.16596f }, { -100.0f, 0.0f }, { -120.0f, 0.0f }, { 6.0f, 1.99526f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.levelDb);
        EXPECT_NEAR (KorvModelFilter::ModelSet::outputGainFor (c.levelDb), c.gain, 1.0e-5f);
    }

    auto set = settest::makeGainSet (gains1to4, rate, 64, -15.6f);
    EXPECT_NEAR (renderOnes (*set, 64, 0.5f, 64).back(), 2.0f * 0.16596f, 1.0e-5f);
}

TEST (ModelSet, AMoveRenderedApartHoldsTheSoundsBeforeAndAfterItAndMixesToTheSameRender)
{
    struct Case { float from, to; float startGain, endGain; };
    // Within pair 1 (a 25 ms ramp), to a pair two apart and to a neighbour (10 ms crossfades).
    const Case cases[] { { 0.3f, 0.35f, 1.2f, 1.4f }, { 0.9f, 0.3f, 3.6f, 1.2f }, { 0.6f, 0.9f, 2.4f, 3.6f } };
    constexpr int block = 240, length = 2400;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.from << " -> " << c.to);
        auto mixed = settest::makeGainSet (gains1to4, rate, block);
        auto apart = settest::makeGainSet (gains1to4, rate, block);
        renderOnes (*mixed, block, c.from, block);
        renderOnes (*apart, block, c.from, block);

        std::vector<float> mix ((size_t) length, 1.0f), to ((size_t) length, 1.0f), from ((size_t) length), weights ((size_t) length);
        for (int pos = 0; pos < length; pos += block)
        {
            mixed->render (mix.data() + pos, mix.data() + pos, block, c.to);
            ASSERT_TRUE (apart->render (to.data() + pos, to.data() + pos, from.data() + pos, weights.data() + pos, block, c.to));
        }

        float lastWeight = 0.0f;
        for (size_t i = 0; i < (size_t) length; ++i)
        {
            if (weights[i] < 1.0f)
            {
                ASSERT_NEAR (from[i], c.startGain, 1.0e-5f) << i;
                ASSERT_NEAR (to[i], c.endGain, 1.0e-5f) << i;
            }
            ASSERT_GE (weights[i], lastWeight) << i;
            lastWeight = weights[i];
            ASSERT_NEAR (from[i] + weights[i] * (to[i] - from[i]), mix[i], 1.0e-4f) << i;
        }
        EXPECT_LT (weights.front(), 0.1f);
        EXPECT_EQ (weights.back(), 1.0f);
        EXPECT_FLOAT_EQ (from.back(), c.endGain);
    }

    // Given what came in before a change in front of the set, the pair fading out hears that.
    {
        auto set = settest::makeGainSet (gains1to4, rate, block);
        renderOnes (*set, block, 0.9f, block);
        std::vector<float> io ((size_t) block, 1.0f), halves ((size_t) block, 0.5f), from ((size_t) block), weights ((size_t) block);
        ASSERT_TRUE (set->render (io.data(), io.data(), from.data(), weights.data(), block, 0.3f, halves.data()));
        EXPECT_NEAR (from[10], 0.5f * 3.6f, 1.0e-5f);
        EXPECT_NEAR (io[10], 1.2f, 1.0e-5f);
    }

    // A set that resamples its models renders the mix and says so.
    auto resampling = settest::makeGainSet (gains1to4, 44100.0, block);
    std::vector<float> io ((size_t) block, 1.0f), from ((size_t) block), weights ((size_t) block);
    EXPECT_FALSE (resampling->render (io.data(), io.data(), from.data(), weights.data(), block, 0.5f));
}

TEST (ModelSet, AModelEnteringThePlayingPairJoinsAsIfItHadBeenPlaying)
{
    // Models with memory (a three-tap filter whose taps add up to 1): one that started from its
    // rest would begin at half the level of the playing it joins.
    auto set = settest::makeGainSet (gains1to4, rate, 240, 0.0f, rate, { 0.5f, 0.25f, 0.25f });
    renderOnes (*set, 960, 0.9f, 240);

    // Pair 3 to pair 1: both of pair 1's models enter; the new sound is 1.2x from its first sample.
    std::vector<float> to (240, 1.0f), from (240), weights (240);
    ASSERT_TRUE (set->render (to.data(), to.data(), from.data(), weights.data(), 240, 0.3f));
    EXPECT_NEAR (to[0], 1.2f, 1.0e-5f);
    EXPECT_NEAR (to[2], 1.2f, 1.0e-5f);
    EXPECT_NEAR (from[0], 3.6f, 1.0e-5f);
}

// A set that replaces a playing one (another channel) starts its first pair from its rest and
// plays the input the other set heard first: its first sample is already at the playing level,
// not at half of it as a note out of silence. A set that stood by and played before forgets what
// it heard back then when it returns to its rest.
TEST (ModelSet, ASetReplacingAPlayingOneJoinsAsIfItHadBeenPlaying)
{
    const std::vector<float> taps { 0.5f, 0.25f, 0.25f };
    auto playing = settest::makeGainSet (gains1to4, rate, 240, 0.0f, rate, taps);
    renderOnes (*playing, 960, 0.3f, 240);

    auto joining = settest::makeGainSet ({ 10.0f, 20.0f, 30.0f, 40.0f }, rate, 240, 0.0f, rate, taps);
    joining->takeRecentInputFrom (*playing);
    EXPECT_NEAR (renderOnes (*joining, 240, 0.3f, 240)[0], 12.0f, 1.0e-4f);

    // back at its rest, with nothing taken over, it starts as from silence again
    joining->returnToRest (rate, 240);
    EXPECT_NEAR (renderOnes (*joining, 240, 0.3f, 240)[0], 6.0f, 1.0e-4f);
}

TEST (ModelSetConcurrency, ParallelRenderIsBitIdenticalToSerial)
{
    const std::vector<float> taps { 0.5f, -0.25f, 0.125f, 0.3f, -0.1f, 0.05f, 0.7f };
    auto parallel = settest::makeGainSet (gains1to4, rate, 256, -3.0f, rate, taps);
    auto serial = settest::makeGainSet (gains1to4, rate, 256, -3.0f, rate, taps);
    parallel->setMultiCpu (true);
    serial->setMultiCpu (false);
    settest::ScopedAlwaysOffer offerEveryBlock;

    std::mt19937 rng (7);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> in (256), outP (256), outS (256);

    for (int block = 0; block < 200; ++block)
    {
        for (auto& v : in)
            v = dist (rng);

        const float knob = 0.5f + 0.5f * (float) std::sin (block * 0.05);
        parallel->render (in.data(), outP.data(), 256, knob);
        serial->render (in.data(), outS.data(), 256, knob);

        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (outP[(size_t) i], outS[(size_t) i]) << "block " << block << " sample " << i;
    }
}

TEST (ModelSet, HostAtTheModelRateAddsNoDelayAndOtherRatesResample)
{
    {
        auto set = settest::makeGainSet (gains1to4, 48000.0, 128);
        EXPECT_FALSE (set->isResampling());
        std::vector<float> impulse (128, 0.0f);
        impulse[0] = 1.0f;
        set->render (impulse.data(), impulse.data(), 128, 0.5f);
        EXPECT_FLOAT_EQ (impulse[0], 2.0f);
    }

    for (const double host : { 44100.0, 96000.0 })
    {
        SCOPED_TRACE (host);
        auto set = settest::makeGainSet (gains1to4, host, 128);
        EXPECT_TRUE (set->isResampling());

        // a 1 kHz sine comes out at twice its level
        const int length = (int) host / 4;
        std::vector<float> io ((size_t) length);
        for (int i = 0; i < length; ++i)
            io[(size_t) i] = 0.25f * (float) std::sin (2.0 * 3.141592653589793 * 1000.0 * i / host);

        for (int pos = 0; pos + 128 <= length; pos += 128)
            set->render (io.data() + pos, io.data() + pos, 128, 0.5f);

        float peak = 0.0f;
        for (int i = length / 2; i < length - 128; ++i)
            peak = std::max (peak, std::abs (io[(size_t) i]));
        EXPECT_NEAR (20.0 * std::log10 (peak / 0.5), 0.0, 0.1);
    }
}

TEST (ModelSet, APackWhoseRateIsBelow8kHzBuildsNoSet)
{
    // One gain-only Linear model; the set runs at the first description's rate even when that
    // description builds nothing (architecture 3).
    nmdl::ModelData linear;
    linear.architecture = 6;
    linear.receptive_field = 1;
    linear.bias = false;
    linear.weights = { 1.0f };
    nmdl::ModelData unbuildable = linear;
    unbuildable.architecture = 3;

    for (const double modelRateHz : { 1.0e-300, 1.0, 7999.0 })
    {
        linear.sample_rate = unbuildable.sample_rate = modelRateHz;
        EXPECT_EQ (KorvModelFilter::ModelSet::fromPack (nmdl::writeModelPack ({ linear }), rate, 256, 0.0f), nullptr)
            << modelRateHz;

        auto good = linear;
        good.sample_rate = 48000.0;
        EXPECT_EQ (KorvModelFilter::ModelSet::fromPack (nmdl::writeModelPack ({ unbuildable, good }), rate, 256, 0.0f),
                   nullptr)
            << modelRateHz;
    }

    linear.sample_rate = 8000.0;
    auto set = KorvModelFilter::ModelSet::fromPack (nmdl::writeModelPack ({ linear }), rate, 256, 0.0f);
    ASSERT_NE (set, nullptr);
    EXPECT_EQ (set->getModelRate(), 8000.0);
}

TEST (ModelSet, BlocksLongerThanPreparedAreSplit)
{
    auto small = settest::makeGainSet (gains1to4, 44100.0, 64);
    auto large = settest::makeGainSet (gains1to4, 44100.0, 64);
    std::vector<float> in (64 * 5), a (64 * 5), b (64 * 5);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = (float) std::sin (0.01 * (double) i);

    for (int pos = 0; pos < 320; pos += 64)
        small->render (in.data() + pos, a.data() + pos, 64, 0.7f);
    large->render (in.data(), b.data(), 320, 0.7f);

    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_FLOAT_EQ (a[i], b[i]) << i;
}

TEST (ModelSet, RenderAllocatesNothing)
{
    auto set = settest::makeGainSet (gains1to4, 44100.0, 256, -6.0f, rate, { 0.5f, 0.2f, 0.1f });
    std::vector<float> io (256, 0.1f);
    set->render (io.data(), io.data(), 256, 0.1f);

    testutil::ScopedAllocationCounter counter;
    for (int block = 0; block < 100; ++block)
        set->render (io.data(), io.data(), 256, (float) (block % 10) / 10.0f);
    EXPECT_EQ (counter.allocations(), 0);
    EXPECT_EQ (counter.deallocations(), 0);
}

TEST (RenderThreadPool, OneWorkerFewerThanProcessorsLivesFromFirstToLastPair)
{
    const int expected = std::max (juce::SystemStats::getNumCpus(), 2) - 1;
    EXPECT_EQ (Pool::getDefaultWorkerCount(), expected);
    ASSERT_EQ (Pool::getLiveWorkerCount(), 0) << "no set should be alive between tests";

    const int poolsBefore = Pool::getPoolsCreated();
    {
        auto first = settest::makeGainSet (gains1to4, rate, 64);
        auto second = settest::makeGainSet ({ 1.0f }, rate, 64);
        EXPECT_EQ (Pool::getLiveWorkerCount(), expected);
        EXPECT_EQ (Pool::getPoolsCreated(), poolsBefore + 1) << "one pool for all pairs";

        const auto names = Pool::getLiveWorkerNames();
        EXPECT_EQ (names.size(), expected);
        for (const auto& n : names)
            EXPECT_EQ (n, "MultiCPUChannelRender_thread");

        // at the audio thread's scheduling once one reports it (ordinary threads until then, or
        // where the system refuses it), but never fewer workers
        EXPECT_LE (Pool::getLiveRealtimeWorkerCount(), expected);
        std::printf ("[ figures  ] %d workers, %d at real-time priority\n", expected, Pool::getLiveRealtimeWorkerCount());
    }
    EXPECT_EQ (Pool::getLiveWorkerCount(), 0);

    auto again = settest::makeGainSet (gains1to4, rate, 64);
    EXPECT_EQ (Pool::getLiveWorkerCount(), expected);
    EXPECT_EQ (Pool::getPoolsCreated(), poolsBefore + 2) << "a new pool after the last pair was gone";
}
