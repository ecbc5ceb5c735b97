#pragma once

#include "amp/sets/CommandQueue.h"
#include "amp/sets/KorvModelFilter.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace nmdl
{

/** The hand-over point between the loader thread and one model filter.

    The loader builds a set for the stored host format and leaves it in the ready slot; the
    audio thread takes it by try-lock only. Load commands hold the queue weakly, so a load that
    starts after its filter is gone does nothing but free its pack.

    Also keeps the newest load the command ring has not accepted yet (pending), and the load
    requests it superseded, which are freed by the loader rather than on the audio thread. */
class KorvModelFilter::EngineQueue : public std::enable_shared_from_this<EngineQueue>
{
public:
    EngineQueue (CommandQueue& queue, SetBuilder builder);
    ~EngineQueue();

    /** A load request's place in the order of requests. */
    struct Ticket
    {
        std::uint64_t generation = 0;
        double requestedMs = 0.0; // juce::Time::getMillisecondCounterHiRes()
        bool inBurst = false;     // came less than burstGapMs after the request before it
    };

    /** Requests closer together than this form a burst (a switch flicked, presets stepped
        through): only the last of a burst is built, once it is this old. */
    static constexpr double burstGapMs = 150.0;

    /** A burst that goes on longer still gets one set built per this interval. */
    static constexpr double maxBurstDeferMs = 2000.0;

    /** [audio thread] Stamps a new load request; every earlier one is superseded from now on.
        No allocation, no lock. */
    Ticket makeTicket() noexcept;

    /** Whether a load was requested whose build has not finished yet: waiting for the command
        ring or the loader, deferred in a burst, or building. A set it built that waits to be
        adopted is not counted (see hasReadySet). [any thread] */
    bool isLoadInFlight() const noexcept
    {
        return finishedGeneration.load (std::memory_order_acquire) != newestGeneration.load (std::memory_order_acquire);
    }

    /** Whether a newer load was requested after the ticket's. [any thread] */
    bool isSuperseded (const Ticket& ticket) const noexcept
    {
        return ticket.generation != newestGeneration.load (std::memory_order_acquire);
    }

    /** [loader thread] Builds a set from the pack for the stored format and makes it the ready
        set (a set still waiting there is destroyed). A failed build leaves the slot empty.
        A superseded request is dropped before building. A request of a burst first waits until
        it is burstGapMs old (or maxBurstDeferMs passed since the last build began), and is
        dropped if superseded meanwhile. */
    void runLoad (juce::MemoryBlock pack, float levelDb, const Ticket& ticket);

    /** Set builds started and finished since the process started (failed ones included); for
        tests and diagnostics. */
    static int getSetsBuilt() noexcept;
    static int getSetBuildsFinished() noexcept;

    /** [audio thread] The ready set if the slot is free right now and holds one; never waits. */
    std::unique_ptr<ModelSet> tryTakeReady() noexcept;

    /** [audio device thread] Stores the host format for future loads under the load mutex
        (waiting for a running load) and takes a ready set if the slot is free. */
    std::unique_ptr<ModelSet> setFormatAndTakeReady (double hostRateHz, int maxBlockSize);

    /** [audio thread] Makes a load the pending one; a load already pending moves to the
        superseded slots. False (nothing changed) when those are all taken. */
    bool setPending (Command&& load) noexcept;

    /** [audio thread] Whether setPending() would succeed now. */
    bool canTakeLoad() const noexcept;

    /** [audio thread] Tries to hand the pending load to the command queue. */
    void postPending() noexcept;

    bool hasPending() const noexcept { return ! pendingCommand.isEmpty(); }

    /** Whether a built set waits to be adopted. Never waits and never takes the ready slot, so
        asking cannot hold up the audio thread's take nor its view of the load. [any thread] */
    bool hasReadySet() const noexcept;

private:
    void freeSuperseded();

public:
    /** Hands memory freed by destroyed sets back to the system. [loader thread, never audio] */
    static void releaseFreedMemory() noexcept;

private:

    static constexpr int supersededSlots = 4;

    CommandQueue& commandQueue;
    SetBuilder builder;
    double hostRate = 44100.0;
    int maxBlockSize = 128;
    int channels = 2;
    juce::MemoryBlock pack;
    std::unique_ptr<ModelSet> readySet;
    std::atomic<bool> readyLock { false };
    // Whether readySet holds a set, written under readyLock and read without it. The loader sets
    // it before it marks its load finished, so a reader that sees the load finished sees the set.
    std::atomic<bool> readyHeld { false };
    juce::CriticalSection loadMutex;
    Command pendingCommand;
    std::atomic<std::uint64_t> newestGeneration { 0 };
    std::atomic<std::uint64_t> finishedGeneration { 0 }; // the newest request whose build has ended
    double lastRequestMs = -1.0e9; // audio thread only
    std::atomic<double> lastBuildStartMs { -1.0e9 };

    // single producer (the audio thread), single consumer (whoever runs a load, under loadMutex)
    Command superseded[supersededSlots];
    std::atomic<int> supersededWrite { 0 }, supersededRead { 0 };

    JUCE_DECLARE_NON_COPYABLE (EngineQueue)
};

} // namespace nmdl
