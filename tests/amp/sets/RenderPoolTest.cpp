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

bool waitFor (const std::atomic<bool>& flag, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (! flag.load() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for (std::chrono::microseconds (100));
    return flag.load();
}
} // namespace

// A pair offers one model to the workers per block: one wake-up post per block at most, each
// post wakes at most one worker, and every offered task is run exactly once, by a worker or,
// when none has claimed it in time, by the rendering thread itself.
TEST (RenderPoolConcurrency, ABlockWakesAtMostOneWorkerPerOfferedTask)
{
    auto set = settest::makeGainSet ({ 1.0f, 2.0f, 3.0f, 4.0f }, 48000.0, 64, 0.0f, 48000.0, { 0.5f, 0.25f, 0.125f });
    set->setMultiCpu (true);
    ScopedPool scoped (Pool::getDefaultWorkerCount());
    const auto before = scoped.pool->getStatistics();

    constexpr int blocks = 300;
    std::vector<float> io (64);
    for (int block = 0; block < blocks; ++block)
    {
        for (int i = 0; i < 64; ++i)
            io[(size_t) i] = (float) std::sin (0.01 * (block * 64 + i));
        set->render (io.data(), io.data(), 64, 0.6f); // pair 2: two real models
        if (block % 16 == 0)
            std::this_thread::sleep_for (std::chrono::microseconds (200)); // let workers fall asleep
    }

    const auto after = scoped.pool->getStatistics();
    const auto posts = after.wakeUpsPosted - before.wakeUpsPosted;
    const auto wakeUps = after.workerWakeUps - before.workerWakeUps;
    const auto byWorkers = after.tasksRunByWorkers - before.tasksRunByWorkers;
    const auto takenBack = after.tasksTakenBack - before.tasksTakenBack;

    EXPECT_LE (posts, blocks);
    EXPECT_LE (wakeUps, posts);
    EXPECT_EQ (byWorkers + takenBack, blocks);
    std::printf ("[ figures  ] %d blocks: %lld wake-up posts, %lld worker wake-ups, %lld tasks on workers, %lld taken back\n",
                 blocks, posts, wakeUps, byWorkers, takenBack);
}

// The only worker is kept busy inside another job's task: a render on this thread must not wait
// for it, but run its offered task itself.
TEST (RenderPoolConcurrency, AnUnclaimedTaskIsRunByTheRenderingThreadWhenNoWorkerIsFree)
{
    ScopedPool scoped (1);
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
