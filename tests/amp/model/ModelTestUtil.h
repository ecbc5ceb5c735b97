#pragma once

#include "amp/model/ModelData.h"
#include "amp/model/ModelFactory.h"
#include "amp/model/ShippedShape.h"
#include "amp/model/NeuralModel.h"

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace modeltest
{

/** A deterministic test signal: a few sines and a little noise, peak about 0.9. */
inline std::vector<float> makeSignal (size_t frames, unsigned seed = 1)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> noise (-0.05f, 0.05f);
    std::vector<float> x (frames);
    for (size_t t = 0; t < frames; ++t)
        x[t] = 0.5f * std::sin (0.013f * (float) t) + 0.3f * std::sin (0.171f * (float) t + 1.0f) + noise (rng);
    return x;
}

/** Fills a description's weights with small deterministic values. */
inline void randomiseWeights (nmdl::ModelData& d, unsigned seed, float scale = 0.2f)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> value (-scale, scale);
    for (auto& w : d.weights)
        w = value (rng);
}

/** The shipped shape with channel counts that are not a whole vector: 5 channels (head 16),
    then 16 channels over three layers (dilations 3, 1, 7). Weights all zero. */
inline nmdl::ModelData makeOddChannelDescription()
{
    auto odd = nmdl::makeShippedShapeDescription();
    odd.layers[0].channels = 5;
    odd.layers[0].head_size = 16;
    odd.layers[1].input_size = 5;
    odd.layers[1].channels = 16;
    odd.layers[1].dilations = { 3, 1, 7 };
    odd.weights.assign ((size_t) nmdl::expectedWeightCount (odd), 0.0f);
    return odd;
}

/** Runs a prepared model over the signal in blocks of `block` frames. */
inline std::vector<float> runInBlocks (nmdl::NeuralModel& model, const std::vector<float>& input, int block)
{
    std::vector<float> output (input.size());
    for (size_t start = 0; start < input.size(); start += (size_t) block)
    {
        const int n = (int) std::min<size_t> ((size_t) block, input.size() - start);
        model.process (input.data() + start, output.data() + start, n);
    }
    return output;
}

} // namespace modeltest
