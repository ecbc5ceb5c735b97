#pragma once

#include "amp/sets/KorvModelFilter.h"
#include "amp/tone/EqSection.h"

#include <atomic>
#include <memory>
#include <vector>

namespace nmdl
{
/** The model part of the amp block: the model filter playing the current set with the gain
    knob, a DC blocker on its output (5 Hz first-order high-pass) and the clip to [-1, 1].

    Threading: setGainKnob from any thread (atomic); prepare on the audio device thread (may
    allocate); process on the audio thread. */
class NeuralAmpStage
{
public:
    /** queue/builder: see KorvModelFilter (null/empty for the process-wide loader). */
    explicit NeuralAmpStage (std::shared_ptr<KorvModelFilter::CommandQueue> queue = nullptr,
                             KorvModelFilter::SetBuilder builder = {});

    void setGainKnob (float normalised) noexcept { gainKnob.store (normalised); }
    float getGainKnob() const noexcept { return gainKnob.load(); }

    void prepare (double sampleRate, int blockSize);
    void prepare (int, double) = delete; // rate first: a swapped call does not compile

    /** Model set (or the unchanged signal before the first set), DC blocker, then the clip.
        The set's multi-CPU flag is copied in first. [audio thread] */
    void process (float* data, int numSamples, bool useWorkers) noexcept { process (data, numSamples, useWorkers, false, false); }
    /** packWaiting, outputSilent: see KorvModelFilter::process. */
    void process (float* data, int numSamples, bool useWorkers, bool packWaiting, bool outputSilent) noexcept
    {
        process (data, numSamples, useWorkers, packWaiting, outputSilent, nullptr, nullptr);
    }

    /** The same, keeping the two sounds of a move of the model filter apart where it can (see
        KorvModelFilter::process): then `data` holds the sound after the move, `from` the sound
        before and `weights` how far it has gone, each path blocked and clipped, and true is
        returned. The DC blocker runs once, on the mix: what it takes away is taken from both
        paths, so their mix is what the other overload gives (short of the clip). */
    bool process (float* data, int numSamples, bool useWorkers, bool packWaiting, bool outputSilent, float* from,
                  float* weights, const float* fromInput = nullptr) noexcept;

    KorvModelFilter& getModelFilter() noexcept { return *modelFilter; }

private:
    // Always on in the standalone application: nothing after the amp expects more than full scale.
    const bool clipOutput = true;
    std::atomic<float> gainKnob { 1.0f };
    EqSection dcBlocker { EqType::highPass, 6, 5.0f, 0.707f, 0.0f };
    double sampleRate = 48000.0;
    int blockSize = 1024;
    std::unique_ptr<KorvModelFilter> modelFilter;
    std::vector<float> mixScratch, lowScratch;

    JUCE_DECLARE_NON_COPYABLE (NeuralAmpStage)
};
} // namespace nmdl
