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

/** The rational tanh approximation used by "Fasttanh" and inside LSTM cells: odd, unclamped
    (slightly above 1 for large inputs), evaluated partly in double precision so that every
    result is reproducible bit for bit. */
inline float fastTanh (float x) noexcept
{
    const float a = x < 0.0f ? -x : x;
    const float s = x * x;
    float t = x * 0.8146427f * a + x;
    t = t < 0.0f ? -t : t;
    const double numerator = ((double) a * 0.821226666969744 + 0.893229853513558) * (double) s
                             + ((double) a * 2.45550750702956 + 2.45550750702956);
    const double denominator = (double) t * ((double) s + 2.44506634652299) + 2.44506634652299;
    return (float) (numerator * (double) x / denominator);
}

/** The instance for an activation code (1..6; code 1 honours useFastTanh); nullptr for any other code. */
const Activation* activationForCode (int32_t code) noexcept;

/** The instance of one code regardless of useFastTanh (code 1 is always the library tanh). */
const Activation* exactActivationForCode (int32_t code) noexcept;

} // namespace nmdl
