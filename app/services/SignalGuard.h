#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

namespace cmn
{
/** Keeps non-finite and absurd sample values out of the audio path, so that one bad sample
    can never latch a stage into silence until restart.

    Tests are done on the bit pattern, so they hold under any floating-point optimisation
    (NaN compares false to everything, and -ffinite-math-only would drop std::isfinite).
    Everything here is real-time safe: no allocation, no lock, no I/O. */
namespace signalguard
{
/** No stage inside the chain ever carries a legitimate sample this large (+80 dBFS): anything
    above it is a fault, replaced by silence. */
inline constexpr float absurdLevel = 1.0e4f;

/** The processor's input is held to this magnitude (+24 dBFS); louder samples are clipped, not
    dropped. Generous for any audio interface. */
inline constexpr float inputCeiling = 16.0f;

inline std::uint32_t magnitudeBits (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits & 0x7fffffffu;
}

inline std::uint32_t bitsOf (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}

inline bool isNonFinite (float x) noexcept { return magnitudeBits (x) >= 0x7f800000u; }

/** True when any sample of the channels is non-finite or louder than limit. */
inline bool hasBadSamples (const float* const* channels, int numChannels, int count, float limit = absurdLevel) noexcept
{
    const auto limitBits = magnitudeBits (limit);
    for (int ch = 0; ch < numChannels; ++ch)
    {
        if (channels[ch] == nullptr)
            continue;
        std::uint32_t worst = 0;
        for (int i = 0; i < count; ++i)
            worst = std::max (worst, magnitudeBits (channels[ch][i]));
        if (worst > limitBits)
            return true;
    }
    return false;
}

/** Replaces every non-finite sample and every sample louder than limit by 0. Returns whether
    any was replaced. */
inline bool clearBadSamples (float* const* channels, int numChannels, int count, float limit = absurdLevel) noexcept
{
    if (! hasBadSamples (channels, numChannels, count, limit))
        return false;

    const auto limitBits = magnitudeBits (limit);
    for (int ch = 0; ch < numChannels; ++ch)
        if (channels[ch] != nullptr)
            for (int i = 0; i < count; ++i)
                if (magnitudeBits (channels[ch][i]) > limitBits)
                    channels[ch][i] = 0.0f;
    return true;
}

/** The processor's input guard: non-finite samples and samples beyond absurdLevel (garbage,
    not a loud guitar: clipping them would still fire a full-scale click into the reverb) become
    0, the rest are held within +-ceiling. Returns whether any sample was changed. */
inline bool holdInput (float* const* channels, int numChannels, int count, float ceiling = inputCeiling) noexcept
{
    if (! hasBadSamples (channels, numChannels, count, ceiling))
        return false;

    const auto ceilingBits = magnitudeBits (ceiling);
    const auto absurdBits = magnitudeBits (std::max (absurdLevel, ceiling));
    for (int ch = 0; ch < numChannels; ++ch)
    {
        if (channels[ch] == nullptr)
            continue;
        for (int i = 0; i < count; ++i)
        {
            auto& x = channels[ch][i];
            const auto m = magnitudeBits (x);
            if (m > absurdBits)
                x = 0.0f;
            else if (m > ceilingBits)
                x = (bitsOf (x) & 0x80000000u) != 0 ? -ceiling : ceiling;
        }
    }
    return true;
}

/** Counts faults of one stage; read from any thread. */
class FaultCounter
{
public:
    void note() noexcept { count.fetch_add (1, std::memory_order_relaxed); }
    std::uint32_t get() const noexcept { return count.load (std::memory_order_relaxed); }

private:
    std::atomic<std::uint32_t> count { 0 };
};

/** Runs one in-place stage over a block: bad input samples are cleared first; when the stage
    still gives a non-finite or absurd sample, its state is cleared by reset and the block
    silenced. Each event is counted. [audio thread] */
template <typename Process, typename Reset>
void runGuarded (float* const* channels, int numChannels, int count, FaultCounter& faults,
                 Process&& process, Reset&& reset) noexcept
{
    if (clearBadSamples (channels, numChannels, count))
        faults.note();

    process();

    if (hasBadSamples (channels, numChannels, count))
    {
        reset();
        for (int ch = 0; ch < numChannels; ++ch)
            if (channels[ch] != nullptr)
                std::fill (channels[ch], channels[ch] + count, 0.0f);
        faults.note();
    }
}
} // namespace signalguard
} // namespace cmn
