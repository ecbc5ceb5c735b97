// The render workers run at the scheduling of the thread the audio device calls back on, read on
// the model filter's first block after a prepare: the same policy and priority, never above it.
// Real-time policies need the permission to use them (root, or an rtprio limit); without it the
// cases that need one are skipped.
#include "amp/sets/CommandQueue.h"
#include "amp/sets/KorvModelFilter.h"
#include "amp/sets/ModelRenderer.h"
#include "tests/amp/sets/SetTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

using Pool = nmdl::ModelRenderer<float>::RenderThreadPool;
using Scheduling = nmdl::ModelRenderer<float>::ThreadScheduling;
using nmdl::KorvModelFilter;

namespace
{
std::string describe (Scheduling s)
{
    const char* name = s.policy == SCHED_FIFO ? "FIFO" : s.policy == SCHED_RR ? "RR" : s.policy == SCHED_OTHER ? "OTHER" : "other";
    return std::string (name) + " " + std::to_string (s.priority);
}

std::string describe (const std::vector<Scheduling>& all)
{
    std::string text;
    for (const auto& s : all)
        text += (text.empty() ? "" : ", ") + describe (s);
    return text;
}

/** Runs body on a new thread that first takes the scheduling; false (and body not run) when the
    system refuses it. */
bool runOnThreadAt (Scheduling scheduling, const std::function<void()>& body)
{
    bool permitted = false;
    std::thread t ([&] {
        sched_param param {};
        param.sched_priority = scheduling.priority;
        permitted = pthread_setschedparam (pthread_self(), scheduling.policy, &param) == 0;
        if (permitted)
            body();
    });
    t.join();
    return permitted;
}

/** Waits until every live worker runs at the scheduling (workers take a new one up when they
    next wake, at the latest after their idle poll of a second). */
bool workersReach (Scheduling expected, std::chrono::seconds limit = std::chrono::seconds (20))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;)
    {
        const auto all = Pool::getLiveWorkerScheduling();
        bool reached = ! all.empty();
        for (const auto& s : all)
            reached = reached && s == expected;
        if (reached)
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
}

struct WorkerSchedulingReset
{
    ~WorkerSchedulingReset()
    {
        Pool::setRealtimeAllowed (true);
        Pool::setWorkerScheduling ({});
    }
};
} // namespace

// A callback thread at a known policy and priority: after its first block the workers run at
// exactly that (a lower priority brings them down again), and an ordinary callback thread leaves
// ordinary workers that are offered nothing.
TEST (RenderWorkerScheduling, WorkersTakeTheCallbackThreadsPolicyAndPriority)
{
    WorkerSchedulingReset reset;
    auto pool = Pool::acquire(); // as a model set's pairs keep it
    ASSERT_GT (pool->getNumWorkers(), 0);

    KorvModelFilter filter (std::make_shared<KorvModelFilter::CommandQueue>(),
                            [] (const juce::MemoryBlock&, double, int, float) { return nullptr; });
    std::vector<float> io (128, 0.25f);

    const Scheduling cases[] { { SCHED_FIFO, 7 }, { SCHED_FIFO, 3 }, { SCHED_RR, 5 }, { SCHED_OTHER, 0 } };

    for (const auto& callback : cases)
    {
        SCOPED_TRACE ("callback thread " + describe (callback));

        // The host prepares on its own thread; the device then calls back on another one.
        filter.prepare (48000.0, 128);
        const bool permitted = runOnThreadAt (callback, [&] {
            filter.process (io.data(), io.data(), 128, 0.5f);
            filter.process (io.data(), io.data(), 128, 0.5f);
        });

        if (! permitted)
        {
            Pool::release();
            GTEST_SKIP() << "the system refuses " << describe (callback) << " to this process";
        }

        EXPECT_EQ (describe (Pool::getWorkerScheduling()), describe (callback));
        EXPECT_TRUE (workersReach (callback)) << "workers run at " << describe (Pool::getLiveWorkerScheduling());
        EXPECT_EQ (pool->acceptsOffers(), callback.isRealtime());
    }

    // Blocks without a new prepare keep what the first one reported, whatever thread they run on.
    runOnThreadAt ({ SCHED_OTHER, 0 }, [&] { filter.process (io.data(), io.data(), 128, 0.5f); });
    filter.prepare (48000.0, 128);
    if (runOnThreadAt ({ SCHED_FIFO, 4 }, [&] { filter.process (io.data(), io.data(), 128, 0.5f); }))
    {
        runOnThreadAt ({ SCHED_FIFO, 9 }, [&] { filter.process (io.data(), io.data(), 128, 0.5f); });
        EXPECT_EQ (describe (Pool::getWorkerScheduling()), describe ({ SCHED_FIFO, 4 }));
        EXPECT_TRUE (workersReach ({ SCHED_FIFO, 4 })) << "workers run at " << describe (Pool::getLiveWorkerScheduling());
    }

    Pool::release();
}

// Where the system refuses the callback thread's real-time policy to the workers, they stay
// ordinary threads (and are offered nothing) rather than not running at all; a pool started
// later starts its workers at the reported scheduling right away.
TEST (RenderWorkerScheduling, ARefusedPolicyLeavesOrdinaryWorkersAndNewPoolsStartAtTheReportedOne)
{
    WorkerSchedulingReset reset;
    ASSERT_EQ (Pool::getLiveWorkerCount(), 0) << "no set should be alive between tests";

    Pool::setRealtimeAllowed (false);
    Pool::setWorkerScheduling ({ SCHED_FIFO, 6 });
    {
        auto set = settest::makeGainSet ({ 1.0f, 2.0f }, 48000.0, 64);
        EXPECT_TRUE (workersReach ({ SCHED_OTHER, 0 })) << "workers run at " << describe (Pool::getLiveWorkerScheduling());
        EXPECT_EQ (Pool::getLiveRealtimeWorkerCount(), 0);
    }

    Pool::setRealtimeAllowed (true);
    if (! runOnThreadAt ({ SCHED_FIFO, 6 }, [] {}))
        GTEST_SKIP() << "the system refuses FIFO 6 to this process";

    auto set = settest::makeGainSet ({ 1.0f, 2.0f }, 48000.0, 64);
    // No waiting: a pool returns from its creation with its workers at the reported scheduling.
    EXPECT_EQ (describe (Pool::getLiveWorkerScheduling()),
               describe (std::vector<Scheduling> ((size_t) Pool::getDefaultWorkerCount(), Scheduling { SCHED_FIFO, 6 })));
    EXPECT_EQ (Pool::getLiveRealtimeWorkerCount(), Pool::getDefaultWorkerCount());
}
