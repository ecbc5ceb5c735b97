/*
 * Multiplies each frame by one weight matrix and adds the bias if there is one. Column-major
 * signals go through the packed copy in product, while processPlanar hands the plain weight matrix
 * to planarRun. Both depend on pack(), so it must run again after every change to weight or bias.
 * setSize comes first, because setWeights and setMaxBlockSize take their dimensions from weight.
 */
#include "amp/model/PointwiseConv.h"

#include "amp/model/Kernels.h"
#include "amp/model/SmallProduct.h"
#include "amp/model/WeightReader.h"
#include "app/services/TouchPages.h"

namespace nmdl
{

void PointwiseConv::setSize (int inChannels, int outChannels, bool withBias)
{
    weight = Eigen::MatrixXf::Zero (outChannels, inChannels);
    hasBias = withBias;
    bias = withBias ? Eigen::VectorXf::Zero (outChannels) : Eigen::VectorXf();
    pack();
}

void PointwiseConv::pack()
{
    // One tap with dilation 0, so output column t depends on input column inStart + t alone.
    product.pack ({ weight }, bias, 0);
    planarRun = kernels::active().planar;
}

void PointwiseConv::setMaxBlockSize (int frames)
{
    output.resize (weight.rows(), frames);
    cmn::touchPagesOf (output);
}

void PointwiseConv::setWeights (WeightReader& reader)
{
    for (Eigen::Index r = 0; r < weight.rows(); ++r)
        for (Eigen::Index c = 0; c < weight.cols(); ++c)
            weight (r, c) = reader.next();
    if (hasBias)
        for (Eigen::Index r = 0; r < bias.size(); ++r)
            bias (r) = reader.next();
    pack();
}

void PointwiseConv::process (const ConstBlock& in, int n) noexcept
{
    processInto (in.data(), in.outerStride(), n, output.data(), output.rows(), Accumulate::no);
}

void PointwiseConv::processInto (const float* in, Eigen::Index inStride, int n, float* out, Eigen::Index outStride,
                                 Accumulate accumulate) const noexcept
{
    product.multiply (in, inStride, 0, n, out, outStride, accumulate == Accumulate::yes);
}

void PointwiseConv::processPlanar (const float* in, Eigen::Index inStride, int n, float* out, Eigen::Index outStride,
                                   Accumulate accumulate) const noexcept
{
    // A default-constructed object has an empty weight and a null planarRun, so this return also
    // prevents a call through null. out is left as it was.
    if (n <= 0 || weight.size() == 0)
        return;
    kernels::PlanarArgs a {};
    a.weights = weight.data();
    a.rows = (int) weight.rows();
    a.cols = (int) weight.cols();
    a.taps = 1;
    a.in = in;
    a.inStride = inStride;
    a.n = n;
    a.out = out;
    a.outStride = outStride;
    a.accumulate = accumulate == Accumulate::yes;
    a.bias = hasBias ? bias.data() : nullptr;
    planarRun (a);
}

} // namespace nmdl
