#include "amp/sets/CommandQueue.h"
#include "amp/sets/EngineQueue.h"
#include "amp/sets/KorvModelFilter.h"
#include "amp/sets/ModelSet.h"
#include "tests/amp/sets/SetTestSupport.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

using nmdl::KorvModelFilter;

namespace
{
/** The amp block's hand-over: the message thread stores a pack under a mutex, the audio thread
    try-locks and passes it on; a pack the filter refuses stays for the next block. */
struct PackSlot
{
    juce::CriticalSection lock;
    juce::MemoryBlock pack;

    void store (juce::MemoryBlock newPack) // [message thread]
    {
        const juce::ScopedLock sl (lock);
        pack = std::move (newPack);
    }

    void handTo (KorvModelFilter& filter) noexcept // [audio thread]
    {
        const juce::ScopedTryLock sl (lock);
        if (sl.isLocked() && pack.getSize() > 0 && filter.loadPack (pack, -6.0f))
            pack.reset();
    }
};
} // namespace

// Bursts of loads while a fake audio thread runs blocks with a sweeping knob on
// the render workers. Run under ThreadSanitizer by `make tsan`; here it also proves that the
// audio thread neither allocates nor frees after its first block.
TEST (ModelFilterStress, LoadsWhileTheAudioThreadRuns)
{
    std::atomic<int> builds { 0 };
    auto builder = [&builds] (const juce::MemoryBlock& pack, double rateHz, int maxBlock, float levelDb) {
        ++builds;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
        return settest::makeGainSet (settest::gainsOf (pack), rateHz, maxBlock, levelDb, 48000.0, { 0.6f, 0.3f, 0.1f });
    };

    KorvModelFilter filter (std::make_shared<KorvModelFilter::CommandQueue>(), builder);
    filter.prepare (44100.0, 128);
    filter.setMultiCpu (true);
    settest::ScopedAlwaysOffer offerEveryBlock;

    PackSlot slot;
    std::atomic<bool> running { true };
    std::atomic<long> audioAllocations { -1 }, audioFrees { -1 };
    std::atomic<int> blocks { 0 }; // blocks the audio thread has run so far
    std::atomic<bool> finite { true };

    std::thread audio ([&] {
        std::vector<float> io (128);
        auto runBlock = [&] (int n) {
            for (int i = 0; i < 128; ++i)
                io[(size_t) i] = 0.5f * (float) std::sin (0.05 * (n * 128 + i));
            slot.handTo (filter);
            filter.process (io.data(), io.data(), 128, 0.5f + 0.5f * (float) std::sin (n * 0.01));
            for (float v : io)
                if (! std::isfinite (v))
                    finite = false;
        };

        runBlock (0);
        testutil::ScopedAllocationCounter counter;
        int n = 1;
        while (running.load())
        {
            runBlock (n++);
            blocks = n;
            if (n % 8 == 0)
                std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
        audioAllocations = counter.allocations();
        audioFrees = counter.deallocations();
    });

    // Bursts of loads a few milliseconds apart, each followed by a pause longer than the gap that
    // ends a burst: the loader builds the last load of each burst (and the first when it gets to
    // it before the second arrives), so sets keep being built and adopted while audio runs. The
    // run ends after a fixed amount of work, however slow a loaded machine makes it; the time
    // limit only stops a run that hangs.
    constexpr int wantedBuilds = 20, wantedBlocks = 400, loadsPerBurst = 4;
    const auto pause = std::chrono::milliseconds ((int) KorvModelFilter::EngineQueue::burstGapMs + 100);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (120);
    int loads = 0, bursts = 0;
    while ((builds.load() < wantedBuilds || blocks.load() < wantedBlocks) && std::chrono::steady_clock::now() < giveUp)
    {
        for (int i = 0; i < loadsPerBurst; ++i)
        {
            const float g = 1.0f + (float) (loads % 5);
            slot.store (settest::makeGainPack ({ g, 2 * g, 3 * g }));
            ++loads;
            std::this_thread::sleep_for (std::chrono::milliseconds (3));
        }
        ++bursts;
        std::this_thread::sleep_for (pause);
    }

    running = false;
    audio.join();

    EXPECT_GE (blocks.load(), wantedBlocks);
    EXPECT_GE (builds.load(), wantedBuilds);
    EXPECT_LE (builds.load(), 2 * bursts) << "at most the first and the last load of a burst are built";
    EXPECT_TRUE (finite.load());
    EXPECT_EQ (audioAllocations.load(), 0);
    EXPECT_EQ (audioFrees.load(), 0);
    std::printf ("[ figures  ] %d loads requested, %d built, %d audio blocks\n", loads, builds.load(), blocks.load());
}
