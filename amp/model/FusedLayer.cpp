/*
 * Runs a plain WaveNet layer as a fused kernel, on either column-major or channel-by-channel
 * signals. pack must come first: it picks the kernels and stores the weights twice, once in padded
 * columns for process and once tightly for processPlanar. Both forms add into the head and write
 * the residual, which serves as the layer's output. The caller owns the signal buffers, including
 * the scratch space for the pre-activation.
 */
#include "amp/model/FusedLayer.h"

#include "amp/model/Activation.h"
#include "amp/model/Kernels.h"

#include <cstring>

namespace nmdl
{

bool FusedLayer::supports (int channels, int kernelSize, int conditionSize, bool gated) noexcept
{
    return ! gated && kernelSize == kernels::fusedTaps && conditionSize == 1 && kernels::active().fusedRunFor (channels) != nullptr;
}

void FusedLayer::pack (int channels, const float* const tapWeights[3], const float* convBias, const float* conditionWeight,
                       const float* outputWeight, const float* outputBias)
{
    // The kernel pointers are stored, so a packed layer stays on the level active at this moment
    // even if another is selected later.
    run = kernels::active().fusedRunFor (channels);
    if (run == nullptr)
    {
        packed.clear();
        planarWeights.clear();
        return;
    }
    const int ch = channels;
    const kernels::FusedLayout layout { kernels::fusedPaddedFor (ch) };
    // Padding rows stay zero because the copies below fill only ch values per column. With ch = 3
    // and padded = 4 the conv columns take 36 floats, the conv bias starts at 36, the condition at
    // 40, the output projection at 44 and the output bias at 56, for 60 in total.
    packed.assign ((size_t) layout.size (ch), 0.0f);
    auto column = [&] (int start, int c) { return packed.data() + start + c * layout.padded; };
    for (int k = 0; k < kernels::fusedTaps; ++k)
        for (int c = 0; c < ch; ++c)
            std::memcpy (column (layout.conv() + k * ch * layout.padded, c), tapWeights[k] + c * ch, sizeof (float) * (size_t) ch);
    std::memcpy (column (layout.convBias (ch), 0), convBias, sizeof (float) * (size_t) ch);
    std::memcpy (column (layout.condition (ch), 0), conditionWeight, sizeof (float) * (size_t) ch);
    for (int c = 0; c < ch; ++c)
        std::memcpy (column (layout.output (ch), c), outputWeight + c * ch, sizeof (float) * (size_t) ch);
    std::memcpy (column (layout.outputBias (ch), 0), outputBias, sizeof (float) * (size_t) ch);

    planarChannels = ch;
    planarRun = kernels::active().planar;
    addRun = kernels::active().addInPlace;
    const size_t square = (size_t) ch * (size_t) ch;
    planarWeights.clear();
    planarWeights.reserve ((size_t) kernels::fusedTaps * square + square + 3 * (size_t) ch);
    for (int k = 0; k < kernels::fusedTaps; ++k)
        planarWeights.insert (planarWeights.end(), tapWeights[k], tapWeights[k] + square);
    planarWeights.insert (planarWeights.end(), convBias, convBias + ch);
    planarWeights.insert (planarWeights.end(), conditionWeight, conditionWeight + ch);
    planarWeights.insert (planarWeights.end(), outputWeight, outputWeight + square);
    planarWeights.insert (planarWeights.end(), outputBias, outputBias + ch);
}

void FusedLayer::process (const Block& block, const Activation& activation) const noexcept
{
    // run is called without a null check, so isPacked must hold before a block with frames is
    // processed.
    if (block.frames > 0)
        run (packed.data(), block, activation);
}

void FusedLayer::processPlanar (const PlanarBlock& b, const Activation& activation) const noexcept
{
    const int n = b.frames;
    if (n <= 0 || planarRun == nullptr)
        return;
    const int ch = planarChannels;
    const float* w = planarWeights.data();
    // These offsets must follow the order of the inserts in pack. For ch = 3 they are 27 for the
    // conv bias, 30 for the condition, 33 for the output projection and 42 for the output bias,
    // out of 45 values.
    const int64_t square = (int64_t) ch * ch;
    const float* convBias = w + kernels::fusedTaps * square;
    const float* conditionWeight = convBias + ch;
    const float* outputWeight = conditionWeight + ch;
    const float* outputBias = outputWeight + square;

    // Pass 1: convolution + bias + condition term, into the pre-activation (row stride n).
    kernels::PlanarArgs convolve {};
    convolve.weights = w;
    convolve.rows = ch;
    convolve.cols = ch;
    convolve.taps = kernels::fusedTaps;
    convolve.dilation = b.dilation;
    convolve.in = b.history;
    convolve.inStride = b.historyStride;
    convolve.inStart = b.position;
    convolve.n = n;
    convolve.out = b.preActivation;
    convolve.outStride = n;
    convolve.bias = convBias;
    convolve.conditionWeight = conditionWeight;
    convolve.condition = b.condition;
    planarRun (convolve);

    // Row stride n leaves no gaps between channels, so one call covers the whole pre-activation.
    activation.apply (b.preActivation, (int64_t) ch * n);

    // The head accumulates, so what it already holds is kept. Rows are added one at a time because
    // headStride may differ from n.
    for (int c = 0; c < ch; ++c)
        addRun (b.head + c * b.headStride, b.preActivation + (int64_t) c * n, n);

    // Pass 2: output projection + bias + the layer's input.
    kernels::PlanarArgs project {};
    // dilation and inStart stay zero from the initialiser: a single tap reads the current frame,
    // and the pre-activation starts at the block's first frame.
    project.weights = outputWeight;
    project.rows = ch;
    project.cols = ch;
    project.taps = 1;
    project.in = b.preActivation;
    project.inStride = n;
    project.n = n;
    project.out = b.residual;
    project.outStride = b.residualStride;
    project.bias = outputBias;
    project.residual = b.history;
    project.residualStride = b.historyStride;
    project.residualStart = b.position;
    planarRun (project);
}

} // namespace nmdl
