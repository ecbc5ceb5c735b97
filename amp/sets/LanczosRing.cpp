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
// The 24 taps as six vectors of four lanes, which every x86-64 has as registers (eight-lane
// vectors of the compiler's own type were split through memory on the baseline). The dot
// product below sums lane by lane in two halves (taps 0-3, 8-11, 16-19 and 4-7, 12-15,
// 20-23), then across the lanes in a fixed order, so its result does not depend on the
// instruction set the compiler uses.
typedef float Lanes4 __attribute__ ((vector_size (16)));
constexpr int lanes = 4;
constexpr int tapVectors = LanczosKernel::taps / lanes;
static_assert (LanczosKernel::taps == tapVectors * lanes && tapVectors % 2 == 0, "the taps are whole pairs of vectors");

inline void loadLanes (Lanes4& v, const float* p) noexcept { std::memcpy (&v, p, sizeof (v)); }
} // namespace

int LanczosRing::pull (float* const* outputs, int maxFrames) noexcept
{
    const auto& tables = LanczosKernel::get();
    Lanes4 coefficients[tapVectors];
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

        const Lanes4 fraction = { f, f, f, f };
        for (int v = 0; v < tapVectors; ++v)
        {
            Lanes4 kernelLanes, differenceLanes;
            loadLanes (kernelLanes, k.data() + v * lanes);
            loadLanes (differenceLanes, d.data() + v * lanes);
            coefficients[v] = kernelLanes + differenceLanes * fraction;
        }

        for (int ch = 0; ch < numChannels; ++ch)
        {
            const float* window = samples.data() + (size_t) ch * 2 * ringSize + base - LanczosKernel::halfTaps;
            Lanes4 x;
            loadLanes (x, window);
            Lanes4 low = coefficients[0] * x;
            loadLanes (x, window + lanes);
            Lanes4 high = coefficients[1] * x;

            for (int v = 2; v < tapVectors; v += 2)
            {
                loadLanes (x, window + v * lanes);
                low += coefficients[v] * x;
                loadLanes (x, window + (v + 1) * lanes);
                high += coefficients[v + 1] * x;
            }

            outputs[ch][produced] = ((low[0] + high[0]) + (low[1] + high[1])) + ((low[2] + high[2]) + (low[3] + high[3]));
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
