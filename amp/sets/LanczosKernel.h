#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

/** The shared tables of the Lanczos interpolator: a windowed sinc with 12 zero crossings on each
    side (24 taps), sampled at 8193 fractional positions, and the difference between adjacent
    positions for linear interpolation between them.

    Row t, tap j of the kernel holds L(t / 8192 + j - 12) with L(x) = sinc(x) * sinc(x / 12).

    Threading: the tables are built exactly once, on first use from any thread (a function-local
    static, so two threads asking at the same time both wait for one build) and never change
    afterwards, so any number of threads may read them without a lock. Building allocates; call
    get() once off the audio thread (every LanczosResampler does so in its constructor). */
class LanczosKernel
{
public:
    static constexpr int taps = 24;
    static constexpr int halfTaps = taps / 2;
    static constexpr int phases = 8192;
    static constexpr int rows = phases + 1;

    using Row = std::array<float, taps>;

    /** The process-wide tables; built on the first call. */
    static const LanczosKernel& get();

    /** L(x), evaluated in double precision. */
    static double window (double x) noexcept;

    const Row& kernelRow (int t) const noexcept { return kernel[(size_t) t]; }
    const Row& differenceRow (int t) const noexcept { return difference[(size_t) t]; }

    /** Each table as one run of rows x taps floats, row after row. */
    const float* kernelTaps() const noexcept { return kernel.front().data(); }
    const float* differenceTaps() const noexcept { return difference.front().data(); }

private:
    LanczosKernel();

    std::array<Row, rows> kernel;
    std::array<Row, rows> difference;

    static_assert (sizeof (std::array<Row, rows>) == sizeof (float) * taps * rows, "rows lie back to back");
};
