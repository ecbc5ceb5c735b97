#pragma once

#include "amp/tone/Biquad.h"
#include "amp/tone/ModelToneStack.h"

#include <array>
#include <mutex>

/** The amp's bass, middle and treble controls: the tone-stack circuit model of the selected amp
    type, or, while no type is selected, three fallback bands (low shelf 150 Hz, peak 425 Hz,
    high shelf 1800 Hz) whose gains follow the same knobs.

    Threading: setToneControl and setAmpType on the message thread; prepare while audio is
    stopped (may allocate); process on the audio thread (no allocation, lock or wait). */
class ToneControls
{
public:
    static constexpr int bassIndex = 0;
    static constexpr int middleIndex = 1;
    static constexpr int trebleIndex = 2;

    ToneControls();

    /** [message thread] index 0 bass, 1 middle, 2 treble; position = knob / 10 (0..1). Any
        other index does nothing. */
    void setToneControl (int index, float position);

    /** [message thread] 1..25 selects a circuit model, 0 the fallback bands. */
    void setAmpType (int type);

    void prepare (int blockSize, double sampleRate);

    // [audio thread] mono, in place.
    /** Takes a new circuit (5 ms crossfade) and runs. */
    void process (float* data, int numSamples) noexcept;
    /** For an owner that times the circuits' arrival itself: see ModelToneStack. */
    bool takeNewCircuits (nmdl::ModelToneStack<float>::Arrival arrival) noexcept { return toneStack.takeNewCircuits (arrival); }
    /** Runs without taking new circuits; `newestWeights` guides one taken to follow them. */
    void processTaken (float* data, int numSamples, const float* newestWeights, const float* olderInput = nullptr) noexcept;
    /** Whether a circuit waits to be taken, and whether one is still to come (a change the
        message thread has not built yet). [audio thread] */
    bool hasNewCircuit() const noexcept { return toneStack.hasNewCircuit(); }
    bool isCircuitComing() const noexcept { return ! toneStack.isUpToDate(); }

    nmdl::ModelToneStack<float>& getToneStack() noexcept { return toneStack; }
    const Biquad& getFallbackBand (int index) const { return *fallbackBands[(size_t) index]; }

private:
    nmdl::ModelToneStack<float> toneStack;
    Biquad bassBand { BiquadType::lowShelf, 150.0f, 0.707f, 0.0f };
    Biquad middleBand { BiquadType::peak, 425.0f, 0.707f, 0.0f };
    Biquad trebleBand { BiquadType::highShelf, 1800.0f, 0.707f, 0.0f };
    const std::array<Biquad*, 3> fallbackBands { &bassBand, &middleBand, &trebleBand };

    // Serialises knob changes of the fallback bands on the message thread; the audio thread
    // never takes it (each band publishes its parameters whole).
    std::mutex bandMutex;
};
