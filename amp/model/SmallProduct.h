#pragma once

#include <Eigen/Dense>
#include <cstdint>
#include <vector>

namespace nmdl
{
namespace kernels
{
struct ProductArgs;
struct PlanarArgs;
}

/** The product every convolution of the models is made of, for the small matrices they use:

        out column t  (=|+=)  bias + sum over taps k of W_k x in column (inStart + t + dilation x (k + 1 - taps))

    for t = 0 .. n-1, column-major data with explicit column strides. The weights are kept in a
    packed copy whose row count is padded to a whole vector (6 rows become 8), so that each
    output column is accumulated in registers over all taps and inputs at once; four frames are
    computed together. For these shapes this is several times faster than a general matrix
    product. */
class SmallProduct
{
public:
    /** Copies the taps (each rows x cols) and the bias (rows values, or empty) into the packed
        layout. Allocates; call after the weights are set. */
    void pack (const std::vector<Eigen::MatrixXf>& taps, const Eigen::VectorXf& bias, int dilationFrames);

    /** [audio thread] No allocation. */
    void multiply (const float* in, Eigen::Index inStride, Eigen::Index inStart, int n, float* out, Eigen::Index outStride,
                   bool accumulate) const noexcept;

    int getRows() const noexcept { return rows; }

private:
    bool (*multiplyKernel) (const kernels::ProductArgs&) noexcept = nullptr; ///< chosen at pack time
    std::vector<float> packed; ///< taps x cols columns of paddedRows values
    std::vector<float> paddedBias;
    int rows = 0, paddedRows = 0, cols = 0, taps = 0, dilation = 0;
    bool hasBias = false;
};

/** dst[i] += src[i] for i < count, with the kernels chosen for the CPU. [audio thread] */
void addInPlace (float* dst, const float* src, int64_t count) noexcept;

} // namespace nmdl
