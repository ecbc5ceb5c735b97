#include "amp/tone/NeuralAmpStage.h"

#include <algorithm>

namespace nmdl
{
NeuralAmpStage::NeuralAmpStage (std::shared_ptr<KorvModelFilter::CommandQueue> queue, KorvModelFilter::SetBuilder builder)
    : modelFilter (std::make_unique<KorvModelFilter> (std::move (queue), std::move (builder)))
{
}

void NeuralAmpStage::prepare (double newSampleRate, int newBlockSize)
{
    sampleRate = newSampleRate;
    blockSize = newBlockSize;
    modelFilter->prepare (newSampleRate, newBlockSize);
    dcBlocker.prepare ({ newSampleRate, (juce::uint32) std::max (1, newBlockSize), 1 });
}

void NeuralAmpStage::process (float* data, int numSamples, bool useWorkers, bool packWaiting, bool outputSilent) noexcept
{
    modelFilter->setMultiCpu (useWorkers);
    modelFilter->process (data, data, numSamples, gainKnob.load(), packWaiting, outputSilent);
    dcBlocker.process (data, numSamples);

    // std::clamp passes NaN through; the comparisons below turn it into 0.
    if (clipOutput)
        for (int i = 0; i < numSamples; ++i)
        {
            const auto x = data[i];
            data[i] = x > 1.0f ? 1.0f : (x < -1.0f ? -1.0f : (x == x ? x : 0.0f));
        }
}
} // namespace nmdl
