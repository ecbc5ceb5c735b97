#pragma once

#include "amp/sets/LinearRamp.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace nmdl
{

/** Plays the current model set of the amp and replaces it without building anything on the
    audio thread.

    A new model pack is posted as a fixed-size load command to the process-wide loader thread
    ("KorvAmp command queue"), which builds a ModelSet and leaves it in the shared EngineQueue.
    The audio thread adopts a ready set by try-lock only and crossfades to it over 50 ms (from
    the dry input when there was no set); the set it replaces is posted back to the loader thread,
    which returns it to its rest and keeps it standing by (one set at a time). A set built ahead
    for another pack (standByPack) stands by the same way. A request for the pack of the set
    standing by is answered with that set at the next block that has no crossfade running,
    without waiting for the loader: switching between two packs (the amp's two channels) is a
    crossfade at once.

    Threading: prepare() on the audio device thread (allocates, may wait for a running load);
    process(), loadPack() and setMultiCpu() on the audio thread (no allocation, no freeing, no
    blocking lock); construction and destruction on the message thread. */
class KorvModelFilter
{
public:
    class ModelPair;
    class ModelSet;
    class Command;
    class CommandQueue;
    class EngineQueue;

    /** Builds a set from a pack for a host format; none when the pack cannot be loaded.
        Runs on the loader thread. */
    using SetBuilder = std::function<std::unique_ptr<ModelSet> (const juce::MemoryBlock& pack, double hostRateHz,
                                                                int maxBlockSize, float levelDb)>;

    /** With no queue the process-wide one is used; with no builder packs are decoded by
        nmdl::loadModelPack. Tests pass their own of both. */
    explicit KorvModelFilter (std::shared_ptr<CommandQueue> queue = nullptr, SetBuilder builder = {});
    ~KorvModelFilter();

    /** Runs the commands still waiting in the queue, sets the crossfade length (50 ms), sizes
        the block buffers, switches at once to a set that is ready but not yet adopted, and
        prepares the current set for the new format. [audio device thread] Allocates. */
    void prepare (double hostRateHz, int maxBlockSize);

    /** Renders the current set (and, during a crossfade, the old one or the dry input) with the
        gain knob (0..1). input and output may be the same. Without a set the output is left as
        it is (pass the same block to get the signal unchanged). The first block after a prepare
        hands the calling thread's scheduling to the render workers: hosts often prepare on
        another thread than the one that then calls back. [audio thread] */
    void process (const float* input, float* output, int numSamples, float knob) noexcept { process (input, output, numSamples, knob, false, false); }

    /** The same; while packWaiting is set (the owner holds a pack it could not hand over yet)
        or a load is in flight, the current set keeps the knob it has: a new channel's settings
        belong to the new channel's set, which starts with the knob given when it is adopted.
        With outputSilent (the owner has faded the output out) a new set replaces the current
        one at once, without the crossfade, and no move is reported. */
    void process (const float* input, float* output, int numSamples, float knob, bool packWaiting, bool outputSilent) noexcept
    {
        process (input, output, numSamples, knob, packWaiting, outputSilent, nullptr, nullptr);
    }

    /** The same, with the two sounds of a move kept apart where that can be done (`from` and
        `weights` hold numSamples values): while one set crossfades to another, or the set's
        mix moves with the knob, `from` gets the sound before the move, `output` the sound after
        it and `weights` how far it has gone, so that from + weights * (output - from) is what
        the other overload writes. Returns whether it did so; when not (at rest, a fade from the
        dry input, a set running through its resampler) `output` holds the mix and `from` and
        `weights` are left undefined. With `fromInput` (numSamples values) the models that only
        the sound before the move plays hear it instead of `input`. */
    bool process (const float* input, float* output, int numSamples, float knob, bool packWaiting, bool outputSilent,
                  float* from, float* weights, const float* fromInput = nullptr) noexcept;

    /** Requests a load of the pack with an output level in dB. On success the pack is taken
        (left empty) and only the newest request waiting for the queue survives. Returns false,
        leaving the pack with the caller, only when earlier superseded requests are still
        waiting to be freed by the loader thread and the queue was busy as the load pending
        went to it: keep the pack and try again next block.
        [audio thread] Never allocates or frees. */
    [[nodiscard]] bool loadPack (juce::MemoryBlock& pack, float levelDb) noexcept { return loadPack (pack, levelDb, 0); }

    /** The same for a pack whose key (packKeyOf) is known: when a set built from the same pack
        stands by (see standByPack; a set that stopped playing stands by too), it is adopted at
        the next block that has no crossfade running, without waiting for the loader; when the
        set playing was built from it, it stays. */
    [[nodiscard]] bool loadPack (juce::MemoryBlock& pack, float levelDb, std::uint64_t packKey) noexcept;

    /** Has the loader build a set from this pack to stand by, so that a later loadPack of it
        (another channel) is a crossfade at once. The loader runs it after the loads requested
        before it; nothing is built when a set of that pack plays or stands by already. Takes
        the pack (left empty) unless an earlier one still waits for the queue (false: try again
        next block). [audio thread] Never allocates or frees. */
    [[nodiscard]] bool standByPack (juce::MemoryBlock& pack, float levelDb, std::uint64_t packKey) noexcept;

    /** A key that tells packs apart (a hash of the bytes and the level), never 0. [any thread;
        reads the whole pack] */
    static std::uint64_t packKeyOf (const void* data, size_t size, float levelDb) noexcept;

    /** Whether sets may render the two models of a pair on the worker pool. [audio thread] */
    void setMultiCpu (bool shouldUseWorkers) noexcept;

    /** The length in host samples of a move of the sound that began in the last process call:
        the crossfade to a newly adopted set, or a move of the current set's mix after a knob
        change (ModelSet::takeStartedMove). 0 when none began. Each is a straight crossfade from
        the sound before to the sound after, so a gain that moves along with it in step
        (KorvNAmpFilter) makes the whole path crossfade. [audio thread] */
    int getStartedMove() const noexcept { return startedMoveSamples; }

    /** Adopts, now rather than in the next process call, a set that is ready or stands by for
        the newest request, when one is and no crossfade runs: an owner that changes what the
        set hears (its drive) does so in the block the set comes in. True when one was adopted;
        its crossfade is reported by getStartedMove() after the next process call.
        [audio thread] */
    bool adoptWaitingSet() noexcept;

    /** Whether a pack handed to loadPack has neither been adopted as a set nor failed to
        load yet (building, or built and waiting). Never waits. [audio thread] */
    bool isLoadInFlight() const noexcept;

    bool hasSet() const noexcept { return currentSet != nullptr; }
    bool isCrossfading() const noexcept { return crossfade.isMoving(); }
    ModelSet* getCurrentSet() const noexcept { return currentSet.get(); }

    /** Whether a loaded set waits to be adopted. Never waits. [any thread] */
    bool isSetWaiting() const noexcept;

    /** The pack key of the set standing by, 0 when none. Never waits. [any thread] */
    std::uint64_t getStandbyKey() const noexcept;

    /** Whether the newest requested pack has not been built yet (waiting, deferred or building):
        until then the set playing is an older one. [any thread] */
    bool isLoading() const noexcept;

    /** The crossfade length for a host rate: 50 ms. */
    static int crossfadeSamplesFor (double hostRateHz) noexcept;

private:
    void processChunk (const float* input, float* output, int numSamples, float knob) noexcept;
    bool processChunkApart (const float* input, float* output, float* from, float* weights, int numSamples, float knob,
                            const float* fromInput) noexcept;
    float knobForCurrentSet (float knob, bool packWaiting) const noexcept;
    void adoptReadySet (bool outputSilent) noexcept;
    void adopt (std::unique_ptr<ModelSet> ready, bool outputSilent) noexcept;
    void postPendingLoad() noexcept;
    bool isWantedSetHere() const noexcept;
    bool isWantedSetLeaving() const noexcept;
    void retireOldSet() noexcept;
    bool flushRetired() noexcept;
    int takeSetMove (ModelSet& set) noexcept;

    std::shared_ptr<CommandQueue> commandQueue;
    std::shared_ptr<EngineQueue> engineQueue;
    std::unique_ptr<ModelSet> oldSet, currentSet;
    std::unique_ptr<Command> retired; // a destroy-set command the queue has not accepted yet
    std::uint64_t retiredKey = 0;      // the pack key of the set in it
    std::unique_ptr<Command> standbyBuild; // a standby build the queue has not accepted yet
    std::uint64_t wantedKey = 0, wantedGeneration = 0; // the newest loadPack request
    LinearRamp crossfade;
    std::vector<float> rampBuffer, mixBuffer;
    int maxBlockSize = 0;
    double hostRate = 48000.0;
    int startedMoveSamples = 0;
    int moveBeforeProcess = 0; // a crossfade adoptWaitingSet began, reported by the next process
    bool multiCpu = true;
    std::atomic<bool> workersFollowPending { true };

    JUCE_DECLARE_NON_COPYABLE (KorvModelFilter)
};

} // namespace nmdl
