#pragma once

#include "amp/sets/RenderOffloadPolicy.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <sched.h>
#include <semaphore.h>
#include <vector>

namespace nmdl
{

/** Something that renders a fixed number of independent models, each in place on its own
    channel. Implemented by a model pair. */
template <typename Sample>
class IModelRenderer
{
public:
    virtual ~IModelRenderer() = default;
    virtual int getNumModels() const noexcept = 0;

    /** Runs model `index` over count samples; any other index does nothing. [audio thread or a
        render worker; one call per model at a time] */
    virtual void renderModel (int index, const Sample* input, Sample* output, int count) noexcept = 0;
};

template <typename Sample>
class ModelRenderer;

/** The process-wide render workers that let the two models of a pair run at the same time. */
template <>
class ModelRenderer<float>
{
public:
    class RenderThreadPool;

    /** One renderer's recurring job. It lives as long as its renderer (a model pair) and stays
        registered with the pool for that whole time, so the audio thread arms it without taking
        the pool mutex: it writes the tasks, then publishes them by storing the unclaimed count.

        The calling thread keeps task 0 for itself and offers the others to the workers. Workers
        claim offered tasks by decrementing the unclaimed count under the pool mutex; a decrement
        that finds no task left does nothing, so a job that was not armed again is harmless.
        Whatever no worker has claimed by the time the calling thread is done with its own task,
        it claims and runs itself: a render never waits for a worker that is still asleep or was
        descheduled before it claimed. It only waits for tasks that a worker is already running,
        spinning briefly and then sleeping on the job's semaphore.

        Each job wakes the same worker every time (its preferred one, and the next ones for
        further tasks), which keeps that worker's caches warm with the model it runs. Renders
        offer tasks only while that makes them shorter (RenderOffloadPolicy), and only to
        workers that run at real-time priority (RenderThreadPool::acceptsOffers()).
        Construction and destruction allocate nothing but create and destroy a semaphore. */
    class Job
    {
    public:
        static constexpr int maxTasks = 2;

        explicit Job (IModelRenderer<float>& rendererToRun);
        ~Job();

        /** [audio thread] Runs every model of the renderer in place on its channel of
            `channels`, sharing the work with the pool's workers, and returns when all are done.
            Without a pool or workers, everything runs on the calling thread. */
        void run (RenderThreadPool* pool, float* const* channels, int count) noexcept;

        /** Forgets the timings that decide whether to offer tasks (after a new block size or
            rate). Not while run() may be called. */
        void resetTimings() noexcept { policy.reset(); }

    private:
        friend class RenderThreadPool;

        /** Index of a newly claimed offered task (1 ..), or -1 when none is left. */
        int claim() noexcept;

        /** Runs a claimed offered task; true when it was the last unfinished one. */
        bool execute (int index) noexcept;

        /** Returns once no offered task is unfinished. [calling thread] */
        void waitForOfferedTasks() noexcept;

        /** Runs a claimed offered task under the calling thread's floating-point mode (flushing
            denormals or not), so that a model gives the same result on whichever thread it
            runs; true when it was the last unfinished one. [worker] */
        bool executeOnWorker (int index) noexcept;

        IModelRenderer<float>& renderer;
        float* taskChannels[maxTasks] {};
        int taskCount = 0;
        int numTasks = 0;
        std::atomic<int> unclaimed { 0 };  // offered tasks 1 .. unclaimed are still free
        std::atomic<int> unfinished { 0 }; // offered tasks not finished yet
        std::atomic<int> workersInside { 0 }; // workers between claiming a task and posting `done`
        sem_t done; // posted by the worker that finishes the last offered task
        std::uint32_t callerFloatMode = 0; // the calling thread's floating-point control register
        int preferredWorker = 0; // set when the job is added to a pool
        RenderOffloadPolicy policy;

        JUCE_DECLARE_NON_COPYABLE (Job)
    };

    /** A thread's scheduling as the system keeps it: policy (SCHED_OTHER, SCHED_FIFO,
        SCHED_RR, ...) and static priority (0 for the ordinary policies). */
    struct ThreadScheduling
    {
        int policy = SCHED_OTHER;
        int priority = 0;

        bool isRealtime() const noexcept { return policy == SCHED_FIFO || policy == SCHED_RR; }
        bool operator== (const ThreadScheduling& o) const noexcept { return policy == o.policy && priority == o.priority; }
        bool operator!= (const ThreadScheduling& o) const noexcept { return ! operator== (o); }
    };

    /** Worker threads named "MultiCPUChannelRender_thread" that run claimed tasks.

        There is one pool per process. It exists from the first acquire() to the matching last
        release(); both are serialised and run on whichever thread makes or destroys pairs (the
        loader thread, or a test). acquire() and release() allocate and start or join threads:
        never call them from the audio thread.

        Workers run at the scheduling of the thread that renders on them (the audio device's
        callback thread, which the model filter reports with followCallingThread() on its first
        block after every prepare): the same policy and priority, never above it, so they can
        never hold off the audio server or the callback they work for. Until a thread is
        reported, and where the system refuses a real-time policy, they are ordinary threads;
        such workers are offered no tasks (acceptsOffers()), since the calling thread would wait
        for a task an ordinary thread had claimed and then been descheduled in. Each worker
        sleeps on its own semaphore, polling at most once a second, and takes up a newly
        reported scheduling whenever it wakes; a render posts the semaphores of as many workers
        as it offers tasks (unless a post is still waiting there), so the workers it does not
        need stay asleep. */
    class RenderThreadPool
    {
    public:
        /** Counts one more user, creating the pool with the default worker count when it is the
            first. Never returns null. */
        static RenderThreadPool* acquire();

        /** Counts one user less; the last one deletes the workers and the pool. */
        static void release();

        /** max(logical processors, 2) - 1. */
        static int getDefaultWorkerCount();

        /** Workers of the live pool (0 without one) and how many pools were created so far. */
        static int getLiveWorkerCount();
        static int getPoolsCreated();

        /** Framework names of the live workers and how many of them run at real-time priority. */
        static juce::StringArray getLiveWorkerNames();
        static int getLiveRealtimeWorkerCount();

        /** The scheduling of every live worker, read from the system (for tests and diagnostics). */
        static std::vector<ThreadScheduling> getLiveWorkerScheduling();

        /** The scheduling workers are to run at, from now on and in pools made later. Workers
            take it up when they next wake (at most a second later). Never blocks, never
            allocates. [any thread] */
        static void setWorkerScheduling (ThreadScheduling scheduling) noexcept;
        static ThreadScheduling getWorkerScheduling() noexcept;

        /** setWorkerScheduling() with the calling thread's own policy and priority. Two system
            calls that only read the thread's attributes: fit for the audio thread once per device
            start. [audio thread] */
        static void followCallingThread() noexcept;

        /** Deletes every worker and starts threadCount new ones (no change when the count is
            already right). Allocates and joins: loader thread only. */
        void resize (int threadCount);

        int getNumWorkers() const noexcept { return numWorkers.load (std::memory_order_acquire); }

        /** Whether renders may offer tasks: every worker runs at real-time priority, or
            RenderOffloadPolicy::setAlwaysOffer is on (tests and benchmarks). [any thread] */
        bool acceptsOffers() const noexcept
        {
            const int workersNow = numWorkers.load (std::memory_order_acquire);
            return (workersNow > 0 && realtimeWorkers.load (std::memory_order_acquire) >= workersNow)
                   || RenderOffloadPolicy::isAlwaysOffering();
        }

        /** Tests: when false, workers started from now on do not take a real-time policy, as on
            a system that refuses it (process-wide). */
        static void setRealtimeAllowed (bool allowed) noexcept { realtimeAllowed.store (allowed, std::memory_order_relaxed); }
        static bool isRealtimeAllowed() noexcept { return realtimeAllowed.load (std::memory_order_relaxed); }

        /** Makes the job visible to the workers for its whole life. [loader thread] Removing
            waits until no worker is still inside one of the job's tasks. */
        void addJob (Job& job);
        void removeJob (Job& job);

        /** Wakes the job's preferred worker and the ones after it, one per offered task; a
            worker whose wake-up post is still waiting is not posted again. Never blocks.
            [audio thread] */
        void wakeWorkers (const Job& job, int taskCount) noexcept;

        /** Counters for tests and benchmarks: tasks offered to the workers, wake-up posts made
            for them, wake-ups workers received (not counting idle polls), offered tasks run by
            workers and offered tasks the calling thread ran itself because no worker had claimed
            them. */
        struct Statistics
        {
            long long tasksOffered = 0, wakeUpsPosted = 0, workerWakeUps = 0, tasksRunByWorkers = 0,
                      tasksTakenBack = 0;
        };
        Statistics getStatistics() const noexcept;

        ~RenderThreadPool();

    private:
        friend class Job;
        class RenderThread;
        RenderThreadPool();

        /** Claims and runs one task of any registered job; false when none was waiting. */
        bool runAnyTask();

        /** Sleeps until woken or the idle poll; true when woken by a post. [worker] */
        bool waitForWork (int workerIndex) noexcept;

        static constexpr int maxWorkers = 64;

        juce::CriticalSection mutex; // recursive, priority inheritance; guards jobs and workers
        juce::Array<Job*> jobs;
        juce::OwnedArray<RenderThread> workers;
        std::atomic<int> numWorkers { 0 };
        std::atomic<int> realtimeWorkers { 0 }; // workers running at a real-time policy now
        inline static std::atomic<bool> realtimeAllowed { true };
        // The wanted ThreadScheduling, packed into one word so that it is read whole:
        // policy in the low 32 bits, priority in the high ones. 0 is SCHED_OTHER, priority 0.
        inline static std::atomic<std::uint64_t> wantedScheduling { 0 };
        sem_t wakeUps[maxWorkers]; // worker i sleeps on wakeUps[i]; they live as long as the pool
        int nextPreferredWorker = 0;
        std::atomic<long long> tasksOffered { 0 }, wakeUpsPosted { 0 }, workerWakeUps { 0 },
            tasksRunByWorkers { 0 }, tasksTakenBack { 0 };

        JUCE_DECLARE_NON_COPYABLE (RenderThreadPool)
    };
};

} // namespace nmdl
