/*
 * Changes the sample rate of a stream using one mirrored ring per channel and two integer
 * positions, phaseIn for what was pushed and phaseOut for what was pulled. Both count in a unit
 * that divides the input and output sample periods exactly, so no rounding error builds up.
 * Pushing advances phaseIn, pulling or skipping advances phaseOut, and the distance between them
 * decides how much input is still required.
 */
#include "amp/sets/LanczosRing.h"

#include "amp/sets/LanczosKernel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <numeric>

int64_t LanczosRing::toIntegerRate (float rateHz)
{
    // The steps need whole numbers for the gcd, so 44100.5 is cut to 44100.
    const auto truncated = (int64_t) rateHz;

    if ((float) truncated != rateHz)
        std::cerr << "Expected long-like sample rate; got " << rateHz << " instead! Truncating..." << std::endl;

    return truncated;
}

LanczosRing::LanczosRing (int channels, float inputRateHz, float outputRateHz)
    : numChannels (channels),
      samples ((size_t) channels * 2 * ringSize, 0.0f),
      inputRate (inputRateHz),
      outputRate (outputRateHz)
{
    const auto in = toIntegerRate (inputRate);
    const auto out = toIntegerRate (outputRate);

    // A rate below 1 Hz would give a zero step and a ring that never produces; treat it as 1 Hz.
    const auto inSafe = std::max<int64_t> (in, 1);
    const auto outSafe = std::max<int64_t> (out, 1);
    const auto g = std::gcd (inSafe, outSafe);

    // From 44100 to 48000 the gcd is 300: an input sample spans 160 units and an output sample
    // 147.
    inputStep = unitsPerInputSample = outSafe / g;
    outputStep = inSafe / g;

    (void) LanczosKernel::get();
}

uint32_t LanczosRing::required (int64_t numOutputs) const noexcept
{
    // Input left after numOutputs more outputs, in input samples. In an empty 44100 to 48000 ring
    // one output gives -147 / 160, so needed is about 14.92 and 14 is returned. The result is 0
    // once more than 13 samples would be left.
    const double available = (double) (phaseIn - phaseOut - numOutputs * outputStep) / (double) unitsPerInputSample;
    const double needed = (double) halfWindow - available + 1.0;
    return needed > 0.0 ? (uint32_t) needed : 0u;
}

void LanczosRing::writeFrames (int channel, const float* source, int numFrames) noexcept
{
    auto* ring = samples.data() + (size_t) channel * 2 * ringSize;
    int index = writeIndex;

    // In runs up to the end of the ring, each written twice (the mirror); a null source writes
    // silence. Later frames overwrite earlier ones, as frame-by-frame writing would.
    while (numFrames > 0)
    {
        // With writeIndex at 131000, 512 frames go in as a run of 72 up to the end and one of 440
        // from the start.
        const int run = std::min (numFrames, ringSize - index);

        if (source != nullptr)
        {
            std::copy (source, source + run, ring + index);
            std::copy (source, source + run, ring + index + ringSize);
            source += run;
        }
        else
        {
            std::fill (ring + index, ring + index + run, 0.0f);
            std::fill (ring + index + ringSize, ring + index + ringSize + run, 0.0f);
        }

        numFrames -= run;
        index = (index + run) & ringMask;
    }
}

void LanczosRing::push (const float* const* channels, int numFrames) noexcept
{
    if (numFrames <= 0)
        return;

    for (int ch = 0; ch < numChannels; ++ch)
        writeFrames (ch, channels[ch], numFrames);

    // Moved only after the last channel is written, since writeFrames starts each channel from it.
    // The 64-bit sum cannot overflow before it is wrapped.
    writeIndex = (int32_t) (((int64_t) writeIndex + numFrames) & ringMask);
    phaseIn += (int64_t) numFrames * inputStep;
}

void LanczosRing::pushSilence (int numFrames) noexcept
{
    if (numFrames <= 0)
        return;

    for (int ch = 0; ch < numChannels; ++ch)
        writeFrames (ch, nullptr, numFrames);

    writeIndex = (int32_t) (((int64_t) writeIndex + numFrames) & ringMask);
    phaseIn += (int64_t) numFrames * inputStep;
}

int LanczosRing::pull (float* const* outputs, int maxFrames) noexcept
{
    static_assert (lanczos::ringSize == ringSize && lanczos::taps == LanczosKernel::taps
                       && lanczos::phases == LanczosKernel::phases && lanczos::halfWindow == halfWindow,
                   "the pull loop and the ring agree on their sizes");

    const auto& tables = LanczosKernel::get();
    // The values follow the member order of PullState; swapping two of the same type would still
    // compile.
    lanczos::PullState state { samples.data(), tables.kernelTaps(), tables.differenceTaps(),
                               numChannels, writeIndex, phaseIn, phaseOut, outputStep, unitsPerInputSample };
    const int produced = pullFrames (state, outputs, maxFrames);
    // The loop works on a copy of the positions, so its progress has to be stored back.
    phaseOut = state.phaseOut;
    return produced;
}

// Consumes input as a pull would but computes no samples. It stops early when the input runs out,
// so callers use the returned count.
int LanczosRing::skip (int maxFrames) noexcept
{
    int produced = 0;

    while (produced < maxFrames && canPull())
    {
        phaseOut += outputStep;
        ++produced;
    }

    return produced;
}

// Silences the stored input but keeps the positions, so the timing is unchanged; reset also
// returns them to the start.
void LanczosRing::clearSamples() noexcept
{
    std::fill (samples.begin(), samples.end(), 0.0f);
}

void LanczosRing::reset() noexcept
{
    clearSamples();
    writeIndex = 0;
    phaseIn = phaseOut = 0;
}
