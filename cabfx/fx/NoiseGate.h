#pragma once

#include <atomic>

/** The noise gate in front of the pedals: mutes the instrument between notes.

    A fast peak envelope of |L + R| opens the gate (fully from 1 / (4096 E) upward, with the
    fourth power of the envelope below that), a slow peak envelope sets how fast the gain follows
    (at once while signal is present, by 0.99988663 per sample in silence), and a floor that
    grows as the sensitivity falls keeps the gate open at low sensitivities.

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

    /** Clears both envelopes and the gain (the product's prepare). */
    void reset() noexcept;

    /** Gates count samples. input and output hold {left, right}; the left pointers must be
        valid, either right pointer may be null (no right input reads as 0, no right output is
        not written). Input and output may be the same buffers. [audio thread] */
    void process (const float* const input[2], float* const output[2], int count) noexcept;

    float getFastEnvelope() const noexcept { return fastEnvelope; }
    float getSlowEnvelope() const noexcept { return slowEnvelope; }
    double getGain() const noexcept { return gain; }

private:
    std::atomic<bool> on { true };
    std::atomic<float> sensitivity { 0.5f };
    float fastEnvelope = 0.0f;
    float slowEnvelope = 0.0f;
    double gain = 0.0;
};
