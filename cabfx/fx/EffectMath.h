#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

/** Small per-sample helpers shared by the effects. Header-only, allocation-free. */
namespace fx
{
/** The bit pattern of a float. */
inline std::uint32_t floatBits (float v) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &v, sizeof (bits));
    return bits;
}

inline float floatFromBits (std::uint32_t bits) noexcept
{
    float v;
    std::memcpy (&v, &bits, sizeof (v));
    return v;
}

/** 0 for a sample smaller in magnitude than 2^-31, else the sample. Tested on the exponent bits
    (biased exponent below 96), so NaN and infinities pass unchanged and nothing denormal or
    near-denormal enters a recursive state. */
inline float zeroIfTiny (float v) noexcept
{
    return ((floatBits (v) >> 28) & 7u) < 3u ? 0.0f : v;
}

/** Adds and subtracts the guard constant (0.01) on the side of the value's sign, which flushes
    anything far below it to 0 so that recursive states never go denormal. */
inline float denormalGuard (float v, float guard) noexcept
{
    return v >= 0.0f ? (v + guard) - guard : (v - guard) + guard;
}

inline float clampUnit (float v) noexcept
{
    return std::clamp (v, -1.0f, 1.0f);
}
} // namespace fx
