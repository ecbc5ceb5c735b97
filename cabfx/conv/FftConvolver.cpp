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

            for (std::size_t i = 1; i < numSegments; ++i)
            {
                const auto& older = *inputSegments[(currentSegment + i) % numSegments];
                const auto& part = *irSegments[i];
                complexMultiplyAdd (accumulator.re.data(), accumulator.im.data(), part.re.data(), part.im.data(),
                                    older.re.data(), older.im.data(), numBins);
            }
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
