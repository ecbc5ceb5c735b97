#pragma once

#include "amp/model/NeuralModel.h"
#include "amp/sets/KorvModelFilter.h"
#include "amp/sets/LanczosResampler.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace nmdl
{

/** The models of one pack played by the gain knob.

    The models (the silent model first) are arranged in adjacent pairs; the knob selects a pair
    and a mix position inside it. Moving within a pair ramps the position over 25 ms; moving to
    another pair crossfades, over 10 ms, from the mix that was playing to the new pair at its
    new position (the models of both pairs run meanwhile), so a knob change never steps from one
    model to another. A knob that moves again during that crossfade is taken up when it ends.
    Only the pairs playing hear the input; a model entering with a new pair that was not in the
    one before starts from its rest (its state after warm-up) and then plays the last 20 ms of
    the set's input, so it joins as if it had been playing, not with what it heard when it
    last played nor as a note out of silence. The set
    runs its models at their own rate through a mono LanczosResampler when the host rate differs,
    and multiplies by its output gain.

    Threading: built and prepared on the loader thread, then owned by one thread at a time (the
    audio thread while it plays). Construction allocates, warms every model up and may create
    the render pool; destruction may delete it. render() allocates nothing. */
class KorvModelFilter::ModelSet
{
public:
    /** models: the silent model first, then at least one real model. modelRateHz <= 0 (a model
        text without a sample rate) runs the models at defaultModelRateHz. */
    ModelSet (std::vector<std::unique_ptr<NeuralModel>> models, float levelDb, double hostRateHz, double modelRateHz,
              int maxBlockSize);
    ~ModelSet();

    /** Decodes a pack with nmdl::loadModelPack and builds its set; none when nothing loads.
        [loader thread] Allocates. */
    static std::unique_ptr<ModelSet> fromPack (const juce::MemoryBlock& pack, double hostRateHz, int maxBlockSize,
                                               float levelDb);

    /** Re-prepares the resampler and every model for a new host format and stops every pair's
        ramp. Allocates. */
    void prepare (double hostRateHz, int maxBlockSize);

    /** Prepares for the format and forgets everything it played (models, knob, pair, recent
        input), as if it had just been built: a set that stopped playing waits like that until it
        plays again, rather than resuming with what it heard back then. [loader thread]
        Allocates. */
    void returnToRest (double hostRateHz, int maxBlockSize);

    /** Takes the last 20 ms of input another set heard, which this one is about to replace
        while the sound plays: the pair it then starts with plays that input first, from its
        rest, so that it joins as if it had been playing rather than with the onset of a note
        out of silence (a high-gain model's is louder than the playing it joins). Nothing when
        the two run their models at different rates. [audio thread] No allocation. */
    void takeRecentInputFrom (const ModelSet& playing) noexcept;

    /** What the set was built from (KorvModelFilter::packKeyOf); 0 when unknown. */
    std::uint64_t getPackKey() const noexcept { return packKey; }
    void setPackKey (std::uint64_t key) noexcept { packKey = key; }

    /** Renders count samples (input and output may be the same) with the gain knob in 0..1.
        Blocks longer than the prepared size are split. [audio thread] */
    void render (const float* input, float* output, int count, float knob) noexcept;

    /** Renders with the two sounds of a move kept apart: `from` gets the sound before the move,
        `output` the sound after it and `weights` how far the move has gone (0 .. 1; at rest the
        two are the same and the weights 1). Returns false, rendering the mix into `output` as
        render() does, when the set runs its models through the resampler. With `fromInput`, the
        models that only the sound before the move plays hear that instead of `input` (what came
        in before a change in front of the set). [audio thread] */
    bool render (const float* input, float* output, float* from, float* weights, int count, float knob,
                 const float* fromInput = nullptr) noexcept;

    void setMultiCpu (bool shouldUseWorkers) noexcept { multiCpu.store (shouldUseWorkers, std::memory_order_relaxed); }

    /** 1 at exactly 0 dB, 0 at -100 dB and below, else 10^(dB/20). */
    static float outputGainFor (float levelDb) noexcept;

    /** The knob of the last render that took effect. */
    float getKnob() const noexcept { return knob.load (std::memory_order_relaxed); }

    /** The length in model-rate samples of a move of the mix (a ramp within a pair or a
        crossfade to another pair) that began during the renders since the last call, 0 when
        none began. Each move is a straight crossfade from the mix before it to the mix after. */
    int takeStartedMove() noexcept { return std::exchange (startedMoveSamples, 0); }
    bool isCrossfadingPairs() const noexcept { return pairFade.isMoving(); }
    /** Whether the mix is moving: a crossfade to another pair or a ramp within the pair. */
    bool isMoving() const noexcept;

    int getNumPairs() const noexcept { return (int) pairs.size(); }
    int getCurrentPairIndex() const noexcept { return currentPairIndex; }
    ModelPair& getPair (int index) noexcept { return *pairs[(size_t) index]; }
    float getOutputGain() const noexcept { return outputGain; }
    double getModelRate() const noexcept { return modelRate; }
    bool isResampling() const noexcept { return useResampler; }

    static constexpr double defaultModelRateHz = 48000.0;

private:
    void renderChunk (const float* input, float* output, int count) noexcept;
    void selectPair (float knob) noexcept;
    void renderPair (const float* const* inputs, float* const* outputs, float* from, float* weights, int count,
                     const float* fromInput = nullptr) noexcept;
    void renderPairFade (const float* input, float* output, float* from, float* weights, int count, const float* fromInput) noexcept;
    void prepareModelsAndPairs();
    void rememberInput (const float* input, int count) noexcept;
    void warmUpOnRecentInput (NeuralModel& model) noexcept;

    std::atomic<float> knob { -1.0f };
    std::uint64_t packKey = 0;
    float outputGain;
    std::vector<std::shared_ptr<NeuralModel>> models;
    std::vector<std::unique_ptr<ModelPair>> pairs;
    ModelPair* currentPair = nullptr;
    int currentPairIndex = -1;
    // The pair faded out by a move to another pair, frozen at the position it had.
    ModelPair* fromPair = nullptr;
    int fromPairIndex = -1;
    float fromPosition = 0.0f;
    LinearRamp pairFade; // weight of the current pair during such a move
    int startedMoveSamples = 0;
    std::atomic<bool> multiCpu { true };
    double hostRate;
    double modelRate;
    LanczosResampler resampler;
    int maxBlockSize;
    bool useResampler = false;
    std::vector<float> outputScratch;
    // The input of the last 20 ms at the model rate, oldest first from historyWrite.
    std::vector<float> history, warmScratch, warmOutput;
    int historyWrite = 0, modelFrames = 1;
    bool warmFirstPair = false; // the first pair selected plays the recent input first

    JUCE_DECLARE_NON_COPYABLE (ModelSet)
};

} // namespace nmdl
