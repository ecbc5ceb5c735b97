#include "amp/sets/EngineQueue.h"

#include "amp/sets/ModelSet.h"

#include <cmath>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace nmdl
{
namespace
{
constexpr int burstPollMs = 5;
std::atomic<int> setsBuilt { 0 }, setBuildsFinished { 0 };

/** Takes the spin flag, waiting; only the loader (and prepare) do this, and the audio thread
    holds the flag just long enough to move a pointer. */
void spinLock (std::atomic<bool>& flag) noexcept
{
    while (flag.exchange (true, std::memory_order_acquire))
        juce::Thread::yield();
}
} // namespace

void KorvModelFilter::EngineQueue::releaseFreedMemory() noexcept
{
#if defined(__GLIBC__)
    // A model set is hundreds of blocks of a few megabytes at most; freed, they stay mapped in
    // the loader's heap unless handed back, and a few switches would keep gigabytes resident.
    malloc_trim (0);
#endif
}

KorvModelFilter::EngineQueue::EngineQueue (CommandQueue& queue, SetBuilder setBuilder)
    : commandQueue (queue),
      builder (std::move (setBuilder))
{
    if (! builder)
        builder = &ModelSet::fromPack;
}

KorvModelFilter::EngineQueue::~EngineQueue()
{
    pendingCommand.reset();

    for (auto& c : superseded)
        c.reset();

    readySet.reset();
}

void KorvModelFilter::EngineQueue::freeSuperseded()
{
    for (;;)
    {
        const int r = supersededRead.load (std::memory_order_relaxed);

        if (r == supersededWrite.load (std::memory_order_acquire))
            return;

        superseded[r].reset();
        supersededRead.store ((r + 1) % supersededSlots, std::memory_order_release);
    }
}

KorvModelFilter::EngineQueue::Ticket KorvModelFilter::EngineQueue::makeTicket() noexcept
{
    Ticket ticket;
    ticket.requestedMs = juce::Time::getMillisecondCounterHiRes();
    ticket.inBurst = ticket.requestedMs - lastRequestMs < burstGapMs;
    lastRequestMs = ticket.requestedMs;
    ticket.generation = newestGeneration.fetch_add (1, std::memory_order_acq_rel) + 1;
    return ticket;
}

int KorvModelFilter::EngineQueue::getSetsBuilt() noexcept
{
    return setsBuilt.load (std::memory_order_relaxed);
}

int KorvModelFilter::EngineQueue::getSetBuildsFinished() noexcept
{
    return setBuildsFinished.load (std::memory_order_acquire);
}

void KorvModelFilter::EngineQueue::runLoad (juce::MemoryBlock newPack, float levelDb, const Ticket& ticket)
{
    // A newer request is waiting behind this one (or already ran): building this set would only
    // take time and memory before it is replaced.
    if (isSuperseded (ticket))
        return;

    // Inside a burst the next request usually follows within the gap: wait for the burst to end
    // rather than build a set for every step of it. A burst that never ends still gets a set
    // every maxBurstDeferMs, so the sound follows it now and then.
    if (ticket.inBurst)
    {
        for (;;)
        {
            const auto nowMs = juce::Time::getMillisecondCounterHiRes();
            const auto leftMs = std::min (ticket.requestedMs + burstGapMs,
                                          lastBuildStartMs.load (std::memory_order_relaxed) + maxBurstDeferMs)
                                - nowMs;

            if (isSuperseded (ticket))
                return;

            if (leftMs <= 0.0)
                break;

            juce::Thread::sleep (juce::jlimit (1, burstPollMs, (int) std::ceil (leftMs)));
        }
    }

    std::unique_ptr<ModelSet> replaced;
    {
        const juce::ScopedLock sl (loadMutex);
        freeSuperseded();
        pack = std::move (newPack);

        setsBuilt.fetch_add (1, std::memory_order_relaxed);
        lastBuildStartMs.store (juce::Time::getMillisecondCounterHiRes(), std::memory_order_relaxed);
        auto built = builder (pack, hostRate, maxBlockSize, levelDb);
        pack.reset();

        // Kept even when a newer request came in during the build: that one builds next, and
        // meanwhile this is closer to what was asked for than the set playing now.
        spinLock (readyLock);
        replaced = std::exchange (readySet, std::move (built));
        readyHeld.store (readySet != nullptr, std::memory_order_release);
        readyLock.store (false, std::memory_order_release);
        setBuildsFinished.fetch_add (1, std::memory_order_release);

        // After the ready slot is filled, so that a caller never sees neither a load in flight
        // nor a set waiting while the set is on its way.
        finishedGeneration.store (ticket.generation, std::memory_order_release);
    }

    // A set that was never adopted is destroyed here, on the loader thread, and its memory
    // handed back to the system.
    if (replaced != nullptr)
    {
        replaced.reset();
        releaseFreedMemory();
    }
}

std::unique_ptr<KorvModelFilter::ModelSet> KorvModelFilter::EngineQueue::tryTakeReady() noexcept
{
    if (readyLock.exchange (true, std::memory_order_acquire))
        return nullptr;

    auto taken = std::move (readySet);
    readyHeld.store (false, std::memory_order_release);
    readyLock.store (false, std::memory_order_release);
    return taken;
}

std::unique_ptr<KorvModelFilter::ModelSet> KorvModelFilter::EngineQueue::setFormatAndTakeReady (double hostRateHz,
                                                                                                int newMaxBlockSize)
{
    const juce::ScopedLock sl (loadMutex);
    hostRate = hostRateHz;
    maxBlockSize = newMaxBlockSize;
    channels = 1;
    return tryTakeReady();
}

bool KorvModelFilter::EngineQueue::hasReadySet() const noexcept
{
    // Read without the ready slot's lock: while a question from another thread held it, the audio
    // thread could neither take the set nor tell whether one waited, and took a load for in
    // flight, which the amp block hears as a channel change (its output fades out and in again).
    return readyHeld.load (std::memory_order_acquire);
}

bool KorvModelFilter::EngineQueue::canTakeLoad() const noexcept
{
    return pendingCommand.isEmpty()
           || (supersededWrite.load (std::memory_order_relaxed) + 1) % supersededSlots
                  != supersededRead.load (std::memory_order_acquire);
}

bool KorvModelFilter::EngineQueue::setPending (Command&& load) noexcept
{
    if (! pendingCommand.isEmpty())
    {
        const int w = supersededWrite.load (std::memory_order_relaxed);
        const int next = (w + 1) % supersededSlots;

        if (next == supersededRead.load (std::memory_order_acquire))
            return false;

        superseded[w] = std::move (pendingCommand);
        supersededWrite.store (next, std::memory_order_release);
    }

    pendingCommand = std::move (load);
    return true;
}

void KorvModelFilter::EngineQueue::postPending() noexcept
{
    if (! pendingCommand.isEmpty())
        commandQueue.tryPost (pendingCommand);
}

} // namespace nmdl
