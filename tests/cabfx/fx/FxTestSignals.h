#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

// Small signal makers and checks shared by the effect tests.
namespace fxtest
{
inline std::vector<float> makeSine (int count, double frequencyHz, double sampleRateHz, float amplitude)
{
    std::vector<float> v ((size_t) count);
    for (int i = 0; i < count; ++i)
        v[(size_t) i] = amplitude * (float) std::sin (2.0 * 3.141592653589793 * frequencyHz * i / sampleRateHz);
    return v;
}

/** Uniform noise in [-amplitude, amplitude] from a fixed-seed generator (reproducible). */
inline std::vector<float> makeNoise (int count, float amplitude, std::uint32_t seed = 12345u)
{
    std::vector<float> v ((size_t) count);
    for (auto& s : v)
    {
        seed = seed * 1664525u + 1013904223u;
        s = amplitude * ((float) (seed >> 8) / 8388608.0f - 1.0f);
    }
    return v;
}

inline bool isSubnormal (float v)
{
    return std::fpclassify (v) == FP_SUBNORMAL;
}
} // namespace fxtest
