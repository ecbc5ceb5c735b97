#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace cnv
{
/** Real-input FFT front end with split real/imaginary spectra.

    Spectrum format: re[k], im[k] for k = 0 (DC) .. N/2 (Nyquist) hold bin k of the unnormalised
    transform X[k] = sum x[n] e^(-2 pi i k n / N); im[0] and im[N/2] are 0 after a forward
    transform and ignored by an inverse one.

    Supported sizes: multiples of 32 whose quotient N/32 has no prime factor other than 2, 3 and 5
    (powers of two for the convolver, 4096 and 12000 for the analysers).

    Threading: one thread at a time. setSize() may allocate and creates the transform plan under a
    process-wide lock, so it is never called on the audio thread; forward() and inverse() of the
    backend allocate nothing and take no lock. */
class FftImpl
{
public:
    /** The transform backend. */
    class FFTCalc
    {
    public:
        virtual ~FFTCalc() = default;

        /** Makes the backend ready for length N (0 releases everything). Same size: no-op.
            May allocate; never call on the audio thread. */
        virtual void init (std::size_t n) = 0;

        /** Unscaled forward transform of N samples into re[0..N/2], im[0..N/2]. */
        virtual void forward (const float* in, float* re, float* im) noexcept = 0;

        /** Inverse transform of a split spectrum into N samples; scaleByInverseN multiplies the
            result by 1/N so that inverse (forward (x)) == x. */
        virtual void inverse (const float* re, const float* im, float* out, bool scaleByInverseN) noexcept = 0;

        /** True when init() succeeded for a supported non-zero size. */
        virtual bool isReady() const noexcept = 0;
    };

    FftImpl();
    virtual ~FftImpl();

    /** Sets the transform length; resizes re and im to N floats. May allocate. */
    void setSize (std::size_t n);

    std::size_t getSize() const noexcept { return size; }
    std::size_t getNumBins() const noexcept { return numBins; }
    bool isReady() const noexcept { return calc->isReady(); }

    FFTCalc& getCalc() noexcept { return *calc; }

    /** Scratch spectrum for users that transform into the front end's own arrays. */
    std::vector<float> re, im;

    /** True for the sizes the kit can make (see the class comment). */
    static bool isSupportedSize (std::size_t n) noexcept;

private:
    std::unique_ptr<FFTCalc> calc;
    std::size_t size = 0;
    std::size_t numBins = 0;
};
} // namespace cnv

namespace cmn
{
/** The analysers use the same front end. */
using FftImpl = cnv::FftImpl;
} // namespace cmn
