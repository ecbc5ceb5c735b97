#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <semaphore.h>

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
        Workers claim tasks by decrementing that count under the pool mutex; a decrement that
        finds no task left does nothing, so a job that was not armed again is harmless.
        Construction and destruction allocate nothing but create and destroy a semaphore. */
    class Job
    {
    public:
        static constexpr int maxTasks = 2;

        explicit Job (IModelRenderer<float>& rendererToRun);
        ~Job();

        /** [audio thread] Runs every model of the renderer in place on its channel of
            `channels`, sharing the work with the pool's workers, and returns when all are done.
            Without workers, everything runs on the calling thread. */
        void run (RenderThreadPool* pool, float* const* channels, int count) noexcept;

    private:
        friend class RenderThreadPool;

        /** Index of a newly claimed task, or -1 when none is left. */
        int claim() noexcept;

        /** Runs a claimed task; true when it was the last unfinished one. */
        bool execute (int index) noexcept;

        IModelRenderer<float>& renderer;
        float* taskChannels[maxTasks] {};
        int taskCount = 0;
        int numTasks = 0;
        std::atomic<int> unclaimed { 0 };
        std::atomic<int> unfinished { 0 };
        sem_t done;

        JUCE_DECLARE_NON_COPYABLE (Job)
    };

    /** Worker threads named "MultiCPUChannelRender_thread" that run claimed tasks.

        There is one pool per process. It exists from the first acquire() to the matching last
        release(); both are serialised and run on whichever thread makes or destroys pairs (the
        loader thread, or a test). acquire() and release() allocate and start or join threads:
        never call them from the audio thread. Workers are real-time threads (priority 10 on the
        framework's 0-10 scale) where the system allows it, otherwise threads of the highest
        ordinary priority. Idle workers wait for a wake-up, polling at most once a second. */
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

        /** Deletes every worker and starts threadCount new ones (no change when the count is
            already right). Allocates and joins: loader thread only. */
        void resize (int threadCount);

        int getNumWorkers() const noexcept { return numWorkers.load (std::memory_order_acquire); }

        /** Makes the job visible to the workers for its whole life. [loader thread] */
        void addJob (Job& job);
        void removeJob (Job& job);

        /** Posts every worker's wake-up semaphore; never blocks. [audio thread] */
        void wakeWorkers() noexcept;

        ~RenderThreadPool();

    private:
        class RenderThread;
        RenderThreadPool() = default;

        /** Claims and runs one task of any registered job; false when none was waiting. */
        bool runAnyTask();

        juce::CriticalSection mutex; // recursive, priority inheritance; guards jobs and workers
        juce::Array<Job*> jobs;
        juce::OwnedArray<RenderThread> workers;
        std::atomic<int> numWorkers { 0 };
        RenderThread* wakeList[64] {};
        int users = 0;

        JUCE_DECLARE_NON_COPYABLE (RenderThreadPool)
    };
};

} // namespace nmdl
