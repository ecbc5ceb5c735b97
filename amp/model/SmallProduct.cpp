/*
 * Copies tap matrices and a bias into padded arrays, then computes dilated products from them with
 * the kernel picked when packing. If that kernel is null or returns false, the general Eigen loop
 * does the same sum.
 */
#include "amp/model/SmallProduct.h"

#include "amp/model/Kernels.h"

namespace nmdl
{

namespace
{
// Heights above 32: the plain layout through Eigen's general product.
void multiplyAnySize (const kernels::ProductArgs& a) noexcept
{
    // Steps by rows, not by a padded height, so this loop needs packed columns without padding.
    const Eigen::Index tapStride = (Eigen::Index) a.cols * a.rows;
    for (int t = 0; t < a.n; ++t)
    {
        Eigen::Map<Eigen::VectorXf> target (a.out + t * a.outStride, a.rows);
        if (! a.accumulate)
            target.setZero();
        for (int k = 0; k < a.taps; ++k)
        {
            // With 3 taps, dilation 4 and inStart + t = 10, taps 0, 1 and 2 read columns 2, 6 and
            // 10: the oldest frame comes first.
            const float* x = a.in + (a.inStart + t + (Eigen::Index) a.dilation * (k + 1 - a.taps)) * a.inStride;
            const Eigen::Map<const Eigen::MatrixXf> w (a.packed + k * tapStride, a.rows, a.cols);
            target.noalias() += w * Eigen::Map<const Eigen::VectorXf> (x, a.cols);
        }
        if (a.bias != nullptr)
            target += Eigen::Map<const Eigen::VectorXf> (a.bias, a.rows);
    }
}
} // namespace

void SmallProduct::pack (const std::vector<Eigen::MatrixXf>& tapMatrices, const Eigen::VectorXf& bias, int dilationFrames)
{
    taps = (int) tapMatrices.size();
    rows = taps > 0 ? (int) tapMatrices[0].rows() : 0;
    cols = taps > 0 ? (int) tapMatrices[0].cols() : 0;
    paddedRows = kernels::paddedHeightFor (rows);
    multiplyKernel = kernels::active().multiply;
    dilation = dilationFrames;
    // Zero-filled first, so the padding rows add nothing. With 6 columns padded to 8 rows, tap 1,
    // column 2, row 3 lands at (6 + 2) x 8 + 3 = 67.
    packed.assign ((size_t) taps * (size_t) cols * (size_t) paddedRows, 0.0f);
    for (int k = 0; k < taps; ++k)
        for (int c = 0; c < cols; ++c)
            for (int r = 0; r < rows; ++r)
                packed[((size_t) k * (size_t) cols + (size_t) c) * (size_t) paddedRows + (size_t) r] = tapMatrices[(size_t) k] (r, c);
    hasBias = bias.size() > 0;
    paddedBias.assign ((size_t) paddedRows, 0.0f);
    for (int r = 0; r < rows && hasBias; ++r)
        paddedBias[(size_t) r] = bias (r);
}

void SmallProduct::multiply (const float* in, Eigen::Index inStride, Eigen::Index inStart, int n, float* out, Eigen::Index outStride,
                             bool accumulate) const noexcept
{
    // out stays untouched here, even when not accumulating.
    if (n <= 0 || taps <= 0 || rows <= 0)
        return;
    const kernels::ProductArgs a { packed.data(), hasBias ? paddedBias.data() : nullptr, rows, cols, taps, dilation, in, inStride, inStart, n,
                                   out, outStride, accumulate };
    if (multiplyKernel == nullptr || ! multiplyKernel (a))
        multiplyAnySize (a);
}

void addInPlace (float* dst, const float* src, int64_t count) noexcept
{
    kernels::active().addInPlace (dst, src, count);
}

} // namespace nmdl
