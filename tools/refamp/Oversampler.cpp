#include "tools/refamp/Oversampler.h"

#include <cmath>

namespace refamp
{

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr int upLength = (Oversampler::taps + Oversampler::factor - 1) / Oversampler::factor;
} // namespace

Oversampler::Oversampler()
    : kernel (taps), upHistory (2 * upLength, 0.0), downHistory (2 * taps, 0.0)
{
    // Pass band to 20 kHz, stop band from 28 kHz at 192 kHz: a Blackman-Harris window keeps the
    // images more than 90 dB down, well below the amp's own noise floor.
    const double cutoff = 24000.0 / 192000.0; // normalised to the oversampled rate
    const int centre = (taps - 1) / 2;
    double sum = 0.0;
    for (int i = 0; i < taps; ++i)
    {
        const double n = i - centre;
        const double sinc = n == 0 ? 2.0 * cutoff : std::sin (2.0 * pi * cutoff * n) / (pi * n);
        const double w = 2.0 * pi * i / (taps - 1);
        const double window = 0.35875 - 0.48829 * std::cos (w) + 0.14128 * std::cos (2 * w) - 0.01168 * std::cos (3 * w);
        kernel[(size_t) i] = sinc * window;
        sum += kernel[(size_t) i];
    }
    for (auto& k : kernel)
        k /= sum;
}

void Oversampler::upsample (float input, double* out4) noexcept
{
    upPos = (upPos + 1) % upLength;
    upHistory[(size_t) upPos] = input;
    upHistory[(size_t) (upPos + upLength)] = input;
    // Zero-stuffed interpolation: phase p uses taps p, p + 4, ...; the factor restores the gain.
    const double* h = upHistory.data() + upPos + upLength; // newest sample, older ones before it
    for (int p = 0; p < factor; ++p)
    {
        double acc = 0.0;
        for (int j = 0, k = p; k < taps; ++j, k += factor)
            acc += kernel[(size_t) k] * h[-j];
        out4[p] = acc * factor;
    }
}

float Oversampler::downsample (const double* in4) noexcept
{
    // The output is taken right after the phase-0 sample so that the total delay is a whole
    // number of base-rate samples; phases 1..3 are pushed afterwards for the next call.
    auto push = [this] (double v)
    {
        downPos = (downPos + 1) % taps;
        downHistory[(size_t) downPos] = v;
        downHistory[(size_t) (downPos + taps)] = v;
    };
    push (in4[0]);
    const double* h = downHistory.data() + downPos + taps;
    double acc = 0.0;
    for (int k = 0; k < taps; ++k)
        acc += kernel[(size_t) k] * h[-k];
    for (int p = 1; p < factor; ++p)
        push (in4[p]);
    return (float) acc;
}

} // namespace refamp
