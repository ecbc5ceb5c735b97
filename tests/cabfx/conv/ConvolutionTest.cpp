/*
 * Drives cnv::Convolution as a host would: load a response, keep calling process while the shared
 * loader thread builds an engine, and watch the crossfade to it. Most tests feed blocks of ones
 * through single-sample responses, so the settled output equals the gain of the engine in use.
 * Because the loader runs on its own thread, the helpers poll with short sleeps and a limit. A
 * fade advances only through process calls, so tests that need it finished must keep processing.
 */
#include "cabfx/conv/Convolution.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
// Sample 0 holds the value and the rest are zero, so the response is a plain gain: an input of
// ones comes out as value.
juce::AudioBuffer<float> constantIr (float value, int length = 1)
{
    juce::AudioBuffer<float> ir (1, length);
    ir.clear();
    ir.setSample (0, 0, value);
    return ir;
}

/** Processes blocks of ones until the convolution has taken a new engine (its fade started). */
bool processUntilFadeStarts (cnv::Convolution& conv, std::vector<float>& block, int maxBlocks = 2000)
{
    // The sleep gives the loader time to build; 2000 tries allow at least two seconds before
    // giving up.
    for (int i = 0; i < maxBlocks; ++i)
    {
        std::fill (block.begin(), block.end(), 1.0f);
        conv.process (block.data(), block.data(), static_cast<int> (block.size()));

        // Returning at once leaves the first block of the fade in the caller's buffer, which the
        // crossfade test reads. A fade already running also ends the wait, so callers that need a
        // new one must finish the old one first.
        if (conv.isFading())
            return true;

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    return false;
}

// Gives up silently after about two seconds, so a caller that depends on an empty queue has to
// check it afterwards.
void waitForLoader (cnv::Convolution::CommandQueue& queue)
{
    for (int i = 0; i < 2000 && queue.getNumWaiting() > 0; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

TEST (ConvolutionEngine, CrossfadeLengthFollowsTheRate)
{
    struct Case { double rate; int fadeSamples; };
    // The fade lasts 0.05 seconds: 48000 * 0.05 = 2400 samples and 44100 * 0.05 = 2205.
    const Case cases[] { { 48000.0, 2400 }, { 44100.0, 2205 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        cnv::Convolution conv;
        conv.prepare (c.rate, 64);
        EXPECT_EQ (conv.getFadeLengthSamples(), c.fadeSamples);

        // The initial unit impulse is stored at 44100 Hz; load one at the host rate first so that
        // the fade under test runs from exactly gain 1 to gain 3: output = 1 + 2 * new weight.
        std::vector<float> block (64, 1.0f);
        conv.loadImpulseResponse (constantIr (1.0f), c.rate);
        ASSERT_TRUE (processUntilFadeStarts (conv, block));

        // The warm-up fade must end here, or the next wait would take it for the fade to gain 3.
        while (conv.isFading())
            conv.process (block.data(), block.data(), 64);

        conv.loadImpulseResponse (constantIr (3.0f), c.rate);
        ASSERT_TRUE (processUntilFadeStarts (conv, block));

        // The block that started the fade holds its first 64 weights.
        std::vector<float> out (block);
        int sample = 64;

        // Records at least 200 samples past the end of the fade, so the settled gain is checked
        // too. At 48 kHz that makes 41 blocks, or 2624 samples.
        while (sample < c.fadeSamples + 200)
        {
            std::vector<float> next (64, 1.0f);
            conv.process (next.data(), next.data(), 64);
            out.insert (out.end(), next.begin(), next.end());
            sample += 64;
        }

        // Sample n carries the new weight (n + 1) / fadeSamples. With 2400 samples, index 0 gives
        // 1 + 2 / 2400, index 1199 gives 2 and index 2399 gives 3. The odd length 2205 has no
        // exact middle: index 1101 gives about 1.9995, hence the wider tolerance there.
        EXPECT_NEAR (out[0], 1.0f + 2.0f / c.fadeSamples, 1e-5f);
        EXPECT_NEAR (out[static_cast<std::size_t> (c.fadeSamples / 2 - 1)], 2.0f, 1e-3f);
        EXPECT_NEAR (out[static_cast<std::size_t> (c.fadeSamples - 2)], 3.0f - 2.0f / c.fadeSamples, 1e-4f);
        EXPECT_FLOAT_EQ (out[static_cast<std::size_t> (c.fadeSamples - 1)], 3.0f);
        EXPECT_FLOAT_EQ (out.back(), 3.0f);
        EXPECT_FALSE (conv.isFading());
    }
}

TEST (ConvolutionEngine, LastOfThreeLoadsWins)
{
    cnv::Convolution conv;
    conv.prepare (48000.0, 128);
    std::vector<float> block (128, 1.0f);

    conv.loadImpulseResponse (constantIr (2.0f), 48000.0);
    ASSERT_TRUE (processUntilFadeStarts (conv, block));

    // Three loads during the running fade: only the newest engine is taken after it.
    conv.loadImpulseResponse (constantIr (3.0f), 48000.0);
    conv.loadImpulseResponse (constantIr (4.0f), 48000.0);
    conv.loadImpulseResponse (constantIr (5.0f), 48000.0);
    // No block is processed during this wait, so the fade to gain 2 stands still while the loader
    // works through the loads.
    waitForLoader (*cnv::Convolution::CommandQueue::getShared());

    std::vector<float> values;

    // 200 blocks of 128 are 25600 samples, enough for the rest of the running fade and the 2400
    // samples of the next one.
    for (int i = 0; i < 200; ++i)
    {
        std::fill (block.begin(), block.end(), 1.0f);
        conv.process (block.data(), block.data(), 128);
        values.push_back (block.back());
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    EXPECT_FLOAT_EQ (values.back(), 5.0f);

    for (auto v : values)
        EXPECT_TRUE (v <= 2.0f + 1e-4f || v >= 2.0f) << v; // never settles on 3 or 4

    // The tolerance is narrow because a fade from 2 to 5 rightly passes near 3 and 4; an output
    // resting on either gain would fall inside it.
    for (auto v : values)
        EXPECT_FALSE (std::abs (v - 3.0f) < 1e-6f || std::abs (v - 4.0f) < 1e-6f) << v;
}

TEST (ConvolutionEngine, FullRingKeepsTheLoadPendingAndRetries)
{
    auto queue = cnv::Convolution::CommandQueue::getShared();
    cnv::Convolution conv;
    conv.prepare (44100.0, 64);
    std::vector<float> block (64, 1.0f);

    {
        // Holds the loader back so the ring can fill up. The pause ends with this scope, which is
        // why the waiting comes after the closing brace.
        cnv::Convolution::CommandQueue::ScopedPause pause (*queue);
        int pushed = 0;

        for (;;)
        {
            // Filler commands release a null engine, so they take up slots without giving the
            // loader anything to destroy.
            auto filler = cnv::Convolution::CommandQueue::Command::makeRelease (nullptr);

            if (! queue->push (filler))
                break;

            ++pushed;
        }

        EXPECT_EQ (queue->getNumWaiting(), cnv::Convolution::CommandQueue::maxWaiting);
        EXPECT_GT (pushed, 0);

        conv.loadImpulseResponse (constantIr (2.0f), 44100.0);
        EXPECT_TRUE (conv.hasPendingLoad());
        // process tries the push again, but the loader is still paused and the ring still full, so
        // the load stays pending.
        conv.process (block.data(), block.data(), 64);
        EXPECT_TRUE (conv.hasPendingLoad());
    }

    waitForLoader (*queue);
    // With the ring drained, this call hands the load over; the test never calls
    // loadImpulseResponse a second time.
    conv.process (block.data(), block.data(), 64);
    EXPECT_FALSE (conv.hasPendingLoad());
    ASSERT_TRUE (processUntilFadeStarts (conv, block));
}

TEST (ConvolutionEngine, LoaderSleepsWhileNothingIsQueuedAndWakesForAPush)
{
    // A loader that looked for work every few milliseconds went to sleep (a voluntary context
    // switch) that often; one that waits for a push does not wake at all.
    auto queue = cnv::Convolution::CommandQueue::getShared();
    // A failed ASSERT inside a lambda leaves only the lambda, so the test body would carry on
    // after it.
    const auto pushAndWait = [&] {
        auto command = cnv::Convolution::CommandQueue::Command::makeRelease (nullptr);
        ASSERT_TRUE (queue->push (command));
        waitForLoader (*queue);
        ASSERT_EQ (queue->getNumWaiting(), 0);
    };
    // This first round trip makes sure the loader is up and has run before its context switches
    // are counted.
    pushAndWait();

    const auto before = testutil::voluntarySwitchesOfThreads ("Background comm");
    ASSERT_GE (before, 0) << "the loader thread names itself";
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    // One for a loader that was still on its way to sleep when counted.
    EXPECT_LE (testutil::voluntarySwitchesOfThreads ("Background comm") - before, 1);

    // A second push shows that the sleeping loader still wakes; without it, a loader that had
    // stopped for good would pass the count above.
    pushAndWait();
}

TEST (ConvolutionEngine, ResetSilencesUntilPrepared)
{
    cnv::Convolution conv;
    std::vector<float> block (32, 0.5f);

    // Before the first prepare the block passes unchanged.
    conv.process (block.data(), block.data(), 32);
    EXPECT_EQ (block[10], 0.5f);

    conv.prepare (44100.0, 32);
    // Nothing has been loaded, so prepare has set up the initial unit impulse and the block keeps
    // its value.
    conv.process (block.data(), block.data(), 32);
    EXPECT_FLOAT_EQ (block[10], 0.5f);

    conv.reset();
    std::fill (block.begin(), block.end(), 0.5f);
    conv.process (block.data(), block.data(), 32);
    EXPECT_EQ (block[10], 0.0f);

    // prepare alone ends the silence; no new load is needed.
    conv.prepare (44100.0, 32);
    std::fill (block.begin(), block.end(), 0.5f);
    conv.process (block.data(), block.data(), 32);
    EXPECT_FLOAT_EQ (block[10], 0.5f);
}

TEST (ConvolutionEngine, PrepareRebuildsFromTheLastIrWithoutFade)
{
    cnv::Convolution conv;
    conv.prepare (48000.0, 64);
    std::vector<float> block (64, 1.0f);
    conv.loadImpulseResponse (constantIr (2.0f), 48000.0);
    ASSERT_TRUE (processUntilFadeStarts (conv, block));

    // Called while the fade from 1 to 2 is still running. The output must be 2 from the very first
    // sample: a lost response would give 1, and a continued fade something in between.
    conv.prepare (48000.0, 256);
    EXPECT_FALSE (conv.isFading());
    std::vector<float> big (256, 1.0f);
    conv.process (big.data(), big.data(), 256);
    EXPECT_FALSE (conv.isFading());
    EXPECT_FLOAT_EQ (big[0], 2.0f);
    EXPECT_FLOAT_EQ (big[255], 2.0f);
}

TEST (ConvolutionEngine, ResamplesToTheHostRateAndScales)
{
    juce::AudioBuffer<float> ir (1, 10120);

    for (int i = 0; i < ir.getNumSamples(); ++i)
        ir.setSample (0, i, 0.5f);

    const auto adapted = cnv::Convolution::adaptToHostRate (ir, 44100.0, 48000.0);
    // 10120 * 48000 / 44100 is about 11015. The samples are scaled by 44100 / 48000 = 0.91875, so
    // the longer response keeps the same sum, about 5060, and therefore the same gain. Sample 5000
    // lies far from both ends, where the resampler sees a constant.
    EXPECT_EQ (adapted.getNumSamples(), 11015);
    EXPECT_NEAR (adapted.getSample (0, 5000), 0.5f * 0.91875f, 1e-3f);

    // At equal rates the samples must come back bit for bit, neither filtered nor scaled.
    const auto same = cnv::Convolution::adaptToHostRate (ir, 44100.0, 44100.0);
    EXPECT_EQ (same.getNumSamples(), 10120);
    EXPECT_EQ (same.getSample (0, 17), 0.5f);
}

TEST (ConvolutionEngine, EmptyIrBecomesAUnitImpulse)
{
    cnv::Convolution conv;
    conv.prepare (48000.0, 64);
    std::vector<float> block (64, 1.0f);
    conv.loadImpulseResponse (constantIr (4.0f), 48000.0);
    ASSERT_TRUE (processUntilFadeStarts (conv, block));

    // 60 blocks of 64 are 3840 samples, more than the 2400 of the fade, so the next fade found
    // belongs to the empty response.
    for (int i = 0; i < 60; ++i)
        conv.process (block.data(), block.data(), 64);

    conv.loadImpulseResponse (juce::AudioBuffer<float>(), 48000.0);
    ASSERT_TRUE (processUntilFadeStarts (conv, block));

    for (int i = 0; i < 60; ++i)
    {
        std::fill (block.begin(), block.end(), 0.25f);
        conv.process (block.data(), block.data(), 64);
    }

    EXPECT_FLOAT_EQ (block[3], 0.25f);
}

TEST (ConvolutionEngineRealTime, AudioThreadNeitherAllocatesNorFreesThroughSwitches)
{
    // Engines are built and destroyed on the loader thread: the audio thread's calls, including
    // the ends of fades that retire an engine, make no heap traffic at all.
    cnv::Convolution conv;
    conv.prepare (48000.0, 128);
    std::vector<float> block (128, 0.1f);
    long allocations = 0, frees = 0;

    for (int round = 0; round < 3; ++round)
    {
        juce::AudioBuffer<float> ir (1, 4000);

        for (int i = 0; i < 4000; ++i)
            ir.setSample (0, i, std::exp (-i / 400.0f) * (round + 1));

        // Counting starts after the response has been filled, so the test's own buffer is not
        // included.
        testutil::ScopedAllocationCounter counter;
        // Moving the buffer avoids a copy, which would allocate on this thread. Its 44100 Hz rate
        // differs from the prepared 48000 Hz, so the switch involves resampling as well.
        conv.loadImpulseResponse (std::move (ir), 44100.0);

        // 300 blocks of 128 are 38400 samples, far beyond the 2400-sample fade, and the sleeps
        // give the loader at least 60 ms to deliver the engine.
        for (int i = 0; i < 300; ++i)
        {
            conv.process (block.data(), block.data(), 128);
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }

        allocations += counter.allocations();
        frees += counter.deallocations();
    }

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (frees, 0);
    EXPECT_FALSE (conv.isFading());
}
} // namespace
