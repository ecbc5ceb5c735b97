#pragma once

#include <cstdint>

namespace nmdl
{

/** Process-wide switch: while set, activation code 1 ("Tanh") resolves to the fast rational tanh.
    The rack processor sets it once, before any model is built; nothing clears it. A plain flag:
    written on the message thread before the loader builds anything, read only by the loader. */
extern bool useFastTanh;

/** An element-wise activation applied in place over a contiguous run of values.
    Each subclass has one process-wide, stateless instance shared by every model and thread. */
class Activation
{
public:
    virtual ~Activation() = default;
    virtual void apply (float* data, int64_t count) const noexcept = 0;
};

class ActivationTanh final : public Activation
{
public:
    void apply (float* data, int64_t count) const noexcept override;
};

class ActivationHardTanh final : public Activation
{
public:
    void apply (float* data, int64_t count) const noexcept override;
};

class ActivationFastTanh final : public Activation
{
public:
    void apply (float* data, int64_t count) const noexcept override;
};

class ActivationReLU final : public Activation
{
public:
    void apply (float* data, int64_t count) const noexcept override;
};

class ActivationLeakyReLU final : public Activation
{
public:
    void apply (float* data, int64_t count) const noexcept override;
};

class ActivationSigmoid final : public Activation
{
public:
    void apply (float* data, int64_t count) const noexcept override;
};

/** Inputs beyond this magnitude are evaluated at it: the single-precision terms below stay finite
    (the fourth power of the input is formed), and the curve is within 1e-7 of its limit there. */
constexpr float fastTanhInputLimit = 1.0e8f;

/** The rational tanh approximation used by "Fasttanh" and inside LSTM cells: odd, unclamped
    (slightly above 1 for large inputs), evaluated in single precision without contracted
    multiply-adds, so that the vector kernels of every instruction-set level and this scalar form
    give the same bits. NaN stays NaN. */
inline float fastTanh (float x) noexcept
{
    x = x > fastTanhInputLimit ? fastTanhInputLimit : (x < -fastTanhInputLimit ? -fastTanhInputLimit : x);
    const float a = __builtin_fabsf (x);
    const float s = x * x;
    const float t = __builtin_fabsf (x * 0.8146427f * a + x);
    const float numerator = (a * 0.821226666969744f + 0.893229853513558f) * s + (a * 2.45550750702956f + 2.45550750702956f);
    const float denominator = t * (s + 2.44506634652299f) + 2.44506634652299f;
    return numerator * x / denominator;
}

/** The instance for an activation code (1..6; code 1 honours useFastTanh); nullptr for any other code. */
const Activation* activationForCode (int32_t code) noexcept;

/** The instance of one code regardless of useFastTanh (code 1 is always the library tanh). */
const Activation* exactActivationForCode (int32_t code) noexcept;

} // namespace nmdl
