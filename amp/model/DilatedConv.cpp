#include "amp/model/DilatedConv.h"

#include "amp/model/WeightReader.h"

namespace nmdl
{

void DilatedConv::setSize (int inChannels, int outChannels, int kernelSize, bool withBias, int dilationFrames)
{
    weights.assign ((size_t) kernelSize, Eigen::MatrixXf::Zero (outChannels, inChannels));
    bias = withBias ? Eigen::VectorXf::Zero (outChannels) : Eigen::VectorXf();
    dilation = dilationFrames;
}

void DilatedConv::setWeights (WeightReader& reader)
{
    if (weights.empty())
        return;
    const auto outChannels = weights.front().rows();
    const auto inChannels = weights.front().cols();
    for (Eigen::Index o = 0; o < outChannels; ++o)
        for (Eigen::Index i = 0; i < inChannels; ++i)
            for (auto& tap : weights)
                tap (o, i) = reader.next();
    for (Eigen::Index o = 0; o < bias.size(); ++o)
        bias (o) = reader.next();
}

void DilatedConv::process (const Eigen::MatrixXf& in, Eigen::MatrixXf& out, Eigen::Index inStart, int n, Eigen::Index outStart) const noexcept
{
    const auto taps = (Eigen::Index) weights.size();
    auto target = out.middleCols (outStart, n);
    for (Eigen::Index k = 0; k < taps; ++k)
    {
        const Eigen::Index offset = (Eigen::Index) dilation * (k + 1 - taps);
        if (k == 0)
            target.noalias() = weights[(size_t) k] * in.middleCols (inStart + offset, n);
        else
            target.noalias() += weights[(size_t) k] * in.middleCols (inStart + offset, n);
    }
    if (bias.size() > 0)
        target.colwise() += bias;
}

} // namespace nmdl
