#pragma once

#include "amp/model/SmallProduct.h"

#include <Eigen/Dense>

namespace nmdl
{

class WeightReader;

/** A 1x1 convolution: the same out x in matrix (plus an optional bias) applied to every frame.
    Signals are column-major, one column per frame. */
class PointwiseConv
{
public:
    using ConstBlock = Eigen::Ref<const Eigen::MatrixXf, 0, Eigen::OuterStride<>>;

    /** Sizes the matrix and bias (allocates). */
    void setSize (int inChannels, int outChannels, bool withBias);

    /** Gives the output matrix `frames` columns (allocates). */
    void setMaxBlockSize (int frames);

    /** Fills the matrix row by row, then the bias. */
    void setWeights (WeightReader& reader);

    /** output columns 0 .. n-1 = weight x in columns 0 .. n-1 (+ bias). [audio thread] */
    void process (const ConstBlock& in, int n) noexcept;

    enum class Accumulate
    {
        no,
        yes
    };

    /** The same product written (or added) straight into another matrix's columns: `in` and
        `out` are column-major with the given column strides. [audio thread] */
    void processInto (const float* in, Eigen::Index inStride, int n, float* out, Eigen::Index outStride, Accumulate accumulate) const noexcept;

    /** The same product on signals stored channel by channel: row r of `in` at in + r x inStride,
        row r of `out` at out + r x outStride, frames 0 .. n-1 from there. [audio thread] */
    void processPlanar (const float* in, Eigen::Index inStride, int n, float* out, Eigen::Index outStride,
                        Accumulate accumulate) const noexcept;

    const Eigen::MatrixXf& getOutput() const noexcept { return output; }
    const Eigen::MatrixXf& getWeight() const noexcept { return weight; }
    const Eigen::VectorXf& getBias() const noexcept { return bias; }

private:
    Eigen::MatrixXf weight;
    Eigen::VectorXf bias;
    Eigen::MatrixXf output;
    bool hasBias = false;
    SmallProduct product; ///< the packed copy the computation reads
    void (*planarRun) (const kernels::PlanarArgs&) noexcept = nullptr; ///< chosen at pack time

    void pack();
};

} // namespace nmdl
