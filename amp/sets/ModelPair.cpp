/*
 * Runs two models on the same block and crossfades their outputs by a ramped position. Each block
 * is cut into pieces that fit the scratch, both models render into separate halves of it, and the
 * mix is then written out. The second model may run on a pool worker, through the job registered
 * for the pair's lifetime. prepare() has to come before rendering, because it sizes the scratch
 * that the other methods index.
 */
#include "amp/sets/ModelPair.h"

#include <algorithm>
#include <cmath>

namespace nmdl
{
namespace
{
constexpr float silentFloorWeight = 0.05f; // the lowest knob keeps 5% of the first real model
constexpr double pairRampSeconds = 0.025;
} // namespace

// The floor member is declared before modelA, so a->isAudible() is read before a is moved from;
// reordering the members would dereference an empty pointer.
KorvModelFilter::ModelPair::ModelPair (std::shared_ptr<NeuralModel> a, std::shared_ptr<NeuralModel> b)
    : floor (a->isAudible() ? 0.0f : silentFloorWeight),
      modelA (std::move (a)),
      modelB (std::move (b)),
      pool (ModelRenderer<float>::RenderThreadPool::acquire()),
      job (*this)
{
    pool->addJob (job);
}

KorvModelFilter::ModelPair::~ModelPair()
{
    // removeJob() waits until no worker is inside the job, and release() may delete the pool, so
    // this order must stay.
    pool->removeJob (job);
    ModelRenderer<float>::RenderThreadPool::release();
}

void KorvModelFilter::ModelPair::renderModel (int index, const float* input, float* output, int count) noexcept
{
    if (index == 0)
        modelA->process (input, output, count);
    else if (index == 1)
        modelB->process (input, output, count);
}

void KorvModelFilter::ModelPair::prepare (double modelRateHz, int maxModelFrames)
{
    scratchFrames = std::max (maxModelFrames, 1);
    scratch.assign ((size_t) (2 * scratchFrames), 0.0f);
    // At 48000 Hz this gives 0.025 * 48000 = 1200 steps.
    position.stepsToTarget = (int) std::floor (pairRampSeconds * modelRateHz);
    // A ramp under way was counted in steps of the old rate, so it ends here.
    position.jumpTo (position.target);
    job.resetTimings();
}

void KorvModelFilter::ModelPair::render (const float* input, float* output, float* from, float* weights, int count,
                                         bool useWorkers, float gain) noexcept
{
    // With 512 scratch frames, a count of 1000 renders as 512 and then 488.
    for (int offset = 0; offset < count; offset += scratchFrames)
    {
        const int n = std::min (scratchFrames, count - offset);
        renderChunk (input + offset, output + offset, from != nullptr ? from + offset : nullptr,
                     weights != nullptr ? weights + offset : nullptr, n, useWorkers, gain);
    }
}

void KorvModelFilter::ModelPair::renderModels (const float* input, int count, bool useWorkers) noexcept
{
    float* a = scratch.data();
    float* b = scratch.data() + scratchFrames;
    count = std::min (count, scratchFrames);

    if (useWorkers && modelA->isAudible() && modelB->isAudible())
    {
        // The job renders each channel in place, so each model needs its own copy of the input.
        std::copy (input, input + count, a);
        std::copy (input, input + count, b);
        float* channels[] { a, b };
        job.run (pool->getNumWorkers() > 0 ? pool : nullptr, channels, count);
    }
    else
    {
        modelA->process (input, a, count);
        modelB->process (input, b, count);
    }
}

void KorvModelFilter::ModelPair::renderOneModel (int index, const float* input, int count) noexcept
{
    renderModel (index, input, scratch.data() + (index == 0 ? 0 : scratchFrames), std::min (count, scratchFrames));
}

void KorvModelFilter::ModelPair::renderChunk (const float* input, float* output, float* from, float* weights, int count,
                                              bool useWorkers, float gain) noexcept
{
    const float* a = scratch.data();
    const float* b = scratch.data() + scratchFrames;
    // Both models finish reading the input before any output is written, which lets the two share
    // a buffer.
    renderModels (input, count, useWorkers);

    if (from != nullptr && weights != nullptr)
    {
        // The two ends of the ramp, each a fixed mix, and how far the ramp has gone.
        const float startsAt = position.isMoving() ? position.target - position.step * (float) position.stepsToTarget
                                                   : position.current;
        // The start is rebuilt from the full ramp length, not the countdown, so later chunks of
        // one ramp get the same value: target 0.8, step 0.0005 and 1200 steps give 0.2.
        const float fa = weightOfA (startsAt), fb = weightOfB (startsAt);
        const float ta = weightOfA (position.target), tb = weightOfB (position.target);
        const float length = (float) std::max (position.stepsToTarget, 1);

        for (int i = 0; i < count; ++i)
        {
            position.next();
            // A ramp of 4 steps yields 0.25, 0.5, 0.75 and 1.
            weights[i] = position.isMoving() ? (length - (float) position.countdown) / length : 1.0f;
            from[i] = gain * (fa * a[i] + fb * b[i]);
            output[i] = gain * (ta * a[i] + tb * b[i]);
        }

        // Gain is already applied in this branch.
        return;
    }

    if (! position.isMoving())
    {
        const float w = position.current;
        // With a floor of 0.05, position 0.02 gives A 0.98 and B 0.05.
        const float wa = 1.0f - w, wb = std::max (w, floor);

        for (int i = 0; i < count; ++i)
            output[i] = wa * a[i] + wb * b[i];
    }
    else
    {
        for (int i = 0; i < count; ++i)
        {
            const float w = position.next();
            output[i] = (1.0f - w) * a[i] + std::max (w, floor) * b[i];
        }
    }

    if (gain != 1.0f)
        for (int i = 0; i < count; ++i)
            output[i] *= gain;
}

} // namespace nmdl
