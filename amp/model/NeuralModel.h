#pragma once

#include <cstdint>

namespace nmdl
{

/** The interface of every neural network that turns a mono stream of samples into a mono stream
    at the rate it was trained at.

    Lifecycle: built and weighted by createModel() (ModelFactory.h) on a loader thread, then
    prepare() (which warms up once), optionally warmUp() again, then process() block by block.
    A model keeps all its time memory inside itself and has no reset: warm-up on silence puts it
    into its response to silence before the first real block, and a model that can remember that
    state (keepRestState) returns to it on restoreRestState.

    Threading: one thread at a time. prepare(), warmUp() and setMaxBlockSize() may allocate and
    belong to the loader thread; process() is for the audio thread or one render worker.
*/
class NeuralModel
{
public:
    virtual ~NeuralModel() = default;

    /** Runs the model on getWarmUpSamples() zeros, rounded up to whole blocks of
        getMaxBlockSize() (4096 when no block size was set yet). Allocates a scratch block. */
    virtual void warmUp();

    /** Sets the largest block and warms up. The rate is accepted for the interface and not used
        by the computation. May allocate. */
    virtual void prepare (double sampleRate, int32_t maxBlockSizeFrames);

    /** Reads `frames` input samples and writes `frames` output samples (input and output may
        not overlap partially; the same pointer is allowed). 0 <= frames; a model never writes
        past its internal storage even when frames exceeds getMaxBlockSize(): long calls are
        split into chunks inside the model. [audio thread] No allocation as long as the block
        length stays within the prepared size. */
    virtual void process (const float* input, float* output, int32_t frames) noexcept = 0;

    /** Remembers the state the model is in now (normally its response to silence, right after
        warm-up) so that restoreRestState() can return to it. Allocates. [loader thread] */
    virtual void keepRestState() {}

    /** Returns to the state keepRestState() remembered, as if the model had heard silence ever
        since: for a model that sat idle while others played, whose memory of a long-gone
        signal would otherwise sound again. Does nothing when no state was kept. [audio thread]
        No allocation. */
    virtual void restoreRestState() noexcept {}

    /** False only for the silent model. */
    virtual bool isAudible() const noexcept { return true; }

    /** How many samples warmUp() feeds (before rounding up to whole blocks). */
    virtual int32_t getWarmUpSamples() const noexcept { return 0; }

    /** Stores the largest block size; models with block-sized storage resize it here (allocates). */
    virtual void setMaxBlockSize (int32_t maxBlockSizeFrames);

    int32_t getMaxBlockSize() const noexcept { return maxBlockSize; }
    double getExpectedSampleRate() const noexcept { return expectedSampleRate; }
    bool hasLoudness() const noexcept { return loudnessPresent; }
    double getLoudnessDb() const noexcept { return loudnessDb; }

    /** Set by the factory: the rate the model was trained at, in Hz. */
    void setExpectedSampleRate (double rateHz) noexcept { expectedSampleRate = rateHz; }
    /** Set by the factory when the description carries a loudness. */
    void setLoudnessDb (double newLoudnessDb) noexcept
    {
        loudnessPresent = true;
        loudnessDb = newLoudnessDb;
    }

protected:
    NeuralModel() = default;
    NeuralModel (const NeuralModel&) = delete;
    NeuralModel& operator= (const NeuralModel&) = delete;

private:
    bool loudnessPresent = false;
    double loudnessDb = 0.0;
    double expectedSampleRate = -1.0;
    int32_t maxBlockSize = 0;
};

} // namespace nmdl
