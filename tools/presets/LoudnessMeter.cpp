/*
 * Measures the loudness and peak of sample data held in memory. For loudness, each channel passes
 * through two filters in series, the squared results are added across channels, and overlapping
 * blocks of that sum are averaged. The block averages are then gated twice, the second gate
 * depending on the result of the first. Averaging is done on power, and decibels are used only for
 * gate comparisons and results. No state outlives a call.
 */
#include "tools/presets/LoudnessMeter.h"

#include <algorithm>
#include <cmath>

namespace loudness
{
namespace
{
constexpr double pi = 3.14159265358979323846;

// A second-order filter with its coefficients already divided by a0. z1 and z2 carry the signal's
// history, so each channel needs its own instance, starting from zero.
struct Biquad
{
    double b0, b1, b2, a1, a2;
    double z1 = 0.0, z2 = 0.0;

    double process (double x) noexcept
    {
        const double y = b0 * x + z1;
        // z1 must be updated before z2, because it needs the z2 left by the previous sample.
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

// The K-weighting's two stages from their analogue prototypes (bilinear transform with the
// prototypes' own centre frequencies), so that any rate gets the curve the recommendation's
// 48 kHz coefficients describe.
Biquad highShelf (double rateHz)
{
    const double f0 = 1681.974450955533, gainDb = 3.999843853973347, q = 0.7071752369554196;
    // The tangent makes up for the bilinear transform's frequency warping, so the filter's centre
    // stays at f0 at the given rate.
    const double k = std::tan (pi * f0 / rateHz);
    const double vh = std::pow (10.0, gainDb / 20.0);
    const double vb = std::pow (vh, 0.4996667741545416);
    const double a0 = 1.0 + k / q + k * k;
    // The gain is 1 at zero frequency and rises to vh, about 1.585, at half the sample rate.
    return { (vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
             2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0 };
}

Biquad highPass (double rateHz)
{
    const double f0 = 38.13547087602444, q = 0.5003270373238773;
    const double k = std::tan (pi * f0 / rateHz);
    const double a0 = 1.0 + k / q + k * k;
    // The numerator is deliberately left undivided by a0, so the gain at the top is a0, about
    // 1.005 at 48 kHz, not 1. Its double zero removes any constant offset.
    return { 1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0 };
}

double blockLoudness (double meanSquareSum)
{
    // The test keeps zero power away from the logarithm. A power of 1.0 gives -0.691, and 0.1
    // gives -10.691.
    return meanSquareSum > 0.0 ? -0.691 + 10.0 * std::log10 (meanSquareSum) : silentLufs;
}
} // namespace

double integratedLufs (const std::vector<std::vector<float>>& channels, double sampleRateHz)
{
    if (channels.empty() || sampleRateHz <= 0.0)
        return silentLufs;

    size_t length = channels[0].size();
    for (const auto& c : channels)
        length = std::min (length, c.size());

    const auto blockLength = (size_t) std::llround (0.4 * sampleRateHz);
    const auto step = (size_t) std::llround (0.1 * sampleRateHz);
    // A zero step would divide by zero below, and a length under one block would wrap the unsigned
    // subtraction.
    if (blockLength == 0 || step == 0 || length < blockLength)
        return silentLufs;

    // K-weighted squares, summed over the channels (each weighs 1).
    std::vector<double> squares (length, 0.0);
    for (const auto& c : channels)
    {
        auto shelf = highShelf (sampleRateHz);
        auto pass = highPass (sampleRateHz);
        for (size_t i = 0; i < length; ++i)
        {
            const double y = pass.process (shelf.process ((double) c[i]));
            squares[i] += y * y;
        }
    }

    // Block j covers [j * step, j * step + blockLength); blocks overlap by 75 %.
    const size_t numBlocks = (length - blockLength) / step + 1;
    // One second at 48 kHz has blocks of 19200 samples every 4800, so (48000 - 19200) / 4800 + 1 =
    // 7 blocks. Samples after the last whole block are ignored.
    std::vector<double> blockPower (numBlocks);
    for (size_t j = 0; j < numBlocks; ++j)
    {
        double sum = 0.0;
        for (size_t i = j * step; i < j * step + blockLength; ++i)
            sum += squares[i];
        blockPower[j] = sum / (double) blockLength;
    }

    // Averages the powers of the blocks strictly louder than the gate, or returns 0.0 when none
    // is.
    const auto gatedMean = [&blockPower] (double gateLufs)
    {
        double sum = 0.0;
        size_t count = 0;
        for (double p : blockPower)
            if (blockLoudness (p) > gateLufs)
                sum += p, ++count;
        return count > 0 ? sum / (double) count : 0.0;
    };

    const double absoluteGate = -70.0;
    const double ungated = gatedMean (absoluteGate);
    if (ungated <= 0.0)
        return silentLufs;

    const double relativeGate = blockLoudness (ungated) - 10.0;
    // The second pass starts again from all blocks, so the higher gate must apply. A first result
    // of -20 gives a gate of -30; one of -65 would give -75, and -70 is kept.
    return blockLoudness (gatedMean (std::max (absoluteGate, relativeGate)));
}

double samplePeakDbfs (const std::vector<std::vector<float>>& channels)
{
    // Only the stored samples are compared, not the waveform between them. A peak of 0.5 gives
    // about -6.02 dBFS.
    float peak = 0.0f;
    for (const auto& c : channels)
        for (float v : c)
            peak = std::max (peak, std::abs (v));
    return peak > 0.0f ? 20.0 * std::log10 ((double) peak) : silentLufs;
}
} // namespace loudness
