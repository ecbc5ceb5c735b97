// The quit signal watcher's watchdog, each case in a child process of its own (a death test):
// a quit that the message thread cannot take (held in a call that never returns, as in the JACK
// library while its server is stopped) ends the process without saving; a shutdown that has
// saved and then hangs (closing a device on such a server) ends with status 0; and a save that
// takes longer than the limits is never cut short. SIGTERM stands for the three quit signals: they
// share one handler (ApplicationQuit.SignalWatcherRunsItsCallbackOnTheMessageThread).
#include "app/shell/QuitSignalWatcher.h"
#include "tests/common/TestSupport.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <csignal>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace
{
using Watcher = cmn::QuitSignalWatcher;

/** The message thread held for good, as by a call into a library that never returns. */
[[noreturn]] void holdForGood()
{
    for (;;)
        std::this_thread::sleep_for (std::chrono::seconds (1));
}

/** Holds the message thread for longer than either limit, then ends with status 0. */
[[noreturn]] void holdPastTheLimitsThenEnd()
{
    std::this_thread::sleep_for (std::chrono::milliseconds (std::max (Watcher::stuckLimitMs, Watcher::endAfterSaveLimitMs) + 1000));
    std::_Exit (0);
}

void sigtermWhileHeld()
{
    Watcher watcher ([] {}, Watcher::EndIfStuck::yes);
    ::raise (SIGTERM);
    holdForGood();
}

void heldAfterTheSave()
{
    Watcher watcher ([] {}, Watcher::EndIfStuck::yes);
    watcher.quitStarted();
    watcher.stateSaved();
    holdForGood();
}

void signalThenASlowSave()
{
    Watcher watcher ([] {}, Watcher::EndIfStuck::yes);
    ::raise (SIGTERM);
    testutil::runMessageLoopFor (200); // the quit is taken
    watcher.quitStarted();
    holdPastTheLimitsThenEnd();
}
} // namespace

TEST (QuitSignalWatchdog, AQuitTheMessageThreadCannotTakeEndsTheProcessWithoutSaving)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (sigtermWhileHeld(), ::testing::ExitedWithCode (1), "ending now without saving");
}

TEST (QuitSignalWatchdog, AShutdownThatHangsAfterItsSaveEndsWithStatusZero)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (heldAfterTheSave(), ::testing::ExitedWithCode (0), "the state is saved, but the quit did not finish in time");
}

TEST (QuitSignalWatchdog, ASaveIsNeverCutShort)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (signalThenASlowSave(), ::testing::ExitedWithCode (0), "");
}
