#pragma once

#include <atomic>

/** The clean booster between the overdrive and the amp: a first-order active stage whose level
    potentiometer (10 kOhm between legs of 1.8 kOhm and 4.7 kOhm) sets gain and tilt.

    A level change glides over 10 ms: while the ramp runs the coefficients are recomputed per
    sample, otherwise once per block.
    Threading: setOn/setLevel from any thread (atomic stores, read once per block); prepare()
    while audio is stopped; process() on the audio thread, no allocation or lock. */
class BoosterCircuit
{
public:
    /** One first-order section: out = b0 in + s; s = b1 in - a1 out (a0 = 1). */
    struct Coefficients
    {
        float b0 = 1.0f, b1 = 0.0f, a1 = 0.0f;
    };

    void setOn (bool shouldBeOn) noexcept { on.store (shouldBeOn, std::memory_order_relaxed); }
    bool isOn() const noexcept { return on.load (std::memory_order_relaxed); }

    /** Level setting 0..1 (clamped; a non-finite value is ignored). [any thread] */
    void setLevel (float newLevel) noexcept;
    float getLevel() const noexcept { return level.load (std::memory_order_relaxed); }

    /** Sets the rate, a 10 ms ramp, jumps the ramp to the current level, computes the
        coefficients and clears both states. Allocates nothing. */
    void prepare (double sampleRateHz) noexcept;

    /** Clears both filter states. [audio thread] */
    void reset() noexcept { states[0] = states[1] = 0.0f; }

    /** Filters the block in place when the booster is on. numChannels other than 1 or 2 leaves
        a ramping block unprocessed; without a ramp every channel is filtered. [audio thread] */
    void process (float* const* channels, int numChannels, int count) noexcept;

    /** The booster's design: coefficients for a level setting at a sample rate. */
    static Coefficients computeCoefficients (float levelSetting, float sampleRateHz) noexcept;

    Coefficients getCoefficients() const noexcept { return coefficients; }
    float getRampValue() const noexcept { return rampCurrent; }
    bool isRamping() const noexcept { return rampStepsLeft > 0; }
    int getRampLengthSamples() const noexcept { return rampLength; }

private:
    void startRampIfNeeded (float newTarget) noexcept;
    float nextRampValue() noexcept;
    void filterOne (float* samples, int count, float& state) const noexcept;

    std::atomic<bool> on { true };
    std::atomic<float> level { 0.25f };
    float sampleRate = 48000.0f;

    float rampCurrent = 0.0f, rampTarget = 0.0f, rampIncrement = 0.0f;
    int rampStepsLeft = 0, rampLength = 0;

    Coefficients coefficients;
    float states[2] {};
};
