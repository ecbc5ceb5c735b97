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
        std::uint64_t packKey = 0; // KorvModelFilter::packKeyOf of the pack, 0 when unknown
    };

    /** Requests closer together than this form a burst (a switch flicked, presets stepped
        through): only the last of a burst is built, once it is this old. */
    static constexpr double burstGapMs = 150.0;

    /** A burst that goes on longer still gets one set built per this interval. */
    static constexpr double maxBurstDeferMs = 2000.0;

    /** [audio thread] Stamps a new load request; every earlier one is superseded from now on.
        No allocation, no lock. */
    Ticket makeTicket (std::uint64_t packKey = 0) noexcept;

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
        A superseded request is dropped before building, and so is one already served by a set
        that was standing by (markServed). A request of a burst first waits until it is
        burstGapMs old (or maxBurstDeferMs passed since the last build began), and is dropped if
        superseded or served meanwhile. A set whose request was served while it was built stands by. */
    void runLoad (juce::MemoryBlock pack, float levelDb, const Ticket& ticket);

    /** [loader thread] Builds a set from the pack to stand by (see tryTakeStandby), unless one
        built from the same pack stands by, waits or plays already. */
    void runStandbyBuild (juce::MemoryBlock pack, float levelDb, std::uint64_t packKey);

    /** [loader thread] A set that stopped playing: back to its rest, for the stored format, it
        stands by for its pack's next request (a set standing by is replaced). A set built from
        the pack playing now, or from an unknown pack, is destroyed instead. */
    void recycle (std::unique_ptr<ModelSet> set);

    /** Makes every set build take this much longer, as on a busy machine (a test seam; 0, the
        default, adds nothing). [any thread] */
    static void setBuildDelayForTests (int milliseconds) noexcept;

    /** Set builds started and finished since the process started (failed ones included); for
        tests and diagnostics. */
    static int getSetsBuilt() noexcept;
    static int getSetBuildsFinished() noexcept;
    /** Loads the loader answered with a set that was here already (playing or standing by)
        instead of building one, since the process started; for tests and diagnostics. A load
        the audio thread served itself, by taking the set standing by, never counts here. */
    static int getLoadsAnsweredWithoutBuilding() noexcept;

    /** [audio thread] The ready set if the slot is free right now and holds one; never waits. */
    std::unique_ptr<ModelSet> tryTakeReady() noexcept;

    /** [audio thread] The set standing by if it was built from the pack with this key and the
        slot is free right now; the request of that generation (and every one before it) is then
        served (markServed). Never waits. */
    std::unique_ptr<ModelSet> tryTakeStandby (std::uint64_t packKey, std::uint64_t generation) noexcept;

    /** [audio thread] Marks the request of that generation (and every one before it) as served
        by the set playing, if the slot is free right now: its load is not built, and a set
        built for an earlier request is no longer adopted; it stands by instead, when it is of
        another pack. False when the slot was busy. */
    bool tryMarkServed (std::uint64_t generation) noexcept;

    /** The newest request served by marking (see tryMarkServed). [any thread] */
    std::uint64_t getServedGeneration() const noexcept { return servedGeneration.load (std::memory_order_acquire); }

    /** [audio thread] The pack key of the set playing now; the loader builds nothing for it. */
    void setPlayingKey (std::uint64_t packKey) noexcept { playingKey.store (packKey, std::memory_order_release); }

    /** [audio thread] A set of this pack stopped playing and goes back to the loader (recycle);
        until it is there, a standby build of its pack builds nothing: the set comes back by
        itself. */
    void setLeavingKey (std::uint64_t packKey) noexcept { leavingKey.store (packKey, std::memory_order_release); }

    /** Whether the set standing by was built from the pack with this key. Never waits and
        never takes the slot. [any thread] */
    bool isStandingBy (std::uint64_t packKey) const noexcept;

    /** Whether a set stands by, and the key of its pack (0 when none). Never waits and never
        takes the slot. [any thread] */
    std::uint64_t getStandbyKey() const noexcept;

    /** [audio device thread] Brings the set standing by to the stored format (waiting for a
        running load). */
    void prepareStandby();

    /** [audio device thread] Stores the host format for future loads under the load mutex
        (waiting for a running load) and takes a ready set if the slot is free. */
    std::unique_ptr<ModelSet> setFormatAndTakeReady (double hostRateHz, int maxBlockSize);

    /** [audio thread] Makes a load the pending one; a load already pending moves to the
        superseded slots. False (nothing changed) when those are all taken. */
    bool setPending (Command&& load) noexcept;

    /** [audio thread] Whether setPending() would succeed now. */
    bool canTakeLoad() const noexcept;

    /** [audio thread] Tries to hand the pending load to the command queue; false when one is
        still pending (the queue's mutex was busy or its ring full). */
    bool postPending() noexcept;

    bool hasPending() const noexcept { return ! pendingCommand.isEmpty(); }

    /** Whether a built set waits to be adopted. Never waits and never takes the ready slot, so
        asking cannot hold up the audio thread's take nor its view of the load. [any thread] */
    bool hasReadySet() const noexcept;

private:
    void freeSuperseded();
    /** Under readyLock, before it is let go: what the lock-free questions read. */
    void publishSlotsLocked() noexcept;
    /** Under readyLock: a set that is to stand by. Returns what has to be destroyed (outside
        the lock): the set it replaced, or the set itself when it is not wanted there. */
    std::unique_ptr<ModelSet> placeStandbyLocked (std::unique_ptr<ModelSet> set) noexcept;
    void markServedLocked (std::uint64_t generation) noexcept;
    /** markServedLocked, and a ready set that it passes over stands by. */
    void markServedParkingReadyLocked (std::uint64_t generation) noexcept;
    bool answerWithoutBuilding (const Ticket& ticket);
    /** Under loadMutex: builds a set for the stored format, keyed with its pack. */
    std::unique_ptr<ModelSet> buildLocked (juce::MemoryBlock newPack, float levelDb, std::uint64_t packKey);
    bool isReadyFreshLocked() const noexcept;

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
    std::uint64_t readyGeneration = 0;
    // The generation of the set in readySet (0 when it is empty) and the pack key of the set
    // standing by (0 when none): written under readyLock each time it is let go and read without
    // it, so that a question from any thread never makes the audio thread's try of the slot fail.
    // The loader publishes a set before it marks its load finished, so a reader that sees the
    // load finished sees the set.
    std::atomic<std::uint64_t> publishedReadyGeneration { 0 };
    std::atomic<std::uint64_t> publishedStandbyKey { 0 };
    // The other channel's set (a set that played before, or one built ahead), so that a switch
    // back to it is a crossfade at once instead of a wait for the loader. Guarded by readyLock.
    std::unique_ptr<ModelSet> standbySet;
    std::atomic<bool> readyLock { false };
    juce::CriticalSection loadMutex;
    Command pendingCommand;
    std::atomic<std::uint64_t> newestGeneration { 0 };
    std::atomic<std::uint64_t> finishedGeneration { 0 }; // the newest request whose build has ended
    std::atomic<std::uint64_t> servedGeneration { 0 };   // the newest request a standing-by or playing set served
    std::atomic<std::uint64_t> playingKey { 0 };
    std::atomic<std::uint64_t> leavingKey { 0 };
    double lastRequestMs = -1.0e9; // audio thread only
    std::atomic<double> lastBuildStartMs { -1.0e9 };

    // single producer (the audio thread), single consumer (whoever runs a load, under loadMutex)
    Command superseded[supersededSlots];
    std::atomic<int> supersededWrite { 0 }, supersededRead { 0 };

    JUCE_DECLARE_NON_COPYABLE (EngineQueue)
};

} // namespace nmdl
