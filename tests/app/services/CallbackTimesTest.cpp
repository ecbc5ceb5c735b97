#include "app/services/CallbackTimes.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace
{
// Blocks of known least length: a sleep lasts at least as long as asked, however busy the
// machine, so the counts below hold without any upper bound on time.
void block (cmn::CallbackTimes& times, std::chrono::microseconds least)
{
    times.blockStarted();
    if (least.count() > 0)
        std::this_thread::sleep_for (least);
    times.blockEnded();
}
} // namespace

TEST (CallbackTimes, CountsBlocksAgainstThePeriodOnlyWhileSwitchedOn)
{
    using namespace std::chrono_literals;
    // A period long enough that the empty blocks stay within it on a loaded machine too.
    cmn::CallbackTimes times;
    times.setPeriod (0.05);

    block (times, 60ms); // off: not measured
    EXPECT_EQ (times.read().blocks, 0);

    times.setEnabled (true);
    times.setPeriod (0.05);
    block (times, 60ms);
    block (times, 0us);
    block (times, 0us);

    const auto f = times.read();
    EXPECT_EQ (f.blocks, 3);
    EXPECT_EQ (f.overPeriod, 1);
    EXPECT_GE (f.overHalfPeriod, 1);
    EXPECT_DOUBLE_EQ (f.periodMs, 50.0);
    EXPECT_GE (f.worstMs, 60.0);
    EXPECT_LE (f.medianMs, f.p99Ms);
    EXPECT_LE (f.p99Ms, f.p999Ms);
    // A sleeping block spends its time off the processor, and says it slept.
    EXPECT_GE (f.heldOffBlocks, 1);
    EXPECT_GE (f.heldOffSlept, 1);
    EXPECT_GE (f.sleptBlocks, 1);
    EXPECT_LT (f.worstCpuMs, f.worstMs);

    const auto text = cmn::CallbackTimes::describe (f);
    EXPECT_NE (text.find ("3 blocks, period 50.000 ms"), std::string::npos) << text;
    EXPECT_NE (text.find ("over the period 1"), std::string::npos) << text;
}

TEST (CallbackTimes, LateStartsAndAnEndWithoutAStart)
{
    using namespace std::chrono_literals;
    cmn::CallbackTimes times;
    times.setEnabled (true);
    times.setPeriod (0.001);

    block (times, 0us);
    std::this_thread::sleep_for (2ms); // the next start comes over 1.5 periods later
    block (times, 0us);
    times.blockEnded(); // no block started: ignored

    auto f = times.read();
    EXPECT_EQ (f.blocks, 2);
    EXPECT_EQ (f.lateStarts, 1);
    EXPECT_GE (f.worstIntervalMs, 2.0);

    // A device restart starts a new series: the gap across it is no late start.
    times.setPeriod (0.001);
    std::this_thread::sleep_for (2ms);
    block (times, 0us);
    f = times.read();
    EXPECT_EQ (f.blocks, 3);
    EXPECT_EQ (f.lateStarts, 1);
}

TEST (CallbackTimesRealTime, MeasuringAllocatesNothing)
{
    cmn::CallbackTimes times;
    times.setEnabled (true);
    times.setPeriod (128.0 / 48000.0);

    testutil::ScopedAllocationCounter counter;
    for (int i = 0; i < 100; ++i)
    {
        times.blockStarted();
        times.blockEnded();
    }
    EXPECT_EQ (counter.allocations(), 0);
    EXPECT_EQ (counter.deallocations(), 0);
    EXPECT_EQ (times.read().blocks, 100);
}
