#pragma once

#include <atomic>

/** The noise gate in front of the pedals: mutes the instrument between notes.

    A fast peak envelope of |L + R| opens the gate (fully from 1 / (4096 E) upward, with the
    fourth power of the envelope below that), a slow peak envelope sets how fast the gain follows
    (at once while signal is present, by 0.99988663 per sample in silence), and a floor that
    grows as the sensitivity falls keeps the gate open at low sensitivities.

    While switched off it leaves the audio alone but keeps following it (envelopes and gain), so
    that switching it on in the middle of playing finds the gain the playing calls for rather
    than whatever was left from the last time it was on; the switch itself fades between the
    ungated and the gated signal over switchFadeSamples.

    Runs at the host rate; all time behaviour is defined per sample.
    Threading: setOn/setSensitivity from any thread (atomic stores, read once per block);
    reset() only while audio is stopped; process() on the audio thread, no allocation or lock. */
class NoiseGate
{
public:
    /** Switches the gate; while off, process() leaves the audio untouched. [any thread] */
    void setOn (bool shouldBeOn) noexcept { on.store (shouldBeOn, std::memory_order_relaxed); }
    bool isOn() const noexcept { return on.load (std::memory_order_relaxed); }

    /** Sensitivity 0..1 (values outside are clamped, a non-finite value is ignored). [any thread] */
    void setSensitivity (float newSensitivity) noexcept;
    float getSensitivity() const noexcept { return sensitivity.load (std::memory_order_relaxed); }

    /** How long a switch on or off fades, in samples (5.3 ms at 48 kHz). */
    static constexpr int switchFadeSamples = 256;

    /** Clears both envelopes and the gain (the product's prepare); the next block takes the
        switch as it finds it, without a fade. */
    void reset() noexcept;

    /** Gates count samples. input and output hold {left, right}; the left pointers must be
        valid, either right pointer may be null (no right input reads as 0, no right output is
        not written). Input and output may be the same buffers. Switched off (and its fade
        done) it writes nothing and only follows the input. [audio thread] */
    void process (const float* const input[2], float* const output[2], int count) noexcept;

    /** True while process() changes the audio: switched on, or still fading out. [audio thread] */
    bool isAudible() const noexcept { return isOn() || (started && gatedShare > 0.0); }

    float getFastEnvelope() const noexcept { return fastEnvelope; }
    float getSlowEnvelope() const noexcept { return slowEnvelope; }
    double getGain() const noexcept { return gain; }

private:
    enum class Output
    {
        none,    // switched off: follow the input only
        gated,   // switched on: the gate's gain
        fading   // between the two
    };
    template <Output mode>
    void run (const float* const input[2], float* const output[2], int count, float gainFloor, float thresholdFactor) noexcept;

    std::atomic<bool> on { true };
    std::atomic<float> sensitivity { 0.5f };
    float fastEnvelope = 0.0f;
    float slowEnvelope = 0.0f;
    double gain = 0.0;
    bool started = false;     // false until the first block after construction or reset()
    double gatedShare = 1.0;  // 1 gated, 0 passed through; moves while a switch fades
};
