#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

namespace nmdl
{

/** True when two floats are equal within the smallest normal float or within float epsilon
    times the larger magnitude; values that are not finite compare exactly. */
inline bool nearlyEqual (float a, float b) noexcept
{
    if (! std::isfinite (a) || ! std::isfinite (b))
        return a == b;

    const float diff = std::abs (a - b);
    return diff <= std::numeric_limits<float>::min()
           || diff <= std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b));
}

/** A linear ramp that moves by a fixed step per sample and lands exactly on its target (the
    behaviour of the framework's linear smoothed value, with the fields public so the owners can
    start a fade at a chosen value). Not thread-safe; never allocates. */
struct LinearRamp
{
    float current = 0.0f;
    float target = 0.0f;
    int countdown = 0;
    float step = 0.0f;
    int stepsToTarget = 0;

    bool isMoving() const noexcept { return countdown > 0; }

    /** Current and target become the value; the ramp stops. */
    void jumpTo (float value) noexcept
    {
        current = target = value;
        countdown = 0;
    }

    /** Starts a ramp from the current value; a ramp length below one sample jumps. */
    void setTarget (float value) noexcept
    {
        if (stepsToTarget < 1)
        {
            jumpTo (value);
            return;
        }

        target = value;
        countdown = stepsToTarget;
        step = (target - current) / (float) stepsToTarget;
    }

    /** Advances one sample and returns the new value. */
    float next() noexcept
    {
        if (! isMoving())
            return target;

        --countdown;
        current = isMoving() ? current + step : target;
        return current;
    }
};

} // namespace nmdl
