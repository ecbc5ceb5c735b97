#include "amp/tone/ModelToneStack.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double fadeSeconds = 0.005;
constexpr int collectIntervalMs = 100;
} // namespace

namespace nmdl
{
template <typename SampleType>
ModelToneStack<SampleType>::ModelToneStack() = default;

template <typename SampleType>
ModelToneStack<SampleType>::~ModelToneStack()
{
    cancelPendingUpdate();
    collector.stopTimer();
}

template <typename SampleType>
void ModelToneStack<SampleType>::setAmpType (int type)
{
    ampType.store (type);
    triggerAsyncUpdate();
}

template <typename SampleType>
void ModelToneStack<SampleType>::setKnob (int index, double position)
{
    switch (index)
    {
        case 0: bass.store (position); break;
        case 1: middle.store (position); break;
        case 2: treble.store (position); break;
        default: return;
    }

    triggerAsyncUpdate();
}

template <typename SampleType>
double ModelToneStack<SampleType>::getKnob (int index) const noexcept
{
    switch (index)
    {
        case 0: return bass.load();
        case 1: return middle.load();
        case 2: return treble.load();
        default: return 0.0;
    }
}

template <typename SampleType>
void ModelToneStack<SampleType>::handleAsyncUpdate()
{
    collectRetired();

    const int type = ampType.load();

    // With no type the audio side simply stops running the circuits (the owner's fallback
    // bands take over); they fade out when a type is selected again and a new circuit arrives.
    if (type == 0)
        return;

    // prepare() looks at this flag to know whether a circuit for the old format may still
    // arrive, in which case it asks for another rebuild.
    building.store (true);
    const auto generation = formatGeneration.load();
    const double rate = sampleRate.load();
    const int size = blockSize.load();

    auto circuit = std::make_unique<ToneStackCircuit> (type, rate);
    circuit->setKnobs (bass.load(), middle.load(), treble.load());
    circuit->updateNetwork();

    if (size > 0)
        circuit->prepare (size, rate);
    else
        circuit->startFadeIn();

    circuit->formatGeneration = generation;
    waiting = std::move (circuit);
    offerWaiting();
    building.store (false);
    ++numBuilds;

    if (! collector.isTimerRunning())
        collector.startTimer (collectIntervalMs);
}

template <typename SampleType>
void ModelToneStack<SampleType>::offerWaiting()
{
    if (waiting != nullptr)
        waiting = incoming.push (std::move (waiting));
}

template <typename SampleType>
void ModelToneStack<SampleType>::collectRetired()
{
    while (retired.pop() != nullptr) {}

    offerWaiting();
}

template <typename SampleType>
void ModelToneStack<SampleType>::prepare (double newSampleRate, int newBlockSize)
{
    sampleRate.store (newSampleRate);
    blockSize.store (newBlockSize);
    const auto generation = formatGeneration.fetch_add (1) + 1;

    // Keep only the newest circuit: the others were fading out, and restarting their fade-in
    // would leave two circuits fully wet in series.
    std::unique_ptr<ToneStackCircuit> newest;

    while (auto fresh = incoming.pop())
        newest = std::move (fresh);

    for (int i = 0; i < numCircuits; ++i)
    {
        if (newest == nullptr)
            newest = std::move (circuits[(size_t) i]);
        else
            circuits[(size_t) i].reset();
    }

    numCircuits = 0;

    const int fadeSamples = (int) std::floor (fadeSeconds * newSampleRate);
    fadeStep = fadeSamples > 0 ? 1.0f / (float) fadeSamples : 1.0f;
    newestFollows = false;
    inputScratch.assign ((size_t) std::max (1, newBlockSize), 0.0f);
    circuitScratch.assign ((size_t) std::max (1, newBlockSize), 0.0f);

    if (newest != nullptr)
    {
        // Its memory is cleared: it fades in again, from the dry signal.
        newest->prepare (newBlockSize, newSampleRate);
        newest->formatGeneration = generation;
        circuits[0] = std::move (newest);
        fadeWeights[0] = fadeSamples > 0 ? 0.0f : 1.0f;
        numCircuits = 1;
    }

    while (retired.pop() != nullptr) {}

    if (building.load())
        triggerAsyncUpdate();
}

template <typename SampleType>
bool ModelToneStack<SampleType>::retire (std::unique_ptr<ToneStackCircuit>& circuit) noexcept
{
    circuit = retired.push (std::move (circuit));
    return circuit == nullptr;
}

template <typename SampleType>
void ModelToneStack<SampleType>::discard (std::unique_ptr<ToneStackCircuit>& circuit) noexcept
{
    // Freed here only when the message thread has stopped collecting for a long time: better
    // than letting the queue of retired circuits grow without bound.
    if (! retire (circuit))
        circuit.reset();
}

template <typename SampleType>
bool ModelToneStack<SampleType>::takeNewCircuits (Arrival arrival) noexcept
{
    if (incoming.getNumReady() == 0)
        return false;

    std::unique_ptr<ToneStackCircuit> newest;
    const auto generation = formatGeneration.load();

    // Circuits built for a format that prepare() has since replaced are never heard (prepare()
    // asked for a rebuild at the new format), nor are all but the newest of several.
    while (auto fresh = incoming.pop())
    {
        if (fresh->formatGeneration != generation)
        {
            discard (fresh);
            continue;
        }

        if (newest != nullptr)
            discard (newest);

        newest = std::move (fresh);
    }

    if (newest == nullptr)
        return false;

    if (numCircuits == maxCircuits)
        discard (circuits[(size_t) --numCircuits]);

    for (int i = numCircuits; i > 0; --i)
    {
        circuits[(size_t) i] = std::move (circuits[(size_t) i - 1]);
        fadeWeights[(size_t) i] = fadeWeights[(size_t) i - 1];
    }

    circuits[0] = std::move (newest);
    fadeWeights[0] = arrival == Arrival::jump ? 1.0f : 0.0f;
    newestFollows = arrival == Arrival::follow;
    ++numCircuits;
    dropHiddenCircuits();
    return true;
}

template <typename SampleType>
void ModelToneStack<SampleType>::dropHiddenCircuits() noexcept
{
    // Everything older than a fully faded-in circuit is no longer heard.
    int firstFull = numCircuits;

    for (int i = 0; i < numCircuits; ++i)
    {
        if (fadeWeights[(size_t) i] >= 1.0f)
        {
            firstFull = i;
            break;
        }
    }

    while (numCircuits - 1 > firstFull)
    {
        if (! retire (circuits[(size_t) numCircuits - 1]))
            break; // kept (hidden) until the message thread has made room

        --numCircuits;
    }
}

template <typename SampleType>
void ModelToneStack<SampleType>::process (SampleType* data, int numSamples, const float* newestWeights,
                                          const SampleType* olderInput) noexcept
{
    dropHiddenCircuits();

    if (numCircuits == 0 || inputScratch.empty())
        return;

    const int chunk = (int) inputScratch.size();

    for (int offset = 0; offset < numSamples; offset += chunk)
    {
        const int m = std::min (chunk, numSamples - offset);
        SampleType* x = data + offset;
        float* input = inputScratch.data();
        float* wet = circuitScratch.data();
        std::copy (x, x + m, input);
        const SampleType* older = olderInput != nullptr ? olderInput + offset : input;
        std::copy (older, older + m, x);

        // x starts as the dry input (heard only while the oldest circuit fades in after a
        // prepare) and takes each newer circuit over the mix of the older ones.
        for (int i = numCircuits - 1; i >= 0; --i)
        {
            const SampleType* source = i == 0 ? input : older;
            std::copy (source, source + m, wet);
            circuits[(size_t) i]->processFullyWet (wet, m);
            float& weight = fadeWeights[(size_t) i];

            if (weight >= 1.0f)
            {
                std::copy (wet, wet + m, x);
                continue;
            }

            if (i == 0 && newestFollows && newestWeights != nullptr)
            {
                const float* guide = newestWeights + offset;

                for (int k = 0; k < m; ++k)
                {
                    weight = std::min (1.0f, std::max (weight, guide[k]));
                    x[k] += weight * (wet[k] - x[k]);
                }
            }
            else
            {
                for (int k = 0; k < m; ++k)
                {
                    // Half a step short of 1 counts as there (the steps add up with rounding).
                    weight = weight + fadeStep >= 1.0f - 0.5f * fadeStep ? 1.0f : weight + fadeStep;
                    x[k] += weight * (wet[k] - x[k]);
                }
            }
        }
    }

    dropHiddenCircuits();
}

template <typename SampleType>
const ToneStackCircuit* ModelToneStack<SampleType>::getCircuit (int index) const noexcept
{
    return index >= 0 && index < numCircuits ? circuits[(size_t) index].get() : nullptr;
}

template <typename SampleType>
float ModelToneStack<SampleType>::getFadeWeight (int index) const noexcept
{
    return index >= 0 && index < numCircuits ? fadeWeights[(size_t) index] : 0.0f;
}

template class ModelToneStack<float>;
} // namespace nmdl
