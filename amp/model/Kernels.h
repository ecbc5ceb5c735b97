#pragma once

#include "amp/model/FusedLayer.h"

#include <cstdint>

namespace nmdl
{
class Activation;
}

/*  The inner loops of the models (small matrix products, fused WaveNet layers and arrays, the fast tanh),
    built once for every instruction-set level the build knows (the build's own flags, and on
    x86-64 also x86-64-v3 with AVX2 and FMA and x86-64-v4 with AVX-512) and chosen when first
    used by what the running CPU has. A binary built for any x86-64 runs everywhere and still
    uses the wide registers where they exist. A build with BRIMTOR_NATIVE_KERNELS has one set
    only, compiled for the building machine.

    Every model uses the same set for its whole life (the set is chosen once per process), so
    the fused and the step-by-step forms of a layer always agree. */
namespace nmdl::kernels
{

/** One call of the small product (see SmallProduct): out column t (=|+=) bias + sum over taps k
    of W_k x in column (inStart + t + dilation x (k + 1 - taps)). */
struct ProductArgs
{
    const float* packed; ///< taps x cols columns of the padded height
    const float* bias;   ///< padded height values, or null
    int rows, cols, taps, dilation;
    const float* in;
    int64_t inStride, inStart;
    int n;
    float* out;
    int64_t outStride;
    bool accumulate;
};

/** One call of the planar product, the frames-in-the-lanes form of the same sum for signals
    stored channel by channel (row r of a signal at `data + r x stride`, one value per frame):

        out row o, frame t  (=|+=)  sum over taps k and inputs i of W_k(o, i) x in row i at
                                    (inStart + t + dilation x (k + 1 - taps))
                                    + bias(o) + conditionWeight(o) x condition(t) + residual row o at (residualStart + t)

    with the terms that are null left out, added in that order (the same order as the small
    product and the fused layer, so the results are the same bits). W_k is column-major
    (rows x cols, taps one after another). Any row and column count. */
struct PlanarArgs
{
    const float* weights; ///< taps x cols x rows values
    int rows, cols, taps, dilation;
    const float* in;
    int64_t inStride, inStart;
    int n;
    float* out;
    int64_t outStride;
    bool accumulate;
    const float* bias;            ///< rows values, or null
    const float* conditionWeight; ///< rows values, or null
    const float* condition;       ///< n values when conditionWeight is set
    const float* residual;        ///< or null
    int64_t residualStride, residualStart;
};

/** One fused layer of an array run by `Table::planarArray` (see PlanarArrayArgs). */
struct PlanarLayer
{
    /** The layer's weights as they come (column-major): 3 conv taps of ch x ch, conv bias,
        condition column, ch x ch output projection, output bias. */
    const float* weights;
    const float* history; ///< the layer's input, ch rows of `historyStride` values
    int64_t historyStride;
    int dilation;
    float* next;          ///< the next layer's history at the block's first frame, or null for the last layer
    int64_t nextStride;
};

/** Every layer of one array (plain, kernel 3, one condition row, fast tanh, ch channels, head
    as wide as the channels) for frames position .. position + n - 1, signals stored channel by
    channel. Per layer and frame, in this order:

        pre = sum over taps k and inputs i of W_k(o, i) x history row i at (position + t + dilation x (k - 2))
              + bias(o) + conditionWeight(o) x condition(t)
        act = fastTanh (pre);  head row o += act
        residual row o = sum over i of Wo(o, i) x act row i + outputBias(o) + history row o at (position + t)

    into the next layer's history, or for the last layer into `output`. The same sums in the same
    order as the fused layer's two planar products, so the results are the same bits; but each
    group of frames goes through the whole layer in registers, with no pre-activation in memory
    and one call for the whole array. */
struct PlanarArrayArgs
{
    const PlanarLayer* layers;
    int count;
    int64_t position;
    int n;
    const float* condition; ///< n values
    float* head;            ///< ch rows of `headStride` values from the block's first frame
    int64_t headStride;
    float* output;          ///< ch rows of `outputStride` values: the last layer's residual
    int64_t outputStride;
};

using PlanarArrayRun = void (*) (const PlanarArrayArgs&) noexcept;

/** The padded height a row count is packed at: the next power of two (its kernel computes whole
    vectors of it); counts above 32 keep the plain layout and use the general product. */
constexpr int paddedHeightFor (int rows) noexcept
{
    if (rows > 32)
        return rows;
    int padded = 1;
    while (padded < rows)
        padded *= 2;
    return padded;
}

/** The fused layer's packed layout: columns of `padded` floats: taps x ch conv columns, conv
    bias, condition column, ch output-projection columns, output bias. */
constexpr int fusedTaps = 3;
constexpr int fusedPaddedFor (int channels) noexcept { return channels <= 4 ? 4 : (channels <= 8 ? 8 : 16); }
struct FusedLayout
{
    int padded;
    constexpr int conv() const noexcept { return 0; }
    constexpr int convBias (int ch) const noexcept { return fusedTaps * ch * padded; }
    constexpr int condition (int ch) const noexcept { return convBias (ch) + padded; }
    constexpr int output (int ch) const noexcept { return condition (ch) + padded; }
    constexpr int outputBias (int ch) const noexcept { return output (ch) + ch * padded; }
    constexpr int size (int ch) const noexcept { return outputBias (ch) + padded; }
};

using FusedRun = void (*) (const float* packed, const FusedLayer::Block& block, const Activation& activation);

/** The kernels of one instruction-set level. */
struct Table
{
    const char* name;
    /** False for rows above 32 (the caller uses the general product). */
    bool (*multiply) (const ProductArgs& args) noexcept;
    void (*addInPlace) (float* dst, const float* src, int64_t count) noexcept;
    /** The fused layer for 2 to 16 channels, null for other counts. */
    FusedRun (*fusedRunFor) (int channels) noexcept;
    /** Element-wise fast tanh in place. */
    void (*fastTanh) (float* data, int64_t count) noexcept;
    /** The planar product (see PlanarArgs). */
    void (*planar) (const PlanarArgs& args) noexcept;
    /** The fused layers of one array for 2 to 16 channels (see PlanarArrayArgs), null for other counts. */
    PlanarArrayRun (*planarArrayFor) (int channels) noexcept;
};

/** The set this process uses: the widest the CPU runs (chosen on first use; thread-safe).
    Models take their kernels from it when they are built and packed. */
const Table& active() noexcept;

/** Whether this build chooses the level at run time (false for a native-only build). */
bool chosenAtRunTime() noexcept;

/** Makes models built from now on use another level (tests compare the levels with it). Not
    while any model is being built or run. */
void useForTests (const Table& table) noexcept;

/** The set of a level by name ("baseline", "x86-64-v3", "x86-64-v4"), or null when this build
    does not have it or the CPU cannot run it. For tests that compare the levels. */
const Table* find (const char* name) noexcept;

} // namespace nmdl::kernels

// Each level's kernels, in a namespace of their own (the same source compiled once per level).
#define BRIMTOR_DECLARE_KERNEL_LEVEL(level)                                                                                   \
    namespace nmdl::kernels::level                                                                                            \
    {                                                                                                                         \
    bool multiply (const ProductArgs& args) noexcept;                                                                         \
    void addInPlace (float* dst, const float* src, int64_t count) noexcept;                                                   \
    FusedRun fusedRunFor (int channels) noexcept;                                                                             \
    void fastTanh (float* data, int64_t count) noexcept;                                                                      \
    void planar (const PlanarArgs& args) noexcept;                                                                            \
    PlanarArrayRun planarArrayFor (int channels) noexcept;                                                                    \
    }

BRIMTOR_DECLARE_KERNEL_LEVEL (baseline)
#if BRIMTOR_WIDE_KERNELS
BRIMTOR_DECLARE_KERNEL_LEVEL (v3)
BRIMTOR_DECLARE_KERNEL_LEVEL (v4)
#endif
