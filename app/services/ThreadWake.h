#pragma once

#include <atomic>
#include <cerrno>
#include <semaphore.h>

namespace cmn
{
/** Wakes a worker thread that sleeps until it has work (a loader waiting for commands), from any
    thread, the audio thread included: signal() neither locks, nor allocates, nor blocks (an
    atomic exchange and, at most once per sleep, a sem_post, which is lock-free). The framework's
    WaitableEvent cannot do this: its signal() takes a mutex.

    Signals coalesce: any number of them while the worker runs wake it once more. The worker's
    loop looks for work and calls wait() only when it found none; a signal given at any moment
    after wait() last returned makes the next wait() return at once, so no work is left waiting.
    [signal: any thread; wait: the one worker thread] */
class ThreadWake
{
public:
    ThreadWake() noexcept { sem_init (&semaphore, 0, 0); }
    ~ThreadWake() { sem_destroy (&semaphore); }

    void signal() noexcept
    {
        if (! pending.exchange (true, std::memory_order_acq_rel))
            sem_post (&semaphore);
    }

    /** Sleeps until signalled. The exchange pairs with signal()'s, so the work pushed before a
        signal is visible once this returns. */
    void wait() noexcept
    {
        while (sem_wait (&semaphore) != 0 && errno == EINTR)
        {
        }
        pending.exchange (false, std::memory_order_acq_rel);
    }

private:
    sem_t semaphore;
    std::atomic<bool> pending { false };

    ThreadWake (const ThreadWake&) = delete;
    ThreadWake& operator= (const ThreadWake&) = delete;
};
} // namespace cmn
