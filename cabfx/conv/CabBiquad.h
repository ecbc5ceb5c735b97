#pragma once

#include "amp/tone/AtomicSnapshot.h"
#include "amp/tone/Biquad.h"

#include <atomic>
#include <cstdint>

/** The cabinet's switchable cut filter: the amp's Biquad band design (same nine types, crossfade
    on frequency jumps, single channel) with an on/off flag. The cabinet uses type 2 (low-pass,
    its high cut) and type 3 (high-pass, its low cut).

    Threading: setFrequency(), setQ() and updateCoefficients() are for the parameter thread, one
    at a time; updateCoefficients() publishes the parameters whole and the audio thread applies
    them at the start of its next block without waiting. prepare() runs while audio is stopped and
    allocates; process() never allocates, locks or waits. `active` may be written from any thread. */
class CabBiquad
{
public:
    CabBiquad (int type, float frequencyHz, float q);

    // [parameter thread]
    void setFrequency (float hz);
    void setQ (float newQ);
    void updateCoefficients();
    BiquadParameters getParameters() const noexcept { return edited; }

    // [audio stopped] May allocate.
    void prepare (int blockSize, double sampleRate);

    /** [audio thread] Filters in place; an inactive band leaves the block and its memory untouched. */
    void process (float* samples, int numSamples) noexcept;

    /** [audio thread] Clears the filter memory. */
    void reset() noexcept { core.reset(); }

    const BiquadCore& getCore() const noexcept { return core; }

    std::atomic<bool> active { true };

private:
    void applyPublished() noexcept;

    BiquadParameters edited;
    AtomicSnapshot<BiquadParameters> published;
    std::uint64_t seenVersion = 0;
    BiquadCore core;
};
