// The silence around a change of many parameters: while blocks run on a thread of their own,
// a change waits until the output is silent, the output stays silent until the blocks say the
// parts have settled (within its hold limits), then fades in, the time effects cleared once
// before; with no blocks elsewhere a change is set at once and the output never moves.
#include "processor/StateChangeDuck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
constexpr double rateHz = 48000.0;
constexpr int blockSize = 128;

/** Runs blocks of ones through the duck on a thread of its own at about a device's pace and
    keeps every output sample. */
class BlockThread
{
public:
    explicit BlockThread (cmn::StateChangeDuck& d) : duck (d)
    {
        thread = std::thread ([this] { run(); });
        while (blocks.load() < 4)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    ~BlockThread() { stop(); }

    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

    std::atomic<bool> settled { true };
    std::atomic<int> tailClears { 0 };

    /** Output samples from `from` on (a copy). */
    std::vector<float> since (size_t from)
    {
        const std::lock_guard<std::mutex> lock (outMutex);
        return from < out.size() ? std::vector<float> (out.begin() + (long) from, out.end()) : std::vector<float>();
    }

    size_t played()
    {
        const std::lock_guard<std::mutex> lock (outMutex);
        return out.size();
    }

    /** The last sample played. */
    float last()
    {
        const std::lock_guard<std::mutex> lock (outMutex);
        return out.empty() ? -1.0f : out.back();
    }

private:
    void run()
    {
        std::vector<float> block ((size_t) blockSize);
        float* channels[1] = { block.data() };
        while (running.load())
        {
            std::fill (block.begin(), block.end(), 1.0f);
            duck.noteBlock (blockSize);
            if (duck.takeTailClear())
                ++tailClears;
            duck.process (channels, 1, blockSize, settled.load());
            {
                const std::lock_guard<std::mutex> lock (outMutex);
                out.insert (out.end(), block.begin(), block.end());
            }
            ++blocks;
            std::this_thread::sleep_for (std::chrono::microseconds ((int) (1.0e6 * blockSize / rateHz)));
        }
    }

    cmn::StateChangeDuck& duck;
    std::mutex outMutex;
    std::vector<float> out;
    std::atomic<int> blocks { 0 };
    std::atomic<bool> running { true };
    std::thread thread;
};

bool waitFor (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}
} // namespace

TEST (StateChangeDuckConcurrency, AChangeWhileBlocksRunIsSetInSilenceAndFadesInOnceSettled)
{
    cmn::StateChangeDuck duck;
    duck.prepare (rateHz);
    BlockThread blocks (duck);

    const auto before = blocks.played();
    size_t silentAt = 0;
    {
        blocks.settled = false; // the parts start taking the change as it is set
        const cmn::StateChangeDuck::Scope change (duck, true);
        ASSERT_TRUE (change.silenced());
        // Silent by the time the parameters are set: the last sample played is 0.
        EXPECT_EQ (blocks.last(), 0.0f);
        silentAt = blocks.played();
    }

    // The fade out is a falling ramp of its own length, from the first sample below 1 to the
    // first 0 (counted in the output, whatever the threads' timing).
    const auto fade = blocks.since (before);
    const auto start = (size_t) (std::find_if (fade.begin(), fade.end(), [] (float s) { return s < 1.0f; }) - fade.begin());
    const auto end = (size_t) (std::find (fade.begin(), fade.end(), 0.0f) - fade.begin());
    ASSERT_LT (end, fade.size());
    EXPECT_LE (end - start, (size_t) std::lround (cmn::StateChangeDuck::fadeOutSeconds * rateHz));
    for (size_t i = start + 1; i <= end; ++i)
        ASSERT_LT (fade[i], fade[i - 1]) << i;

    // Not settled: silent past the shortest hold, however long the parts take (up to the limit).
    std::this_thread::sleep_for (std::chrono::milliseconds (60));
    EXPECT_TRUE (duck.isActive());
    for (const auto s : blocks.since (silentAt))
        ASSERT_EQ (s, 0.0f);

    // Settled: the output fades back to where it was, rising all the way.
    const auto settledAt = blocks.played();
    blocks.settled = true;
    ASSERT_TRUE (waitFor ([&] { return ! duck.isActive(); }, 2000));
    ASSERT_TRUE (waitFor ([&] { return blocks.played() > settledAt + 4 * (size_t) blockSize; }, 2000));
    const auto rise = blocks.since (settledAt);
    for (size_t i = 1; i < rise.size(); ++i)
        ASSERT_GE (rise[i], rise[i - 1]) << i;
    EXPECT_EQ (rise.back(), 1.0f);
    // The time effects were cleared once, as the output began to come back.
    EXPECT_EQ (blocks.tailClears.load(), 1);
}

TEST (StateChangeDuckConcurrency, TheHoldEndsByItsLimitsAndNoChangeOrNoBlocksElsewhereLeavesTheOutputAlone)
{
    {
        SCOPED_TRACE ("never settled: open again after the longest hold");
        cmn::StateChangeDuck duck;
        duck.prepare (rateHz);
        BlockThread blocks (duck);
        blocks.settled = false;
        {
            const cmn::StateChangeDuck::Scope change (duck, true);
            ASSERT_TRUE (change.silenced());
        }
        const auto limitMs = (int) (1000.0 * (cmn::StateChangeDuck::maxHoldSeconds + cmn::StateChangeDuck::fadeInSeconds));
        EXPECT_TRUE (waitFor ([&] { return ! duck.isActive() && blocks.last() == 1.0f; }, limitMs + 2000));
    }
    {
        SCOPED_TRACE ("a change that moves nothing, and nested changes");
        cmn::StateChangeDuck duck;
        duck.prepare (rateHz);
        BlockThread blocks (duck);
        const auto before = blocks.played();
        {
            const cmn::StateChangeDuck::Scope nothing (duck, false);
            EXPECT_FALSE (nothing.silenced());
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        for (const auto s : blocks.since (before))
            ASSERT_EQ (s, 1.0f);

        {
            const cmn::StateChangeDuck::Scope outer (duck, true);
            const cmn::StateChangeDuck::Scope inner (duck, true);
            EXPECT_TRUE (outer.silenced());
            EXPECT_FALSE (inner.silenced());
        }
        EXPECT_TRUE (waitFor ([&] { return ! duck.isActive() && blocks.last() == 1.0f; }, 2000));
    }
    {
        SCOPED_TRACE ("no blocks elsewhere: set at once, also on the blocks' own thread");
        cmn::StateChangeDuck duck;
        duck.prepare (rateHz);
        {
            const cmn::StateChangeDuck::Scope change (duck, true);
            EXPECT_FALSE (change.silenced());
        }
        std::vector<float> block ((size_t) blockSize, 1.0f);
        float* channels[1] = { block.data() };
        duck.noteBlock (blockSize);
        {
            const cmn::StateChangeDuck::Scope change (duck, true);
            EXPECT_FALSE (change.silenced());
        }
        duck.process (channels, 1, blockSize, true);
        for (const auto s : block)
            ASSERT_EQ (s, 1.0f);
        EXPECT_FALSE (duck.isActive());
    }
}
