#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

namespace cmn
{
/** True when two floats are equal within the framework's relative tolerance: an absolute
    difference of at most the smallest normal float, or at most 2^-23 times the larger
    magnitude. */
inline bool floatsApproximatelyEqual (float a, float b) noexcept
{
    const auto diff = std::abs (a - b);
    if (diff <= std::numeric_limits<float>::min())
        return true;
    return diff <= std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b));
}

/** A linear ramp towards a target in a fixed number of steps.

    A new target approximately equal to the current target changes nothing; with a ramp length
    of 0 a new target is taken at once; otherwise the value moves by a fixed step per sample and
    lands exactly on the target. (juce::SmoothedValue in this JUCE version compares targets
    exactly, which restarts ramps on rounding noise.) */
class LinearRamp
{
public:
    /** Sets the ramp length in samples; the current value jumps to the target. */
    void reset (int newStepsToTarget) noexcept
    {
        stepsToTarget = newStepsToTarget;
        current = target;
        countdown = 0;
    }

    /** Sets current and target at once, with no ramp. */
    void setCurrentAndTargetValue (float v) noexcept
    {
        current = target = v;
        countdown = 0;
    }

    void setTargetValue (float v) noexcept
    {
        if (floatsApproximatelyEqual (v, target))
            return;

        if (stepsToTarget <= 0)
        {
            setCurrentAndTargetValue (v);
            return;
        }

        target = v;
        countdown = stepsToTarget;
        step = (target - current) / (float) countdown;
    }

    float getNextValue() noexcept
    {
        if (countdown <= 0)
            return target;

        --countdown;

        if (countdown == 0)
            current = target;
        else
            current += step;

        return current;
    }

    bool isSmoothing() const noexcept { return countdown > 0; }
    float getCurrentValue() const noexcept { return current; }
    float getTargetValue() const noexcept { return target; }
    int getStepsToTarget() const noexcept { return stepsToTarget; }
    int getRemainingSteps() const noexcept { return countdown; }

    /** Multiplies n samples of every channel by the ramp: sample by sample while ramping,
        else by the target (a target of about 1 leaves the block alone, about 0 clears it). */
    void applyGain (float* const* channels, int numChannels, int numSamples) noexcept
    {
        if (isSmoothing())
        {
            for (int i = 0; i < numSamples; ++i)
            {
                const auto g = getNextValue();
                for (int ch = 0; ch < numChannels; ++ch)
                    channels[ch][i] *= g;
            }
            return;
        }

        if (floatsApproximatelyEqual (target, 1.0f))
            return;

        const bool silence = floatsApproximatelyEqual (target, 0.0f);
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < numSamples; ++i)
                channels[ch][i] = silence ? 0.0f : channels[ch][i] * target;
    }

private:
    float current = 0.0f, target = 0.0f, step = 0.0f;
    int countdown = 0, stepsToTarget = 0;
};
} // namespace cmn
