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
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace
{
constexpr double rateHz = 48000.0;
constexpr int blockSize = 128;

/** Runs blocks of ones through the duck on a thread of its own at about a device's pace and
    keeps every output sample. A block can be stopped half-way, between its beginning and its
    end, while the test does something on its own thread (as the message thread would while a
    block runs). */
class BlockThread
{
public:
    explicit BlockThread (cmn::StateChangeDuck& d, int samplesPerBlock = blockSize, double blockRateHz = rateHz)
        : duck (d), size (samplesPerBlock), paceHz (blockRateHz)
    {
        thread = std::thread ([this] { run(); });
        while (blocks.load() < 4)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    ~BlockThread() { stop(); }

    void stop()
    {
        {
            const std::lock_guard<std::mutex> lock (holdMutex);
            running = false;
            holdState = HoldState::none;
        }
        holdChanged.notify_all();
        if (thread.joinable())
            thread.join();
    }

    std::atomic<bool> settled { true };
    std::atomic<int> tailClears { 0 };

    /** Stops the next block half-way and returns its index once it is there. */
    int holdNextBlockHalfWay()
    {
        std::unique_lock<std::mutex> lock (holdMutex);
        holdState = HoldState::armed;
        holdChanged.wait (lock, [this] { return holdState == HoldState::held; });
        return heldIndex;
    }

    /** Lets the held block finish. */
    void finishHeldBlock()
    {
        {
            const std::lock_guard<std::mutex> lock (holdMutex);
            holdState = HoldState::none;
        }
        holdChanged.notify_all();
    }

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
    enum class HoldState
    {
        none,
        armed,
        held
    };

    void run()
    {
        std::vector<float> block ((size_t) size);
        float* channels[1] = { block.data() };
        while (running.load())
        {
            std::fill (block.begin(), block.end(), 1.0f);
            const auto task = duck.beginBlock (size);
            if (task.clearTails)
                ++tailClears;
            {
                std::unique_lock<std::mutex> lock (holdMutex);
                if (holdState == HoldState::armed)
                {
                    heldIndex = blocks.load();
                    holdState = HoldState::held;
                    holdChanged.notify_all();
                    holdChanged.wait (lock, [this] { return holdState != HoldState::held; });
                }
            }
            duck.endBlock (channels, 1, size, task.askSettled && settled.load());
            {
                const std::lock_guard<std::mutex> lock (outMutex);
                out.insert (out.end(), block.begin(), block.end());
            }
            ++blocks;
            std::this_thread::sleep_for (std::chrono::microseconds ((int) (1.0e6 * size / paceHz)));
        }
    }

    cmn::StateChangeDuck& duck;
    const int size;
    const double paceHz;
    std::mutex outMutex, holdMutex;
    std::condition_variable holdChanged;
    HoldState holdState = HoldState::none;
    int heldIndex = -1;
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
        const auto task = duck.beginBlock (blockSize);
        {
            const cmn::StateChangeDuck::Scope change (duck, true);
            EXPECT_FALSE (change.silenced());
        }
        EXPECT_FALSE (task.askSettled || task.clearTails || task.restGlides);
        duck.endBlock (channels, 1, blockSize, true);
        for (const auto s : block)
            ASSERT_EQ (s, 1.0f);
        EXPECT_FALSE (duck.isActive());
    }
}

// Blocks of 1024 (21 ms at 48 kHz) are longer than the shortest hold, so one block that counted
// could end it. A block that began while the change was still being set must not count: its
// parts answered "settled" for settings they had not all been given. The hold ends only after a
// whole block that began with the change fully set.
TEST (StateChangeDuckConcurrency, ABlockThatBeganWhileTheChangeWasBeingSetDoesNotEndItsHold)
{
    constexpr int longBlock = 1024;
    static_assert (longBlock >= (int) (cmn::StateChangeDuck::minHoldSeconds * rateHz));
    cmn::StateChangeDuck duck;
    duck.prepare (rateHz);
    BlockThread blocks (duck, longBlock);

    int during = -1;
    {
        std::optional<cmn::StateChangeDuck::Scope> change;
        change.emplace (duck, true);
        ASSERT_TRUE (change->silenced());
        // A block begins (silent) while the parameters are still being set; they are all set
        // before it ends, and every part says it has settled all along.
        during = blocks.holdNextBlockHalfWay();
        change.reset();
        blocks.finishHeldBlock();
    }
    ASSERT_TRUE (waitFor ([&] { return ! duck.isActive() && blocks.last() == 1.0f; }, 2000));

    const auto out = blocks.since ((size_t) during * longBlock);
    ASSERT_GE (out.size(), (size_t) 3 * longBlock);
    const auto blockOf = [&] (int k) { return std::vector<float> (out.begin() + k * longBlock, out.begin() + (k + 1) * longBlock); };
    for (const int k : { 0, 1 })
        for (const auto s : blockOf (k))
            ASSERT_EQ (s, 0.0f) << "block " << k << " after the one that began during the change";
    // Then it fades in, starting with the block after the first whole one of its hold.
    const auto rise = blockOf (2);
    EXPECT_GT (rise.back(), 0.0f);
    EXPECT_EQ (blocks.tailClears.load(), 1);
}

// A device restart (another buffer size or rate, a server coming back) prepares the duck again
// while no block runs. During a change's silence the output comes back silent and opens only
// once the change is set and the parts have settled (for at least the shortest hold, counted at
// the new rate); with no change in hand it comes back open.
TEST (StateChangeDuckConcurrency, ADeviceRestartDuringTheSilenceKeepsItUntilTheChangeSettles)
{
    constexpr double newRateHz = 44100.0;
    const auto minHoldAtNewRate = (size_t) std::lround (cmn::StateChangeDuck::minHoldSeconds * newRateHz);

    enum class When
    {
        whileBeingSet,     // the change's setter is still at work as the device restarts
        whileSettling,     // set, the parts not yet settled
        withNothingInHand
    };
    const struct
    {
        When when;
        const char* name;
    } cases[] = { { When::whileBeingSet, "while the change is being set" },
                  { When::whileSettling, "while the parts settle" },
                  { When::withNothingInHand, "with no change in hand" } };
    for (const auto& [when, name] : cases)
    {
        SCOPED_TRACE (name);
        cmn::StateChangeDuck duck;
        duck.prepare (rateHz);
        auto blocks = std::make_unique<BlockThread> (duck);

        std::optional<cmn::StateChangeDuck::Scope> change;
        if (when != When::withNothingInHand)
        {
            blocks->settled = false;
            change.emplace (duck, true);
            ASSERT_TRUE (change->silenced());
            if (when == When::whileSettling)
                change.reset();
        }

        blocks.reset(); // the device stops
        duck.prepare (newRateHz);
        blocks = std::make_unique<BlockThread> (duck, blockSize, newRateHz);

        if (when == When::withNothingInHand)
        {
            const auto out = blocks->since (0);
            ASSERT_FALSE (out.empty());
            EXPECT_EQ (out.front(), 1.0f);
            EXPECT_FALSE (duck.isActive());
            continue;
        }

        // The blocks after the restart say settled from the first. Silent while the change is
        // still being set, however long; once set, for at least the shortest hold.
        if (when == When::whileBeingSet)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (40));
            EXPECT_TRUE (duck.isActive());
            const auto out = blocks->since (0);
            EXPECT_EQ (std::count (out.begin(), out.end(), 0.0f), (long) out.size()) << "sound while still being set";
            change.reset();
        }
        EXPECT_TRUE (waitFor ([&] { return ! duck.isActive() && blocks->last() == 1.0f; }, 2000));
        const auto out = blocks->since (0);
        const auto firstSound = (size_t) (std::find_if (out.begin(), out.end(), [] (float s) { return s > 0.0f; }) - out.begin());
        EXPECT_GE (firstSound, minHoldAtNewRate);
        bool rising = true;
        for (size_t i = firstSound + 1; i < out.size(); ++i)
            rising = rising && out[i] >= out[i - 1];
        EXPECT_TRUE (rising);
        EXPECT_EQ (blocks->tailClears.load(), 1);
    }
}
