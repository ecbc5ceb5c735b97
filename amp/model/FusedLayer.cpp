#include "amp/model/FusedLayer.h"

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
    run = kernels::active().fusedRunFor (channels);
    if (run == nullptr)
    {
        packed.clear();
        return;
    }
    const int ch = channels;
    const kernels::FusedLayout layout { kernels::fusedPaddedFor (ch) };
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
}

void FusedLayer::process (const Block& block, const Activation& activation) const noexcept
{
    if (block.frames > 0)
        run (packed.data(), block, activation);
}

} // namespace nmdl
