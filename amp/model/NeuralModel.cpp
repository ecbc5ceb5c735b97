#include "amp/model/NeuralModel.h"

#include <algorithm>
#include <vector>

namespace nmdl
{

namespace
{
// Block length warm-up uses when the model set has not told the model its block size yet.
constexpr int32_t defaultWarmUpBlockFrames = 4096;
} // namespace

void NeuralModel::warmUp()
{
    if (maxBlockSize == 0)
        setMaxBlockSize (defaultWarmUpBlockFrames);

    const int32_t warmUpSamples = getWarmUpSamples();
    if (warmUpSamples <= 0)
        return;

    const int32_t blockFrames = std::max (maxBlockSize, 1);
    const std::vector<float> zeros ((size_t) blockFrames, 0.0f);
    std::vector<float> discarded ((size_t) blockFrames, 0.0f);

    for (int64_t done = 0; done < warmUpSamples; done += blockFrames)
        process (zeros.data(), discarded.data(), blockFrames);
}

void NeuralModel::prepare (double, int32_t maxBlockSizeFrames)
{
    setMaxBlockSize (maxBlockSizeFrames);
    warmUp();
}

void NeuralModel::setMaxBlockSize (int32_t maxBlockSizeFrames)
{
    maxBlockSize = std::max (maxBlockSizeFrames, 0);
}

} // namespace nmdl
