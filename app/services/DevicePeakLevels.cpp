/*
 * Holds a decaying peak for each channel. measure() loads the held value once, works through the
 * block on a local copy and stores the result once, so a reader sees the value as of the end of a
 * block and not the steps between.
 */
#include "app/services/DevicePeakLevels.h"

#include <cmath>

namespace cmn
{
static_assert (std::atomic<float>::is_always_lock_free, "the audio thread must not wait on a peak");

void DevicePeakMeter::measure (const float* const* channels, int numDeviceChannels, int numSamples) noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float* samples = (channels != nullptr && ch < numDeviceChannels) ? channels[ch] : nullptr;

        if (samples == nullptr)
        {
            peaks[ch].store (0.0f, std::memory_order_relaxed);
            continue;
        }

        float held = peaks[ch].load (std::memory_order_relaxed);

        for (int i = 0; i < numSamples; ++i)
        {
            const float magnitude = std::abs (samples[i]);

            // Silence after a peak of 0.5 multiplies it by 0.99992 per sample, so it takes about
            // 77,700 samples to fall to 0.001 and then becomes exactly 0.
            if (magnitude > held)
                held = magnitude;
            else if (held > silenceFloor)
                held *= decayPerSample;
            else
                held = 0.0f;
        }

        peaks[ch].store (held, std::memory_order_relaxed);
    }
}

float DevicePeakMeter::getPeak (int channel) const noexcept
{
    if (channel < 0 || channel >= numChannels)
        return 0.0f;
    return peaks[channel].load (std::memory_order_relaxed);
}

float DevicePeakMeter::getLevel() const noexcept
{
    const float a = getPeak (0), b = getPeak (1);
    return a > b ? a : b;
}

void DevicePeakMeter::reset() noexcept
{
    for (auto& peak : peaks)
        peak.store (0.0f, std::memory_order_relaxed);
}
} // namespace cmn
