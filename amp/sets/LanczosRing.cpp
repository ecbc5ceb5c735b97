#include "amp/sets/LanczosRing.h"

#include "amp/sets/LanczosKernel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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

namespace
{
// Eight lanes of the compiler's own vector type: three of them hold the 24 taps. The dot product
// below sums lane by lane and then across the lanes in a fixed order, so its result does not
// depend on the instruction set the compiler splits the vectors into.
typedef float Lanes8 __attribute__ ((vector_size (32)));
constexpr int lanes = 8;
constexpr int tapVectors = LanczosKernel::taps / lanes;
static_assert (LanczosKernel::taps == tapVectors * lanes, "the taps are whole vectors");

// (By reference: a 32-byte vector returned by value would change the calling convention
// between instruction sets.)
inline void loadLanes (Lanes8& v, const float* p) noexcept { std::memcpy (&v, p, sizeof (v)); }
} // namespace

int LanczosRing::pull (float* const* outputs, int maxFrames) noexcept
{
    const auto& tables = LanczosKernel::get();
    Lanes8 coefficients[tapVectors];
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

        for (int v = 0; v < tapVectors; ++v)
        {
            Lanes8 kernelLanes, differenceLanes;
            loadLanes (kernelLanes, k.data() + v * lanes);
            loadLanes (differenceLanes, d.data() + v * lanes);
            coefficients[v] = kernelLanes + differenceLanes * f;
        }

        for (int ch = 0; ch < numChannels; ++ch)
        {
            const float* window = samples.data() + (size_t) ch * 2 * ringSize + base - LanczosKernel::halfTaps;
            Lanes8 x;
            loadLanes (x, window);
            Lanes8 sum = coefficients[0] * x;

            for (int v = 1; v < tapVectors; ++v)
            {
                loadLanes (x, window + v * lanes);
                sum += coefficients[v] * x;
            }

            outputs[ch][produced] = ((sum[0] + sum[4]) + (sum[1] + sum[5])) + ((sum[2] + sum[6]) + (sum[3] + sum[7]));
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

void LanczosRing::reset() noexcept
{
    clearSamples();
    writeIndex = 0;
    phaseIn = phaseOut = 0;
}
