#include "amp/model/FusedLayer.h"

#include "amp/model/Activation.h"

#include <cstring>

#if defined(__AVX512F__) && defined(__AVX512VL__)
#include <immintrin.h>
#define BRIMTOR_MASKED_COLUMNS 1
#elif defined(__AVX__)
#include <immintrin.h>
#define BRIMTOR_MASKED_COLUMNS 2
#else
#define BRIMTOR_MASKED_COLUMNS 0
#endif

namespace nmdl
{

namespace
{
constexpr int taps = 3;

constexpr int paddedFor (int channels) noexcept { return channels <= 4 ? 4 : (channels <= 8 ? 8 : 16); }

// Plain vector types (the compiler's own extension): they fit the registers of whatever the
// kernels are compiled for, wider ones are split by the compiler.
template <int Lanes>
struct VectorOf;
template <>
struct VectorOf<4>
{
    typedef float type __attribute__ ((vector_size (16)));
};
template <>
struct VectorOf<8>
{
    typedef float type __attribute__ ((vector_size (32)));
};
template <>
struct VectorOf<16>
{
    typedef float type __attribute__ ((vector_size (64)));
};

// Frames whose accumulators stay in registers together: enough independent chains to hide the
// latency of the multiply-adds, few enough to leave room for the weight column.
constexpr int framesPerStepFor ([[maybe_unused]] int padded) noexcept // unused with AVX-512
{
#if defined(__AVX512F__)
    return 16;
#elif defined(__AVX__)
    return padded <= 8 ? 8 : 4;
#else
    return padded <= 4 ? 8 : 4;
#endif
}

// Packed layout, columns of `padded` floats: taps x ch conv columns, conv bias, condition
// column, ch output-projection columns, output bias.
struct Layout
{
    int padded;
    int conv() const noexcept { return 0; }
    int convBias (int ch) const noexcept { return taps * ch * padded; }
    int condition (int ch) const noexcept { return convBias (ch) + padded; }
    int output (int ch) const noexcept { return condition (ch) + padded; }
    int outputBias (int ch) const noexcept { return output (ch) + ch * padded; }
    int size (int ch) const noexcept { return outputBias (ch) + padded; }
};

template <int Ch>
struct Kernel
{
    static constexpr int padded = paddedFor (Ch);
    static constexpr int framesPerStep = framesPerStepFor (padded);
    using Vec = typename VectorOf<padded>::type;
    static constexpr Layout layout { padded };

    static inline void loadColumn (Vec& v, const float* p) noexcept { std::memcpy (&v, p, sizeof (Vec)); }

    // The first Ch lanes of a column from or to memory, the other lanes zero. A column is not
    // padded in memory, so it is read and written with masks (through a copy, the wide load
    // would wait for the narrow stores behind it to retire).
    static inline void loadChannels (Vec& v, const float* p) noexcept
    {
        if constexpr (Ch == padded)
        {
            std::memcpy (&v, p, sizeof (Vec));
        }
        else
        {
#if BRIMTOR_MASKED_COLUMNS == 1
            constexpr auto mask = (unsigned) ((1u << Ch) - 1u);
            if constexpr (padded == 16)
                v = (Vec) _mm512_maskz_loadu_ps ((__mmask16) mask, p);
            else if constexpr (padded == 8)
                v = (Vec) _mm256_maskz_loadu_ps ((__mmask8) mask, p);
            else
                v = (Vec) _mm_maskz_loadu_ps ((__mmask8) mask, p);
#elif BRIMTOR_MASKED_COLUMNS == 2
            if constexpr (padded == 16)
            {
                __m256 halves[2];
                halves[0] = Ch >= 8 ? _mm256_loadu_ps (p) : _mm256_maskload_ps (p, laneMask (0));
                halves[1] = Ch > 8 ? _mm256_maskload_ps (p + 8, laneMask (8)) : _mm256_setzero_ps();
                std::memcpy (&v, halves, sizeof (Vec));
            }
            else if constexpr (padded == 8)
                v = (Vec) _mm256_maskload_ps (p, laneMask (0));
            else
                v = (Vec) _mm_maskload_ps (p, _mm256_castsi256_si128 (laneMask (0)));
#else
            v = Vec {};
            for (int i = 0; i < Ch; ++i)
                v[i] = p[i];
#endif
        }
    }

    static inline void storeChannels (float* p, const Vec& v) noexcept
    {
        if constexpr (Ch == padded)
        {
            std::memcpy (p, &v, sizeof (Vec));
        }
        else
        {
#if BRIMTOR_MASKED_COLUMNS == 1
            constexpr auto mask = (unsigned) ((1u << Ch) - 1u);
            if constexpr (padded == 16)
                _mm512_mask_storeu_ps (p, (__mmask16) mask, (__m512) v);
            else if constexpr (padded == 8)
                _mm256_mask_storeu_ps (p, (__mmask8) mask, (__m256) v);
            else
                _mm_mask_storeu_ps (p, (__mmask8) mask, (__m128) v);
#elif BRIMTOR_MASKED_COLUMNS == 2
            if constexpr (padded == 16)
            {
                __m256 halves[2];
                std::memcpy (halves, &v, sizeof (Vec));
                if constexpr (Ch >= 8)
                    _mm256_storeu_ps (p, halves[0]);
                else
                    _mm256_maskstore_ps (p, laneMask (0), halves[0]);
                if constexpr (Ch > 8)
                    _mm256_maskstore_ps (p + 8, laneMask (8), halves[1]);
            }
            else if constexpr (padded == 8)
                _mm256_maskstore_ps (p, laneMask (0), (__m256) v);
            else
                _mm_maskstore_ps (p, _mm256_castsi256_si128 (laneMask (0)), (__m128) v);
#else
            for (int i = 0; i < Ch; ++i)
                p[i] = v[i];
#endif
        }
    }

#if BRIMTOR_MASKED_COLUMNS == 2
    // All ones in lanes first + i < Ch.
    static inline __m256i laneMask (int first) noexcept
    {
        return _mm256_cmpgt_epi32 (_mm256_set1_epi32 (Ch - first), _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7));
    }
#endif

    // Pass 1 for `Frames` frames from t: the convolution, its bias, then the condition term.
    template <int Frames>
    static inline void convolve (const float* w, const FusedLayer::Block& b, int t) noexcept
    {
        Vec acc[Frames];
#pragma GCC unroll 16
        for (int f = 0; f < Frames; ++f)
            acc[f] = Vec {};
        for (int k = 0; k < taps; ++k)
        {
            const float* x = b.history + (b.position + t + (int64_t) b.dilation * (k + 1 - taps)) * Ch;
            const float* wk = w + layout.conv() + k * Ch * padded;
            for (int c = 0; c < Ch; ++c)
            {
                Vec column;
                loadColumn (column, wk + c * padded);
#pragma GCC unroll 16
                for (int f = 0; f < Frames; ++f)
                    acc[f] += column * x[c + f * Ch];
            }
        }
        Vec bias, condition;
        loadColumn (bias, w + layout.convBias (Ch));
        loadColumn (condition, w + layout.condition (Ch));
#pragma GCC unroll 16
        for (int f = 0; f < Frames; ++f)
        {
            acc[f] += bias;
            acc[f] += condition * b.condition[t + f];
            storeChannels (b.preActivation + (t + f) * Ch, acc[f]);
        }
    }

    // Pass 2 for `Frames` frames from t: output projection and residual.
    template <int Frames>
    static inline void project (const float* w, const FusedLayer::Block& b, int t) noexcept
    {
        const float* a = b.preActivation + t * Ch;
        Vec acc[Frames];
#pragma GCC unroll 16
        for (int f = 0; f < Frames; ++f)
            acc[f] = Vec {};
        for (int c = 0; c < Ch; ++c)
        {
            Vec column;
            loadColumn (column, w + layout.output (Ch) + c * padded);
#pragma GCC unroll 16
            for (int f = 0; f < Frames; ++f)
                acc[f] += column * a[c + f * Ch];
        }
        Vec bias;
        loadColumn (bias, w + layout.outputBias (Ch));
        const float* x = b.history + (b.position + t) * Ch;
#pragma GCC unroll 16
        for (int f = 0; f < Frames; ++f)
        {
            Vec input;
            loadChannels (input, x + f * Ch);
            acc[f] += bias;
            acc[f] += input;
            storeChannels (b.residual + (t + f) * Ch, acc[f]);
        }
    }

    static void run (const float* w, const FusedLayer::Block& b, const Activation& activation)
    {
        int t = 0;
        for (; t + framesPerStep <= b.frames; t += framesPerStep)
            convolve<framesPerStep> (w, b, t);
        for (; t < b.frames; ++t)
            convolve<1> (w, b, t);

        activation.apply (b.preActivation, (int64_t) Ch * b.frames);

        // The head and the pre-activation have the same column stride: one contiguous run.
        // (Column by column, each masked load of the head would wait for the masked store of
        // the column before it.)
        const int64_t count = (int64_t) Ch * b.frames;
        for (int64_t i = 0; i < count; ++i)
            b.head[i] += b.preActivation[i];

        t = 0;
        for (; t + framesPerStep <= b.frames; t += framesPerStep)
            project<framesPerStep> (w, b, t);
        for (; t < b.frames; ++t)
            project<1> (w, b, t);
    }
};

template <int Ch>
constexpr Layout Kernel<Ch>::layout;

using Run = void (*) (const float*, const FusedLayer::Block&, const Activation&);

Run runFor (int channels) noexcept
{
    switch (channels)
    {
        case 2: return &Kernel<2>::run;
        case 3: return &Kernel<3>::run;
        case 4: return &Kernel<4>::run;
        case 5: return &Kernel<5>::run;
        case 6: return &Kernel<6>::run;
        case 7: return &Kernel<7>::run;
        case 8: return &Kernel<8>::run;
        case 9: return &Kernel<9>::run;
        case 10: return &Kernel<10>::run;
        case 11: return &Kernel<11>::run;
        case 12: return &Kernel<12>::run;
        case 13: return &Kernel<13>::run;
        case 14: return &Kernel<14>::run;
        case 15: return &Kernel<15>::run;
        case 16: return &Kernel<16>::run;
        default: return nullptr;
    }
}
} // namespace

bool FusedLayer::supports (int channels, int kernelSize, int conditionSize, bool gated) noexcept
{
    return ! gated && kernelSize == taps && conditionSize == 1 && runFor (channels) != nullptr;
}

void FusedLayer::pack (int channels, const float* const tapWeights[3], const float* convBias, const float* conditionWeight,
                       const float* outputWeight, const float* outputBias)
{
    run = runFor (channels);
    if (run == nullptr)
    {
        packed.clear();
        return;
    }
    const int ch = channels;
    const Layout layout { paddedFor (ch) };
    packed.assign ((size_t) layout.size (ch), 0.0f);
    auto column = [&] (int start, int c) { return packed.data() + start + c * layout.padded; };
    for (int k = 0; k < taps; ++k)
        for (int c = 0; c < ch; ++c)
            std::memcpy (column (layout.conv() + k * ch * layout.padded, c), tapWeights[k] + c * ch, sizeof (float) * (size_t) ch);
    std::memcpy (column (layout.convBias (ch), 0), convBias, sizeof (float) * (size_t) ch);
    std::memcpy (column (layout.condition (ch), 0), conditionWeight, sizeof (float) * (size_t) ch);
    for (int c = 0; c < ch; ++c)
        std::memcpy (column (layout.output (ch), c), outputWeight + c * ch, sizeof (float) * (size_t) ch);
    std::memcpy (column (layout.outputBias (ch), 0), outputBias, sizeof (float) * (size_t) ch);
}

void FusedLayer::process (const Block& block, const Activation& activation) const noexcept
{
    if (block.frames > 0)
        run (packed.data(), block, activation);
}

} // namespace nmdl
