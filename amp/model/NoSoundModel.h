#pragma once

#include "amp/model/NeuralModel.h"

namespace nmdl
{

/** The silent model below the first real model of every set: writes zeros, is not audible,
    and has nothing to prepare or warm up. */
class NoSoundModel final : public NeuralModel
{
public:
    NoSoundModel() = default;

    void warmUp() override {}
    void prepare (double, int32_t) override {}
    void process (const float* input, float* output, int32_t frames) noexcept override;
    bool isAudible() const noexcept override { return false; }
};

} // namespace nmdl
