#include "amp/sets/EngineQueue.h"

#include "amp/sets/ModelSet.h"

#include <algorithm>
#include <cmath>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace nmdl
{
namespace
{
constexpr int burstPollMs = 5;
std::atomic<int> setsBuilt { 0 }, setBuildsFinished { 0 }, loadsAnsweredWithoutBuilding { 0 };
std::atomic<int> buildDelayMs { 0 };

void delayBuildForTests()
{
    if (const int ms = buildDelayMs.load (std::memory_order_relaxed); ms > 0)
        juce::Thread::sleep (ms);
}

/** Takes the spin flag, waiting; only the loader (and prepare) do this, and the audio thread
    holds the flag just long enough to move a pointer. */
void spinLock (std::atomic<bool>& flag) noexcept
{
    while (flag.exchange (true, std::memory_order_acquire))
        juce::Thread::yield();
}

/** Generations only ever grow: a build that ends after a newer request was served must not
    make that request look unfinished again. */
void raiseTo (std::atomic<std::uint64_t>& value, std::uint64_t generation) noexcept
{
    auto seen = value.load (std::memory_order_acquire);
    while (seen < generation && ! value.compare_exchange_weak (seen, generation, std::memory_order_acq_rel))
    {
    }
}

void destroyOnLoader (std::unique_ptr<KorvModelFilter::ModelSet> set) noexcept
{
    if (set != nullptr)
    {
        set.reset();
        KorvModelFilter::EngineQueue::releaseFreedMemory();
    }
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
    standbySet.reset();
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

KorvModelFilter::EngineQueue::Ticket KorvModelFilter::EngineQueue::makeTicket (std::uint64_t packKey) noexcept
{
    Ticket ticket;
    ticket.requestedMs = juce::Time::getMillisecondCounterHiRes();
    ticket.inBurst = ticket.requestedMs - lastRequestMs < burstGapMs;
    lastRequestMs = ticket.requestedMs;
    ticket.generation = newestGeneration.fetch_add (1, std::memory_order_acq_rel) + 1;
    ticket.packKey = packKey;
    return ticket;
}

void KorvModelFilter::EngineQueue::setBuildDelayForTests (int milliseconds) noexcept
{
    buildDelayMs.store (std::max (0, milliseconds), std::memory_order_relaxed);
}

int KorvModelFilter::EngineQueue::getSetsBuilt() noexcept
{
    return setsBuilt.load (std::memory_order_relaxed);
}

int KorvModelFilter::EngineQueue::getSetBuildsFinished() noexcept
{
    return setBuildsFinished.load (std::memory_order_acquire);
}

int KorvModelFilter::EngineQueue::getLoadsAnsweredWithoutBuilding() noexcept
{
    return loadsAnsweredWithoutBuilding.load (std::memory_order_relaxed);
}

void KorvModelFilter::EngineQueue::runLoad (juce::MemoryBlock newPack, float levelDb, const Ticket& ticket)
{
    // Loads superseded on the audio thread wait here to be freed; most requests of a burst are
    // answered without a build, so this is done for every load, not only before a build.
    {
        const juce::ScopedLock sl (loadMutex);
        freeSuperseded();
    }

    // A newer request is waiting behind this one (or already ran): building this set would only
    // take time and memory before it is replaced.
    if (isSuperseded (ticket) || ticket.generation <= getServedGeneration())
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

            // Served meanwhile (a set standing by came in): the loader goes on to the commands
            // behind this one, a set that stopped playing among them.
            if (isSuperseded (ticket) || ticket.generation <= getServedGeneration())
                return;

            if (leftMs <= 0.0)
                break;

            juce::Thread::sleep (juce::jlimit (1, burstPollMs, (int) std::ceil (leftMs)));
        }
    }

    if (answerWithoutBuilding (ticket))
        return;

    std::unique_ptr<ModelSet> replaced;
    {
        const juce::ScopedLock sl (loadMutex);
        auto built = buildLocked (std::move (newPack), levelDb, ticket.packKey);
        spinLock (readyLock);

        if (ticket.generation <= getServedGeneration())
        {
            // A set standing by answered the request while this was built: this one stands by
            // in its turn when it is of another pack than the one playing.
            replaced = placeStandbyLocked (std::move (built));
        }
        else
        {
            // Kept even when a newer request came in during the build: that one builds next, and
            // meanwhile this is closer to what was asked for than the set playing now.
            replaced = std::exchange (readySet, std::move (built));
            readyGeneration = ticket.generation;
        }

        publishSlotsLocked();

        readyLock.store (false, std::memory_order_release);
        setBuildsFinished.fetch_add (1, std::memory_order_release);

        // After the ready slot is filled, so that a caller never sees neither a load in flight
        // nor a set waiting while the set is on its way.
        raiseTo (finishedGeneration, ticket.generation);
    }

    // A set that was never adopted is destroyed here, on the loader thread, and its memory
    // handed back to the system.
    destroyOnLoader (std::move (replaced));
}

std::unique_ptr<KorvModelFilter::ModelSet> KorvModelFilter::EngineQueue::buildLocked (juce::MemoryBlock newPack, float levelDb,
                                                                                       std::uint64_t packKey)
{
    freeSuperseded();
    pack = std::move (newPack);

    setsBuilt.fetch_add (1, std::memory_order_relaxed);
    lastBuildStartMs.store (juce::Time::getMillisecondCounterHiRes(), std::memory_order_relaxed);
    delayBuildForTests();
    auto built = builder (pack, hostRate, maxBlockSize, levelDb);
    pack.reset();

    if (built != nullptr)
        built->setPackKey (packKey);

    return built;
}

bool KorvModelFilter::EngineQueue::answerWithoutBuilding (const Ticket& ticket)
{
    if (ticket.packKey == 0)
        return false;

    // The set asked for is here already, and the audio thread has not taken it yet: the one
    // playing (a switch and back), or the one standing by, which becomes the ready set.
    std::unique_ptr<ModelSet> replaced;
    bool answered = false, madeReady = false;
    spinLock (readyLock);

    if (playingKey.load (std::memory_order_acquire) == ticket.packKey)
    {
        markServedParkingReadyLocked (ticket.generation);
        answered = true;
    }
    else if (standbySet != nullptr && standbySet->getPackKey() == ticket.packKey)
    {
        replaced = std::exchange (readySet, std::move (standbySet));
        readyGeneration = ticket.generation;
        answered = true;
        madeReady = true;
    }

    publishSlotsLocked();

    // After the ready slot is published, as in runLoad: a reader without the lock must never see
    // neither a load in flight nor a set waiting while the set is on its way.
    if (madeReady)
        raiseTo (finishedGeneration, ticket.generation);

    readyLock.store (false, std::memory_order_release);

    if (answered)
        loadsAnsweredWithoutBuilding.fetch_add (1, std::memory_order_relaxed);

    destroyOnLoader (std::move (replaced));
    return answered;
}

void KorvModelFilter::EngineQueue::runStandbyBuild (juce::MemoryBlock newPack, float levelDb, std::uint64_t packKey)
{
    if (packKey == 0)
        return;

    auto isThere = [this, packKey]
    {
        spinLock (readyLock);
        // A standby build asked for before the set of its pack played and stopped again finds
        // that set on its way back (its recycle queued behind this command).
        const bool there = playingKey.load (std::memory_order_acquire) == packKey
                           || leavingKey.load (std::memory_order_acquire) == packKey
                           || (standbySet != nullptr && standbySet->getPackKey() == packKey)
                           || (readySet != nullptr && readySet->getPackKey() == packKey && isReadyFreshLocked());
        publishSlotsLocked();
        readyLock.store (false, std::memory_order_release);
        return there;
    };

    if (isThere())
        return;

    std::unique_ptr<ModelSet> leftOver;
    {
        const juce::ScopedLock sl (loadMutex);
        auto built = buildLocked (std::move (newPack), levelDb, packKey);
        setBuildsFinished.fetch_add (1, std::memory_order_release);

        if (built != nullptr)
        {
            spinLock (readyLock);
            leftOver = placeStandbyLocked (std::move (built));
            publishSlotsLocked();
            readyLock.store (false, std::memory_order_release);
        }
    }

    destroyOnLoader (std::move (leftOver));
}

void KorvModelFilter::EngineQueue::recycle (std::unique_ptr<ModelSet> set)
{
    // Back here, kept or not: no longer on its way.
    auto arrived = set != nullptr ? set->getPackKey() : 0;
    const auto clearLeaving = [this, &arrived] { leavingKey.compare_exchange_strong (arrived, 0, std::memory_order_acq_rel); };

    if (set == nullptr || set->getPackKey() == 0 || set->getPackKey() == playingKey.load (std::memory_order_acquire))
    {
        destroyOnLoader (std::move (set));
        clearLeaving();
        return;
    }

    std::unique_ptr<ModelSet> leftOver;
    {
        const juce::ScopedLock sl (loadMutex);
        set->returnToRest (hostRate, maxBlockSize);
        spinLock (readyLock);
        leftOver = placeStandbyLocked (std::move (set));
        publishSlotsLocked();
        readyLock.store (false, std::memory_order_release);
    }

    clearLeaving();
    destroyOnLoader (std::move (leftOver));
}

std::unique_ptr<KorvModelFilter::ModelSet> KorvModelFilter::EngineQueue::placeStandbyLocked (std::unique_ptr<ModelSet> set) noexcept
{
    // One set stands by: the newest that is not the one playing (with two channels, the other).
    if (set == nullptr || set->getPackKey() == 0 || set->getPackKey() == playingKey.load (std::memory_order_acquire))
        return set;

    return std::exchange (standbySet, std::move (set));
}

bool KorvModelFilter::EngineQueue::isReadyFreshLocked() const noexcept
{
    return readySet != nullptr && readyGeneration > getServedGeneration();
}

void KorvModelFilter::EngineQueue::markServedLocked (std::uint64_t generation) noexcept
{
    // A set built for an earlier request stays in the ready slot until the loader replaces it,
    // but is no longer adopted (isReadyFreshLocked): the set that served came later.
    if (generation > getServedGeneration())
        servedGeneration.store (generation, std::memory_order_release);

    raiseTo (finishedGeneration, generation);
}

std::unique_ptr<KorvModelFilter::ModelSet> KorvModelFilter::EngineQueue::tryTakeStandby (std::uint64_t packKey,
                                                                                          std::uint64_t generation) noexcept
{
    if (packKey == 0 || readyLock.exchange (true, std::memory_order_acquire))
        return nullptr;

    std::unique_ptr<ModelSet> taken;

    if (standbySet != nullptr && standbySet->getPackKey() == packKey)
    {
        taken = std::move (standbySet);
        markServedLocked (generation);

        // A set built for an earlier request can still stand by in its place (it is never
        // destroyed here); a switch back to it is then quick too.
        if (readySet != nullptr && readySet->getPackKey() != packKey)
            standbySet = std::move (readySet);
    }

    publishSlotsLocked();

    readyLock.store (false, std::memory_order_release);
    return taken;
}

bool KorvModelFilter::EngineQueue::tryMarkServed (std::uint64_t generation) noexcept
{
    if (readyLock.exchange (true, std::memory_order_acquire))
        return false;

    markServedParkingReadyLocked (generation);
    publishSlotsLocked();
    readyLock.store (false, std::memory_order_release);
    return true;
}

void KorvModelFilter::EngineQueue::markServedParkingReadyLocked (std::uint64_t generation) noexcept
{
    const bool readyWasFresh = isReadyFreshLocked();
    markServedLocked (generation);

    // A set waiting for a request that the set playing has now served (a switch and back before
    // the audio thread took it) is the newest set of another pack: it stands by, and a switch to
    // it is quick, as for any set that stopped playing. Only a set passed over just now: one left
    // in the ready slot from before may be of an earlier format. Swapped, not replaced: the set
    // standing by takes its place, never to be adopted, since nothing may be destroyed here on
    // the audio thread.
    if (! readyWasFresh || isReadyFreshLocked() || readySet->getPackKey() == 0
        || readySet->getPackKey() == playingKey.load (std::memory_order_acquire))
        return;

    std::swap (standbySet, readySet);
}

bool KorvModelFilter::EngineQueue::isStandingBy (std::uint64_t packKey) const noexcept
{
    // Read without the slot lock, like hasReadySet: a question never turns a switch to the set
    // standing by into a build.
    return packKey != 0 && publishedStandbyKey.load (std::memory_order_acquire) == packKey;
}

std::uint64_t KorvModelFilter::EngineQueue::getStandbyKey() const noexcept
{
    return publishedStandbyKey.load (std::memory_order_acquire);
}

void KorvModelFilter::EngineQueue::prepareStandby()
{
    const juce::ScopedLock sl (loadMutex);
    spinLock (readyLock);
    auto set = std::move (standbySet);
    publishSlotsLocked();
    readyLock.store (false, std::memory_order_release);

    if (set == nullptr)
        return;

    set->returnToRest (hostRate, maxBlockSize);
    spinLock (readyLock);
    auto leftOver = placeStandbyLocked (std::move (set));
    publishSlotsLocked();
    readyLock.store (false, std::memory_order_release);
    leftOver.reset();
}

std::unique_ptr<KorvModelFilter::ModelSet> KorvModelFilter::EngineQueue::tryTakeReady() noexcept
{
    if (readyLock.exchange (true, std::memory_order_acquire))
        return nullptr;

    std::unique_ptr<ModelSet> taken;

    if (isReadyFreshLocked())
        taken = std::move (readySet);

    publishSlotsLocked();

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
    // thread could neither take the set nor tell whether one waited, and would take a load for in
    // flight, holding the amp's new settings back for that block.
    return publishedReadyGeneration.load (std::memory_order_acquire) > getServedGeneration();
}

void KorvModelFilter::EngineQueue::publishSlotsLocked() noexcept
{
    publishedReadyGeneration.store (readySet != nullptr ? readyGeneration : 0, std::memory_order_release);
    publishedStandbyKey.store (standbySet != nullptr ? standbySet->getPackKey() : 0, std::memory_order_release);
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

bool KorvModelFilter::EngineQueue::postPending() noexcept
{
    return pendingCommand.isEmpty() || commandQueue.tryPost (pendingCommand);
}

} // namespace nmdl
