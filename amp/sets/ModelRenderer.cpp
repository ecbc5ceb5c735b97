#include "amp/sets/ModelRenderer.h"

#include <cerrno>
#include <ctime>

namespace nmdl
{
namespace
{
constexpr int maxWorkers = 64;
constexpr int idlePollMs = 1000;
constexpr int workerStopTimeoutMs = 5000;
constexpr int workerRealtimePriority = 10;
constexpr int linuxThreadNameLength = 15;

// Pool registry: creating the pool, counting its users and deleting it are serialised here.
struct PoolRegistry
{
    juce::CriticalSection lock;
    ModelRenderer<float>::RenderThreadPool* pool = nullptr;
    int users = 0;
    int poolsCreated = 0;
};

PoolRegistry& registry()
{
    static PoolRegistry r;
    return r;
}

void waitWithTimeout (sem_t& semaphore, int timeoutMs)
{
    timespec deadline {};
    clock_gettime (CLOCK_REALTIME, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += (long) (timeoutMs % 1000) * 1000000L;

    if (deadline.tv_nsec >= 1000000000L)
    {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }

    while (sem_timedwait (&semaphore, &deadline) != 0 && errno == EINTR)
    {
    }
}

void waitForever (sem_t& semaphore) noexcept
{
    while (sem_wait (&semaphore) != 0 && errno == EINTR)
    {
    }
}
} // namespace

//==============================================================================
class ModelRenderer<float>::RenderThreadPool::RenderThread final : public juce::Thread
{
public:
    explicit RenderThread (RenderThreadPool& owner) : juce::Thread ("MultiCPUChannelRender_thread"), pool (owner)
    {
        sem_init (&wakeUp, 0, 0);
    }

    ~RenderThread() override
    {
        signalThreadShouldExit();
        wake();
        stopThread (workerStopTimeoutMs);
        sem_destroy (&wakeUp);
    }

    /** Starts at real-time priority; when the system refuses (no rtprio for this user), the
        worker still runs as an ordinary thread of the highest priority rather than not at all. */
    void start()
    {
        juce::Thread::RealtimeOptions options;
        options.priority = workerRealtimePriority;
        realtime = startRealtimeThread (options);

        if (! realtime)
            startThread (juce::Thread::Priority::highest);
    }

    void wake() noexcept { sem_post (&wakeUp); }
    bool isRunningRealtime() const noexcept { return realtime; }

    void run() override
    {
        // Linux shows at most 15 characters of a thread name and refuses longer ones entirely.
        juce::Thread::setCurrentThreadName (getThreadName().substring (0, linuxThreadNameLength));

        while (! threadShouldExit())
        {
            if (! pool.runAnyTask())
                waitWithTimeout (wakeUp, idlePollMs);
        }
    }

private:
    RenderThreadPool& pool;
    sem_t wakeUp;
    bool realtime = false;
};

//==============================================================================
ModelRenderer<float>::Job::Job (IModelRenderer<float>& rendererToRun) : renderer (rendererToRun)
{
    sem_init (&done, 0, 0);
}

ModelRenderer<float>::Job::~Job()
{
    sem_destroy (&done);
}

int ModelRenderer<float>::Job::claim() noexcept
{
    // A compare-and-swap keeps the count from dropping below zero, however often idle workers
    // look at a job that has nothing left.
    int previous = unclaimed.load (std::memory_order_acquire);

    while (previous > 0 && ! unclaimed.compare_exchange_weak (previous, previous - 1, std::memory_order_acq_rel))
    {
    }

    return previous - 1;
}

bool ModelRenderer<float>::Job::execute (int index) noexcept
{
    renderer.renderModel (index, taskChannels[index], taskChannels[index], taskCount);
    return unfinished.fetch_sub (1, std::memory_order_acq_rel) == 1;
}

void ModelRenderer<float>::Job::run (RenderThreadPool* pool, float* const* channels, int count) noexcept
{
    numTasks = juce::jmin (renderer.getNumModels(), maxTasks);

    if (numTasks <= 0)
        return;

    for (int i = 0; i < numTasks; ++i)
        taskChannels[i] = channels[i];

    taskCount = count;
    unfinished.store (numTasks, std::memory_order_relaxed);
    unclaimed.store (numTasks, std::memory_order_release);

    if (pool != nullptr)
        pool->wakeWorkers();

    bool finishedLastTaskHere = false;

    for (int index = claim(); index >= 0; index = claim())
        finishedLastTaskHere = execute (index) || finishedLastTaskHere;

    // Otherwise a worker still runs a task it claimed; the worker that finishes the last task
    // posts `done` exactly once, so this wait consumes exactly that post.
    if (! finishedLastTaskHere)
        waitForever (done);
}

//==============================================================================
ModelRenderer<float>::RenderThreadPool* ModelRenderer<float>::RenderThreadPool::acquire()
{
    auto& r = registry();
    const juce::ScopedLock sl (r.lock);

    if (r.pool == nullptr)
    {
        r.pool = new RenderThreadPool();
        ++r.poolsCreated;
        r.pool->resize (getDefaultWorkerCount());
    }

    ++r.users;
    return r.pool;
}

void ModelRenderer<float>::RenderThreadPool::release()
{
    auto& r = registry();
    const juce::ScopedLock sl (r.lock);
    jassert (r.users > 0);

    if (--r.users == 0)
    {
        delete r.pool;
        r.pool = nullptr;
    }
}

int ModelRenderer<float>::RenderThreadPool::getDefaultWorkerCount()
{
    return juce::jmin (maxWorkers, juce::jmax (juce::SystemStats::getNumCpus(), 2) - 1);
}

int ModelRenderer<float>::RenderThreadPool::getLiveWorkerCount()
{
    auto& r = registry();
    const juce::ScopedLock sl (r.lock);
    return r.pool != nullptr ? r.pool->getNumWorkers() : 0;
}

int ModelRenderer<float>::RenderThreadPool::getPoolsCreated()
{
    auto& r = registry();
    const juce::ScopedLock sl (r.lock);
    return r.poolsCreated;
}

juce::StringArray ModelRenderer<float>::RenderThreadPool::getLiveWorkerNames()
{
    auto& r = registry();
    const juce::ScopedLock sl (r.lock);
    juce::StringArray names;

    if (r.pool != nullptr)
    {
        const juce::ScopedLock pl (r.pool->mutex);
        for (auto* w : r.pool->workers)
            names.add (w->getThreadName());
    }

    return names;
}

int ModelRenderer<float>::RenderThreadPool::getLiveRealtimeWorkerCount()
{
    auto& r = registry();
    const juce::ScopedLock sl (r.lock);
    int count = 0;

    if (r.pool != nullptr)
    {
        const juce::ScopedLock pl (r.pool->mutex);
        for (auto* w : r.pool->workers)
            count += w->isRunningRealtime() ? 1 : 0;
    }

    return count;
}

ModelRenderer<float>::RenderThreadPool::~RenderThreadPool()
{
    resize (0);
}

void ModelRenderer<float>::RenderThreadPool::resize (int threadCount)
{
    threadCount = juce::jlimit (0, maxWorkers, threadCount);

    if (threadCount == getNumWorkers() && workers.size() == threadCount)
        return;

    // Workers take the pool mutex to look for work, so they are stopped without holding it.
    numWorkers.store (0, std::memory_order_release);
    juce::OwnedArray<RenderThread> old;
    {
        const juce::ScopedLock sl (mutex);
        old.swapWith (workers);
    }
    old.clear();

    const juce::ScopedLock sl (mutex);

    for (int i = 0; i < threadCount; ++i)
    {
        auto* w = workers.add (new RenderThread (*this));
        wakeList[i] = w;
        w->start();
    }

    numWorkers.store (threadCount, std::memory_order_release);
}

void ModelRenderer<float>::RenderThreadPool::addJob (Job& job)
{
    const juce::ScopedLock sl (mutex);
    jobs.addIfNotAlreadyThere (&job);
}

void ModelRenderer<float>::RenderThreadPool::removeJob (Job& job)
{
    const juce::ScopedLock sl (mutex);
    jobs.removeFirstMatchingValue (&job);
}

void ModelRenderer<float>::RenderThreadPool::wakeWorkers() noexcept
{
    const int n = numWorkers.load (std::memory_order_acquire);

    for (int i = 0; i < n; ++i)
        wakeList[i]->wake();
}

bool ModelRenderer<float>::RenderThreadPool::runAnyTask()
{
    Job* claimedFrom = nullptr;
    int index = -1;
    {
        const juce::ScopedLock sl (mutex);

        for (auto* job : jobs)
        {
            index = job->claim();

            if (index >= 0)
            {
                claimedFrom = job;
                break;
            }
        }
    }

    if (claimedFrom == nullptr)
        return false;

    if (claimedFrom->execute (index))
        sem_post (&claimedFrom->done);

    return true;
}

} // namespace nmdl
