#pragma once

#include <cstdint>
#include <vector>

namespace nmdl
{

class Activation;
namespace kernels
{
struct PlanarArgs;
}

/** The whole of one plain (not gated) WaveNet layer with kernel 3 and one condition row, for 2 to
    16 channels, in two passes over the block instead of five products and adds:

        pass 1, per frame:  pre = (sum over taps and inputs of W x history) + bias + c x condition
        activation over the ch x n pre-activation run
        pass 2, per frame:  head += pre;  residual = (Wo x pre + bo) + history column

    Each pass keeps a group of frames in registers, with the channel count a compile-time
    constant. The additions happen in the same order as in the unfused layer, so the results are
    the same. */
class FusedLayer
{
public:
    /** Whether a layer of this shape has a fused form. */
    static bool supports (int channels, int kernelSize, int conditionSize, bool gated) noexcept;

    /** Copies the weights into the packed layout (allocates). The matrices are column-major:
        taps[k] and outputWeight ch x ch, conditionWeight ch x 1. */
    void pack (int channels, const float* const taps[3], const float* convBias, const float* conditionWeight, const float* outputWeight,
               const float* outputBias);

    bool isPacked() const noexcept { return run != nullptr; }

    struct Block
    {
        const float* history;    ///< the layer's input history, ch rows, column-major
        int64_t position;        ///< column of the block's first frame in the history
        int dilation;
        const float* condition;  ///< n values
        float* preActivation;    ///< room for ch x n values
        float* head;             ///< ch x n, column stride ch
        float* residual;         ///< ch x n, column stride ch
        int frames;
    };

    /** [audio thread] No allocation. */
    void process (const Block& block, const Activation& activation) const noexcept;

    /** The same layer on signals stored channel by channel (row c of a signal at
        `data + c x stride`): the frames of a block fill the vector lanes, so every lane works
        whatever the channel count. Same sums in the same order: the same bits as process. */
    struct PlanarBlock
    {
        const float* history;   ///< the layer's input history, ch rows
        int64_t historyStride;  ///< values per history row
        int64_t position;       ///< the block's first frame in the history
        int dilation;
        const float* condition; ///< n values
        float* preActivation;   ///< room for ch x n values (row stride n)
        float* head;            ///< ch rows from the block's first frame
        int64_t headStride;
        float* residual;        ///< ch rows from the block's first frame
        int64_t residualStride;
        int frames;
    };

    /** [audio thread] No allocation. */
    void processPlanar (const PlanarBlock& block, const Activation& activation) const noexcept;

    /** The weights as the planar forms read them (see kernels::PlanarLayer), null when not packed. */
    const float* getPlanarWeights() const noexcept { return planarWeights.empty() ? nullptr : planarWeights.data(); }

private:
    using Run = void (*) (const float* packed, const Block& block, const Activation& activation);
    std::vector<float> packed;
    Run run = nullptr;

    // The planar form reads the weights as they come (column-major): conv taps, conv bias,
    // condition column, output projection, output bias.
    std::vector<float> planarWeights;
    void (*planarRun) (const kernels::PlanarArgs&) noexcept = nullptr;
    void (*addRun) (float*, const float*, int64_t) noexcept = nullptr;
    int planarChannels = 0;
};

} // namespace nmdl
