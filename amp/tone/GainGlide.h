#pragma once

#include "amp/sets/LinearRamp.h"

#include <algorithm>

namespace nmdl
{
/** A gain after the model stage that moves in step with the stage's crossfades.

    On its own, and whenever it falls, a new target ramps linearly (5 ms in the amp). While the
    model stage crossfades from one sound to another (a knob move, a new model set), a target
    that rises with it follows that crossfade instead: with the stage mixing (1 - u) * old + u * new, the gain
    G(u) = 1 / ((1 - u) / g0 + u / g1) makes the product G(u) * mix equal to
    (1 - w) * g0 * old + w * g1 * new with w = G(u) * u / g1 running from 0 to 1: a crossfade of
    the two whole paths, which never rises above the louder of them. A linear gain ramp of any
    length would not do: a quiet model fading in under a gain that has already risen overshoots.

    Gains near silence cannot be followed that way (the reciprocal runs away); they ramp
    linearly over the rest of the crossfade. Not thread-safe; never allocates. */
class GainGlide
{
public:
    /** Below this a gain ramps linearly (-80 dB). */
    static constexpr float followFloor = 1.0e-4f;

    void setRampLength (int samples) noexcept { linear.stepsToTarget = samples; }

    void jumpTo (float gain) noexcept
    {
        current = target = gain;
        linear.jumpTo (gain);
        following = false;
    }

    /** A new target: follows the running crossfade, or else ramps linearly. */
    void setTarget (float gain) noexcept
    {
        if (nearlyEqual (gain, target))
            return;

        target = gain;
        startTowardsTarget();
    }

    /** The model stage has begun a crossfade of this many samples at the start of the block
        about to be processed; a gain still on its way follows it from here. */
    void startMove (int lengthSamples) noexcept
    {
        moveLength = std::max (lengthSamples, 1);
        movePosition = 0;

        if (following || linear.isMoving())
            startTowardsTarget();
    }

    /** Multiplies the block by the gain, advancing it (and the crossfade's position). */
    void process (float* data, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
        {
            float weight;
            data[i] *= next (weight);
        }
    }

    /** Advances one sample: the gain, and in `pathWeight` how far the sound has gone over to
        the newest target's path (0 .. 1; 1 at rest): w above while following, the ramp's
        progress while ramping. Filters in front of the gain that change with it (presence, tone
        stack) mix their old and new outputs by pathWeight * target / gain: gain times that mix
        is then the crossfade of the two whole paths, whichever way the gain moves. */
    float next (float& pathWeight) noexcept
    {
        movePosition = std::min (movePosition + 1, moveLength);

        if (following)
        {
            const float u = (float) movePosition / (float) moveLength;
            const float v = (u - anchorProgress) / (1.0f - anchorProgress);

            if (v >= 1.0f)
            {
                following = false;
                linear.jumpTo (target);
                current = target;
                pathWeight = 1.0f;
                return current;
            }

            current = 1.0f / ((1.0f - v) / anchorGain + v / target);
            pathWeight = std::clamp (current * v / target, 0.0f, 1.0f);
            return current;
        }

        if (! linear.isMoving())
        {
            pathWeight = 1.0f;
            return current = linear.target;
        }

        current = linear.next();
        ++linearPosition;
        pathWeight = linear.isMoving() ? std::min (1.0f, (float) linearPosition / (float) std::max (linearLength, 1)) : 1.0f;
        return current;
    }

    /** How far the latest crossfade of the model stage (or a move started for the settings
        after it) has run, 0 .. 1 (1 when none runs), as of the last sample next() gave. */
    float getMoveProgress() const noexcept { return (float) movePosition / (float) moveLength; }
    bool isMoveRunning() const noexcept { return movePosition < moveLength; }

    /** Counts the motions begun (for owners that move something along with one). */
    unsigned int getMotionsBegun() const noexcept { return motionsBegun; }

    float getCurrent() const noexcept { return current; }
    float getTarget() const noexcept { return target; }
    bool isMoving() const noexcept { return following || linear.isMoving(); }
    bool isFollowing() const noexcept { return following; }

private:
    void startTowardsTarget() noexcept
    {
        following = false;
        linear.current = current;
        linearPosition = 0;
        linearLength = linear.stepsToTarget;
        ++motionsBegun;

        // A falling gain is safe to take at once (5 ms): the new mix is only beginning to come
        // in, and the old one fades under the lower gain. Following would keep the old sound
        // near its old gain for longer while the pedals in front already play the new settings.
        if (! isMoveRunning() || target <= current)
        {
            linear.setTarget (target);
            return;
        }

        if (std::min (current, target) < followFloor)
        {
            // Over the rest of the crossfade, straight.
            const int keep = linear.stepsToTarget;
            linear.stepsToTarget = linearLength = moveLength - movePosition;
            linear.setTarget (target);
            linear.stepsToTarget = keep;
            return;
        }

        following = true;
        anchorGain = current;
        anchorProgress = (float) movePosition / (float) moveLength;
    }

    float current = 0.0f, target = 0.0f;
    LinearRamp linear;
    bool following = false;
    float anchorGain = 1.0f, anchorProgress = 0.0f;
    int moveLength = 1, movePosition = 1;
    int linearPosition = 0, linearLength = 0;
    unsigned int motionsBegun = 0;
};
} // namespace nmdl
