#pragma once

#include "amp/tone/AtomicSnapshot.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <complex>
#include <cstdint>
#include <mutex>

/** The filter types of an EqSection. */
struct EqType
{
    static constexpr int bell = 0;
    static constexpr int lowShelf = 1;
    static constexpr int lowPass = 2;
    static constexpr int highShelf = 3;
    static constexpr int highPass = 4;
    static constexpr int notch = 5;
    static constexpr int bandPass = 6;
    static constexpr int tilt = 7;
    static constexpr int shelfPairBell = 8;
};

constexpr int eqMaxStages = 16;

/** One designed biquad, H(z) = (b0 + b1 z^-1 + b2 z^-2) / (a0 + a1 z^-1 + a2 z^-2), in double.
    A first-order biquad has a2 = b2 = 0. */
struct EqBiquad
{
    double a0 = 1.0, a1 = 1.0, a2 = 1.0, b0 = 1.0, b1 = 1.0, b2 = 1.0;

    static constexpr EqBiquad unity() noexcept { return {}; }
    static constexpr EqBiquad gain (double g) noexcept { return { 1.0, 1.0, 1.0, g, g, g }; }
};

/** A whole section's design: its stages in processing order. */
struct EqDesign
{
    int numStages = 0;
    std::array<EqBiquad, eqMaxStages> stages {};

    void add (const EqBiquad& b) noexcept
    {
        if (numStages < eqMaxStages)
            stages[(size_t) numStages++] = b;
    }
};

/** Filter order of a slope in dB per octave: 12 -> 2, 24 -> 4, 36 -> 6, 48 -> 7, 72 -> 12,
    96 -> 16, anything else -> 1. */
int eqSlopeToOrder (int slopeDbPerOctave) noexcept;

/** Q of each second-order stage of an order-M cascade for the parameter q (Butterworth at
    q = 1/sqrt 2). Returns the number of stages, floor(M / 2). */
int eqStageQs (int order, double q, std::array<double, eqMaxStages>& qs) noexcept;

/** Designs a section by magnitude matching (impulse-invariant poles, numerators matched to the
    analog prototype's magnitude). Pure function, double precision, no allocation. */
EqDesign designEqSection (int type, int order, double frequencyHz, double q, double gainDb, double sampleRate) noexcept;

/** Magnitude of a design at a frequency, in dB (for checks and tools). */
double eqDesignGainDb (const EqDesign& design, double frequencyHz, double sampleRate) noexcept;

/** One fixed equaliser element: type, slope, frequency, Q and gain, realised as up to 16
    cascaded second-order stages.

    Threading: the constructor and setParameters() design on the message thread and publish the
    finished coefficients whole; the audio thread installs them at the start of its next block,
    so it never runs a half-installed design and never waits. prepare() and reset() run while
    audio is stopped. process() is mono and in place, and never allocates. */
class EqSection
{
public:
    EqSection (int type, int slopeDbPerOctave, float frequencyHz, float q, float gainDb);

    /** [message thread] Redesigns in place; a frequency move of two decades or more also
        clears the filter memory. */
    void setParameters (int type, int slopeDbPerOctave, float frequencyHz, float q, float gainDb);

    /** Redesigns at the new rate and clears the memory (the channel count is ignored: a section
        is mono). */
    void prepare (const juce::dsp::ProcessSpec& processFormat);

    /** Clears the memory of every stage. */
    void reset() noexcept;

    // [audio thread]
    void process (float* data, int numSamples) noexcept;

    /** The current design (double precision) at the last prepared rate. */
    EqDesign getDesign() const;
    int getNumActiveStages() const noexcept { return activeStages; }
    double getSampleRate() const noexcept { return sampleRate; }

private:
    struct StageCoefficients
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    };

    struct Published
    {
        std::array<StageCoefficients, eqMaxStages> stages {};
        int numStages = 0;
        std::uint32_t resetCount = 0;
    };

    void designAndPublish (bool clearMemory);
    void install (const Published& p) noexcept;

    mutable std::mutex writerMutex;
    int type = 0;
    int order = 2;
    double frequencyHz = 1000.0;
    double q = 0.707;
    double gainDb = 0.0;
    double sampleRate = 48000.0;
    Published edited;
    AtomicSnapshot<Published> published;

    // Audio side.
    std::uint64_t seenVersion = 0;
    std::uint32_t seenResetCount = 0;
    int activeStages = 1;
    std::array<StageCoefficients, eqMaxStages> coefficients {};
    std::array<std::array<float, 2>, eqMaxStages> memory {};
};
