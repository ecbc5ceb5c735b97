#pragma once

#include "amp/tone/AtomicSnapshot.h"

#include <cstdint>
#include <mutex>
#include <vector>

/** The nine band types of a Biquad. The numbers are stored in presets and passed by owners, so
    a plain int carries them; a number outside 0..8 leaves a band's coefficients as they were. */
struct BiquadType
{
    static constexpr int onePoleLowPass = 0;
    static constexpr int onePoleHighPass = 1;
    static constexpr int lowPass = 2;
    static constexpr int highPass = 3;
    static constexpr int bandPass = 4;
    static constexpr int notch = 5;
    static constexpr int peak = 6;
    static constexpr int lowShelf = 7;
    static constexpr int highShelf = 8;
};

/** What a band is set to. gainDb is used by peak and shelves; note that a gain of g dB moves the
    level at a peak's centre or in a shelf by 2g dB (the gain takes the place of the usual
    10^(dB/40) in the formulas). */
struct BiquadParameters
{
    int type = BiquadType::peak;
    float frequencyHz = 1000.0f;
    float q = 0.707f;
    float gainDb = 0.0f;
};

/** One coefficient set of the recurrence y = b0*x + b1*x1 + b2*x2 + a1*y1 + a2*y2 (the a-terms
    are added). order is 1 or 2; any other order filters nothing. */
struct BiquadCoefficients
{
    int order = 2;
    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;

    /** All-zero coefficients of order 2: the band outputs silence. */
    static constexpr BiquadCoefficients silence() noexcept { return {}; }
};

/** The memory of one band, kept in double precision: a low cut near 80 Hz has its poles so close
    to 1 that a single-precision recurrence amplifies its own rounding into a signal-dependent
    error near -80 dB of the signal, and any last-bit change of its input (a convolution run in
    other partitions) moves the output by that much. */
struct BiquadState
{
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
};

/** Lowest frequency of a band, and the distance of the highest usable one below half the rate. */
constexpr float biquadMinFrequencyHz = 0.1f;
constexpr float biquadMinQ = 0.1f;
constexpr float biquadLimitBelowNyquistHz = 500.0f;
/** A frequency change by more than this ratio crossfades one block from the old coefficients. */
constexpr float biquadCrossfadeRatio = 3.0f;

/** Highest frequency a band designs at: half the rate minus 500 Hz. */
constexpr float biquadFrequencyLimitHz (int sampleRateHz) noexcept
{
    return (float) sampleRateHz / 2.0f - biquadLimitBelowNyquistHz;
}

/** Designs the coefficients of one band (the shared design of the amp's Biquad and the
    cabinet's CabBiquad). Pure function: any thread, no allocation.
    The frequency is clamped to 0.1 Hz .. limit and Q to at least 0.1; when the frequency lies
    above the limit the band becomes a pass, a plain gain or silence, by type. Returns false and
    leaves `coefficients` untouched for a type outside 0..8. */
bool designBiquad (const BiquadParameters& parameters, int sampleRateHz, BiquadCoefficients& coefficients) noexcept;

/** Runs one coefficient set over a block in place. The coefficients are the single-precision
    design; the recurrence and its memory run in double precision and each output sample is
    rounded once to single precision. */
void runBiquad (const BiquadCoefficients& coefficients, BiquadState& state, float* data, int numSamples) noexcept;

/** The whole band without any locking: design, the crossfade rule on frequency jumps, prepare
    and block processing. One thread at a time; Biquad below and the cabinet's CabBiquad wrap it
    with their own hand-over from the parameter thread.

    prepare() allocates (the crossfade scratch); nothing else does. process() handles blocks of
    any length without allocating: a crossfade over a block longer than the scratch runs in
    pieces with the same weights. */
class BiquadCore
{
public:
    explicit BiquadCore (const BiquadParameters& initial = {}) noexcept;

    /** Clears coefficients, state and pending crossfade, then designs at the new rate. When the
        frequency lies above the limit at the new rate, the first block fades in from silence. */
    void prepare (int blockSize, double sampleRate);

    void setType (int newType) noexcept { parameters.type = newType; }
    void setQ (float newQ) noexcept { parameters.q = newQ; }
    void setGainDb (float newGainDb) noexcept { parameters.gainDb = newGainDb; }

    /** Sets the frequency (at least 0.1 Hz). A jump by more than a factor of 3, or across the
        limit, arms a one-block crossfade from the current coefficients and memory, unless it is
        the first change after prepare(). Call updateCoefficients() afterwards. */
    void setFrequency (float hz) noexcept;

    /** Designs from type, frequency, Q, gain and rate; a type outside 0..8 keeps the coefficients. */
    void updateCoefficients() noexcept;

    /** Filters a mono block in place. */
    void process (float* data, int numSamples) noexcept;

    /** Clears the filter memory and any pending crossfade; keeps the coefficients. */
    void reset() noexcept;

    const BiquadParameters& getParameters() const noexcept { return parameters; }
    const BiquadCoefficients& getCoefficients() const noexcept { return current; }
    const BiquadState& getState() const noexcept { return state; }
    int getSampleRateHz() const noexcept { return sampleRateHz; }
    bool isCrossfadePending() const noexcept { return crossfadePending; }

private:
    BiquadParameters parameters;
    BiquadCoefficients current, previous;
    BiquadState state, previousState;
    std::vector<float> scratch;
    int sampleRateHz = 48000;
    bool crossfadePending = false;
    bool suppressCrossfade = true;
    bool aboveLimit = false;
    bool previousAboveLimit = false;
};

/** A mono filter band whose parameters the message thread changes while the audio thread runs it.

    Threading: the setters and updateCoefficients() are for the message thread (they take a
    writer-side mutex that the audio thread never touches); updateCoefficients() publishes the
    parameters whole and the audio thread applies them at the start of its next block, so a block
    always runs with one consistent coefficient set. prepare() runs while audio is stopped and
    allocates; process() never allocates, locks or waits. */
class Biquad
{
public:
    Biquad (int type, float frequencyHz, float q, float gainDb);

    // [message thread] Change fields, then call updateCoefficients() to publish them.
    void setType (int newType);
    void setQ (float newQ);
    void setGainDb (float newGainDb);
    void setFrequency (float hz);
    void updateCoefficients();

    /** The values the message thread set last (published or not). */
    BiquadParameters getParameters() const;

    // [audio device thread, audio stopped] May allocate.
    void prepare (int blockSize, double sampleRate);

    // [audio thread]
    void process (float* data, int numSamples) noexcept;

    /** The band as the audio thread runs it (for tests and the owner's audio-side code). */
    const BiquadCore& getCore() const noexcept { return core; }

private:
    void applyPublished (const BiquadParameters& published) noexcept;

    mutable std::mutex writerMutex;
    BiquadParameters edited;
    AtomicSnapshot<BiquadParameters> published;
    std::uint64_t seenVersion = 0;
    BiquadCore core;
};
