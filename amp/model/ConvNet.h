#pragma once

#include "amp/model/Buffer.h"
#include "amp/model/DilatedConv.h"

#include <Eigen/Dense>
#include <vector>

namespace nmdl
{
class Activation;
class WeightReader;
} // namespace nmdl

namespace nmdl::convnet
{

/** One two-tap dilated convolution block with optional folded batch normalisation. */
class ConvBlock
{
public:
    ConvBlock (int inChannels, int channels, int dilation, bool useBatchnorm, const Activation* activationFunction);

    /** The convolution's taps, then its bias (no batch normalisation) or the five groups running
        mean, running variance, weight, bias, epsilon, folded into scale and offset. */
    void setWeights (WeightReader& reader);

    /** Y columns p .. p+n-1 from X columns p-d .. p+n-1. [audio thread] */
    void process (const Eigen::MatrixXf& x, Eigen::MatrixXf& y, Eigen::Index p, int n) const noexcept;

    int getDilation() const noexcept { return conv.getDilation(); }
    const Eigen::VectorXf& getScale() const noexcept { return scale; }
    const Eigen::VectorXf& getOffset() const noexcept { return offset; }

private:
    DilatedConv conv;
    Eigen::VectorXf scale;
    Eigen::VectorXf offset;
    bool batchnorm = false;
    const Activation* activation = nullptr;
};

/** A chain of ConvBlocks over the input history with a linear head. Every block's output is kept
    over time, aligned with the history, so each block reaches back only its own dilation. */
class ConvNet final : public Buffer
{
public:
    ConvNet (int channels, const std::vector<int>& dilations, bool useBatchnorm, const Activation* activationFunction);

    /** Every block in order, then the head weights (channels) and the head bias. */
    void setWeights (WeightReader& reader);

    void process (const float* input, float* output, int32_t frames) noexcept override;
    int32_t getWarmUpSamples() const noexcept override { return warmUpSamples; }
    void pushInput (const float* input, int32_t frames) override;
    void rewindHistory() override;

    const std::vector<ConvBlock>& getBlocks() const noexcept { return blocks; }
    const std::vector<Eigen::MatrixXf>& getBlockOutputs() const noexcept { return blockOutputs; }

private:
    void historyGrew() override;
    void matchBlockOutputsToHistory();

    std::vector<ConvBlock> blocks;
    std::vector<Eigen::MatrixXf> blockOutputs;
    Eigen::VectorXf headWeight;
    float headBias = 0.0f;
    int channels = 0;
    int32_t warmUpSamples = 1;
};

} // namespace nmdl::convnet
