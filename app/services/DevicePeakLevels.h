#pragma once

#include <atomic>

namespace cmn
{
/** The peak levels of one direction (input or output) of the audio device: channels 0 and 1,
    linear, 1.0 = full scale. The audio host feeds every device block through measure(); meters
    read the held peaks from any thread.

    Per sample a peak takes the absolute sample value when that exceeds it, else decays by
    decayPerSample while it is above silenceFloor, else drops to 0. A missing channel (a mono
    device's channel 1, or a direction the device does not open) reads 0.

    measure() runs on the audio thread: it neither allocates, locks nor waits; the peaks are
    plain atomics (one writer, any number of readers). */
class DevicePeakMeter
{
public:
    static constexpr int numChannels = 2;
    static constexpr float decayPerSample = 0.99992f;
    static constexpr float silenceFloor = 0.001f;

    /** Takes one device block; channels may hold null pointers. [audio thread] */
    void measure (const float* const* channels, int numDeviceChannels, int numSamples) noexcept;

    /** The held peak of channel 0 or 1; 0 for any other channel. [any thread] */
    float getPeak (int channel) const noexcept;

    /** The larger of the two peaks: what a single level bar shows. [any thread] */
    float getLevel() const noexcept;

    /** Back to silence (the device stopped). [any thread] */
    void reset() noexcept;

private:
    std::atomic<float> peaks[numChannels] { 0.0f, 0.0f };
};

/** Both directions of the device, measured by the standalone audio host. */
struct DevicePeakLevels
{
    DevicePeakMeter input, output;
};
} // namespace cmn
