#include "cabfx/conv/FftConvolver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace cnv
{
template <typename T>
void ConvolverBuffer<T>::resize (std::size_t newSize)
{
    if (newSize != count)
    {
        release();

        if (newSize > 0)
        {
            ptr = static_cast<T*> (::operator new (newSize * sizeof (T), std::align_val_t { 16 }, std::nothrow));
            count = ptr != nullptr ? newSize : 0;
        }
    }

    clear();
}

template <typename T>
void ConvolverBuffer<T>::clear() noexcept
{
    if (ptr != nullptr)
        std::fill (ptr, ptr + count, T {});
}

template <typename T>
void ConvolverBuffer<T>::release() noexcept
{
    if (ptr != nullptr)
        ::operator delete (ptr, std::align_val_t { 16 });

    ptr = nullptr;
    count = 0;
}

template class ConvolverBuffer<float>;

namespace
{
// The multiply-accumulate is most of the convolver's work at small blocks. On x86-64 it is also
// built for AVX2 and picked at load time (eight lanes instead of SSE2's four); each lane does the
// same multiplies and adds in the same order, so both versions give identical results.
#if defined(__x86_64__) && defined(__GNUC__) && ! defined(__clang__) && ! defined(__SANITIZE_THREAD__) \
    && ! defined(__SANITIZE_ADDRESS__)
 #define BRIMTOR_MULTIPLY_ADD_CLONES __attribute__ ((target_clones ("avx2", "default")))
#else
 #define BRIMTOR_MULTIPLY_ADD_CLONES
#endif

/** acc += a * b over split complex arrays; written over plain arrays so that it vectorises. */
void complexMultiplyAdd (float* __restrict accRe, float* __restrict accIm, const float* __restrict aRe,
                         const float* __restrict aIm, const float* __restrict bRe, const float* __restrict bIm,
                         std::size_t n) noexcept
{
    for (std::size_t k = 0; k < n; ++k)
    {
        accRe[k] += aRe[k] * bRe[k] - aIm[k] * bIm[k];
        accIm[k] += aRe[k] * bIm[k] + aIm[k] * bRe[k];
    }
}

using SpectrumList = const std::unique_ptr<SplitSpectrum>*;

/** acc += parts[j] * inputs[j] for j = 0..count-1, bin by bin, in that order. The bins go in
    tiles whose sums stay in registers across all the products instead of passing through memory
    once per partition; every bin still adds the same products in the same order. */
BRIMTOR_MULTIPLY_ADD_CLONES void addProducts (float* __restrict accRe, float* __restrict accIm, SpectrumList parts,
                                              SpectrumList inputs, std::size_t count, std::size_t bins) noexcept
{
    constexpr std::size_t tile = 16;
    std::size_t first = 0;

    for (; first + tile <= bins; first += tile)
    {
        float re[tile], im[tile];

        for (std::size_t k = 0; k < tile; ++k)
        {
            re[k] = accRe[first + k];
            im[k] = accIm[first + k];
        }

        for (std::size_t j = 0; j < count; ++j)
        {
            const float* __restrict aRe = parts[j]->re.data() + first;
            const float* __restrict aIm = parts[j]->im.data() + first;
            const float* __restrict bRe = inputs[j]->re.data() + first;
            const float* __restrict bIm = inputs[j]->im.data() + first;

            for (std::size_t k = 0; k < tile; ++k)
            {
                re[k] += aRe[k] * bRe[k] - aIm[k] * bIm[k];
                im[k] += aRe[k] * bIm[k] + aIm[k] * bRe[k];
            }
        }

        for (std::size_t k = 0; k < tile; ++k)
        {
            accRe[first + k] = re[k];
            accIm[first + k] = im[k];
        }
    }

    if (first < bins)
        for (std::size_t j = 0; j < count; ++j)
            complexMultiplyAdd (accRe + first, accIm + first, parts[j]->re.data() + first, parts[j]->im.data() + first,
                                inputs[j]->re.data() + first, inputs[j]->im.data() + first, bins - first);
}

constexpr float trimThreshold = 1e-6f;
} // namespace

FftConvolver::FftConvolver() = default;

FftConvolver::~FftConvolver()
{
    reset();
}

void FftConvolver::reset()
{
    inputSegments.clear();
    irSegments.clear();
    fftBuffer.resize (0);
    accumulator.resize (0);
    outputSpectrum.resize (0);
    overlap.resize (0);
    inputBuffer.resize (0);
    fft.setSize (0);
    blockSize = fftSize = numSegments = numBins = 0;
    currentSegment = inputPosition = 0;
}

void FftConvolver::clearHistory() noexcept
{
    for (auto& segment : inputSegments)
    {
        segment->re.clear();
        segment->im.clear();
    }

    // The accumulator holds the older partitions' share of the block under way.
    accumulator.re.clear();
    accumulator.im.clear();
    overlap.clear();
    inputBuffer.clear();
    inputPosition = 0;
}

void FftConvolver::prepare (const float* ir, int length, int maxBlockSize)
{
    reset();

    if (maxBlockSize <= 0 || ir == nullptr || length <= 0)
        return;

    auto trimmed = static_cast<std::size_t> (length);

    while (trimmed > 0 && std::abs (ir[trimmed - 1]) < trimThreshold)
        --trimmed;

    if (trimmed == 0)
        return;

    std::size_t v = minPartitionLength;

    while (v < static_cast<std::size_t> (maxBlockSize) && v < maxPartitionLength)
        v *= 2;

    if (v < static_cast<std::size_t> (maxBlockSize))
        return;

    const auto n = 2 * v;
    const auto segments = (trimmed + v - 1) / v;
    fft.setSize (n);

    if (! fft.isReady())
    {
        fft.setSize (0);
        return;
    }

    fftBuffer.resize (n);
    const auto bins = v + 1;

    for (std::size_t k = 0; k < segments; ++k)
    {
        auto input = std::make_unique<SplitSpectrum>();
        input->resize (bins);
        inputSegments.push_back (std::move (input));

        const auto start = k * v;
        const auto count = std::min (v, trimmed - start);
        fftBuffer.clear();
        std::copy (ir + start, ir + start + count, fftBuffer.data());

        auto spectrum = std::make_unique<SplitSpectrum>();
        spectrum->resize (bins);
        fft.getCalc().forward (fftBuffer.data(), spectrum->re.data(), spectrum->im.data());
        irSegments.push_back (std::move (spectrum));
    }

    accumulator.resize (bins);
    outputSpectrum.resize (bins);
    overlap.resize (v);
    inputBuffer.resize (v);
    fftBuffer.clear();

    const auto missing = [] (const SplitSpectrum& s) { return s.re.data() == nullptr || s.im.data() == nullptr; };
    bool allocated = fftBuffer.data() != nullptr && overlap.data() != nullptr && inputBuffer.data() != nullptr
                     && ! missing (accumulator) && ! missing (outputSpectrum);

    for (std::size_t k = 0; k < segments; ++k)
        allocated = allocated && ! missing (*inputSegments[k]) && ! missing (*irSegments[k]);

    // An allocation that failed leaves the convolver empty (silent) rather than half built.
    if (! allocated)
    {
        reset();
        return;
    }

    blockSize = v;
    fftSize = n;
    numBins = bins;
    currentSegment = 0;
    inputPosition = 0;
    numSegments = segments;
}

void FftConvolver::process (const float* in, float* out, std::size_t n) noexcept
{
    if (numSegments == 0)
    {
        std::fill (out, out + n, 0.0f);
        return;
    }

    const auto v = blockSize;
    std::size_t done = 0;

    while (done < n)
    {
        const auto p = inputPosition;
        const auto k = std::min (v - p, n - done);

        // in and out may alias: every input sample of the chunk is read before the chunk is written.
        std::memcpy (inputBuffer.data() + p, in + done, k * sizeof (float));
        std::memcpy (fftBuffer.data(), inputBuffer.data(), v * sizeof (float));
        std::fill (fftBuffer.data() + v, fftBuffer.data() + 2 * v, 0.0f);

        auto& current = *inputSegments[currentSegment];
        fft.getCalc().forward (fftBuffer.data(), current.re.data(), current.im.data());

        if (p == 0)
        {
            accumulator.re.clear();
            accumulator.im.clear();

            // Partition i meets the block received i blocks ago, input spectrum
            // (currentSegment + i) mod S; the ring is walked in its two straight runs.
            const auto beforeWrap = numSegments - 1 - currentSegment; // inputs currentSegment+1 .. S-1
            addProducts (accumulator.re.data(), accumulator.im.data(), irSegments.data() + 1,
                         inputSegments.data() + currentSegment + 1, beforeWrap, numBins);
            addProducts (accumulator.re.data(), accumulator.im.data(), irSegments.data() + 1 + beforeWrap,
                         inputSegments.data(), currentSegment, numBins); // inputs 0 .. currentSegment-1
        }

        std::memcpy (outputSpectrum.re.data(), accumulator.re.data(), numBins * sizeof (float));
        std::memcpy (outputSpectrum.im.data(), accumulator.im.data(), numBins * sizeof (float));
        complexMultiplyAdd (outputSpectrum.re.data(), outputSpectrum.im.data(), irSegments[0]->re.data(),
                            irSegments[0]->im.data(), current.re.data(), current.im.data(), numBins);

        fft.getCalc().inverse (outputSpectrum.re.data(), outputSpectrum.im.data(), fftBuffer.data(), true);

        for (std::size_t j = 0; j < k; ++j)
            out[done + j] = fftBuffer.data()[p + j] + overlap.data()[p + j];

        inputPosition += k;
        done += k;

        if (inputPosition == v)
        {
            inputBuffer.clear();
            inputPosition = 0;
            std::memcpy (overlap.data(), fftBuffer.data() + v, v * sizeof (float));
            currentSegment = currentSegment == 0 ? numSegments - 1 : currentSegment - 1;
        }
    }
}
} // namespace cnv
