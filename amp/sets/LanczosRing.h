#pragma once

#include "amp/sets/LanczosPull.h"

#include <cstdint>
#include <vector>

/** One direction of a Lanczos sample-rate conversion: frames are pushed in at inputRate and
    pulled out at outputRate.

    Positions are kept in integer phase units: both rates are truncated to integers and reduced
    by their greatest common divisor, so one input sample spans outputRate / g units and one
    output sample advances by inputRate / g units, and the read position never drifts.

    Every channel keeps a ring of 131072 samples stored twice back to back, so the 24-tap window
    of any read lies in one piece of memory.

    Threading: one thread at a time. Construction allocates (about 1 MiB per channel); push, pull
    and required() never allocate. */
class LanczosRing
{
public:
    static constexpr int ringSize = 131072;
    static constexpr int ringMask = ringSize - 1;

    /** Rates are given in Hz; a rate that is not an integer is truncated (with a note on stderr). */
    LanczosRing (int numChannels, float inputRateHz, float outputRateHz);

    /** Input frames still needed before numOutputs more outputs can be pulled; 0 means at least
        that many are available now. */
    uint32_t required (int64_t numOutputs) const noexcept;

    /** Writes numFrames frames of every channel into the ring. */
    void push (const float* const* channels, int numFrames) noexcept;

    /** Writes numFrames frames of silence. */
    void pushSilence (int numFrames) noexcept;

    /** Reads up to maxFrames output frames into every channel of outputs; returns how many. */
    int pull (float* const* outputs, int maxFrames) noexcept;

    /** Advances the read position by up to maxFrames outputs without computing them. */
    int skip (int maxFrames) noexcept;

    /** Zeroes the stored samples, keeping the positions. */
    void clearSamples() noexcept;

    /** Zeroes the stored samples and returns both positions to where construction left them. */
    void reset() noexcept;

    /** Rebases both positions so that the read position is 0 (keeps the 64-bit phases small). */
    void renormalise() noexcept
    {
        phaseIn -= phaseOut;
        phaseOut = 0;
    }

    int64_t getInputStep() const noexcept { return inputStep; }
    int64_t getOutputStep() const noexcept { return outputStep; }

    /** Truncates a rate to an integer, writing the truncation note to stderr when it was not one. */
    static int64_t toIntegerRate (float rateHz);

private:
    bool canPull() const noexcept { return phaseIn - phaseOut > halfWindow * unitsPerInputSample; }
    void writeFrames (int channel, const float* source, int numFrames) noexcept;

    static constexpr int64_t halfWindow = 13;

    int numChannels;
    std::vector<float> samples; // numChannels x (2 x ringSize)
    int32_t writeIndex = 0;
    float inputRate, outputRate;
    int64_t phaseIn = 0, phaseOut = 0;
    int64_t inputStep = 1, outputStep = 1, unitsPerInputSample = 1;
    lanczos::PullFunction pullFrames = lanczos::bestPull();
};
