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
    float* input = nullptr;              // N real samples
    fftwf_complex* spectrum = nullptr;   // N/2 + 1 interleaved bins
    float* output = nullptr;             // N real samples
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
    fftwf_free (plans->spectrum);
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
    plans->spectrum = reinterpret_cast<fftwf_complex*> (allocateZeroed (2 * bins));
    plans->output = allocateZeroed (n);

    if (! FftImpl::isSupportedSize (n) || plans->input == nullptr || plans->spectrum == nullptr
        || plans->output == nullptr)
        return;

    // Interleaved plans, split by the copies in and out that happen anyway: FFTW's interleaved
    // real transforms run at nearly twice the speed of its split-array ones for the convolver's
    // sizes. Planning with FFTW_ESTIMATE leaves the arrays untouched, so the zeroed buffers stay
    // zero, and takes a millisecond or two (measured planning takes hundreds).
    const auto length = static_cast<int> (n);
    const std::lock_guard<std::mutex> guard (planLock());
    plans->forwardPlan = fftwf_plan_dft_r2c_1d (length, plans->input, plans->spectrum, FFTW_ESTIMATE);
    plans->inversePlan = fftwf_plan_dft_c2r_1d (length, plans->spectrum, plans->output,
                                                FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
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
    const auto* spectrum = plans->spectrum;

    for (std::size_t k = 0; k < bins; ++k)
    {
        re[k] = spectrum[k][0];
        im[k] = spectrum[k][1];
    }

    im[0] = 0.0f;
    im[bins - 1] = 0.0f;
}

void PfFFT::inverse (const float* re, const float* im, float* out, bool scaleByInverseN) noexcept
{
    if (! isReady())
        return;

    const auto bins = size / 2 + 1;
    auto* spectrum = plans->spectrum;

    for (std::size_t k = 0; k < bins; ++k)
    {
        spectrum[k][0] = re[k];
        spectrum[k][1] = im[k];
    }

    // A real signal's DC and Nyquist bins have no imaginary part; whatever the caller left there
    // must not leak into the result.
    spectrum[0][1] = 0.0f;
    spectrum[bins - 1][1] = 0.0f;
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
