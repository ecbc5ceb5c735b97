#pragma once

#include <cstdint>

/** The inner loop of LanczosRing::pull, compiled once for the baseline instruction set and once
    with AVX (chosen at run time), so that the 24-tap dot products use eight-lane registers where
    the CPU has them. Both give the same bits: every lane does the same multiplications and
    additions in the same order, and neither contracts them into fused multiply-adds.

    This header and its sources include nothing with inline functions of their own, so no code
    compiled for AVX can be picked by the linker for a caller on another CPU. */
namespace lanczos
{
/** One direction's state as the pull reads and advances it. */
struct PullState
{
    const float* samples;        // numChannels rings of 2 x ringSize samples (mirrored)
    const float* kernel;         // rows x taps
    const float* difference;     // rows x taps
    int numChannels;
    std::int32_t writeIndex;
    std::int64_t phaseIn;
    std::int64_t phaseOut;       // advanced by the pull
    std::int64_t outputStep;
    std::int64_t unitsPerInputSample;
};

constexpr int ringSize = 131072;
constexpr int taps = 24;
constexpr int halfTaps = taps / 2;
constexpr int phases = 8192;
constexpr std::int64_t halfWindow = 13;

/** Computes up to maxFrames output frames into every channel of outputs; returns how many. */
using PullFunction = int (*) (PullState& state, float* const* outputs, int maxFrames) noexcept;

namespace baseline
{
int pull (PullState& state, float* const* outputs, int maxFrames) noexcept;
}

namespace avx
{
int pull (PullState& state, float* const* outputs, int maxFrames) noexcept;
}

/** The widest form the running CPU has. */
PullFunction bestPull() noexcept;
} // namespace lanczos
