#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

/** A small plain value that one thread publishes whole and another thread reads whole, without
    a lock on either side (a sequence lock over atomic words).

    Threading: write() may be called from one thread at a time (callers serialise their writers,
    usually by writing on the message thread only); tryRead() never waits and never allocates, so
    the audio thread may call it. A read that overlaps a write fails and leaves the output
    untouched: the audio thread then keeps its previous value and tries again next block. */
template <typename T>
class AtomicSnapshot
{
    static_assert (std::is_trivially_copyable_v<T>, "snapshots copy their value as raw words");

public:
    AtomicSnapshot() noexcept { write (T {}); }
    explicit AtomicSnapshot (const T& initial) noexcept { write (initial); }

    /** Publishes a new value. */
    void write (const T& value) noexcept
    {
        std::array<std::uint64_t, numWords> raw {};
        std::memcpy (raw.data(), &value, sizeof (T));

        const auto start = sequence.load (std::memory_order_relaxed);
        sequence.store (start + 1, std::memory_order_relaxed);

        // Release on every word (rather than a fence, which ThreadSanitizer does not model): a
        // reader that sees any new word also sees the odd sequence written before it.
        for (std::size_t i = 0; i < numWords; ++i)
            words[i].store (raw[i], std::memory_order_release);

        sequence.store (start + 2, std::memory_order_release);
    }

    /** Copies the latest complete value into out; false (out untouched) when a write was under way. */
    bool tryRead (T& out) const noexcept
    {
        std::uint64_t version = 0;
        return tryReadWithVersion (out, version);
    }

    /** Copies the value only when it is newer than lastSeenVersion, and then updates
        lastSeenVersion; false when there is nothing new or a write was under way. */
    bool tryReadIfNewer (T& out, std::uint64_t& lastSeenVersion) const noexcept
    {
        if (sequence.load (std::memory_order_acquire) == lastSeenVersion)
            return false;

        T fresh;
        std::uint64_t version = 0;

        if (! tryReadWithVersion (fresh, version) || version == lastSeenVersion)
            return false;

        out = fresh;
        lastSeenVersion = version;
        return true;
    }

private:
    static constexpr std::size_t numWords = (sizeof (T) + sizeof (std::uint64_t) - 1) / sizeof (std::uint64_t);

    bool tryReadWithVersion (T& out, std::uint64_t& version) const noexcept
    {
        // Two attempts: a write takes a few nanoseconds, so a second look nearly always succeeds.
        for (int attempt = 0; attempt < 2; ++attempt)
        {
            const auto before = sequence.load (std::memory_order_acquire);

            if ((before & 1u) != 0)
                continue;

            std::array<std::uint64_t, numWords> raw {};

            // Acquire on every word keeps the second look at the sequence after the words.
            for (std::size_t i = 0; i < numWords; ++i)
                raw[i] = words[i].load (std::memory_order_acquire);

            if (sequence.load (std::memory_order_relaxed) == before)
            {
                std::memcpy (static_cast<void*> (&out), raw.data(), sizeof (T));
                version = before;
                return true;
            }
        }

        return false;
    }

    std::atomic<std::uint64_t> sequence { 0 };
    std::array<std::atomic<std::uint64_t>, numWords> words {};
};
