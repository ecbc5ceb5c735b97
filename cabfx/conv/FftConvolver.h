#pragma once

#include "cabfx/conv/FftImpl.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace cnv
{
/** A float array aligned to 16 bytes, zero-filled on every resize. resize() allocates (never call
    it on the audio thread); an allocation failure leaves it empty. */
template <typename T>
class ConvolverBuffer
{
public:
    ConvolverBuffer() = default;
    ~ConvolverBuffer() { release(); }
    ConvolverBuffer (const ConvolverBuffer&) = delete;
    ConvolverBuffer& operator= (const ConvolverBuffer&) = delete;

    void resize (std::size_t newSize);
    void clear() noexcept;

    T* data() noexcept { return ptr; }
    const T* data() const noexcept { return ptr; }
    std::size_t size() const noexcept { return count; }

private:
    void release() noexcept;

    T* ptr = nullptr;
    std::size_t count = 0;
};

/** One spectrum in split form, numBins real and numBins imaginary parts. */
struct SplitSpectrum
{
    void resize (std::size_t n)
    {
        re.resize (n);
        im.resize (n);
        numBins = re.data() != nullptr && im.data() != nullptr ? n : 0;
    }

    std::size_t numBins = 0;
    ConvolverBuffer<float> re, im;
};

/** Convolves one channel with one impulse response with no added latency: uniformly partitioned
    fast convolution with overlap-add. The partition length v is the smallest power of two not
    below the maximum block (at least 16, the smallest the FFT kit can pair with a 2v transform);
    the partially filled current block is transformed again on every call, so each output sample
    depends on input up to and including the same sample.

    Threading: prepare() and reset() allocate or free and run off the audio thread (the loader
    thread or the preparing thread) while nobody processes this object; process() allocates
    nothing and takes no lock. */
class FftConvolver
{
public:
    FftConvolver();
    virtual ~FftConvolver();

    /** Partitions the IR (samples below 1e-6 at its end are trimmed). An empty IR, an IR made only
        of such tiny samples, a block size of 0 or one the FFT kit cannot serve leave the convolver
        empty: it then outputs silence. May allocate. */
    void prepare (const float* ir, int length, int maxBlockSize);

    /** Convolves n samples; in and out may be the same array. [audio thread] */
    void process (const float* in, float* out, std::size_t n) noexcept;

    /** Forgets the input heard so far, keeping the response: the output is then as if only
        silence had come before. Neither allocates nor frees. [audio thread] */
    void clearHistory() noexcept;

    /** Releases everything: the convolver outputs silence until prepared again. Frees memory. */
    void reset();

    bool isEmpty() const noexcept { return numSegments == 0; }
    std::size_t getBlockSize() const noexcept { return blockSize; }
    std::size_t getFftSize() const noexcept { return fftSize; }
    std::size_t getNumSegments() const noexcept { return numSegments; }

    /** Largest partition length accepted; larger host blocks leave the convolver empty. */
    static constexpr std::size_t maxPartitionLength = std::size_t { 1 } << 20;
    /** Smallest partition length: the transform of 2v must be a size the FFT kit supports. */
    static constexpr std::size_t minPartitionLength = 16;

private:
    std::size_t blockSize = 0;
    std::size_t fftSize = 0;
    std::size_t numSegments = 0;
    std::size_t numBins = 0;
    std::vector<std::unique_ptr<SplitSpectrum>> inputSegments;
    std::vector<std::unique_ptr<SplitSpectrum>> irSegments;
    ConvolverBuffer<float> fftBuffer;
    FftImpl fft;
    SplitSpectrum accumulator;
    SplitSpectrum outputSpectrum;
    ConvolverBuffer<float> overlap;
    std::size_t currentSegment = 0;
    ConvolverBuffer<float> inputBuffer;
    std::size_t inputPosition = 0;
};
} // namespace cnv
