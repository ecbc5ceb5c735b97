#pragma once

#include "amp/model/DilatedConv.h"
#include "amp/model/FusedLayer.h"
#include "amp/model/NeuralModel.h"
#include "amp/model/PointwiseConv.h"

#include <Eigen/Dense>
#include <cstdint>
#include <vector>

namespace nmdl
{
class Activation;
class WeightReader;
} // namespace nmdl

namespace nmdl::wavenet
{

/** The shape of one layer array, already validated by the factory. */
struct LayerArrayParams
{
    int inputSize = 1;
    int conditionSize = 1;
    int headSize = 1;
    int channels = 1;
    int kernelSize = 1;
    std::vector<int> dilations;
    const Activation* activation = nullptr;
    bool gated = false;
    bool headBias = false;
};

/** One dilated layer: convolution, condition projection, activation (or gate), output projection. */
class Layer
{
public:
    Layer (int conditionSize, int channels, int kernelSize, int dilation, const Activation* activationFunction, bool isGated);

    void setMaxBlockSize (int frames);
    void setWeights (WeightReader& reader);

    /** Runs the layer on `layerInput` columns p .. p+n-1: adds its activated rows to headInput and
        writes the residual output into `residualOut` columns residualStart ... [audio thread] */
    void process (const Eigen::MatrixXf& layerInput, Eigen::Index p, const Eigen::MatrixXf& condition, Eigen::MatrixXf& headInput,
                  Eigen::MatrixXf& residualOut, Eigen::Index residualStart, int n) noexcept;

    int getSpan() const noexcept { return conv.getDilation() * (conv.getKernelSize() - 1); }

    /** Switches between the fused form (when the shape has one) and the step-by-step form. */
    void setFused (bool enabled) noexcept { fusedEnabled = enabled; }

private:
    void packFused();

    DilatedConv conv;
    PointwiseConv conditionProjection;
    PointwiseConv outputProjection;
    Eigen::MatrixXf preActivation;
    const Activation* activation = nullptr;
    bool gated = false;
    int channels = 0;
    FusedLayer fused;
    bool fusedEnabled = true;
};

/** A chain of layers over one signal with its own histories (channels x (65536 + RF - 1)). */
class LayerArray
{
public:
    explicit LayerArray (const LayerArrayParams& params);

    void setMaxBlockSize (int frames);
    void setWeights (WeightReader& reader);

    /** Moves the last RF - 1 columns of every history back to the start when n more frames would
        not fit. [audio thread] */
    void rewindIfNeeded (int n) noexcept;

    /** One block: X (input rows x n) in, head input accumulated, array output and head output written. */
    void process (const Eigen::MatrixXf& x, const Eigen::MatrixXf& condition, Eigen::MatrixXf& headInput,
                  Eigen::MatrixXf& arrayOutput, Eigen::MatrixXf& headOutput, int n) noexcept;

    void advance (int n) noexcept { writePosition += n; }

    void setFused (bool enabled) noexcept;

    int64_t getReceptiveField() const noexcept { return receptiveField; }
    int64_t getWritePosition() const noexcept { return writePosition; }
    Eigen::Index getHistoryColumns() const noexcept { return histories.empty() ? 0 : histories.front().cols(); }

private:
    int64_t receptiveField = 1;
    int64_t writePosition = 0;
    PointwiseConv inputProjection;
    std::vector<Eigen::MatrixXf> histories;
    std::vector<Layer> layers;
    PointwiseConv headProjection;
};

/** The WaveNet: layer arrays whose head sums chain from one array to the next; the last head's
    row 0 times headScale is the output. Block matrices are sized by setMaxBlockSize (at most
    65536 columns); longer calls are split into chunks, so the histories are never overrun. */
class WaveNet final : public NeuralModel
{
public:
    WaveNet (const std::vector<LayerArrayParams>& arrayParams, float headScaleToUse);

    /** Fills every array in order, then the head scale. Throws when the vector is too short. */
    void setWeights (WeightReader& reader);

    void process (const float* input, float* output, int32_t frames) noexcept override;
    int32_t getWarmUpSamples() const noexcept override { return warmUpSamples; }
    void setMaxBlockSize (int32_t maxBlockSizeFrames) override;

    float getHeadScale() const noexcept { return headScale; }

    /** Layers whose shape allows it (plain, kernel 3, 2 to 16 channels, as in the product's
        models) run fused by default; switching it off runs every layer step by step, which the
        tests compare against. Not while process runs. */
    void setFusedLayers (bool enabled) noexcept;
    const std::vector<LayerArray>& getLayerArrays() const noexcept { return layerArrays; }

    /** The largest block the histories allow between two rewinds. */
    static constexpr int32_t maxChunkFrames = 65536;

private:
    void processChunk (const float* input, float* output, int n) noexcept;

    Eigen::MatrixXf condition;
    std::vector<LayerArray> layerArrays;
    std::vector<Eigen::MatrixXf> layerArrayOutputs;
    std::vector<Eigen::MatrixXf> headMatrices;
    std::vector<int> headRows;
    float headScale = 0.0f;
    int32_t warmUpSamples = 1;
};

} // namespace nmdl::wavenet
