/*
 * Applies element-wise activation functions in place and maps integer codes to the shared objects
 * that implement them. Lookups return a pointer to a file-local constant, so callers own nothing,
 * and they must handle null for a code outside 1 to 6. The one mutable input is useFastTanh, read
 * at lookup time, so changing it later leaves pointers already handed out as they were.
 */
#include "amp/model/Activation.h"

#include "amp/model/Kernels.h"

#include <cmath>

namespace nmdl
{

bool useFastTanh = false;

void ActivationTanh::apply (float* data, int64_t count) const noexcept
{
    for (int64_t i = 0; i < count; ++i)
        data[i] = std::tanh (data[i]);
}

void ActivationHardTanh::apply (float* data, int64_t count) const noexcept
{
    for (int64_t i = 0; i < count; ++i)
    {
        const float x = data[i];
        // NaN fails both comparisons and passes through unchanged.
        data[i] = x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x);
    }
}

void ActivationFastTanh::apply (float* data, int64_t count) const noexcept
{
    // The kernel table is fetched on each call, unlike in a packed FusedLayer, which keeps its
    // pointers.
    kernels::active().fastTanh (data, count);
}

void ActivationReLU::apply (float* data, int64_t count) const noexcept
{
    // NaN fails the comparison here and becomes 0.
    for (int64_t i = 0; i < count; ++i)
        data[i] = data[i] > 0.0f ? data[i] : 0.0f;
}

void ActivationLeakyReLU::apply (float* data, int64_t count) const noexcept
{
    constexpr float negativeSlope = 0.01f;
    for (int64_t i = 0; i < count; ++i)
        data[i] = data[i] > 0.0f ? data[i] : negativeSlope * data[i];
}

void ActivationSigmoid::apply (float* data, int64_t count) const noexcept
{
    // For x = -100 the exponential overflows to infinity and the quotient is 0, not NaN.
    for (int64_t i = 0; i < count; ++i)
        data[i] = 1.0f / (std::exp (-data[i]) + 1.0f);
}

namespace
{
// The process-wide instances: stateless, constant, so sharing them between threads is safe.
const ActivationTanh tanhInstance;
const ActivationHardTanh hardTanhInstance;
const ActivationFastTanh fastTanhInstance;
const ActivationReLU reluInstance;
const ActivationLeakyReLU leakyReluInstance;
const ActivationSigmoid sigmoidInstance;
} // namespace

const Activation* exactActivationForCode (int32_t code) noexcept
{
    switch (code)
    {
        case 1: return &tanhInstance;
        case 2: return &hardTanhInstance;
        case 3: return &fastTanhInstance;
        case 4: return &reluInstance;
        case 5: return &leakyReluInstance;
        case 6: return &sigmoidInstance;
        default: return nullptr;
    }
}

const Activation* activationForCode (int32_t code) noexcept
{
    if (code == 1 && useFastTanh)
        return &fastTanhInstance;
    return exactActivationForCode (code);
}

} // namespace nmdl
