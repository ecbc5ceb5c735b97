#include "amp/sets/LanczosKernel.h"

#include <cmath>

double LanczosKernel::window (double x) noexcept
{
    if (std::abs (x) < 1.0e-7)
        return 1.0;

    constexpr double pi = 3.14159265358979323846;
    const double a = (double) halfTaps;
    return a * std::sin (pi * x) * std::sin (pi * x / a) / (pi * pi * x * x);
}

LanczosKernel::LanczosKernel()
{
    for (int t = 0; t < rows; ++t)
        for (int j = 0; j < taps; ++j)
            kernel[(size_t) t][(size_t) j] = (float) window ((double) t / (double) phases + (double) (j - halfTaps));

    for (int t = 0; t < phases; ++t)
        for (int j = 0; j < taps; ++j)
            difference[(size_t) t][(size_t) j] = kernel[(size_t) t + 1][(size_t) j] - kernel[(size_t) t][(size_t) j];

    difference[(size_t) phases] = difference[0];
}

const LanczosKernel& LanczosKernel::get()
{
    // A function-local static is initialised exactly once even when several threads (the audio
    // thread preparing one model set, the loader building another) arrive together.
    static const LanczosKernel tables;
    return tables;
}
