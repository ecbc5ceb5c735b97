#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

namespace cnv
{
/** A linear ramp of float: every value taken advances it one step, and the last step lands on
    the target exactly. A new target equal to the current one (within single-precision epsilon
    relative to the larger magnitude) changes nothing; with a length of 0 a new target applies at
    once. Plain value type, one thread; never allocates. */
class LinearRamp
{
public:
    LinearRamp() = default;
    explicit LinearRamp (float initial) noexcept : current (initial), target (initial) {}

    /** Sets the ramp length in samples and puts the ramp at rest at its target. */
    void setLengthAndRest (int lengthSamples) noexcept
    {
        length = std::max (0, lengthSamples);
        current = target;
        remaining = 0;
    }

    void setTarget (float newTarget) noexcept
    {
        if (nearlyEqual (newTarget, target))
            return;

        target = newTarget;

        if (length <= 0)
        {
            current = target;
            remaining = 0;
            return;
        }

        remaining = length;
        step = (target - current) / static_cast<float> (length);
    }

    /** Jumps to a value and rests there. */
    void setCurrentAndTarget (float value) noexcept
    {
        current = target = value;
        remaining = 0;
    }

    float next() noexcept
    {
        if (remaining <= 0)
            return target;

        --remaining;
        current = remaining == 0 ? target : current + step;
        return current;
    }

    /** Fills n gains; false (and nothing written) when the ramp rests, so the caller can apply
        getTarget() as one scalar multiply. */
    bool fill (float* gains, int n) noexcept
    {
        if (remaining <= 0)
            return false;

        for (int i = 0; i < n; ++i)
            gains[i] = next();

        return true;
    }

    bool isMoving() const noexcept { return remaining > 0; }
    float getCurrent() const noexcept { return current; }
    float getTarget() const noexcept { return target; }
    int getLength() const noexcept { return length; }
    int getRemaining() const noexcept { return remaining; }

    static bool nearlyEqual (float a, float b) noexcept
    {
        const auto diff = std::abs (a - b);
        return diff < std::numeric_limits<float>::min()
               || diff <= std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b));
    }

private:
    float current = 0.0f;
    float target = 0.0f;
    int remaining = 0;
    float step = 0.0f;
    int length = 0;
};
} // namespace cnv
