#include "amp/tone/NeuralAmpStage.h"

#include "app/services/SignalGuard.h"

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
    mixScratch.assign ((size_t) std::max (1, newBlockSize), 0.0f);
    lowScratch.assign ((size_t) std::max (1, newBlockSize), 0.0f);
}

namespace
{
void clip (float* data, int numSamples) noexcept
{
    // std::clamp passes NaN through; the comparisons below turn it into 0.
    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = data[i];
        data[i] = x > 1.0f ? 1.0f : (x < -1.0f ? -1.0f : (x == x ? x : 0.0f));
    }
}
} // namespace

bool NeuralAmpStage::process (float* data, int numSamples, bool useWorkers, bool packWaiting, bool outputSilent,
                              float* from, float* weights, const float* fromInput) noexcept
{
    const bool canKeepApart = from != nullptr && weights != nullptr && numSamples <= (int) mixScratch.size();
    modelFilter->setMultiCpu (useWorkers);
    const bool apart = modelFilter->process (data, data, numSamples, gainKnob.load(), packWaiting, outputSilent,
                                             canKeepApart ? from : nullptr, canKeepApart ? weights : nullptr,
                                             canKeepApart ? fromInput : nullptr);

    // The input is clean (KorvNAmpFilter), but a network can still overflow on it (finite
    // weights large enough). A convolutional network's memory and the resamplers' are finite and
    // clear themselves; the DC blocker's recursion would keep the fault for good, so it never
    // gets one.
    cmn::signalguard::clearBadSamples (&data, 1, numSamples);
    if (apart)
        cmn::signalguard::clearBadSamples (&from, 1, numSamples);

    if (! apart)
    {
        dcBlocker.process (data, numSamples);

        if (clipOutput)
            clip (data, numSamples);

        return false;
    }

    float* mix = mixScratch.data();
    float* low = lowScratch.data();

    for (int i = 0; i < numSamples; ++i)
        low[i] = mix[i] = from[i] + weights[i] * (data[i] - from[i]);

    dcBlocker.process (mix, numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        const float removed = low[i] - mix[i];
        data[i] -= removed;
        from[i] -= removed;
    }

    if (clipOutput)
    {
        clip (data, numSamples);
        clip (from, numSamples);
    }

    return true;
}
} // namespace nmdl
