#pragma once

#include "amp/sets/CommandQueue.h"
#include "amp/sets/KorvModelFilter.h"

#include <atomic>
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

    /** [loader thread] Builds a set from the pack for the stored format and makes it the ready
        set (a set still waiting there is destroyed). A failed build leaves the slot empty. */
    void runLoad (juce::MemoryBlock pack, float levelDb);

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

    /** Whether a built set waits to be adopted. [any thread; waits for the ready slot] */
    bool hasReadySet() noexcept;

private:
    void freeSuperseded();

    static constexpr int supersededSlots = 4;

    CommandQueue& commandQueue;
    SetBuilder builder;
    double hostRate = 44100.0;
    int maxBlockSize = 128;
    int channels = 2;
    juce::MemoryBlock pack;
    std::unique_ptr<ModelSet> readySet;
    std::atomic<bool> readyLock { false };
    juce::CriticalSection loadMutex;
    Command pendingCommand;

    // single producer (the audio thread), single consumer (whoever runs a load, under loadMutex)
    Command superseded[supersededSlots];
    std::atomic<int> supersededWrite { 0 }, supersededRead { 0 };

    JUCE_DECLARE_NON_COPYABLE (EngineQueue)
};

} // namespace nmdl
