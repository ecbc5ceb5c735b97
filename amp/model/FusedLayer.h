#pragma once

#include <cstdint>
#include <vector>

namespace nmdl
{

class Activation;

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

private:
    using Run = void (*) (const float* packed, const Block& block, const Activation& activation);
    std::vector<float> packed;
    Run run = nullptr;
};

} // namespace nmdl
