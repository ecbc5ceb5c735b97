/*
 * Convolves the input with a fixed set of taps, reading a sliding window out of the sample history
 * that the base class holds.
 */
#include "amp/model/Linear.h"

#include <cstddef>

namespace nmdl
{

Linear::Linear (int receptiveFieldSamples, bool withBias, const std::vector<float>& storedWeights)
    : Buffer (receptiveFieldSamples)
{
    const size_t r = (size_t) receptiveField;
    taps.resize (r);
    // Reversed so the window can be walked forwards: stored {a, b, c} becomes {c, b, a}.
    for (size_t i = 0; i < r; ++i)
        taps[i] = storedWeights[r - 1 - i];
    bias = withBias ? storedWeights[r] : 0.0f;
}

void Linear::process (const float* input, float* output, int32_t frames) noexcept
{
    if (frames <= 0)
        return;

    pushInput (input, frames);
    const int64_t p = writeOffset;
    const int64_t r = receptiveField;
    for (int64_t t = 0; t < frames; ++t)
    {
        // With r = 3 and t = 0 the window starts at p - 2 and ends on the current sample at p.
        const float* window = history.data() + p + t - (r - 1);
        float sum = bias;
        for (int64_t j = 0; j < r; ++j)
            sum += taps[(size_t) j] * window[j];
        output[t] = sum;
    }
    writeOffset += frames;
}

} // namespace nmdl
