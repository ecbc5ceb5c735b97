#include "cabfx/conv/PfFFT.h"

#include <fftw3.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace cnv
{
namespace
{
/** FFTW's planner is not thread-safe: every plan creation and destruction in the process goes
    through this one lock. */
std::mutex& planLock()
{
    static std::mutex lock;
    return lock;
}

float* allocateZeroed (std::size_t count)
{
    auto* p = static_cast<float*> (fftwf_malloc (sizeof (float) * std::max<std::size_t> (count, 1)));

    if (p != nullptr)
        std::fill (p, p + count, 0.0f);

    return p;
}
} // namespace

struct PfFFT::Plans
{
    fftwf_plan forwardPlan = nullptr;
    fftwf_plan inversePlan = nullptr;
    float* input = nullptr;      // N real samples
    float* spectrumRe = nullptr; // N/2 + 1 bins
    float* spectrumIm = nullptr;
    float* output = nullptr;     // N real samples
};

PfFFT::PfFFT() = default;

PfFFT::~PfFFT()
{
    release();
}

void PfFFT::release() noexcept
{
    if (plans == nullptr)
        return;

    {
        const std::lock_guard<std::mutex> guard (planLock());

        if (plans->forwardPlan != nullptr)
            fftwf_destroy_plan (plans->forwardPlan);

        if (plans->inversePlan != nullptr)
            fftwf_destroy_plan (plans->inversePlan);
    }

    fftwf_free (plans->input);
    fftwf_free (plans->spectrumRe);
    fftwf_free (plans->spectrumIm);
    fftwf_free (plans->output);
    plans.reset();
}

void PfFFT::init (std::size_t n)
{
    if (n == size)
        return;

    release();
    size = n;

    if (n == 0)
        return;

    plans = std::make_unique<Plans>();
    const auto bins = n / 2 + 1;
    plans->input = allocateZeroed (n);
    plans->spectrumRe = allocateZeroed (bins);
    plans->spectrumIm = allocateZeroed (bins);
    plans->output = allocateZeroed (n);

    if (! FftImpl::isSupportedSize (n) || plans->input == nullptr || plans->spectrumRe == nullptr
        || plans->spectrumIm == nullptr || plans->output == nullptr)
        return;

    fftwf_iodim dim;
    dim.n = static_cast<int> (n);
    dim.is = 1;
    dim.os = 1;

    // Planning with FFTW_ESTIMATE leaves the arrays untouched, so the zeroed buffers stay zero.
    const std::lock_guard<std::mutex> guard (planLock());
    plans->forwardPlan = fftwf_plan_guru_split_dft_r2c (1, &dim, 0, nullptr, plans->input, plans->spectrumRe,
                                                        plans->spectrumIm, FFTW_ESTIMATE);
    plans->inversePlan = fftwf_plan_guru_split_dft_c2r (1, &dim, 0, nullptr, plans->spectrumRe, plans->spectrumIm,
                                                        plans->output, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
}

bool PfFFT::isReady() const noexcept
{
    return plans != nullptr && plans->forwardPlan != nullptr && plans->inversePlan != nullptr;
}

void PfFFT::forward (const float* in, float* re, float* im) noexcept
{
    if (! isReady())
        return;

    const auto bins = size / 2 + 1;
    std::memcpy (plans->input, in, sizeof (float) * size);
    fftwf_execute (plans->forwardPlan);
    std::memcpy (re, plans->spectrumRe, sizeof (float) * bins);
    std::memcpy (im, plans->spectrumIm, sizeof (float) * bins);
    im[0] = 0.0f;
    im[bins - 1] = 0.0f;
}

void PfFFT::inverse (const float* re, const float* im, float* out, bool scaleByInverseN) noexcept
{
    if (! isReady())
        return;

    const auto bins = size / 2 + 1;
    std::memcpy (plans->spectrumRe, re, sizeof (float) * bins);
    std::memcpy (plans->spectrumIm, im, sizeof (float) * bins);
    // A real signal's DC and Nyquist bins have no imaginary part; whatever the caller left there
    // must not leak into the result.
    plans->spectrumIm[0] = 0.0f;
    plans->spectrumIm[bins - 1] = 0.0f;
    fftwf_execute (plans->inversePlan);

    if (scaleByInverseN)
    {
        const float scale = 1.0f / static_cast<float> (size);

        for (std::size_t i = 0; i < size; ++i)
            out[i] = plans->output[i] * scale;
    }
    else
    {
        std::memcpy (out, plans->output, sizeof (float) * size);
    }
}
} // namespace cnv
