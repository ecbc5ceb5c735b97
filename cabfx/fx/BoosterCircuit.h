#pragma once

#include <atomic>

/** The clean booster between the overdrive and the amp: a first-order active stage whose level
    potentiometer (10 kOhm between legs of 1.8 kOhm and 4.7 kOhm) sets gain and tilt.

    A level change glides over 10 ms: while the ramp runs the coefficients are recomputed per
    sample, otherwise once per block.

    Switching the booster fades between its input and its output over switchFadeSeconds. The
    stage inverts (its gain is negative at every frequency), so a switch without a fade would
    flip the signal at once: a step of up to twice the playing's amplitude into the amp, which
    rings through the amp and cabinet louder than either setting plays. A booster switched on
    from silence (off and its fade done) starts from cleared states at its set level. The first
    block after prepare() takes the switch as it stands, without a fade (the owner applies its
    settings after preparing).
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

    static constexpr double switchFadeSeconds = 0.01;

    void setOn (bool shouldBeOn) noexcept { on.store (shouldBeOn, std::memory_order_relaxed); }
    bool isOn() const noexcept { return on.load (std::memory_order_relaxed); }
    /** True while process() changes the audio: switched on, or still fading out. [audio thread] */
    bool isAudible() const noexcept { return isOn() || fadePosition > 0; }

    /** Level setting 0..1 (clamped; a non-finite value is ignored). [any thread] */
    void setLevel (float newLevel) noexcept;
    float getLevel() const noexcept { return level.load (std::memory_order_relaxed); }

    /** Sets the rate, a 10 ms ramp, jumps the ramp to the current level, computes the
        coefficients and clears both states; the next block takes the switch as it stands.
        Allocates nothing. */
    void prepare (double sampleRateHz) noexcept;

    /** Clears both filter states. [audio thread] */
    void reset() noexcept { states[0] = states[1] = 0.0f; }

    /** Filters the block in place when the booster is on (or fading out), mixed with its input
        while a switch fades. numChannels other than 1 or 2 leaves a ramping or fading block
        unprocessed; otherwise every channel is filtered. [audio thread] */
    void process (float* const* channels, int numChannels, int count) noexcept;

    /** The booster's design: coefficients for a level setting at a sample rate. */
    static Coefficients computeCoefficients (float levelSetting, float sampleRateHz) noexcept;

    Coefficients getCoefficients() const noexcept { return coefficients; }
    float getRampValue() const noexcept { return rampCurrent; }
    /** 1 the booster's output, 0 its input; between while a switch fades. */
    float getWetShare() const noexcept { return (float) fadePosition / (float) fadeLength; }
    bool isRamping() const noexcept { return rampStepsLeft > 0; }
    int getRampLengthSamples() const noexcept { return rampLength; }

private:
    void startRampIfNeeded (float newTarget) noexcept;
    float nextRampValue() noexcept;
    void filterOne (float* samples, int count, float& state) const noexcept;

    void takeSwitch (bool isOnNow) noexcept;

    std::atomic<bool> on { true };
    // The share of the booster's output is fadePosition / fadeLength; it moves one step per sample.
    int fadePosition = 1, fadeLength = 1;
    bool switchTaken = false; // false until the first block after prepare()
    std::atomic<float> level { 0.25f };
    float sampleRate = 48000.0f;

    float rampCurrent = 0.0f, rampTarget = 0.0f, rampIncrement = 0.0f;
    int rampStepsLeft = 0, rampLength = 0;

    Coefficients coefficients;
    float states[2] {};
};
