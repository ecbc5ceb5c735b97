/*
 * Runs a mono signal through a chain of dilated convolution blocks and reduces the last block's
 * channels to one sample with a dot product and bias. blockOutputs[0] holds the input as a one-row
 * matrix and blockOutputs[b + 1] the output of block b, with columns numbered like the samples in
 * the history. That shared numbering is the central rule: growing or rewinding the history must
 * treat the matrices the same way. Each call pushes the input, runs the blocks in order, computes
 * the head and only then advances writeOffset.
 */
#include "amp/model/ConvNet.h"

#include "amp/model/Activation.h"
#include "amp/model/WeightReader.h"
#include "app/services/TouchPages.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace nmdl::convnet
{

namespace
{
int largestOf (const std::vector<int>& values)
{
    return values.empty() ? 0 : *std::max_element (values.begin(), values.end());
}
} // namespace

ConvBlock::ConvBlock (int inChannels, int channels, int dilation, bool useBatchnorm, const Activation* activationFunction)
    : batchnorm (useBatchnorm), activation (activationFunction)
{
    // With batch normalisation the convolution has no bias of its own, so setWeights must not
    // expect one in the stream; offset takes that role.
    conv.setSize (inChannels, channels, 2, ! batchnorm, dilation);
    scale = Eigen::VectorXf::Ones (channels);
    offset = Eigen::VectorXf::Zero (channels);
}

void ConvBlock::setWeights (WeightReader& reader)
{
    conv.setWeights (reader);
    if (! batchnorm)
        return;

    const auto channels = scale.size();
    Eigen::VectorXf mean (channels), variance (channels), weight (channels), bias (channels);
    for (auto* group : { &mean, &variance, &weight, &bias })
        for (Eigen::Index c = 0; c < channels; ++c)
            (*group) (c) = reader.next();
    const float eps = reader.next();

    // Folds weight * (x - mean) / sqrt(variance + eps) + bias into scale * x + offset. With mean
    // 2, variance 4, eps 0, weight 6 and bias 1, scale is 3 and offset -5, so x = 4 gives 7 either
    // way.
    for (Eigen::Index c = 0; c < channels; ++c)
    {
        scale (c) = weight (c) / std::sqrt (variance (c) + eps);
        offset (c) = bias (c) - scale (c) * mean (c);
    }
}

void ConvBlock::process (const Eigen::MatrixXf& x, Eigen::MatrixXf& y, Eigen::Index p, int n) const noexcept
{
    conv.process (x, y, p, n, p);
    auto out = y.middleCols (p, n);
    if (batchnorm)
    {
        out.array().colwise() *= scale.array();
        out.colwise() += offset;
    }
    activation->apply (out.data(), (int64_t) out.size());
}

// The base class gets the largest dilation, not the sum, because each block looks back only into
// its own stored input. The warm-up does need the sum: dilations 1, 2, 4 give a receptive field of
// 4 but 8 warm-up samples.
ConvNet::ConvNet (int channelCount, const std::vector<int>& dilations, bool useBatchnorm, const Activation* activationFunction)
    : Buffer (largestOf (dilations)), channels (channelCount)
{
    int64_t dilationSum = 1;
    for (size_t b = 0; b < dilations.size(); ++b)
    {
        blocks.emplace_back (b == 0 ? 1 : channels, channels, dilations[b], useBatchnorm, activationFunction);
        dilationSum += dilations[b];
    }
    warmUpSamples = (int32_t) std::min<int64_t> (dilationSum, INT32_MAX);
    headWeight = Eigen::VectorXf::Zero (channels);

    blockOutputs.resize (blocks.size() + 1);
    // Buffer's constructor sizes the history without calling historyGrew, so the matrices get
    // their first size here.
    matchBlockOutputsToHistory();
}

void ConvNet::setWeights (WeightReader& reader)
{
    for (auto& block : blocks)
        block.setWeights (reader);
    for (Eigen::Index c = 0; c < headWeight.size(); ++c)
        headWeight (c) = reader.next();
    headBias = reader.next();
}

void ConvNet::matchBlockOutputsToHistory()
{
    const auto columns = (Eigen::Index) history.size();
    for (size_t i = 0; i < blockOutputs.size(); ++i)
    {
        auto& matrix = blockOutputs[i];
        const Eigen::Index rows = i == 0 ? 1 : channels;
        if (matrix.rows() == rows && matrix.cols() == columns)
            continue;

        // Keep the recorded past when the history grows, so a longer block does not click.
        Eigen::MatrixXf resized = Eigen::MatrixXf::Zero (rows, columns);
        if (matrix.rows() == rows)
        {
            const auto kept = std::min (matrix.cols(), columns);
            resized.leftCols (kept) = matrix.leftCols (kept);
        }
        matrix.swap (resized);
        cmn::touchPagesOf (matrix);
    }
}

void ConvNet::historyGrew()
{
    matchBlockOutputsToHistory();
}

void ConvNet::pushInput (const float* input, int32_t frames)
{
    Buffer::pushInput (input, frames);
    matchBlockOutputsToHistory();
}

// Moves each block's last d input columns to just before column receptiveField. With
// receptiveField 4, d = 2 and writeOffset 100, columns 98 and 99 land in 2 and 3. The final
// block's output is left alone because no block reads its past. The base call must come last,
// since it overwrites the writeOffset used here.
void ConvNet::rewindHistory()
{
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        auto& matrix = blockOutputs[i];
        const int64_t d = blocks[i].getDilation();
        if (d < 1 || matrix.rows() == 0)
            continue;
        const auto rows = matrix.rows();
        std::memmove (matrix.data() + (receptiveField - d) * rows, matrix.data() + (writeOffset - d) * rows,
                      sizeof (float) * (size_t) (d * rows));
    }
    Buffer::rewindHistory();
}

void ConvNet::process (const float* input, float* output, int32_t frames) noexcept
{
    if (frames <= 0)
        return;

    pushInput (input, frames);
    // Read after pushInput, which may have rewound writeOffset.
    const Eigen::Index p = (Eigen::Index) writeOffset;
    const int n = frames;

    blockOutputs.front().middleCols (p, n) = Eigen::Map<const Eigen::RowVectorXf> (history.data() + p, n);
    for (size_t b = 0; b < blocks.size(); ++b)
        blocks[b].process (blockOutputs[b], blockOutputs[b + 1], p, n);

    const auto& last = blockOutputs.back();
    for (int t = 0; t < n; ++t)
        output[t] = headBias + headWeight.dot (last.col (p + t));

    writeOffset += n;
}

} // namespace nmdl::convnet
