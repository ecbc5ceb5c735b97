#include "amp/sets/ModelRenderer.h"
#include "amp/sets/ModelSet.h"
#include "tests/amp/sets/SetTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

using Pool = nmdl::ModelRenderer<float>::RenderThreadPool;
using Job = nmdl::ModelRenderer<float>::Job;

namespace
{
/** Two "models" that scale their channel by index + 2 and note the thread that ran them. An
    optional hook runs inside every task. */
struct RecordingRenderer final : nmdl::IModelRenderer<float>
{
    std::atomic<std::thread::id> ranOn[2];
    std::function<void (int)> hook;

    int getNumModels() const noexcept override { return 2; }

    void renderModel (int index, const float* input, float* output, int count) noexcept override
    {
        ranOn[index].store (std::this_thread::get_id());
        for (int i = 0; i < count; ++i)
            output[i] = input[i] * (float) (index + 2);
        if (hook)
            hook (index);
    }
};

/** Acquires the process pool with a given number of workers for one test. */
struct ScopedPool
{
    Pool* pool;

    explicit ScopedPool (int workers) : pool (Pool::acquire()) { pool->resize (workers); }
    ~ScopedPool()
    {
        pool->resize (Pool::getDefaultWorkerCount());
        Pool::release();
    }
};

/** Gives the workers a scheduling for one test, restarting them so that they run at it at once;
    the ordinary one again afterwards. */
struct ScopedWorkerScheduling
{
    Pool& pool;

    ScopedWorkerScheduling (Pool& p, nmdl::ModelRenderer<float>::ThreadScheduling scheduling) : pool (p) { restart (scheduling); }
    ~ScopedWorkerScheduling() { restart ({}); }

    void restart (nmdl::ModelRenderer<float>::ThreadScheduling scheduling)
    {
        const int workers = pool.getNumWorkers();
        Pool::setWorkerScheduling (scheduling);
        pool.resize (0);
        pool.resize (workers);
    }
};

bool waitFor (const std::atomic<bool>& flag, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (! flag.load() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for (std::chrono::microseconds (100));
    return flag.load();
}

/** Renders `blocks` 64-frame blocks of a sine through pair 2 (two real models) and returns the
    pool's counters for them. */
Pool::Statistics renderOnPair2 (Pool& pool, int blocks)
{
    auto set = settest::makeGainSet ({ 1.0f, 2.0f, 3.0f, 4.0f }, 48000.0, 64, 0.0f, 48000.0, { 0.5f, 0.25f, 0.125f });
    set->setMultiCpu (true);
    const auto before = pool.getStatistics();

    std::vector<float> io (64);
    for (int block = 0; block < blocks; ++block)
    {
        for (int i = 0; i < 64; ++i)
            io[(size_t) i] = (float) std::sin (0.01 * (block * 64 + i));
        set->render (io.data(), io.data(), 64, 0.6f);
        if (block % 16 == 0)
            std::this_thread::sleep_for (std::chrono::microseconds (200)); // let workers fall asleep
    }

    const auto after = pool.getStatistics();
    Pool::Statistics delta;
    delta.tasksOffered = after.tasksOffered - before.tasksOffered;
    delta.wakeUpsPosted = after.wakeUpsPosted - before.wakeUpsPosted;
    delta.workerWakeUps = after.workerWakeUps - before.workerWakeUps;
    delta.tasksRunByWorkers = after.tasksRunByWorkers - before.tasksRunByWorkers;
    delta.tasksTakenBack = after.tasksTakenBack - before.tasksTakenBack;
    return delta;
}
} // namespace

// A pair offers its second model to the workers: one wake-up post per block at most, each post
// wakes at most one worker, the others stay asleep, and every offered task is run exactly once,
// by a worker or, when none has claimed it in time, by the rendering thread itself.
TEST (RenderPoolConcurrency, ABlockWakesAtMostOneWorkerPerOfferedTask)
{
    ScopedPool scoped (Pool::getDefaultWorkerCount());
    settest::ScopedAlwaysOffer offerEveryBlock;
    constexpr int blocks = 300;
    const auto s = renderOnPair2 (*scoped.pool, blocks);

    EXPECT_EQ (s.tasksOffered, blocks);
    EXPECT_LE (s.wakeUpsPosted, s.tasksOffered);
    EXPECT_LE (s.workerWakeUps, s.wakeUpsPosted);
    EXPECT_EQ (s.tasksRunByWorkers + s.tasksTakenBack, s.tasksOffered);
    std::printf ("[ figures  ] %d blocks: %lld wake-up posts, %lld worker wake-ups, %lld tasks on workers, %lld taken "
                 "back\n",
                 blocks, s.wakeUpsPosted, s.workerWakeUps, s.tasksRunByWorkers, s.tasksTakenBack);
}

// Models this small finish long before a worker could wake: after the first measurements the
// pair keeps both on the rendering thread and only tries the workers now and then.
TEST (RenderPoolConcurrency, TinyModelsStopOfferingTasks)
{
    // Workers at a real-time policy, as under an audio device whose callback thread has one.
    ScopedPool scoped (Pool::getDefaultWorkerCount());
    ScopedWorkerScheduling realtime (*scoped.pool, { SCHED_FIFO, 1 });
    constexpr int blocks = 640;
    const auto s = renderOnPair2 (*scoped.pool, blocks);

    // Where the system refuses real-time priority, the workers are offered nothing at all
    // (WorkersWithoutRealTimePriorityAreOfferedNothing).
    if (! scoped.pool->acceptsOffers())
    {
        EXPECT_EQ (s.tasksOffered, 0);
        return;
    }

    EXPECT_GT (s.tasksOffered, 0);
    EXPECT_LE (s.tasksOffered, blocks / 8);
    EXPECT_LE (s.wakeUpsPosted, s.tasksOffered);
    EXPECT_EQ (s.tasksRunByWorkers + s.tasksTakenBack, s.tasksOffered);
}

// Without real-time priority a worker that claimed a task can be descheduled for as long as the
// system likes, and the rendering thread would wait for it: such workers get no tasks, even in
// the measuring bursts. Tests and benchmarks that ask for every render to offer still get the
// parallel path.
TEST (RenderPoolConcurrency, WorkersWithoutRealTimePriorityAreOfferedNothing)
{
    ScopedPool scoped (Pool::getDefaultWorkerCount());
    const int workers = scoped.pool->getNumWorkers();
    ASSERT_GT (workers, 0);

    Pool::setRealtimeAllowed (false);
    ScopedWorkerScheduling realtime (*scoped.pool, { SCHED_FIFO, 1 }); // refused, as on such a system

    EXPECT_EQ (Pool::getLiveRealtimeWorkerCount(), 0);
    EXPECT_FALSE (scoped.pool->acceptsOffers());
    constexpr int blocks = 300;
    EXPECT_EQ (renderOnPair2 (*scoped.pool, blocks).tasksOffered, 0);

    {
        settest::ScopedAlwaysOffer offerEveryBlock;
        EXPECT_EQ (renderOnPair2 (*scoped.pool, blocks).tasksOffered, blocks);
    }

    Pool::setRealtimeAllowed (true);
}

// Fed timings: offering continues while it takes clearly less than both models on the calling
// thread would; otherwise a burst of offers measures again every probe interval. The renders
// here take hundreds of microseconds, above the least that is ever offered.
TEST (RenderOffloadPolicy, OffersWhileItPaysAndProbesInBurstsOtherwise)
{
    using Policy = nmdl::RenderOffloadPolicy;
    constexpr int frames = 64, burst = Policy::probeLength, cycle = Policy::probeInterval - 1 + burst;

    // offeredNs (k) is the time of the k-th offered render; ownNs and serialNs are fixed.
    auto offersIn = [] (Policy& p, int renders, auto offeredNs, std::int64_t ownNs, std::int64_t serialNs) {
        int offers = 0;
        for (int r = 0; r < renders; ++r)
        {
            if (p.shouldOffer (frames))
                p.recordOffered (offeredNs (offers++), ownNs, 2, frames);
            else
                p.recordSerial (serialNs, frames);
        }
        return offers;
    };
    auto always = [] (std::int64_t ns) { return [ns] (int) { return ns; }; };
    constexpr std::int64_t us = 1000; // the cases below in microseconds

    {
        Policy p; // a slow wake-up: offering takes longer than both models on the calling thread
        EXPECT_EQ (offersIn (p, burst + 3 * cycle, always (900 * us), 300 * us, 600 * us), burst + 3 * burst)
            << "the first burst, then one burst per cycle";
    }
    {
        Policy p; // a parallel render in 400 us against 600 us
        EXPECT_EQ (offersIn (p, 500, always (400 * us), 300 * us, 600 * us), 500);
    }
    {
        Policy p; // a gain under 10 % is not worth a worker's wake-up
        EXPECT_EQ (offersIn (p, burst + cycle, always (560 * us), 300 * us, 600 * us), 2 * burst);
    }
    {
        Policy p; // the first render of a burst wakes a worker from a long sleep: it does not count
        EXPECT_EQ (offersIn (p, 300, [] (int k) { return k == 0 ? std::int64_t (3000 * us) : std::int64_t (400 * us); }, 300 * us, 600 * us), 300);
    }
    {
        Policy p; // the machine gets faster at waking workers: the next burst brings offering back
        offersIn (p, burst + 10, always (900 * us), 300 * us, 600 * us);
        offersIn (p, cycle, always (350 * us), 300 * us, 600 * us);
        EXPECT_EQ (offersIn (p, 100, always (350 * us), 300 * us, 600 * us), 100);
    }
    {
        Policy p; // one render interrupted for a long time does not stop a paying offer
        offersIn (p, 100, always (400 * us), 300 * us, 600 * us);
        p.recordOffered (500000 * us, 300 * us, 2, frames);
        EXPECT_EQ (offersIn (p, 100, always (400 * us), 300 * us, 600 * us), 100);
    }
    {
        Policy p; // a render too short for a worker's wake-up: only the very first one offers
        EXPECT_EQ (offersIn (p, 2 * cycle, always (4000), 3000, 6000), 1);
    }
}

// The only worker is kept busy inside another job's task: a render on this thread must not wait
// for it, but run its offered task itself.
TEST (RenderPoolConcurrency, AnUnclaimedTaskIsRunByTheRenderingThreadWhenNoWorkerIsFree)
{
    ScopedPool scoped (1);
    settest::ScopedAlwaysOffer offer; // whatever the workers' scheduling
    auto* pool = scoped.pool;

    RecordingRenderer busy, probe;
    std::atomic<bool> workerInside { false }, release { false };
    std::thread::id busyCaller;

    busy.hook = [&] (int index) {
        if (std::this_thread::get_id() == busyCaller)
        {
            if (index == 0)
                waitFor (workerInside, std::chrono::seconds (5)); // keep task 1 for the worker
            return;
        }
        workerInside = true;
        waitFor (release, std::chrono::seconds (10));
    };

    Job busyJob (busy), probeJob (probe);
    pool->addJob (busyJob);
    pool->addJob (probeJob);

    std::vector<float> busyA (16, 1.0f), busyB (16, 1.0f);
    std::thread busyThread ([&] {
        busyCaller = std::this_thread::get_id();
        float* channels[] { busyA.data(), busyB.data() };
        busyJob.run (pool, channels, 16);
    });

    ASSERT_TRUE (waitFor (workerInside, std::chrono::seconds (5))) << "the worker never claimed the busy task";

    std::vector<float> a (16, 1.0f), b (16, 1.0f);
    float* channels[] { a.data(), b.data() };
    probeJob.run (pool, channels, 16);

    EXPECT_EQ (probe.ranOn[0].load(), std::this_thread::get_id());
    EXPECT_EQ (probe.ranOn[1].load(), std::this_thread::get_id());
    EXPECT_EQ (a[5], 2.0f);
    EXPECT_EQ (b[5], 3.0f);

    release = true;
    busyThread.join();
    EXPECT_NE (busy.ranOn[1].load(), busyCaller);
    EXPECT_EQ (busyB[5], 3.0f);

    pool->removeJob (probeJob);
    pool->removeJob (busyJob);
}

#if defined(__x86_64__) || defined(__i386__)
// The audio thread flushes denormals; a model run on a worker must do the same, or its output
// differs from the same model on the audio thread (and it runs slowly on quiet signals).
TEST (RenderPoolConcurrency, AWorkerRendersInTheCallersFloatingPointMode)
{
    ScopedPool scoped (1);
    auto* pool = scoped.pool;

    struct HalvingRenderer final : nmdl::IModelRenderer<float>
    {
        std::thread::id caller;
        std::atomic<bool> workerStarted { false };
        std::atomic<bool> ranOnWorker { false };

        int getNumModels() const noexcept override { return 2; }

        void renderModel (int index, const float* input, float* output, int count) noexcept override
        {
            if (std::this_thread::get_id() == caller)
            {
                if (index == 0)
                    waitFor (workerStarted, std::chrono::seconds (5)); // leave task 1 to the worker
            }
            else
            {
                workerStarted = true;
                ranOnWorker = true;
            }

            for (int i = 0; i < count; ++i)
                output[i] = input[i] * 0.5f;
        }
    } renderer;

    renderer.caller = std::this_thread::get_id();
    Job job (renderer);
    pool->addJob (job);

    const float denormal = 2.0e-39f;
    std::vector<float> a (8, denormal), b (8, denormal);
    float* channels[] { a.data(), b.data() };

    constexpr unsigned flushToZero = 0x8000, denormalsAreZero = 0x0040;
    const auto saved = _mm_getcsr();
    _mm_setcsr (saved | flushToZero | denormalsAreZero);
    {
        settest::ScopedAlwaysOffer offer;
        job.run (pool, channels, 8);
    }
    _mm_setcsr (saved);
    pool->removeJob (job);

    ASSERT_TRUE (renderer.ranOnWorker.load()) << "the worker never claimed its task";
    EXPECT_EQ (a[3], 0.0f);
    EXPECT_EQ (b[3], 0.0f) << "the worker kept denormals";
}
#endif
