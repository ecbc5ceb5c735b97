#pragma once

#include "amp/model/ModelData.h"
#include "amp/model/NeuralModel.h"

#include <cstdint>
#include <memory>

namespace nmdl
{

/** Builds the network of one description, sizes it and fills its weights in the fixed order.
    Returns none for architecture codes outside 1, 4, 5, 6 (not an error).
    Throws std::runtime_error for a description that cannot be built: a weight vector that is too
    short (or, for ConvNet and Linear, not exactly the expected length), an unknown activation,
    shapes the computation cannot run, or sizes beyond the limits below. Everything is validated
    before any large allocation; a sample rate outside isAcceptedModelRate is refused too.
    [loader thread] Allocates. */
std::unique_ptr<NeuralModel> createModel (const ModelData& data);

/** A model's sample rate may be missing (zero or below: the default rate is used) or 8 kHz to
    768 kHz; anything else (1e-300, infinity, NaN) is refused. */
bool isAcceptedModelRate (double rateHz) noexcept;

/** How many weights a description needs (int64, so that absurd sizes cannot overflow);
    -1 when the architecture builds nothing or the shape is invalid. Exact for ConvNet and
    Linear, a minimum for WaveNet and LSTM. */
int64_t expectedWeightCount (const ModelData& data) noexcept;

/** 1 + the sum of (kernel_size - 1) x dilation over every WaveNet layer, or the ConvNet's
    1 + sum of dilations, or the Linear receptive field; 0 for LSTM. */
int64_t receptiveFieldOf (const ModelData& data) noexcept;

} // namespace nmdl
