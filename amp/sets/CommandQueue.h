#pragma once

#include "amp/sets/KorvModelFilter.h"

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace nmdl
{

/** A fixed-size unit of work for the loader thread: a payload of at most 800 bytes stored in
    place, with operations to move it, run it and destroy it. Moving a command never allocates
    and leaves the source empty; destroying a command destroys its payload (which may free
    memory), so a filled command is only destroyed off the audio thread. */
class KorvModelFilter::Command
{
public:
    static constexpr size_t storageBytes = 800;

    Command() noexcept = default;
    ~Command() { reset(); }

    Command (Command&& other) noexcept { takeFrom (other); }
    Command& operator= (Command&& other) noexcept
    {
        if (this != &other)
        {
            reset();
            takeFrom (other);
        }
        return *this;
    }

    /** A command holding payload; the payload's call() is its work. */
    template <typename Payload>
    static Command make (Payload&& payload) noexcept
    {
        using P = std::decay_t<Payload>;
        static_assert (sizeof (P) <= storageBytes && alignof (P) <= 16, "payload too large for a command slot");
        static_assert (std::is_nothrow_move_constructible_v<P>, "payloads must move without throwing");

        static constexpr Ops ops {
            [] (void* from, void* to) noexcept {
                new (to) P (std::move (*static_cast<P*> (from)));
                static_cast<P*> (from)->~P();
            },
            [] (void* p) { static_cast<P*> (p)->call(); },
            [] (void* p) noexcept { static_cast<P*> (p)->~P(); }
        };

        Command c;
        new (c.storage) P (std::forward<Payload> (payload));
        c.ops = &ops;
        return c;
    }

    bool isEmpty() const noexcept { return ops == nullptr; }

    /** Runs the payload's work (the payload stays until reset()). */
    void call()
    {
        if (ops != nullptr)
            ops->call (storage);
    }

    /** Destroys the payload; the command becomes empty. */
    void reset() noexcept
    {
        if (ops != nullptr)
        {
            ops->destroy (storage);
            ops = nullptr;
        }
    }

private:
    struct Ops
    {
        void (*move) (void*, void*) noexcept;
        void (*call) (void*);
        void (*destroy) (void*) noexcept;
    };

    void takeFrom (Command& other) noexcept
    {
        if (other.ops != nullptr)
        {
            other.ops->move (other.storage, storage);
            ops = std::exchange (other.ops, nullptr);
        }
    }

    const Ops* ops = nullptr;
    alignas (16) unsigned char storage[storageBytes];
};

/** The amp loader thread "KorvAmp command queue" and its ring of 1000 command slots (at most
    999 waiting).

    Producers push under the queue mutex (recursive, priority inheritance); the audio thread only
    try-locks it. The loader thread moves the oldest command out under the mutex and runs it
    with the mutex released, so a post never waits for a running load. With the ring empty it
    sleeps until a push wakes it (cmn::ThreadWake: lock-free, so the audio thread may push).

    getShared() gives the process-wide queue (a weak singleton: it lives while someone holds it;
    the thread starts at creation and is stopped and joined, without a time limit, when the last
    holder lets go). Commands still in the ring then are destroyed without being run. */
class KorvModelFilter::CommandQueue
{
public:
    static constexpr int capacity = 1000;

    /** Starts the loader thread. Allocates the ring (about 800 KiB). */
    CommandQueue();
    ~CommandQueue();

    /** The process-wide queue, created when nobody holds one. [any thread but the audio thread] */
    static std::shared_ptr<CommandQueue> getShared();

    /** Moves the command into the ring; false (command left with the caller) when 999 wait.
        The caller holds getMutex(). */
    bool push (Command& command) noexcept;

    /** Try-locks the mutex and pushes; false when the mutex was busy or the ring full.
        [audio thread] Never blocks, allocates or frees. */
    bool tryPost (Command& command) noexcept;

    /** Locks the mutex (waiting) and pushes. */
    bool post (Command& command);

    /** Runs every waiting command on the calling thread, in order, under the mutex. */
    void runAllWaiting();

    int getNumWaiting() const noexcept;
    juce::CriticalSection& getMutex() noexcept;
    juce::String getThreadName() const;

    class BackgroundQueue;

private:
    std::unique_ptr<BackgroundQueue> impl;

    JUCE_DECLARE_NON_COPYABLE (CommandQueue)
};

} // namespace nmdl
