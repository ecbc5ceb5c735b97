// Page faults on the audio thread: every buffer the audio thread uses must have been written
// where it was allocated (at preparation, or on the loader thread for a new model set, a new
// cabinet engine or new tone-stack circuits), so that no block ever waits for the kernel to map
// a page. The faults are counted on the thread that runs the blocks, around processBlock only.
#include <gtest/gtest.h>

#include "amp/sets/KorvModelFilter.h"
#include "amp/tone/KorvNAmpFilter.h"
#include "cabfx/conv/IrCabFilter.h"
#include "processor/BrimtorProcessor.h"
#include "tests/common/TestSupport.h"
#include "tests/processor/ProcessorTestSupport.h"

#include <sys/resource.h>

#include <cmath>
#include <iostream>
#include <random>

namespace
{
constexpr double rateHz = 48000.0;
constexpr int blockFrames = 64;

long threadFaults()
{
    rusage usage {};
    getrusage (RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

using processortest::setParam;

/** Runs blocks of a plucked-string input through the processor and counts the faults taken
    inside processBlock on this thread. */
class Feeder
{
public:
    explicit Feeder (BrimtorProcessor& processorToFeed) : p (processorToFeed), block (2, blockFrames)
    {
        const int n = (int) rateHz;
        input.setSize (1, n);
        input.clear();
        std::mt19937 rng (11);
        std::uniform_real_distribution<float> noise (-0.3f, 0.3f);
        for (int note = 0; note < 4; ++note)
        {
            const int period = (int) std::round (rateHz / (82.41 * (1 + note)));
            std::vector<float> line ((size_t) period);
            for (auto& s : line)
                s = noise (rng);
            for (int i = note * n / 4; i < n; ++i)
            {
                auto& s = line[(size_t) (i % period)];
                s = 0.498f * (s + line[(size_t) ((i + 1) % period)]);
                input.addSample (0, i, s);
            }
        }
    }

    /** One block; returns the faults it took. */
    long feed()
    {
        const int start = (index++ * blockFrames) % (input.getNumSamples() - blockFrames);
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, input, 0, start, blockFrames);
        const long before = threadFaults();
        p.processBlock (block, midi);
        return threadFaults() - before;
    }

    /** The faults of `count` blocks in a row (no message loop in between). */
    long feedMany (int count)
    {
        long faults = 0;
        for (int i = 0; i < count; ++i)
            faults += feed();
        return faults;
    }

    /** Blocks with the message loop running between them until the condition holds. */
    bool feedUntil (const std::function<bool()>& condition, int maxBlocks = 20000)
    {
        for (int i = 0; i < maxBlocks; ++i)
        {
            if (condition())
                return true;
            feed();
            testutil::runMessageLoopFor (1);
        }
        return condition();
    }

private:
    BrimtorProcessor& p;
    juce::AudioBuffer<float> input, block;
    juce::MidiBuffer midi;
    int index = 0;
};

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer's runtime maps pages of its own (synchronisation clocks) now and then when
// the audio thread and the render workers hand blocks to each other. Under it, the run with
// the workers is only reported; the run without them, where every buffer of ours (both models
// of the pair included) is used on this thread, is still held to zero.
constexpr bool sanitizerMapsPagesAtHandOver = true;
#else
constexpr bool sanitizerMapsPagesAtHandOver = false;
#endif

bool setAdopted (BrimtorProcessor& p)
{
    auto* amp = p.getAmpBlock();
    auto& models = amp->getStage().getModelFilter();
    return ! amp->hasPendingPack() && models.hasSet() && ! models.isSetWaiting();
}
} // namespace

TEST (AudioThreadFaultsRealTime, SteadyBlocksPackSwitchAndMicChangeTakeNoPageFault)
{
    // With the render workers (as the product runs) and without them (every model of the pair
    // on this thread, so the faults of both models' buffers are counted here).
    for (const bool workers : { true, false })
    {
        SCOPED_TRACE (workers ? "render workers" : "no render workers");
        BrimtorProcessor p;
        for (auto* id : { "ngate_on", "odrv_on", "boost_on", "amp_on", "cab_on", "chorus_on", "reverb_on" })
            setParam (p, id, 1.0f);
        testutil::runMessageLoopFor (20);
        p.prepareToPlay (rateHz, blockFrames);
        ASSERT_NE (p.getAmpBlock(), nullptr);
        ASSERT_NE (p.getCabinet(), nullptr);
        p.getAmpBlock()->setMultiCpu (workers);

        Feeder feeder (p);
        auto expectNoFaults = [workers] (long faults, const char* window)
        {
            if (workers && sanitizerMapsPagesAtHandOver)
                std::cout << window << ": " << faults << " faults (not checked under ThreadSanitizer)" << std::endl;
            else
                EXPECT_EQ (faults, 0) << window;
        };
        int settled = 0;
        ASSERT_TRUE (feeder.feedUntil ([&] { return ++settled > 400 && p.isFullyLoaded(); }));

        expectNoFaults (feeder.feedMany (1000), "steady blocks");

        // A pack switch: the red channel's set is built and warmed on the loader thread.
        setParam (p, "amp_red", 1.0f);
        testutil::runMessageLoopFor (5);
        ASSERT_TRUE (feeder.feedUntil ([&] { return p.getLoadedAmpPack() == 1 && setAdopted (p); }));
        expectNoFaults (feeder.feedMany (200), "after the pack switch");
        ASSERT_TRUE (feeder.feedUntil ([&] { return p.isFullyLoaded(); }));

        // A microphone change: a new cabinet response and its engine, built on the loader thread.
        auto* cabinet = p.getCabinet();
        const int micBefore = cabinet->getMic (0);
        setParam (p, "cab_mic1", 2.0f);
        testutil::runMessageLoopFor (5);
        ASSERT_NE (cabinet->getMic (0), micBefore);
        ASSERT_TRUE (feeder.feedUntil ([&] { return cabinet->isMicFading (0); }));
        expectNoFaults (feeder.feedMany (200), "after the microphone change");
    }
}
