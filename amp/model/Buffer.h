#pragma once

#include "amp/model/NeuralModel.h"

#include <vector>

namespace nmdl
{

/** Input history shared by the models that convolve over past input (ConvNet, Linear).

    Invariant between calls: R <= writeOffset <= history size, and the R samples just before
    writeOffset are the last R inputs (zeros before anything was written). The history starts at
    32 x R samples and grows to a power of two when a block needs more room; growing keeps the
    recorded past, so a longer block never clicks. */
class Buffer : public NeuralModel
{
public:
    /** Copies `frames` samples to history[writeOffset ...], growing or rewinding first when
        needed. Growth allocates (it happens once per larger block length). The caller advances
        writeOffset after its computation. */
    virtual void pushInput (const float* input, int32_t frames);

    /** Moves the last R samples to the start and sets writeOffset = R. */
    virtual void rewindHistory();

    int32_t getReceptiveField() const noexcept { return receptiveField; }
    int64_t getWriteOffset() const noexcept { return writeOffset; }
    const std::vector<float>& getHistory() const noexcept { return history; }

protected:
    explicit Buffer (int32_t receptiveFieldSamples);

    /** Called after the history grew from `oldSize` samples (contents up to writeOffset kept). */
    virtual void historyGrew() {}

    int32_t receptiveField = 0;
    int64_t writeOffset = 0;
    std::vector<float> history;
};

} // namespace nmdl
