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
    void process (float* data, int numSamples) noexcept;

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
