#pragma once

#include "amp/model/NeuralModel.h"

#include <Eigen/Dense>
#include <vector>

namespace nmdl
{

class WeightReader;

/** One LSTM layer of hidden size H over an input of width I; gates in the order input, forget,
    cell candidate, output. */
class LstmLayer
{
public:
    LstmLayer (int inputWidth, int hiddenSize);

    /** Gate matrix 4H x (I + H) row by row, gate bias, initial hidden state, initial cell state. */
    void setWeights (WeightReader& reader);

    /** One sample: reads inputAndHidden[0 .. I-1] (set by the caller), updates cell and hidden. */
    void step() noexcept;

    int getInputWidth() const noexcept { return inputWidth; }
    int getHiddenSize() const noexcept { return hiddenSize; }
    float* inputSlots() noexcept { return inputAndHidden.data(); }
    const float* hidden() const noexcept { return inputAndHidden.data() + inputWidth; }
    const Eigen::VectorXf& getCell() const noexcept { return cell; }

private:
    int inputWidth = 1;
    int hiddenSize = 1;
    Eigen::MatrixXf gateWeights;
    Eigen::VectorXf gateBias;
    Eigen::VectorXf inputAndHidden;
    Eigen::VectorXf gates;
    Eigen::VectorXf cell;
};

/** A stack of LSTM layers run sample by sample, then a linear head on the last hidden state.
    Always uses the fast tanh and the sigmoid built from it. Warm-up: half a second at the
    trained rate (at least one sample). */
class LSTM final : public NeuralModel
{
public:
    LSTM (int numLayers, int inputSize, int hiddenSize);

    /** Every layer in order, then the head weights (H) and the head bias. */
    void setWeights (WeightReader& reader);

    void process (const float* input, float* output, int32_t frames) noexcept override;
    int32_t getWarmUpSamples() const noexcept override;

    const std::vector<LstmLayer>& getLayers() const noexcept { return layers; }

    /** sigma(x) = 0.5 x (fastTanh(0.5 x) + 1), halved in double precision. */
    static float fastSigmoid (float x) noexcept;

private:
    std::vector<LstmLayer> layers;
    Eigen::VectorXf headWeight;
    float headBias = 0.0f;
};

} // namespace nmdl
