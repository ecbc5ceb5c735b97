#include "cabfx/fx/BrimtorEffectChain.h"
#include "tests/cabfx/fx/FxTestSignals.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace
{
const char* const allIds[] { "ngate_on", "ngate_sens", "odrv_on", "odrv_drive", "odrv_tone", "odrv_level",
                             "boost_on", "boost_level", "chorus_on", "chorus_speed", "chorus_depth",
                             "chorus_center", "chorus_drywet", "reverb_on", "reverb_hall", "reverb_time",
                             "reverb_low_damp", "reverb_hi_damp", "reverb_pre_delay", "reverb_drywet" };

void switchEverythingOn (BrimtorEffectChain& chain)
{
    for (const char* id : allIds)
        chain.handleParameter (id, 6.0f);
}

/** One block of the product's order: pedals, (the rack would run here), post effects. */
void runBlock (BrimtorEffectChain& chain, std::vector<float>& left, std::vector<float>& right, int count)
{
    float* channels[2] { left.data(), right.data() };
    chain.processPedals (channels, 2, count);
    chain.processPostEffects (channels, 2, count);
}
} // namespace

TEST (EffectsRealTime, SteadyStateProcessingAllocatesNothing)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        auto chain = std::make_unique<BrimtorEffectChain>();
        chain->prepare (rate, 512);
        switchEverythingOn (*chain);
        auto left = fxtest::makeNoise (512, 0.5f), right = left;

        runBlock (*chain, left, right, 512); // first block applies the pending values

        testutil::ScopedAllocationCounter counter;
        for (int block = 0; block < 50; ++block)
        {
            // Values moved between blocks, the pedals switched off and on again (long enough for
            // their fades to end, so they start again from silence, and in the middle of a fade),
            // odd sizes.
            chain->handleParameter ("boost_level", (float) (block % 10));
            chain->handleParameter ("reverb_hall", (float) (block % 2));
            chain->handleParameter ("chorus_speed", (float) (block % 7));
            chain->handleParameter ("reverb_pre_delay", (float) (block % 11));
            chain->handleParameter ("reverb_drywet", (float) (block % 6)); // each raise scales the tail
            chain->handleParameter ("odrv_on", block % 5 < 2 ? 0.0f : 1.0f);
            chain->handleParameter ("ngate_on", block % 4 == 0 ? 0.0f : 1.0f);
            runBlock (*chain, left, right, block % 3 == 0 ? 97 : 512);
        }
        EXPECT_EQ (counter.allocations(), 0);
        EXPECT_EQ (counter.deallocations(), 0);
    }
}

TEST (EffectsConcurrency, SettersRacingTheAudioThreadStayClean)
{
    auto chain = std::make_unique<BrimtorEffectChain>();
    chain->prepare (48000.0, 256);
    switchEverythingOn (*chain);

    std::atomic<bool> running { true };
    std::atomic<long> blocks { 0 };

    std::thread audio ([&] {
        auto left = fxtest::makeNoise (256, 0.5f), right = left;
        while (running.load())
        {
            runBlock (*chain, left, right, 256);
            for (float v : left)
                if (! std::isfinite (v))
                    ADD_FAILURE() << "non-finite output";
            blocks.fetch_add (1);
        }
    });

    // Every setter, many times, while the audio thread runs blocks.
    for (int round = 0; round < 400 || blocks.load() < 50; ++round)
        for (size_t i = 0; i < std::size (allIds); ++i)
            chain->handleParameter (allIds[i], (float) ((round + (int) i) % 11));

    running.store (false);
    audio.join();
    EXPECT_GE (blocks.load(), 50);
}
