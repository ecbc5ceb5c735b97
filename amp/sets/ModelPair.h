#pragma once

#include "amp/model/NeuralModel.h"
#include "amp/sets/KorvModelFilter.h"
#include "amp/sets/LinearRamp.h"
#include "amp/sets/ModelRenderer.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace nmdl
{

/** Two adjacent models of a set and the mix position between them (0 = all A, 1 = all B).

    A pair counts as one user of the process-wide render pool for as long as it exists, and its
    render job stays registered with the pool for that time. Construction and destruction
    allocate and may create or delete the pool's workers: loader thread only.
    render() is for the audio thread and allocates nothing. */
class KorvModelFilter::ModelPair final : public IModelRenderer<float>
{
public:
    ModelPair (std::shared_ptr<NeuralModel> modelA, std::shared_ptr<NeuralModel> modelB);
    ~ModelPair() override;

    int getNumModels() const noexcept override { return 2; }
    void renderModel (int index, const float* input, float* output, int count) noexcept override;

    /** Sizes the scratch for blocks of up to maxModelFrames, sets the ramp length to 25 ms of
        model-rate samples and stops the ramp at its target. Allocates. */
    void prepare (double modelRateHz, int maxModelFrames);
    void prepare (int, double) = delete; // rate first: a swapped call does not compile

    /** Renders count model-rate samples: A and B (B offered to a render worker when allowed, both
        are audible and that makes renders shorter on this machine), mixed by the position ramp with B's weight at least `floor`, times gain.
        input and output may be the same. Blocks longer than the prepared size are split. */
    void render (const float* input, float* output, int count, bool useWorkers, float gain) noexcept
    {
        render (input, output, nullptr, nullptr, count, useWorkers, gain);
    }

    /** The same, kept apart while the position ramps: `from` (when not null) gets the sound at
        the position the ramp started from, `output` the sound at its target and `weights` how
        far the ramp has gone (0 .. 1), so that from + weights * (output - from) is the move.
        At rest both get the same sound and the weights are 1. */
    void render (const float* input, float* output, float* from, float* weights, int count, bool useWorkers,
                 float gain) noexcept;

    /** Renders A and B unmixed into the pair's scratch (count up to the prepared size), where
        getOutput() finds them until the next render of this pair. */
    void renderModels (const float* input, int count, bool useWorkers) noexcept;
    /** Renders only model `index` (0 = A, 1 = B) into its scratch channel; the other model's
        state does not move. */
    void renderOneModel (int index, const float* input, int count) noexcept;
    const float* getOutput (int index) const noexcept { return scratch.data() + (index == 0 ? 0 : scratchFrames); }
    int getMaxFrames() const noexcept { return scratchFrames; }

    /** The weights of A and B at a mix position (B's at least the floor). */
    float weightOfA (float at) const noexcept { return 1.0f - at; }
    float weightOfB (float at) const noexcept { return std::max (at, floor); }

    LinearRamp& getPosition() noexcept { return position; }
    float getFloor() const noexcept { return floor; }

private:
    void renderChunk (const float* input, float* output, float* from, float* weights, int count, bool useWorkers,
                      float gain) noexcept;

    float floor;
    std::vector<float> scratch;
    int scratchFrames = 0;
    LinearRamp position;
    std::shared_ptr<NeuralModel> modelA, modelB;
    ModelRenderer<float>::RenderThreadPool* pool;
    ModelRenderer<float>::Job job;

    JUCE_DECLARE_NON_COPYABLE (ModelPair)
};

} // namespace nmdl
