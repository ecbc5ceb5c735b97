#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
 #include <immintrin.h>
#endif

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
    anything far below it to 0 so that recursive states never go denormal.

    The side is taken from the sign bit rather than a comparison: audio changes sign all the
    time, and a branch on it is mispredicted about as often as not (in the reverb's per-sample
    loop those misses cost more than its arithmetic). The results are the same bits as
    `v >= 0 ? (v + guard) - guard : (v - guard) + guard` for every input: adding -guard is
    subtracting guard, and -0 (which the comparison sends the other way) gives +0 either way. */
inline float denormalGuard (float v, float guard) noexcept
{
#if defined(__SSE2__)
    // In vector registers: through the integer registers the sign costs two transfers a call.
    const __m128 value = _mm_set_ss (v);
    const __m128 signedGuard = _mm_xor_ps (_mm_set_ss (guard), _mm_and_ps (value, _mm_set_ss (-0.0f)));
    return _mm_cvtss_f32 (_mm_sub_ss (_mm_add_ss (value, signedGuard), signedGuard));
#else
    const float signedGuard = floatFromBits (floatBits (guard) ^ (floatBits (v) & 0x80000000u));
    return (v + signedGuard) - signedGuard;
#endif
}

/** v held to -1..1; NaN passes unchanged. Equal to std::clamp (v, -1.0f, 1.0f) for every input,
    but without a branch on the signal (see denormalGuard). */
inline float clampUnit (float v) noexcept
{
#if defined(__SSE2__)
    // maxss (a, b) is a > b ? a : b and minss (a, b) is a < b ? a : b, NaN in b passing through;
    // the compiler keeps the plain selects below as branches.
    return _mm_cvtss_f32 (_mm_min_ss (_mm_set_ss (1.0f), _mm_max_ss (_mm_set_ss (-1.0f), _mm_set_ss (v))));
#else
    const float atLeastMinusOne = -1.0f > v ? -1.0f : v;
    return 1.0f < atLeastMinusOne ? 1.0f : atLeastMinusOne;
#endif
}
#if defined(__SSE2__)
/** denormalGuard on each of four lanes. */
inline __m128 denormalGuardLanes (__m128 v, __m128 guard) noexcept
{
    const __m128 signedGuard = _mm_xor_ps (guard, _mm_and_ps (v, _mm_set1_ps (-0.0f)));
    return _mm_sub_ps (_mm_add_ps (v, signedGuard), signedGuard);
}

/** clampUnit on each of four lanes. */
inline __m128 clampUnitLanes (__m128 v) noexcept
{
    return _mm_min_ps (_mm_set1_ps (1.0f), _mm_max_ps (_mm_set1_ps (-1.0f), v));
}
#endif
} // namespace fx
