#include "amp/sets/LanczosRing.h"

#include "amp/sets/LanczosKernel.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <numeric>

int64_t LanczosRing::toIntegerRate (float rateHz)
{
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

    inputStep = unitsPerInputSample = outSafe / g;
    outputStep = inSafe / g;

    (void) LanczosKernel::get();
}

uint32_t LanczosRing::required (int64_t numOutputs) const noexcept
{
    const double available = (double) (phaseIn - phaseOut - numOutputs * outputStep) / (double) unitsPerInputSample;
    const double needed = (double) halfWindow - available + 1.0;
    return needed > 0.0 ? (uint32_t) needed : 0u;
}

void LanczosRing::writeFrame (int channel, float value) noexcept
{
    auto* ring = samples.data() + (size_t) channel * 2 * ringSize;
    ring[writeIndex] = value;
    ring[writeIndex + ringSize] = value;
}

void LanczosRing::push (const float* const* channels, int numFrames) noexcept
{
    for (int i = 0; i < numFrames; ++i)
    {
        for (int ch = 0; ch < numChannels; ++ch)
            writeFrame (ch, channels[ch][i]);

        writeIndex = (writeIndex + 1) & ringMask;
    }

    phaseIn += (int64_t) numFrames * inputStep;
}

void LanczosRing::pushSilence (int numFrames) noexcept
{
    for (int i = 0; i < numFrames; ++i)
    {
        for (int ch = 0; ch < numChannels; ++ch)
            writeFrame (ch, 0.0f);

        writeIndex = (writeIndex + 1) & ringMask;
    }

    phaseIn += (int64_t) numFrames * inputStep;
}

int LanczosRing::pull (float* const* outputs, int maxFrames) noexcept
{
    const auto& tables = LanczosKernel::get();
    constexpr int taps = LanczosKernel::taps;
    float coefficients[taps];
    int produced = 0;

    while (produced < maxFrames && canPull())
    {
        const double p = (double) writeIndex - (double) (phaseIn - phaseOut) / (double) unitsPerInputSample;
        const auto i = (int64_t) std::floor (p);
        auto base = (int) (i & ringMask);

        if (base < (int) halfWindow)
            base += ringSize;

        const double o = ((double) i - p + 1.0) * (double) LanczosKernel::phases;
        const int t = std::clamp ((int) o, 0, LanczosKernel::phases);
        const auto f = (float) (o - (double) t);

        const auto& k = tables.kernelRow (t);
        const auto& d = tables.differenceRow (t);

        for (int j = 0; j < taps; ++j)
            coefficients[j] = k[(size_t) j] + d[(size_t) j] * f;

        for (int ch = 0; ch < numChannels; ++ch)
        {
            const float* window = samples.data() + (size_t) ch * 2 * ringSize + base - LanczosKernel::halfTaps;
            float y = 0.0f;

            for (int j = 0; j < taps; ++j)
                y += coefficients[j] * window[j];

            outputs[ch][produced] = y;
        }

        phaseOut += outputStep;
        ++produced;
    }

    return produced;
}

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

void LanczosRing::clearSamples() noexcept
{
    std::fill (samples.begin(), samples.end(), 0.0f);
}
