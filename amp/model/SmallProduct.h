#pragma once

#include <Eigen/Dense>

namespace nmdl
{

/** The product every convolution of the models is made of, for the small matrices they use:

        out column t  (=|+=)  bias + sum over taps k of W_k x in column (inStart + t + dilation x (k + 1 - taps))

    for t = 0 .. n-1. Column-major data with explicit column strides (a column of `in` starts
    every inStride floats). Each output column is accumulated in registers over all taps and
    inputs at once; row counts up to 16 (and 24, 32) are unrolled at compile time, which is
    several times faster than a general matrix product for these shapes. [audio thread] */
struct SmallProduct
{
    const Eigen::MatrixXf* weights = nullptr; ///< `taps` matrices of rows x cols
    int taps = 1;
    const float* bias = nullptr;              ///< rows values, or nullptr
    int dilation = 0;
};

void multiplyColumns (const SmallProduct& product, const float* in, Eigen::Index inStride, Eigen::Index inStart, int n, float* out,
                      Eigen::Index outStride, bool accumulate) noexcept;

} // namespace nmdl
