#include "amp/sets/ModelRenderer.h"

#include <cerrno>
#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif
#include <chrono>
#include <ctime>
#include <pthread.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace nmdl
{
namespace
{
constexpr int idlePollMs = 1000;
constexpr int workerStopTimeoutMs = 5000;
constexpr int workerStartTimeoutMs = 5000;
constexpr int linuxThreadNameLength = 15;

using ThreadScheduling = ModelRenderer<float>::ThreadScheduling;

std::uint64_t pack (ThreadScheduling s) noexcept
{
    return ((std::uint64_t) (std::uint32_t) s.priority << 32) | (std::uint32_t) s.policy;
}

ThreadScheduling unpack (std::uint64_t word) noexcept
{
    return { (int) (std::uint32_t) (word & 0xffffffffu), (int) (std::uint32_t) (word >> 32) };
}

/** The scheduling the system keeps for a thread (0: the calling one), by its kernel id. Plain
    system calls: glibc's pthread_getschedparam takes the thread's own lock. */
ThreadScheduling readScheduling (pid_t kernelThreadId) noexcept
{
    ThreadScheduling s;
    const int policy = sched_getscheduler (kernelThreadId);
    sched_param param {};

    if (policy >= 0 && sched_getparam (kernelThreadId, &param) == 0)
    {
#ifdef SCHED_RESET_ON_FORK
        s.policy = policy & ~SCHED_RESET_ON_FORK;
#else
        s.policy = policy;
#endif
        s.priority = param.sched_priority;
    }

    return s;
}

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

// How long the calling thread spins on a task a worker is already running before it sleeps on
// the job's semaphore: the worker started at most a wake-up latency after the caller's own task
// and usually finishes within microseconds of it, sooner than a sleep and a wake-up would take.
constexpr auto claimedTaskSpin = std::chrono::microseconds (20);
constexpr int spinChecksPerClockRead = 32;

/** True when woken by a post, false after the timeout. */
bool waitWithTimeout (sem_t& semaphore, int timeoutMs)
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

    for (;;)
    {
        if (sem_timedwait (&semaphore, &deadline) == 0)
            return true;

        if (errno != EINTR)
            return false;
    }
}

void waitForever (sem_t& semaphore) noexcept
{
    while (sem_wait (&semaphore) != 0 && errno == EINTR)
    {
    }
}

/** The floating-point control register: rounding and whether denormals are flushed to zero. */
std::uint32_t getFloatMode() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    constexpr std::uint32_t exceptionFlags = 0x3f; // sticky status bits, not part of the mode
    return _mm_getcsr() & ~exceptionFlags;
#elif defined(__aarch64__)
    std::uint64_t fpcr = 0;
    asm volatile ("mrs %0, fpcr" : "=r"(fpcr));
    return (std::uint32_t) fpcr;
#else
    return 0;
#endif
}

void setFloatMode (std::uint32_t mode) noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_setcsr (mode);
#elif defined(__aarch64__)
    const std::uint64_t fpcr = mode;
    asm volatile ("msr fpcr, %0" : : "r"(fpcr));
#else
    juce::ignoreUnused (mode);
#endif
}

inline void spinPause() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile ("yield");
#endif
}
} // namespace

//==============================================================================
class ModelRenderer<float>::RenderThreadPool::RenderThread final : public juce::Thread
{
public:
    RenderThread (RenderThreadPool& owner, int indexInPool)
        : juce::Thread ("MultiCPUChannelRender_thread"), pool (owner), index (indexInPool)
    {
    }

    ~RenderThread() override
    {
        // The pool asks every worker to exit and wakes them all before deleting any.
        stopThread (workerStopTimeoutMs);
    }

    /** Starts as an ordinary thread and returns once the worker runs at the wanted scheduling
        (or found the system refusing it), so that the pool knows right away whether it may
        offer tasks. */
    void start()
    {
        startThread();
        started.wait (workerStartTimeoutMs);
    }

    bool isRunningRealtime() const noexcept { return realtime.load (std::memory_order_acquire); }
    pid_t getKernelThreadId() const noexcept { return kernelThreadId.load (std::memory_order_acquire); }

    void run() override
    {
        // Linux shows at most 15 characters of a thread name and refuses longer ones entirely.
        juce::Thread::setCurrentThreadName (getThreadName().substring (0, linuxThreadNameLength));
        kernelThreadId.store ((pid_t) ::syscall (SYS_gettid), std::memory_order_release);
        adoptWantedScheduling();
        started.signal();

        while (! threadShouldExit())
        {
            if (! pool.runAnyTask())
            {
                pool.waitForWork (index);
                adoptWantedScheduling();
            }
        }

        setRealtime (false);
    }

private:
    /** Takes up the scheduling last reported for the workers, when it changed. A real-time
        policy the system refuses leaves the worker an ordinary thread. [this worker] */
    void adoptWantedScheduling() noexcept
    {
        const auto wanted = RenderThreadPool::wantedScheduling.load (std::memory_order_acquire);

        if (wanted == applied)
            return;

        applied = wanted;
        const auto target = unpack (wanted);
        bool nowRealtime = false;

        if (target.isRealtime() && RenderThreadPool::isRealtimeAllowed())
        {
            sched_param param {};
            param.sched_priority = target.priority;
            nowRealtime = pthread_setschedparam (pthread_self(), target.policy, &param) == 0;
        }

        if (! nowRealtime)
        {
            // An ordinary policy, or the fallback from a refused real-time one (lowering is
            // always allowed).
            sched_param param {};
            const int policy = target.isRealtime() ? SCHED_OTHER : target.policy;
            if (pthread_setschedparam (pthread_self(), policy, &param) != 0)
                pthread_setschedparam (pthread_self(), SCHED_OTHER, &param);
        }

        setRealtime (nowRealtime);
    }

    void setRealtime (bool nowRealtime) noexcept
    {
        if (realtime.exchange (nowRealtime, std::memory_order_acq_rel) != nowRealtime)
            pool.realtimeWorkers.fetch_add (nowRealtime ? 1 : -1, std::memory_order_acq_rel);
    }

    RenderThreadPool& pool;
    const int index;
    std::atomic<bool> realtime { false };
    std::atomic<pid_t> kernelThreadId { 0 };
    std::uint64_t applied = ~std::uint64_t (0); // nothing applied yet
    juce::WaitableEvent started;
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

    return previous > 0 ? previous : -1;
}

bool ModelRenderer<float>::Job::execute (int index) noexcept
{
    renderer.renderModel (index, taskChannels[index], taskChannels[index], taskCount);
    return unfinished.fetch_sub (1, std::memory_order_acq_rel) == 1;
}

bool ModelRenderer<float>::Job::executeOnWorker (int index) noexcept
{
    // The audio thread usually flushes denormals; a worker rendering without that would be
    // slower on quiet signals and give different samples than the same model on the audio thread.
    const auto workerMode = getFloatMode();
    const bool differs = workerMode != callerFloatMode;

    if (differs)
        setFloatMode (callerFloatMode);

    const bool last = execute (index);

    if (differs)
        setFloatMode (workerMode);

    return last;
}

void ModelRenderer<float>::Job::waitForOfferedTasks() noexcept
{
    if (unfinished.load (std::memory_order_acquire) == 0)
        return;

    const auto spinUntil = std::chrono::steady_clock::now() + claimedTaskSpin;

    for (int i = 1;; ++i)
    {
        spinPause();

        if (unfinished.load (std::memory_order_acquire) == 0)
            return;

        if (i % spinChecksPerClockRead == 0 && std::chrono::steady_clock::now() >= spinUntil)
            break;
    }

    // The worker that finishes the last task posts `done`. A post can be left over from an
    // earlier render that stopped waiting while spinning, so the count is checked again after
    // every wake-up.
    while (unfinished.load (std::memory_order_acquire) != 0)
        waitForever (done);
}

void ModelRenderer<float>::Job::run (RenderThreadPool* pool, float* const* channels, int count) noexcept
{
    using Clock = std::chrono::steady_clock;
    numTasks = juce::jmin (renderer.getNumModels(), maxTasks);

    if (numTasks <= 0)
        return;

    for (int i = 0; i < numTasks; ++i)
        taskChannels[i] = channels[i];

    taskCount = count;
    const bool canOffer = numTasks > 1 && pool != nullptr && pool->getNumWorkers() > 0 && pool->acceptsOffers();
    const int offered = canOffer && policy.shouldOffer (count) ? numTasks - 1 : 0;
    const auto start = Clock::now();

    if (offered > 0)
    {
        // Posts left over from renders that stopped waiting while spinning.
        while (sem_trywait (&done) == 0)
        {
        }

        callerFloatMode = getFloatMode();
        unfinished.store (offered, std::memory_order_relaxed);
        unclaimed.store (offered, std::memory_order_release);
        pool->tasksOffered.fetch_add (offered, std::memory_order_relaxed);
        pool->wakeWorkers (*this, offered);
    }

    const auto ownStart = Clock::now();
    renderer.renderModel (0, taskChannels[0], taskChannels[0], count);
    const auto ownEnd = Clock::now();

    if (offered == 0)
    {
        for (int i = 1; i < numTasks; ++i)
            renderer.renderModel (i, taskChannels[i], taskChannels[i], count);

        if (canOffer)
            policy.recordSerial ((Clock::now() - start).count(), count);

        return;
    }

    // Tasks no worker has claimed yet are run here rather than waited for.
    for (int index = claim(); index >= 0; index = claim())
    {
        execute (index);
        pool->tasksTakenBack.fetch_add (1, std::memory_order_relaxed);
    }

    waitForOfferedTasks();
    policy.recordOffered ((Clock::now() - start).count(), (ownEnd - ownStart).count(), numTasks, count);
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

std::vector<ModelRenderer<float>::ThreadScheduling> ModelRenderer<float>::RenderThreadPool::getLiveWorkerScheduling()
{
    auto& r = registry();
    const juce::ScopedLock sl (r.lock);
    std::vector<ThreadScheduling> result;

    if (r.pool != nullptr)
    {
        const juce::ScopedLock pl (r.pool->mutex);
        for (auto* w : r.pool->workers)
            result.push_back (readScheduling (w->getKernelThreadId()));
    }

    return result;
}

void ModelRenderer<float>::RenderThreadPool::setWorkerScheduling (ThreadScheduling scheduling) noexcept
{
    wantedScheduling.store (pack (scheduling), std::memory_order_release);
}

ModelRenderer<float>::ThreadScheduling ModelRenderer<float>::RenderThreadPool::getWorkerScheduling() noexcept
{
    return unpack (wantedScheduling.load (std::memory_order_acquire));
}

void ModelRenderer<float>::RenderThreadPool::followCallingThread() noexcept
{
    setWorkerScheduling (readScheduling (0));
}

ModelRenderer<float>::RenderThreadPool::RenderThreadPool()
{
    for (auto& s : wakeUps)
        sem_init (&s, 0, 0);
}

ModelRenderer<float>::RenderThreadPool::~RenderThreadPool()
{
    resize (0);

    for (auto& s : wakeUps)
        sem_destroy (&s);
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
    // Every worker is asked to exit and woken before any is joined (a worker that is running a
    // task sees the request when it looks for the next one).
    for (auto* w : old)
        w->signalThreadShouldExit();

    for (int i = 0; i < old.size(); ++i)
        sem_post (&wakeUps[i]);

    old.clear();
    realtimeWorkers.store (0, std::memory_order_release); // even if one had to be killed

    // Posts the old workers did not take would only wake new ones for nothing.
    for (auto& s : wakeUps)
        while (sem_trywait (&s) == 0)
        {
        }

    const juce::ScopedLock sl (mutex);

    for (int i = 0; i < threadCount; ++i)
        workers.add (new RenderThread (*this, i))->start();

    numWorkers.store (threadCount, std::memory_order_release);
}

void ModelRenderer<float>::RenderThreadPool::addJob (Job& job)
{
    const juce::ScopedLock sl (mutex);

    if (jobs.addIfNotAlreadyThere (&job))
        job.preferredWorker = nextPreferredWorker++ % maxWorkers;
}

void ModelRenderer<float>::RenderThreadPool::removeJob (Job& job)
{
    {
        const juce::ScopedLock sl (mutex);
        jobs.removeFirstMatchingValue (&job);
    }

    // Workers claim under the mutex, so none can enter the job any more; one that finished its
    // task may still be about to post the job's semaphore.
    while (job.workersInside.load (std::memory_order_acquire) > 0)
        std::this_thread::yield();
}

void ModelRenderer<float>::RenderThreadPool::wakeWorkers (const Job& job, int taskCount) noexcept
{
    const int n = getNumWorkers();

    for (int t = 0; t < juce::jmin (taskCount, n); ++t)
    {
        auto& wakeUp = wakeUps[(job.preferredWorker + t) % n];

        // A post still waiting there wakes that worker already. The value read can be stale:
        // then one worker wakes and finds nothing, or the calling thread runs the task itself.
        int pending = 0;
        sem_getvalue (&wakeUp, &pending);

        if (pending <= 0)
        {
            sem_post (&wakeUp);
            wakeUpsPosted.fetch_add (1, std::memory_order_relaxed);
        }
    }
}

bool ModelRenderer<float>::RenderThreadPool::waitForWork (int workerIndex) noexcept
{
    const bool woken = waitWithTimeout (wakeUps[workerIndex], idlePollMs);

    if (woken)
        workerWakeUps.fetch_add (1, std::memory_order_relaxed);

    return woken;
}

ModelRenderer<float>::RenderThreadPool::Statistics ModelRenderer<float>::RenderThreadPool::getStatistics() const noexcept
{
    Statistics s;
    s.tasksOffered = tasksOffered.load (std::memory_order_relaxed);
    s.wakeUpsPosted = wakeUpsPosted.load (std::memory_order_relaxed);
    s.workerWakeUps = workerWakeUps.load (std::memory_order_relaxed);
    s.tasksRunByWorkers = tasksRunByWorkers.load (std::memory_order_relaxed);
    s.tasksTakenBack = tasksTakenBack.load (std::memory_order_relaxed);
    return s;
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
                job->workersInside.fetch_add (1, std::memory_order_relaxed);
                break;
            }
        }
    }

    if (claimedFrom == nullptr)
        return false;

    if (claimedFrom->executeOnWorker (index))
        sem_post (&claimedFrom->done);

    tasksRunByWorkers.fetch_add (1, std::memory_order_relaxed);
    claimedFrom->workersInside.fetch_sub (1, std::memory_order_release);
    return true;
}

} // namespace nmdl
