/*
 * Runs a stacked LSTM over one channel of audio, one sample at a time. Each layer keeps its hidden
 * state behind its input in a single vector, so one matrix product covers both, and that state is
 * copied into the input slots of the layer above before it steps. The weight stream also carries
 * the starting hidden and cell states, so its reading order must match the count the factory works
 * out, and loading has to come before audio.
 */
#include "amp/model/LSTM.h"

#include "amp/model/Activation.h"
#include "amp/model/WeightReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace nmdl
{

float LSTM::fastSigmoid (float x) noexcept
{
    const float half = 0.5f * x;
    return (float) (0.5 * ((double) fastTanh (half) + 1.0));
}

LstmLayer::LstmLayer (int inputWidthToUse, int hiddenSizeToUse)
    : inputWidth (inputWidthToUse), hiddenSize (hiddenSizeToUse)
{
    // Four blocks of H rows, one block per gate: step() finds gate g of unit j at row g * H + j.
    gateWeights = Eigen::MatrixXf::Zero (4 * hiddenSize, inputWidth + hiddenSize);
    gateBias = Eigen::VectorXf::Zero (4 * hiddenSize);
    inputAndHidden = Eigen::VectorXf::Zero (inputWidth + hiddenSize);
    gates = Eigen::VectorXf::Zero (4 * hiddenSize);
    cell = Eigen::VectorXf::Zero (hiddenSize);
}

void LstmLayer::setWeights (WeightReader& reader)
{
    for (Eigen::Index r = 0; r < gateWeights.rows(); ++r)
        for (Eigen::Index c = 0; c < gateWeights.cols(); ++c)
            gateWeights (r, c) = reader.next();
    for (Eigen::Index r = 0; r < gateBias.size(); ++r)
        gateBias (r) = reader.next();
    for (int h = 0; h < hiddenSize; ++h)
        inputAndHidden (inputWidth + h) = reader.next();
    for (int h = 0; h < hiddenSize; ++h)
        cell (h) = reader.next();
}

void LstmLayer::step() noexcept
{
    // noalias() holds because gates shares no storage with the operands. The product is finished
    // before the loop overwrites the hidden state, so every unit works from the previous sample's
    // values.
    gates.noalias() = gateWeights * inputAndHidden;
    gates += gateBias;

    const int h = hiddenSize;
    for (int j = 0; j < h; ++j)
    {
        // For h = 2 and j = 1 this reads gates 3 (forget), 5 (candidate) and 1 (input). The cell
        // is updated first because the new hidden value is taken from it.
        cell (j) = LSTM::fastSigmoid (gates (h + j)) * cell (j) + fastTanh (gates (2 * h + j)) * LSTM::fastSigmoid (gates (j));
        inputAndHidden (inputWidth + j) = fastTanh (cell (j)) * LSTM::fastSigmoid (gates (3 * h + j));
    }
}

LSTM::LSTM (int numLayers, int inputSize, int hiddenSize)
{
    layers.reserve ((size_t) std::max (numLayers, 0));
    for (int l = 0; l < numLayers; ++l)
        layers.emplace_back (l == 0 ? inputSize : hiddenSize, hiddenSize);
    headWeight = Eigen::VectorXf::Zero (numLayers > 0 ? hiddenSize : 0);
}

void LSTM::setWeights (WeightReader& reader)
{
    for (auto& layer : layers)
        layer.setWeights (reader);
    for (Eigen::Index h = 0; h < headWeight.size(); ++h)
        headWeight (h) = reader.next();
    headBias = reader.next();
}

int32_t LSTM::getWarmUpSamples() const noexcept
{
    const double halfSecond = 0.5 * getExpectedSampleRate();
    // The negated test also catches NaN. 48000 Hz gives 24000 samples, and a huge rate is capped
    // before the cast.
    if (! (halfSecond >= 1.0))
        return 1;
    return (int32_t) std::min (halfSecond, (double) INT32_MAX);
}

void LSTM::process (const float* input, float* output, int32_t frames) noexcept
{
    if (frames < 1)
        return;
    if (layers.empty())
    {
        // memmove rather than memcpy lets input and output overlap.
        std::memmove (output, input, sizeof (float) * (size_t) frames);
        return;
    }

    for (int32_t t = 0; t < frames; ++t)
    {
        layers.front().inputSlots()[0] = input[t];
        for (size_t l = 0; l < layers.size(); ++l)
        {
            if (l > 0)
                std::memcpy (layers[l].inputSlots(), layers[l - 1].hidden(), sizeof (float) * (size_t) layers[l - 1].getHiddenSize());
            layers[l].step();
        }
        const auto& last = layers.back();
        output[t] = headBias + Eigen::Map<const Eigen::VectorXf> (last.hidden(), last.getHiddenSize()).dot (headWeight);
    }
}

} // namespace nmdl
