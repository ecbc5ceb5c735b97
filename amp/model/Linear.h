#pragma once

#include "amp/model/Buffer.h"

#include <vector>

namespace nmdl
{

/** A plain FIR filter over the last R input samples plus a bias. Needs no warm-up. */
class Linear final : public Buffer
{
public:
    /** `storedWeights` holds R taps, the first weighting the current sample, then the bias when
        withBias. The caller has checked the count. */
    Linear (int receptiveFieldSamples, bool withBias, const std::vector<float>& storedWeights);

    void process (const float* input, float* output, int32_t frames) noexcept override;

    const std::vector<float>& getTaps() const noexcept { return taps; }
    float getBias() const noexcept { return bias; }

private:
    std::vector<float> taps; ///< reversed: taps[R-1] multiplies the current sample
    float bias = 0.0f;
};

} // namespace nmdl
