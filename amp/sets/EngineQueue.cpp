#include "amp/sets/EngineQueue.h"

#include "amp/sets/ModelSet.h"

namespace nmdl
{
namespace
{
/** Takes the spin flag, waiting; only the loader (and prepare) do this, and the audio thread
    holds the flag just long enough to move a pointer. */
void spinLock (std::atomic<bool>& flag) noexcept
{
    while (flag.exchange (true, std::memory_order_acquire))
        juce::Thread::yield();
}
} // namespace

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

void KorvModelFilter::EngineQueue::runLoad (juce::MemoryBlock newPack, float levelDb)
{
    std::unique_ptr<ModelSet> replaced;
    {
        const juce::ScopedLock sl (loadMutex);
        freeSuperseded();
        pack = std::move (newPack);

        auto built = builder (pack, hostRate, maxBlockSize, levelDb);

        spinLock (readyLock);
        replaced = std::exchange (readySet, std::move (built));
        readyLock.store (false, std::memory_order_release);

        pack.reset();
    }
    // a set that was never adopted is destroyed here, on the loader thread
}

std::unique_ptr<KorvModelFilter::ModelSet> KorvModelFilter::EngineQueue::tryTakeReady() noexcept
{
    if (readyLock.exchange (true, std::memory_order_acquire))
        return nullptr;

    auto taken = std::move (readySet);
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

bool KorvModelFilter::EngineQueue::hasReadySet() noexcept
{
    spinLock (readyLock);
    const bool ready = readySet != nullptr;
    readyLock.store (false, std::memory_order_release);
    return ready;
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
