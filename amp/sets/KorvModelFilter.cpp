#include "amp/sets/KorvModelFilter.h"

#include "amp/sets/CommandQueue.h"
#include "amp/sets/EngineQueue.h"
#include "amp/sets/ModelRenderer.h"
#include "amp/sets/ModelSet.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace nmdl
{
namespace
{
constexpr double crossfadeSeconds = 0.05;

std::uint64_t playingKeyOf (const KorvModelFilter::ModelSet* set) noexcept
{
    return set != nullptr ? set->getPackKey() : 0;
}

void copySamples (const float* source, float* destination, int count) noexcept
{
    if (source != destination)
        for (int i = 0; i < count; ++i)
            destination[i] = source[i];
}

struct LoadPayload
{
    std::weak_ptr<KorvModelFilter::EngineQueue> engineQueue;
    juce::MemoryBlock pack;
    float levelDb;
    KorvModelFilter::EngineQueue::Ticket ticket;

    void call()
    {
        if (auto queue = engineQueue.lock())
            queue->runLoad (std::move (pack), levelDb, ticket);
    }
};

struct StandbyBuildPayload
{
    std::weak_ptr<KorvModelFilter::EngineQueue> engineQueue;
    juce::MemoryBlock pack;
    float levelDb;
    std::uint64_t packKey;

    void call()
    {
        if (auto queue = engineQueue.lock())
            queue->runStandbyBuild (std::move (pack), levelDb, packKey);
    }
};

/** A set that stopped playing goes back to the loader, which keeps it standing by for a switch
    back to its pack (or destroys it). */
struct RecycleSetPayload
{
    std::weak_ptr<KorvModelFilter::EngineQueue> engineQueue;
    std::unique_ptr<KorvModelFilter::ModelSet> set;

    void call()
    {
        if (set == nullptr)
            return;

        if (auto queue = engineQueue.lock())
        {
            queue->recycle (std::move (set)); // hands back what it destroys
        }
        else
        {
            set.reset();
            KorvModelFilter::EngineQueue::releaseFreedMemory();
        }
    }
};

struct DestroySetPayload
{
    std::unique_ptr<KorvModelFilter::ModelSet> set;

    void call()
    {
        if (set != nullptr)
        {
            set.reset();
            KorvModelFilter::EngineQueue::releaseFreedMemory();
        }
    }
};
} // namespace

KorvModelFilter::KorvModelFilter (std::shared_ptr<CommandQueue> queue, SetBuilder builder)
    : commandQueue (queue != nullptr ? std::move (queue) : CommandQueue::getShared()),
      engineQueue (std::make_shared<EngineQueue> (*commandQueue, std::move (builder))),
      retired (std::make_unique<Command>()),
      standbyBuild (std::make_unique<Command>())
{
    crossfade.jumpTo (1.0f);
}

KorvModelFilter::~KorvModelFilter()
{
    currentSet.reset();
    oldSet.reset();
    retired.reset();
    standbyBuild.reset();
    // A load running on the loader thread may still hold the engine queue; it then goes with
    // that load. The command queue outlives it: its destructor joins the loader first.
    engineQueue.reset();
    commandQueue.reset();
}

std::uint64_t KorvModelFilter::packKeyOf (const void* data, size_t size, float levelDb) noexcept
{
    // FNV-1a over the bytes, then the size and the level: packs are a few hundred kilobytes and
    // keyed on the message thread, once per hand-over.
    std::uint64_t h = 14695981039346656037ull;
    auto mix = [&h] (std::uint64_t byte) { h = (h ^ byte) * 1099511628211ull; };
    const auto* bytes = static_cast<const unsigned char*> (data);

    for (size_t i = 0; i < size; ++i)
        mix (bytes[i]);

    for (int shift = 0; shift < 64; shift += 8)
        mix (((std::uint64_t) size >> shift) & 0xff);

    std::uint32_t levelBits = 0;
    std::memcpy (&levelBits, &levelDb, sizeof (levelBits));

    for (int shift = 0; shift < 32; shift += 8)
        mix ((levelBits >> shift) & 0xff);

    return h != 0 ? h : 1;
}

int KorvModelFilter::crossfadeSamplesFor (double hostRateHz) noexcept
{
    return (int) std::floor (crossfadeSeconds * hostRateHz);
}

void KorvModelFilter::prepare (double hostRateHz, int newMaxBlockSize)
{
    jassert (hostRateHz > 0.0 && newMaxBlockSize > 0);
    commandQueue->runAllWaiting();

    hostRate = hostRateHz;
    crossfade.stepsToTarget = crossfadeSamplesFor (hostRateHz);
    crossfade.jumpTo (1.0f);
    workersFollowPending.store (true, std::memory_order_release);

    if (newMaxBlockSize != maxBlockSize)
    {
        maxBlockSize = newMaxBlockSize;
        rampBuffer.assign ((size_t) maxBlockSize, 0.0f);
        mixBuffer.assign ((size_t) maxBlockSize, 0.0f);
    }

    auto ready = engineQueue->setFormatAndTakeReady (hostRateHz, maxBlockSize);
    std::unique_ptr<ModelSet> replaced;

    if (ready != nullptr)
    {
        ready->prepare (hostRateHz, maxBlockSize);
        ready->setMultiCpu (multiCpu);
        replaced = std::exchange (currentSet, std::move (ready));
        engineQueue->setPlayingKey (currentSet->getPackKey());
    }
    else if (currentSet != nullptr)
    {
        currentSet->prepare (hostRateHz, maxBlockSize);
    }

    // The set standing by follows the format too: a switch after a prepare is as quick as before.
    engineQueue->prepareStandby();

    // Sets leaving here are handed to the loader (which keeps one standing by); prepare may
    // wait for the queue mutex.
    for (auto* leaving : { &replaced, &oldSet })
    {
        if (*leaving == nullptr)
            continue;

        auto command = Command::make (RecycleSetPayload { engineQueue, std::move (*leaving) });

        if (! commandQueue->post (command))
        {
            command.reset(); // the ring is full: destroy it here, off the audio callback
            engineQueue->setLeavingKey (0);
        }
    }

    if (! retired->isEmpty() && ! commandQueue->post (*retired))
        retired->reset();

    if (! standbyBuild->isEmpty() && ! commandQueue->post (*standbyBuild))
        standbyBuild->reset();
}

bool KorvModelFilter::loadPack (juce::MemoryBlock& pack, float levelDb, std::uint64_t packKey) noexcept
{
    // The superseded slots are full when several loads in a row were held here (each one's set
    // on its way back, or here already) and the loader, which frees those slots, has run none of
    // them. The load pending then goes to the loader now, superseded by this request first so
    // that the loader only drops it. Held on, it would keep this request out for good, and with
    // it the adoption that would have let it go: the channel chosen last would never play.
    const bool roomForLoad = engineQueue->canTakeLoad();
    const auto ticket = engineQueue->makeTicket (packKey);

    if (! roomForLoad && ! engineQueue->postPending())
        return false; // the queue was busy: the owner asks again next block, with a newer ticket

    wantedKey = packKey;
    wantedGeneration = ticket.generation;
    const bool taken = engineQueue->setPending (Command::make (LoadPayload { engineQueue, std::move (pack), levelDb, ticket }));
    pack.reset(); // a moved-from block keeps its old size; its data is already gone, so nothing is freed
    jassert (taken);
    postPendingLoad();
    return taken;
}

bool KorvModelFilter::standByPack (juce::MemoryBlock& pack, float levelDb, std::uint64_t packKey) noexcept
{
    if (! standbyBuild->isEmpty())
        return false;

    *standbyBuild = Command::make (StandbyBuildPayload { engineQueue, std::move (pack), levelDb, packKey });
    pack.reset(); // as in loadPack: the data went with the command
    // Posted by process, once the set asked to play is in and the one it replaced is back.
    return true;
}

void KorvModelFilter::setMultiCpu (bool shouldUseWorkers) noexcept
{
    multiCpu = shouldUseWorkers;

    if (currentSet != nullptr)
        currentSet->setMultiCpu (shouldUseWorkers);

    if (oldSet != nullptr)
        oldSet->setMultiCpu (shouldUseWorkers);
}

bool KorvModelFilter::isSetWaiting() const noexcept
{
    return engineQueue->hasReadySet();
}

std::uint64_t KorvModelFilter::getStandbyKey() const noexcept
{
    return engineQueue->getStandbyKey();
}

bool KorvModelFilter::isLoading() const noexcept
{
    return engineQueue->isLoadInFlight();
}

bool KorvModelFilter::flushRetired() noexcept
{
    return retired->isEmpty() || commandQueue->tryPost (*retired);
}

void KorvModelFilter::retireOldSet() noexcept
{
    // The retry slot is known to be empty here: a set is only adopted once it was flushed.
    retiredKey = playingKeyOf (oldSet.get());
    *retired = Command::make (RecycleSetPayload { engineQueue, std::move (oldSet) });
    flushRetired();
}

bool KorvModelFilter::isWantedSetHere() const noexcept
{
    return wantedKey != 0 && wantedGeneration > engineQueue->getServedGeneration()
           && (playingKeyOf (currentSet.get()) == wantedKey || engineQueue->isStandingBy (wantedKey));
}

bool KorvModelFilter::isWantedSetLeaving() const noexcept
{
    return wantedKey != 0
           && (playingKeyOf (oldSet.get()) == wantedKey || (! retired->isEmpty() && retiredKey == wantedKey));
}

void KorvModelFilter::postPendingLoad() noexcept
{
    // Posted, a load whose set is here already would have the loader build it a second time if
    // it came to the load before this thread adopted the set. A load of the set still fading out
    // (a channel switched back within a crossfade) waits until that set is on its way to the
    // loader: behind it in the queue, the load finds it standing by. Posted before it, the load
    // would find nothing and build the set again.
    if (engineQueue->hasPending() && ! isWantedSetHere() && ! isWantedSetLeaving())
        engineQueue->postPending();
}

void KorvModelFilter::adoptReadySet (bool outputSilent) noexcept
{
    // Only between crossfades, and only once the last faded-out set has left for the loader:
    // then no set ever has to be destroyed on this thread.
    if (oldSet != nullptr || crossfade.isMoving() || ! retired->isEmpty())
        return;

    // The newest request names a pack whose set is here already: playing (a switch and back
    // before the loader came to it), or standing by (the other channel). Nothing waits for a
    // build then, and nothing built for an earlier request is adopted after it.
    if (wantedKey != 0 && wantedGeneration > engineQueue->getServedGeneration() && isLoadInFlight())
    {
        if (playingKeyOf (currentSet.get()) == wantedKey)
        {
            engineQueue->tryMarkServed (wantedGeneration);
            return;
        }

        if (auto standing = engineQueue->tryTakeStandby (wantedKey, wantedGeneration))
        {
            adopt (std::move (standing), outputSilent);
            return;
        }
    }

    if (auto ready = engineQueue->tryTakeReady())
        adopt (std::move (ready), outputSilent);
}

bool KorvModelFilter::adoptWaitingSet() noexcept
{
    if (maxBlockSize <= 0)
        return false;

    const auto* before = currentSet.get();
    const int moveBefore = std::exchange (startedMoveSamples, 0);
    adoptReadySet (false);
    moveBeforeProcess = std::max (moveBeforeProcess, std::exchange (startedMoveSamples, moveBefore));
    return currentSet.get() != before;
}

void KorvModelFilter::adopt (std::unique_ptr<ModelSet> ready, bool outputSilent) noexcept
{
    ready->setMultiCpu (multiCpu);

    if (currentSet != nullptr)
        ready->takeRecentInputFrom (*currentSet);

    oldSet = std::exchange (currentSet, std::move (ready));
    engineQueue->setPlayingKey (currentSet->getPackKey());

    if (oldSet != nullptr)
        engineQueue->setLeavingKey (oldSet->getPackKey());

    if (outputSilent && oldSet != nullptr)
    {
        // Nothing is heard: the old set leaves now rather than after a crossfade.
        retireOldSet();
        return;
    }

    crossfade.current = 1.0f;
    crossfade.setTarget (0.0f);
    startedMoveSamples = std::max (crossfade.stepsToTarget, 1);
}

bool KorvModelFilter::isLoadInFlight() const noexcept
{
    // In this order: the loader publishes a set as ready before it marks its load finished.
    return engineQueue->isLoadInFlight() || engineQueue->hasReadySet();
}

int KorvModelFilter::takeSetMove (ModelSet& set) noexcept
{
    const int modelSamples = set.takeStartedMove();

    if (modelSamples <= 0)
        return 0;

    return std::max (1, (int) std::lround ((double) modelSamples * hostRate / set.getModelRate()));
}

float KorvModelFilter::knobForCurrentSet (float knob, bool packWaiting) const noexcept
{
    if (currentSet == nullptr || currentSet->getKnob() < 0.0f || ! (packWaiting || isLoadInFlight()))
        return knob;

    return currentSet->getKnob();
}

bool KorvModelFilter::process (const float* input, float* output, int numSamples, float knob, bool packWaiting, bool outputSilent,
                               float* from, float* weights, const float* fromInput) noexcept
{
    postPendingLoad();
    flushRetired();

    // A standby build waits until the set asked to play is in and the set it replaced has gone
    // back to the loader: that one then stands by already, and the loader builds nothing for it.
    if (! standbyBuild->isEmpty() && ! engineQueue->hasPending() && oldSet == nullptr && ! crossfade.isMoving()
        && retired->isEmpty() && ! isLoadInFlight())
        commandQueue->tryPost (*standbyBuild);

    startedMoveSamples = std::exchange (moveBeforeProcess, 0);

    if (numSamples <= 0)
        return false;

    if (workersFollowPending.load (std::memory_order_relaxed) && workersFollowPending.exchange (false, std::memory_order_acq_rel))
        ModelRenderer<float>::RenderThreadPool::followCallingThread();

    if (maxBlockSize <= 0)
    {
        copySamples (input, output, numSamples);
        return false;
    }

    // The owner's settings for the set to come wait (a pack not handed over yet, a tone stack
    // still building): the set comes with them.
    if (! packWaiting)
        adoptReadySet (outputSilent);

    postPendingLoad(); // a load the adoption answered only frees its pack on the loader
    knob = knobForCurrentSet (knob, packWaiting);
    bool apart = false;

    if (from != nullptr && weights != nullptr && numSamples <= maxBlockSize && currentSet != nullptr)
        apart = processChunkApart (input, output, from, weights, numSamples, knob, fromInput);
    else
        for (int offset = 0; offset < numSamples; offset += maxBlockSize)
            processChunk (input + offset, output + offset, std::min (maxBlockSize, numSamples - offset), knob);

    if (currentSet != nullptr)
        startedMoveSamples = std::max (startedMoveSamples, takeSetMove (*currentSet));

    return apart;
}

bool KorvModelFilter::processChunkApart (const float* input, float* output, float* from, float* weights, int n, float knob,
                                         const float* fromInput) noexcept
{
    // A fade in from the dry input is left mixed: there is no earlier sound of the amp.
    if (crossfade.isMoving() && oldSet == nullptr)
    {
        processChunk (input, output, n, knob);
        return false;
    }

    if (! crossfade.isMoving())
    {
        // At rest, with the knob where the set has it, no move can begin in this block: the one
        // sound is all there is, and playing steadily costs nothing more than before.
        if (! currentSet->isMoving() && nearlyEqual (knob, currentSet->getKnob()))
        {
            currentSet->render (input, output, n, knob);
            return false;
        }

        if (! currentSet->render (input, output, from, weights, n, knob, fromInput))
            return false;

        for (int i = 0; i < n; ++i)
            if (weights[i] < 1.0f)
                return true;

        return false;
    }

    // Between two sets each keeps its own mix; the old one is rendered first (input and output
    // may be one block).
    oldSet->render (fromInput != nullptr ? fromInput : input, from, n, oldSet->getKnob());
    currentSet->render (input, output, n, knob);

    for (int i = 0; i < n; ++i)
        weights[i] = 1.0f - crossfade.next();

    if (! crossfade.isMoving())
        retireOldSet();

    return true;
}

void KorvModelFilter::processChunk (const float* input, float* output, int n, float knob) noexcept
{
    if (! crossfade.isMoving())
    {
        if (currentSet != nullptr)
            currentSet->render (input, output, n, knob);
        else
            copySamples (input, output, n);

        return;
    }

    float* ramp = rampBuffer.data();
    float* mix = mixBuffer.data();

    for (int i = 0; i < n; ++i)
        ramp[i] = crossfade.next();

    // The old sound is taken before the new set writes, so input and output may be one block.
    // The set fading out keeps its own knob: it goes on sounding as it did, and only the new
    // set follows the knob.
    if (oldSet != nullptr)
        oldSet->render (input, mix, n, oldSet->getKnob());
    else
        copySamples (input, mix, n);

    for (int i = 0; i < n; ++i)
        mix[i] *= ramp[i];

    if (currentSet != nullptr)
        currentSet->render (input, output, n, knob);
    else
        copySamples (input, output, n);

    for (int i = 0; i < n; ++i)
        output[i] = output[i] * (1.0f - ramp[i]) + mix[i];

    if (! crossfade.isMoving() && oldSet != nullptr)
        retireOldSet();
}

} // namespace nmdl
