/*
 * Starts two threads that ask for the shared look together, ten times over, and checks that both
 * receive one instance, which is gone once both have given it back.
 */
#include "look/VnLook.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// Two threads asking for the shared look at once, while none exists, get the one instance.
TEST (LookConcurrency, TwoThreadsRacingForTheFirstLookGetTheSameOne)
{
    for (int round = 0; round < 10; ++round)
    {
        SCOPED_TRACE (round);
        std::atomic<int> ready { 0 };
        std::shared_ptr<cmn::VnLook> a, b;
        const auto ask = [&] (std::shared_ptr<cmn::VnLook>& out)
        {
            // Counting in and spinning until both have arrived makes the calls overlap; otherwise
            // the first thread could finish early.
            ++ready;
            while (ready.load() < 2)
                std::this_thread::yield();
            out = cmn::getSharedLook();
        };
        std::thread first (ask, std::ref (a));
        std::thread second (ask, std::ref (b));
        first.join();
        second.join();

        ASSERT_NE (a, nullptr);
        EXPECT_EQ (a, b);
        EXPECT_EQ (cmn::getDefaultLook(), a.get());
        cmn::releaseSharedLook (a);
        cmn::releaseSharedLook (b);
        EXPECT_EQ (cmn::getDefaultLook(), nullptr);
    }
}
