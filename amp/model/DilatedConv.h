#pragma once

#include "amp/model/SmallProduct.h"

#include <Eigen/Dense>
#include <vector>

namespace nmdl
{

class WeightReader;

/** Causal convolution along time: K taps of out x in matrices spaced `dilation` frames apart;
    tap K-1 multiplies the current frame, tap 0 the oldest. */
class DilatedConv
{
public:
    /** Makes K zero matrices out x in, a bias of `out` values when withBias, stores the dilation. Allocates. */
    void setSize (int inChannels, int outChannels, int kernelSize, bool withBias, int dilationFrames);

    /** Fills the taps with the tap innermost (for o, for i, for k), then the bias. */
    void setWeights (WeightReader& reader);

    /** out columns outStart .. outStart+n-1 = sum over k of weights[k] x in columns
        inStart + dilation x (k+1-K) ...; plus the bias. The caller guarantees
        inStart - dilation x (K-1) >= 0 and that both ranges fit. [audio thread] */
    void process (const Eigen::MatrixXf& in, Eigen::MatrixXf& out, Eigen::Index inStart, int n, Eigen::Index outStart) const noexcept;

    /** The same from raw column-major data: `in` with inRows rows per column, `out` from its
        first column with outRows rows per column. [audio thread] */
    void processInto (const float* in, Eigen::Index inRows, Eigen::Index inStart, int n, float* out, Eigen::Index outRows) const noexcept;

    int getDilation() const noexcept { return dilation; }
    int getKernelSize() const noexcept { return (int) weights.size(); }
    const std::vector<Eigen::MatrixXf>& getWeights() const noexcept { return weights; }
    const Eigen::VectorXf& getBias() const noexcept { return bias; }

private:
    std::vector<Eigen::MatrixXf> weights;
    Eigen::VectorXf bias;
    int dilation = 1;
    SmallProduct product; ///< the packed copy the computation reads
};

} // namespace nmdl
