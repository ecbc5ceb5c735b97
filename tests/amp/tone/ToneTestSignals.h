/*
 * Makes repeatable test signals and measures a processor's level change: measureGainDb runs a copy
 * of a sine through the processor in place and compares the RMS of both.
 */
#pragma once

#include <cmath>
#include <functional>
#include <vector>

namespace tonetest
{
constexpr double pi = 3.14159265358979323846;

inline std::vector<float> makeSine (double frequencyHz, double sampleRate, int numSamples, float amplitude = 0.25f)
{
    std::vector<float> s ((size_t) numSamples);

    for (int i = 0; i < numSamples; ++i)
        s[(size_t) i] = amplitude * (float) std::sin (2.0 * pi * frequencyHz * i / sampleRate);

    return s;
}

inline std::vector<float> makeNoise (int numSamples, unsigned seed = 1)
{
    std::vector<float> s ((size_t) numSamples);
    unsigned state = seed;

    for (auto& x : s)
    {
        state = state * 1664525u + 1013904223u;
        // The top 24 bits fit a float exactly, so x stays in [-1, 1): a shifted state of 0 gives
        // -1, 8388608 gives 0.
        x = ((float) (state >> 8) / (float) (1u << 24)) * 2.0f - 1.0f;
    }

    return s;
}

inline double rms (const float* data, int numSamples)
{
    double sum = 0.0;

    for (int i = 0; i < numSamples; ++i)
        sum += (double) data[i] * data[i];

    // An empty range gives 0, not 0 / 0.
    return std::sqrt (sum / std::max (1, numSamples));
}

/** Gain in dB of a processor for a sine, measured over the second half of a long run. The
    processor is called in blocks of blockSize samples. */
inline double measureGainDb (const std::function<void (float*, int)>& process, double frequencyHz, double sampleRate,
                             int blockSize = 512, double seconds = 1.0)
{
    const int n = (int) (seconds * sampleRate);
    auto in = makeSine (frequencyHz, sampleRate, n);
    auto out = in;

    // blockSize must be positive for the loop to advance. The last block may be shorter: 48000
    // samples in blocks of 512 end with 384.
    for (int offset = 0; offset < n; offset += blockSize)
        process (out.data() + offset, std::min (blockSize, n - offset));

    // Leaves the processor's start-up out of the figure.
    const int half = n / 2;
    return 20.0 * std::log10 (rms (out.data() + half, n - half) / rms (in.data() + half, n - half));
}
} // namespace tonetest
