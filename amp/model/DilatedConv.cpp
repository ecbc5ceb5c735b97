/*
 * Keeps the taps and bias as Eigen matrices and computes from a packed copy in SmallProduct. Both
 * process forms read only that copy, so a change to weights, bias or dilation takes effect only
 * after another pack.
 */
#include "amp/model/DilatedConv.h"

#include "amp/model/SmallProduct.h"
#include "amp/model/WeightReader.h"

namespace nmdl
{

void DilatedConv::setSize (int inChannels, int outChannels, int kernelSize, bool withBias, int dilationFrames)
{
    weights.assign ((size_t) kernelSize, Eigen::MatrixXf::Zero (outChannels, inChannels));
    bias = withBias ? Eigen::VectorXf::Zero (outChannels) : Eigen::VectorXf();
    dilation = dilationFrames;
    product.pack (weights, bias, dilation);
}

void DilatedConv::setWeights (WeightReader& reader)
{
    if (weights.empty())
        return;
    const auto outChannels = weights.front().rows();
    const auto inChannels = weights.front().cols();
    // For one input, two outputs and two taps the stream order is tap 0 (0,0), tap 1 (0,0), tap 0
    // (1,0), tap 1 (1,0).
    for (Eigen::Index o = 0; o < outChannels; ++o)
        for (Eigen::Index i = 0; i < inChannels; ++i)
            for (auto& tap : weights)
                tap (o, i) = reader.next();
    // Without a bias the vector is empty, so nothing is read from the stream.
    for (Eigen::Index o = 0; o < bias.size(); ++o)
        bias (o) = reader.next();
    product.pack (weights, bias, dilation);
}

void DilatedConv::process (const Eigen::MatrixXf& in, Eigen::MatrixXf& out, Eigen::Index inStart, int n, Eigen::Index outStart) const noexcept
{
    product.multiply (in.data(), in.rows(), inStart, n, out.data() + outStart * out.rows(), out.rows(), false);
}

void DilatedConv::processInto (const float* in, Eigen::Index inRows, Eigen::Index inStart, int n, float* out,
                               Eigen::Index outRows) const noexcept
{
    product.multiply (in, inRows, inStart, n, out, outRows, false);
}

} // namespace nmdl
