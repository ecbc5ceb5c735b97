#pragma once

#include "amp/model/DilatedConv.h"
#include "amp/model/FusedLayer.h"
#include "amp/model/Kernels.h"
#include "amp/model/NeuralModel.h"
#include "amp/model/PointwiseConv.h"

#include <Eigen/Dense>
#include <cstdint>
#include <memory>
#include <vector>

namespace nmdl
{
class Activation;
class WeightReader;
} // namespace nmdl

namespace nmdl::wavenet
{

/** Frames of room the layer histories keep beyond the receptive field (more when the prepared
    block is longer): a rewind copies the receptive field's past once per this many frames. Small,
    so that a model keeps a few megabytes resident and its histories stay in the caches. */
inline constexpr int32_t historyRoomFrames = 2048;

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
    void process (const Eigen::Ref<const Eigen::MatrixXf>& layerInput, Eigen::Index p, const Eigen::MatrixXf& condition,
                  Eigen::MatrixXf& headInput, Eigen::Ref<Eigen::MatrixXf> residualOut, Eigen::Index residualStart, int n) noexcept;

    int getSpan() const noexcept { return conv.getDilation() * (conv.getKernelSize() - 1); }

    /** The same on signals stored channel by channel (see FusedLayer::PlanarBlock); only for
        a layer that runs fused. [audio thread] */
    void processPlanar (const float* history, int64_t historyStride, int64_t p, const float* condition, float* headInput,
                        int64_t headStride, float* residualOut, int64_t residualStride, int n) noexcept;

    /** Switches between the fused form (when the shape has one) and the step-by-step form. */
    void setFused (bool enabled) noexcept { fusedEnabled = enabled; }

    bool runsFused() const noexcept { return fusedEnabled && fused.isPacked(); }
    int getChannels() const noexcept { return channels; }
    int getDilation() const noexcept { return conv.getDilation(); }

    /** Whether the layer's activation is the fast tanh (which the array kernel applies itself). */
    bool activatesWithFastTanh() const noexcept;

    /** The weights in the planar layout (see kernels::PlanarLayer), null when not fused. */
    const float* getPlanarWeights() const noexcept { return fused.getPlanarWeights(); }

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

/** A chain of layers over one signal with its own histories: channels x (RF - 1 + room), where
    the room is historyRoomFrames, or the largest block when that is longer. */
class LayerArray
{
public:
    explicit LayerArray (const LayerArrayParams& params);

    /** Sizes the block matrices, and the histories to hold a whole block of this length beyond
        the receptive field (keeping the past they hold). Allocates. */
    void setMaxBlockSize (int frames);
    void setWeights (WeightReader& reader);

    /** Moves the last RF - 1 columns of every history back to the start when n more frames would
        not fit. [audio thread] */
    void rewindIfNeeded (int n) noexcept;

    /** The frames of room the histories keep beyond the receptive field when blocks are shorter;
        takes effect at the next setMaxBlockSize. For benchmarks and tests: the output is the
        same for every room. */
    void setHistoryRoom (int frames) noexcept { roomFrames = frames; }

    /** One block: X (input rows x n) in, head input accumulated, array output and head output written. */
    void process (const Eigen::MatrixXf& x, const Eigen::MatrixXf& condition, Eigen::MatrixXf& headInput,
                  Eigen::MatrixXf& arrayOutput, Eigen::MatrixXf& headOutput, int n) noexcept;

    void advance (int n) noexcept
    {
        writePosition += n;
        hasRun = true;
    }

    void setFused (bool enabled) noexcept;

    /** Whether the layers may run in one call for the whole array (when their shape allows;
        the default) or one by one, which tests compare against. Not while process runs. */
    void setArrayKernel (bool enabled) noexcept;
    bool runsArrayKernel() const noexcept { return arrayRun != nullptr; }

    /** Whether every layer runs fused with a head of its own width: then the array can keep
        its signals channel by channel. */
    bool canRunPlanar (int headInputRows) const noexcept;

    /** Stores the histories channel by channel (or back frame by frame), keeping their
        contents. Allocates; not while process runs. */
    void setPlanar (bool enabled);
    bool isPlanar() const noexcept { return planar; }

    /** process for signals stored channel by channel: x, condition, the head and the outputs
        have row stride `blockStride` (the block matrices' column count). [audio thread] */
    void processPlanar (const float* x, const float* condition, float* headInput, float* arrayOutput, float* headOutput,
                        int64_t blockStride, int n) noexcept;

    int64_t getReceptiveField() const noexcept { return receptiveField; }
    int64_t getWritePosition() const noexcept { return writePosition; }

    /** Copies every layer's recent past (the frames its next block reads) aside. Allocates. */
    void keepRestState();
    /** Writes the copied past back as the past of the next block. No allocation. */
    void restoreRestState() noexcept;
    Eigen::Index getHistoryColumns() const noexcept
    {
        return histories.empty() ? 0 : (planar ? histories.front().rows() : histories.front().cols());
    }

private:
    /** Picks the kernel that runs the whole array at once, when its shape has one. */
    void chooseArrayKernel() noexcept;

    /** Replaces the histories by zeroed ones of this many columns, carrying the recent past. */
    void resizeHistories (Eigen::Index columns);

    /** Copies layer l's recent past (its span of frames before writePosition) to the frames just
        before RF - 1 of `target`, a history of the same layout with `targetColumns` columns
        (which may be the history itself). */
    void carryPast (size_t l, float* target, Eigen::Index targetColumns) noexcept;

    int64_t receptiveField = 1;
    int64_t writePosition = 0;
    int channels = 1;
    int roomFrames = historyRoomFrames;
    bool planar = false; ///< histories are (columns x channels), i.e. channel by channel
    bool hasRun = false; ///< false while the histories are still all zero
    PointwiseConv inputProjection;
    struct FreeStorage
    {
        void operator() (float* p) const noexcept;
    };
    std::unique_ptr<float[], FreeStorage> historyStorage; ///< every layer's history, one block
    std::vector<Eigen::Map<Eigen::MatrixXf>> histories;
    std::vector<Layer> layers;
    PointwiseConv headProjection;
    kernels::PlanarArrayRun arrayRun = nullptr; ///< every layer in one call, or null: layer by layer
    std::vector<float> restState; ///< keepRestState's copy: layer by layer, channel by channel, span frames each
    bool arrayKernelEnabled = true;
    std::vector<kernels::PlanarLayer> planarLayers; ///< its arguments, one per layer (sized once)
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
    void keepRestState() override;
    void restoreRestState() noexcept override;

    float getHeadScale() const noexcept { return headScale; }

    /** Layers whose shape allows it (plain, kernel 3, 2 to 16 channels, as in the product's
        models) run fused by default; switching it off runs every layer step by step, which the
        tests compare against. Not while process runs. */
    void setFusedLayers (bool enabled);

    /** Layer arrays whose layers are fused, plain, with the fast tanh and 2 to 16 channels run
        all their layers in one kernel call per block by default; switching it off runs those
        layers one by one (the same bits; for tests). Not while process runs. */
    void setArrayKernels (bool enabled) noexcept;
    const std::vector<LayerArray>& getLayerArrays() const noexcept { return layerArrays; }

    /** Whether the signals are stored channel by channel (every layer fused). */
    bool isPlanar() const noexcept { return planar; }

    /** The longest block one call of the layer arrays takes; longer calls are split. */
    static constexpr int32_t maxChunkFrames = 65536;

    /** LayerArray::setHistoryRoom for every array (benchmarks and tests); takes effect at the
        next setMaxBlockSize. */
    void setHistoryRoom (int frames) noexcept;

private:
    void processChunk (const float* input, float* output, int n) noexcept;
    void chooseLayout();

    bool planar = false;

    Eigen::MatrixXf condition;
    std::vector<LayerArray> layerArrays;
    std::vector<Eigen::MatrixXf> layerArrayOutputs;
    std::vector<Eigen::MatrixXf> headMatrices;
    std::vector<int> headRows;
    float headScale = 0.0f;
    int32_t warmUpSamples = 1;
};

} // namespace nmdl::wavenet
