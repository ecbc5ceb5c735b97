#pragma once

#include "cabfx/conv/FftImpl.h"

#include <memory>

namespace cnv
{
/** The FFT backend, on FFTW3 single precision (interleaved real-to-complex transforms, split into
    real and imaginary arrays on the way out and joined on the way in). FFTW's plan creation and destruction are not thread-safe, so both run under
    one process-wide lock; plans use FFTW_ESTIMATE so that start-up stays fast.

    The caller's arrays need no alignment: data passes through the backend's own aligned buffers. */
class PfFFT final : public FftImpl::FFTCalc
{
public:
    PfFFT();
    ~PfFFT() override;

    void init (std::size_t n) override;
    void forward (const float* in, float* re, float* im) noexcept override;
    void inverse (const float* re, const float* im, float* out, bool scaleByInverseN) noexcept override;
    bool isReady() const noexcept override;

    std::size_t getSize() const noexcept { return size; }

private:
    void release() noexcept;

    struct Plans;
    std::unique_ptr<Plans> plans;
    std::size_t size = 0;
};
} // namespace cnv

namespace cmn
{
using PfFFT = cnv::PfFFT;
} // namespace cmn
