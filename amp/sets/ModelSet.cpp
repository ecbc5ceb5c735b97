#include "amp/sets/ModelSet.h"

#include "amp/model/ModelPack.h"
#include "amp/sets/ModelPair.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace nmdl
{
namespace
{
constexpr float silenceLevelDb = -100.0f;

// Short: while the old mix fades out it already hears what the pedals in front of the amp play
// for the new settings, which can be far louder than it was set for.
constexpr double pairFadeSeconds = 0.01;
// A model that enters the playing pair first plays the input of this long ago to now.
constexpr double warmUpSeconds = 0.02;

double usableModelRate (double modelRateHz) noexcept
{
    return modelRateHz > 0.0 ? modelRateHz : KorvModelFilter::ModelSet::defaultModelRateHz;
}
} // namespace

float KorvModelFilter::ModelSet::outputGainFor (float levelDb) noexcept
{
    if (levelDb == 0.0f)
        return 1.0f;

    return juce::Decibels::decibelsToGain (levelDb, silenceLevelDb);
}

KorvModelFilter::ModelSet::ModelSet (std::vector<std::unique_ptr<NeuralModel>> modelList, float levelDb,
                                     double hostRateHz, double modelRateHz, int maxBlock)
    : outputGain (outputGainFor (levelDb)),
      hostRate (hostRateHz),
      modelRate (usableModelRate (modelRateHz)),
      resampler (usableModelRate (modelRateHz), 1),
      maxBlockSize (std::max (maxBlock, 1))
{
    jassert (modelList.size() >= 2);

    for (auto& m : modelList)
        models.push_back (std::shared_ptr<NeuralModel> (std::move (m)));

    for (size_t i = 0; i + 1 < models.size(); ++i)
        pairs.push_back (std::make_unique<ModelPair> (models[i], models[i + 1]));

    prepareModelsAndPairs();
}

KorvModelFilter::ModelSet::~ModelSet() = default;

std::unique_ptr<KorvModelFilter::ModelSet> KorvModelFilter::ModelSet::fromPack (const juce::MemoryBlock& pack,
                                                                                double hostRateHz, int maxBlock,
                                                                                float levelDb)
{
    try
    {
        auto loaded = loadModelPack (pack.getData(), pack.getSize());

        if (! loaded.succeeded())
            return nullptr;

        return std::make_unique<ModelSet> (std::move (loaded.models), levelDb, hostRateHz, loaded.modelRateHz, maxBlock);
    }
    catch (...)
    {
        // Running out of memory while building is a failed load: the current set keeps playing.
        return nullptr;
    }
}

void KorvModelFilter::ModelSet::prepare (double hostRateHz, int maxBlock)
{
    hostRate = hostRateHz;
    maxBlockSize = std::max (maxBlock, 1);
    prepareModelsAndPairs();
}

void KorvModelFilter::ModelSet::returnToRest (double hostRateHz, int maxBlock)
{
    prepare (hostRateHz, maxBlock);
    knob.store (-1.0f, std::memory_order_relaxed);
    currentPair = nullptr;
    currentPairIndex = -1;
    startedMoveSamples = 0;
    warmFirstPair = false;
}

void KorvModelFilter::ModelSet::takeRecentInputFrom (const ModelSet& playing) noexcept
{
    if (&playing == this || playing.history.size() != history.size() || playing.modelRate != modelRate)
        return;

    std::copy (playing.history.begin(), playing.history.end(), history.begin());
    historyWrite = playing.historyWrite;
    warmFirstPair = currentPairIndex < 0;
}

void KorvModelFilter::ModelSet::prepareModelsAndPairs()
{
    useResampler = std::llround (hostRate) != std::llround (modelRate);
    resampler.prepare (maxBlockSize, hostRate);
    outputScratch.assign ((size_t) maxBlockSize, 0.0f);

    modelFrames = std::max ({ 1,
                                        (int) std::ceil ((double) maxBlockSize / (hostRate / modelRate)),
                                        useResampler ? resampler.getInnerBlockSize() : maxBlockSize });

    // One extra block of silence at the full prepared length lets models that size their
    // storage on first use (input histories) do so here rather than on the audio thread.
    std::vector<float> silence ((size_t) modelFrames, 0.0f), discard ((size_t) modelFrames);

    for (auto& m : models)
    {
        m->prepare (modelRate, modelFrames);
        m->warmUp();
        m->process (silence.data(), discard.data(), modelFrames);
        m->keepRestState();
    }

    for (auto& p : pairs)
        p->prepare (modelRate, modelFrames);

    pairFade.stepsToTarget = (int) std::floor (pairFadeSeconds * modelRate);
    history.assign ((size_t) std::ceil (warmUpSeconds * modelRate), 0.0f);
    warmScratch.assign (history.size(), 0.0f);
    warmOutput.assign ((size_t) modelFrames, 0.0f);
    historyWrite = 0;
    pairFade.jumpTo (1.0f);
    fromPair = nullptr;
    fromPairIndex = -1;
}

void KorvModelFilter::ModelSet::selectPair (float newKnob) noexcept
{
    // A crossfade between pairs runs to its end first; the knob is taken up after it.
    if (pairFade.isMoving() || nearlyEqual (newKnob, knob.load (std::memory_order_relaxed)))
        return;

    knob.store (newKnob, std::memory_order_relaxed);

    const int numPairs = (int) pairs.size();
    const int index = std::clamp ((int) ((float) numPairs * newKnob), 0, numPairs - 1);
    const float position = (newKnob - (float) index / (float) numPairs) / (1.0f / (float) numPairs);
    auto& ramp = pairs[(size_t) index]->getPosition();

    if (index == currentPairIndex)
    {
        if (! nearlyEqual (position, ramp.target))
        {
            ramp.setTarget (position);
            startedMoveSamples = ramp.stepsToTarget;
        }
    }
    else if (currentPairIndex < 0)
    {
        ramp.jumpTo (position);

        // Replacing a set that plays: its models are at their rest, and first hear what the
        // set they replace heard (see takeRecentInputFrom).
        if (warmFirstPair)
            for (int m : { index, index + 1 })
                warmUpOnRecentInput (*models[(size_t) m]);

        warmFirstPair = false;
    }
    else
    {
        // Only the current pair's models hear the input. One that did not play in the pair
        // before remembers whatever it heard when it last played, any number of knob moves or
        // presets ago (another drive, a pedal in front); started from its rest instead it
        // would play the onset of a note out of silence, louder than the playing it joins (a
        // high-gain model by a dB or more). It starts from its rest and plays the last 20 ms of
        // input first, as if it had been playing all along (about 0.13 ms of work for the
        // shipped models, once per model that enters).
        for (int m : { index, index + 1 })
            if (m != currentPairIndex && m != currentPairIndex + 1)
            {
                models[(size_t) m]->restoreRestState();
                warmUpOnRecentInput (*models[(size_t) m]);
            }

        // The mix that was playing fades out as it is, while the new pair fades in at its new
        // position: a straight crossfade between the two sounds, never a jump to another model.
        auto& fromRamp = currentPair->getPosition();
        fromRamp.jumpTo (fromRamp.current);
        fromPair = currentPair;
        fromPairIndex = currentPairIndex;
        fromPosition = fromRamp.current;

        ramp.jumpTo (position);
        pairFade.current = 0.0f;
        pairFade.setTarget (1.0f);
        startedMoveSamples = pairFade.stepsToTarget;

        if (! pairFade.isMoving())
            fromPair = nullptr;
    }

    currentPairIndex = index;
    currentPair = pairs[(size_t) index].get();
}

void KorvModelFilter::ModelSet::render (const float* input, float* output, int count, float newKnob) noexcept
{
    selectPair (newKnob);

    for (int offset = 0; offset < count; offset += maxBlockSize)
        renderChunk (input + offset, output + offset, std::min (maxBlockSize, count - offset));
}

bool KorvModelFilter::ModelSet::isMoving() const noexcept
{
    return pairFade.isMoving() || (currentPair != nullptr && currentPair->getPosition().isMoving());
}

bool KorvModelFilter::ModelSet::render (const float* input, float* output, float* from, float* weights, int count,
                                        float newKnob, const float* fromInput) noexcept
{
    if (useResampler)
    {
        render (input, output, count, newKnob);
        return false;
    }

    selectPair (newKnob);
    const float* in[] { input };
    float* out[] { output };
    renderPair (in, out, from, weights, count, fromInput);
    return true;
}

void KorvModelFilter::ModelSet::renderChunk (const float* input, float* output, int count) noexcept
{
    const float* in[] { input };

    if (! useResampler)
    {
        float* out[] { output };
        renderPair (in, out, nullptr, nullptr, count);
        return;
    }

    float* scratch[] { outputScratch.data() };
    resampler.process (in, scratch, count, [this] (const float* const* innerIn, float* const* innerOut, int n) {
        renderPair (innerIn, innerOut, nullptr, nullptr, n);
    });
    std::copy (outputScratch.data(), outputScratch.data() + count, output);
}

void KorvModelFilter::ModelSet::rememberInput (const float* input, int count) noexcept
{
    const int size = (int) history.size();

    if (size == 0)
        return;

    for (int i = std::max (0, count - size); i < count; ++i)
    {
        history[(size_t) historyWrite] = input[i];
        historyWrite = historyWrite + 1 == size ? 0 : historyWrite + 1;
    }
}

void KorvModelFilter::ModelSet::warmUpOnRecentInput (NeuralModel& model) noexcept
{
    const int size = (int) history.size();

    if (size == 0)
        return;

    float* ordered = warmScratch.data();
    std::copy (history.begin() + historyWrite, history.end(), ordered);
    std::copy (history.begin(), history.begin() + historyWrite, ordered + (size - historyWrite));

    for (int offset = 0; offset < size; offset += modelFrames)
    {
        const int n = std::min (modelFrames, size - offset);
        model.process (ordered + offset, warmOutput.data(), n);
    }
}

void KorvModelFilter::ModelSet::renderPair (const float* const* inputs, float* const* outputs, float* from, float* weights,
                                            int count, const float* fromInput) noexcept
{
    rememberInput (inputs[0], count);

    if (fromPair == nullptr)
    {
        currentPair->render (inputs[0], outputs[0], from, weights, count, multiCpu.load (std::memory_order_relaxed), outputGain);
        return;
    }

    const int chunk = currentPair->getMaxFrames();

    for (int offset = 0; offset < count; offset += chunk)
        renderPairFade (inputs[0] + offset, outputs[0] + offset, from != nullptr ? from + offset : nullptr,
                        weights != nullptr ? weights + offset : nullptr, std::min (chunk, count - offset),
                        fromInput != nullptr ? fromInput + offset : nullptr);
}

void KorvModelFilter::ModelSet::renderPairFade (const float* input, float* output, float* from, float* weights, int count,
                                                const float* fromInput) noexcept
{
    if (fromPair == nullptr)
    {
        currentPair->render (input, output, from, weights, count, multiCpu.load (std::memory_order_relaxed), outputGain);
        return;
    }

    // Every model of the two pairs runs once; neighbouring pairs share a model, which then
    // serves both. All outputs are taken before the output is written (input and output may be
    // the same block).
    const bool useWorkers = multiCpu.load (std::memory_order_relaxed);
    const int step = currentPairIndex - fromPairIndex;
    // The pair fading out hears what came in before the change, where it differs (a model shared
    // with the new pair serves both, as it heard it).
    fromPair->renderModels (fromInput != nullptr ? fromInput : input, count, useWorkers);
    const float* fromA = fromPair->getOutput (0);
    const float* fromB = fromPair->getOutput (1);
    const float* toA;
    const float* toB;

    if (step == 1)
    {
        currentPair->renderOneModel (1, input, count);
        toA = fromB;
        toB = currentPair->getOutput (1);
    }
    else if (step == -1)
    {
        currentPair->renderOneModel (0, input, count);
        toA = currentPair->getOutput (0);
        toB = fromA;
    }
    else
    {
        currentPair->renderModels (input, count, useWorkers);
        toA = currentPair->getOutput (0);
        toB = currentPair->getOutput (1);
    }

    const float fa = fromPair->weightOfA (fromPosition), fb = fromPair->weightOfB (fromPosition);
    const float toPosition = currentPair->getPosition().target;
    const float ta = currentPair->weightOfA (toPosition), tb = currentPair->weightOfB (toPosition);

    if (from != nullptr && weights != nullptr)
    {
        for (int i = 0; i < count; ++i)
        {
            weights[i] = pairFade.next();
            from[i] = outputGain * (fa * fromA[i] + fb * fromB[i]);
            output[i] = outputGain * (ta * toA[i] + tb * toB[i]);
        }
    }
    else
    {
        for (int i = 0; i < count; ++i)
        {
            const float u = pairFade.next();
            output[i] = outputGain * ((1.0f - u) * (fa * fromA[i] + fb * fromB[i]) + u * (ta * toA[i] + tb * toB[i]));
        }
    }

    if (! pairFade.isMoving())
    {
        fromPair = nullptr;
        fromPairIndex = -1;
    }
}

} // namespace nmdl
