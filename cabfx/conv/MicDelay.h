#pragma once

#include "cabfx/conv/LinearRamp.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

/** A fractional delay line for one side of the stereo cabinet: 4-point Lagrange interpolation,
    the delay time gliding linearly to a new value over 0.2 s. The taps are read before the new
    sample is written, so a delay of d seconds delays by d * rate + 1 samples.

    Threading: setDelay() from the parameter thread (an atomic target, taken at the start of the
    next block); prepare() while audio is stopped (it allocates); reset() and process() on the
    audio thread, without allocating or locking. */
class MicDelay
{
public:
    MicDelay();

    /** Sizes the ring for maxSeconds at the rate (ceil), clears it; the delay rests at its target. */
    void prepare (int channels, double maxSeconds, double sampleRate);

    /** [parameter thread] The delay glides to this many seconds (limited to the line's range). */
    void setDelay (double seconds) noexcept;

    /** Empties the line (as if only silence had come in) and rests the delay at its target. */
    void reset() noexcept;

    /** [audio thread] The delay stands at its target at once, the line's contents kept: for a
        moment when nothing is heard (a glide is there only to be heard without a click). */
    void restAtTarget() noexcept { delayTime.setCurrentAndTarget (targetSeconds.load (std::memory_order_relaxed)); }

    /** [audio thread] Delays n samples in place. */
    void process (float* samples, int n) noexcept;

    int getLength() const noexcept { return length; }
    double getSampleRate() const noexcept { return sampleRate; }
    const cnv::LinearRamp& getDelayRamp() const noexcept { return delayTime; }
    /** The delay the line glides to, in seconds (as given to setDelay, never negative). */
    double getTargetSeconds() const noexcept { return targetSeconds.load (std::memory_order_relaxed); }

    static constexpr double cabinetMaxSeconds = 0.11;
    static constexpr double glideSeconds = 0.2;

private:
    juce::AudioBuffer<float> ring;
    double sampleRate = 44100.0;
    int writeIndex = 0;
    double maxSeconds = cabinetMaxSeconds;
    cnv::LinearRamp delayTime;
    int length = 0;
    std::atomic<float> targetSeconds { 0.0f };
};
