#include "amp/sets/CommandQueue.h"

#include "app/services/ThreadWake.h"

#include <atomic>

namespace nmdl
{
namespace
{
constexpr int linuxThreadNameLength = 15;
} // namespace

class KorvModelFilter::CommandQueue::BackgroundQueue final : public juce::Thread
{
public:
    BackgroundQueue() : juce::Thread ("KorvAmp command queue"), ring (new Command[(size_t) capacity]) {}

    ~BackgroundQueue() override
    {
        signalThreadShouldExit();
        wake.signal();
        stopThread (-1);

        // Commands nobody ran are discarded: their payloads (packs, sets) are freed here.
        for (int i = 0; i < capacity; ++i)
            ring[(size_t) i].reset();
    }

    bool push (Command& command) noexcept
    {
        const int w = writeIndex.load (std::memory_order_relaxed);
        const int next = (w + 1) % capacity;

        if (next == readIndex.load (std::memory_order_acquire))
            return false;

        ring[(size_t) w] = std::move (command);
        writeIndex.store (next, std::memory_order_release);
        wake.signal();
        return true;
    }

    /** Moves the oldest command out; empty when none waits. Caller holds the mutex. */
    Command takeOldest() noexcept
    {
        const int r = readIndex.load (std::memory_order_relaxed);

        if (r == writeIndex.load (std::memory_order_acquire))
            return {};

        Command c (std::move (ring[(size_t) r]));
        readIndex.store ((r + 1) % capacity, std::memory_order_release);
        return c;
    }

    int numWaiting() const noexcept
    {
        const int w = writeIndex.load (std::memory_order_acquire), r = readIndex.load (std::memory_order_acquire);
        return (w - r + capacity) % capacity;
    }

    void run() override
    {
        // Linux shows at most 15 characters of a thread name and refuses longer ones entirely.
        juce::Thread::setCurrentThreadName (getThreadName().substring (0, linuxThreadNameLength));

        while (! threadShouldExit())
        {
            Command command;
            {
                const juce::ScopedLock sl (mutex);
                command = takeOldest();
            }

            // Asleep until a push: a loader that looked every few milliseconds cost an idle
            // application a noticeable share of a core.
            if (command.isEmpty())
            {
                wake.wait();
                continue;
            }

            // Run without the mutex, so a post from the audio thread never waits for a load.
            command.call();
            command.reset();
        }
    }

    juce::CriticalSection mutex; // recursive with priority inheritance

private:
    std::unique_ptr<Command[]> ring;
    std::atomic<int> readIndex { 0 }, writeIndex { 0 };
    cmn::ThreadWake wake;
};

KorvModelFilter::CommandQueue::CommandQueue() : impl (std::make_unique<BackgroundQueue>())
{
    impl->startThread (juce::Thread::Priority::normal);
}

KorvModelFilter::CommandQueue::~CommandQueue() = default;

std::shared_ptr<KorvModelFilter::CommandQueue> KorvModelFilter::CommandQueue::getShared()
{
    // The weak singleton record: the live queue is reused while someone holds it.
    static juce::SpinLock lock;
    static std::weak_ptr<CommandQueue> shared;

    const juce::SpinLock::ScopedLockType sl (lock);

    if (auto live = shared.lock())
        return live;

    auto created = std::make_shared<CommandQueue>();
    shared = created;
    return created;
}

bool KorvModelFilter::CommandQueue::push (Command& command) noexcept
{
    return impl->push (command);
}

bool KorvModelFilter::CommandQueue::tryPost (Command& command) noexcept
{
    const juce::ScopedTryLock sl (impl->mutex);
    return sl.isLocked() && impl->push (command);
}

bool KorvModelFilter::CommandQueue::post (Command& command)
{
    const juce::ScopedLock sl (impl->mutex);
    return impl->push (command);
}

void KorvModelFilter::CommandQueue::runAllWaiting()
{
    const juce::ScopedLock sl (impl->mutex);

    for (auto command = impl->takeOldest(); ! command.isEmpty(); command = impl->takeOldest())
    {
        command.call();
        command.reset();
    }
}

int KorvModelFilter::CommandQueue::getNumWaiting() const noexcept
{
    return impl->numWaiting();
}

juce::CriticalSection& KorvModelFilter::CommandQueue::getMutex() noexcept
{
    return impl->mutex;
}

juce::String KorvModelFilter::CommandQueue::getThreadName() const
{
    return impl->getThreadName();
}

} // namespace nmdl
