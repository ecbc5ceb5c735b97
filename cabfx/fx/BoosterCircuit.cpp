/*
 * Runs a first-order filter, computed from circuit values and one level setting, in place over the
 * samples. process() reads the level and the switch once per block; level changes pass through a
 * ramp and switch changes through a dry/wet fade. While either moves, samples are handled one at a
 * time so both channels see the same step; at rest each channel is filtered in one run. prepare()
 * has to come before process(), which depends on the rate, ramp length and fade length set there.
 */
#include "cabfx/fx/BoosterCircuit.h"

#include <algorithm>
#include <cmath>

namespace
{
// Circuit values: the level potentiometer, the two capacitances, the feedback admittance and the
// two series resistances on either leg of the potentiometer.
constexpr float potOhms = 10000.0f;
constexpr float c1Farads = 3.9e-9f;
constexpr float c2Value = 1e-5f;
constexpr float feedbackValue = 1e-5f;
constexpr float legAOhms = 1800.0f;
constexpr float legBOhms = 4700.0f;
constexpr double rampSeconds = 0.01;
} // namespace

void BoosterCircuit::setLevel (float newLevel) noexcept
{
    // std::clamp passes NaN through, and a NaN in the coefficients would stay in the recursive
    // filter state.
    if (! std::isfinite (newLevel))
        return;

    level.store (std::clamp (newLevel, 0.0f, 1.0f), std::memory_order_relaxed);
}

BoosterCircuit::Coefficients BoosterCircuit::computeCoefficients (float h, float fs) noexcept
{
    // The legs move in opposite directions: 11800 and 4700 ohms at h = 0, 1800 and 14700 at h = 1.
    // The gain magnitude stays 1 at DC, while at Nyquist it rises from about 0.47 to about 9.75.
    const float g1 = 1.0f / (potOhms * (1.0f - h) + legAOhms);
    const float g2 = 1.0f / (potOhms * h + legBOhms);
    const float w = c2Value / c1Farads;
    const float k = w / std::tan (w / (2.0f * fs)); // bilinear transform, prewarped at w

    const float a = (c2Value + g1) * c1Farads;
    const float b = c2Value * (g1 + g2);
    const float d = (g2 - feedbackValue) * c1Farads;
    const float e = -feedbackValue * (g1 + g2);

    const float n = 1.0f / (d * k + e);
    const float p = (e - d * k) * n;

    Coefficients c;
    c.b0 = (b + a * k) * n;
    c.b1 = (b - a * k) * n;

    // Normalise so that a0 stays 1 when the pole term p is the leading one.
    if (feedbackValue * (g1 + g2) / d > 0.0f)
    {
        // With |p| above 1 the recursion would grow without limit. Using 1/p mirrors the pole into
        // the unit circle, and dividing b0 and b1 by p keeps the magnitude response. At h = 0.5
        // and 48 kHz, p is about -1.155 and a1 about -0.866.
        c.b0 /= p;
        c.b1 /= p;
        c.a1 = 1.0f / p;
    }
    else
    {
        c.a1 = p;
    }

    return c;
}

void BoosterCircuit::prepare (double sampleRateHz) noexcept
{
    sampleRate = (float) sampleRateHz;
    rampLength = (int) std::floor (rampSeconds * sampleRateHz);
    rampCurrent = rampTarget = level.load (std::memory_order_relaxed);
    rampStepsLeft = 0;
    rampIncrement = 0.0f;
    coefficients = computeCoefficients (rampCurrent, sampleRate);
    states[0] = states[1] = 0.0f;
    // At least 1, because process() divides by this length.
    fadeLength = (int) std::max (1.0, std::round (switchFadeSeconds * sampleRateHz));
    fadePosition = on.load (std::memory_order_relaxed) ? fadeLength : 0;
    switchTaken = false;
}

void BoosterCircuit::takeSwitch (bool isOnNow) noexcept
{
    if (! switchTaken)
    {
        // The first block after prepare() adopts the switch without a fade, even if it changed in
        // between.
        switchTaken = true;
        fadePosition = isOnNow ? fadeLength : 0;
        return;
    }

    if (isOnNow && fadePosition <= 0)
    {
        // Whatever the states and the ramp held from the last time the booster played belongs
        // to that playing, not to this one.
        reset();
        rampCurrent = rampTarget = level.load (std::memory_order_relaxed);
        rampStepsLeft = 0;
        coefficients = computeCoefficients (rampCurrent, sampleRate);
    }
}

void BoosterCircuit::startRampIfNeeded (float newTarget) noexcept
{
    // Compared with the target, not the current value, so the same level arriving every block
    // doesn't restart a running ramp.
    const auto diff = std::abs (newTarget - rampTarget);
    if (diff <= 1.1920929e-7f * std::max (std::abs (newTarget), std::abs (rampTarget)))
        return;

    rampTarget = newTarget;

    if (rampLength < 1)
    {
        rampCurrent = newTarget;
        rampStepsLeft = 0;
        return;
    }

    rampStepsLeft = rampLength;
    // A retarget in mid-ramp starts from the value reached and takes the full length again: 0.2 to
    // 0.8 over 480 samples adds 0.00125 each.
    rampIncrement = (rampTarget - rampCurrent) / (float) rampLength;
}

float BoosterCircuit::nextRampValue() noexcept
{
    if (rampStepsLeft <= 0)
        return rampTarget;

    if (--rampStepsLeft == 0)
        rampCurrent = rampTarget; // land exactly on the target
    else
        rampCurrent += rampIncrement;

    return rampCurrent;
}

void BoosterCircuit::filterOne (float* samples, int count, float& state) const noexcept
{
    const auto c = coefficients;
    float s = state;

    for (int i = 0; i < count; ++i)
    {
        const float in = samples[i];
        const float out = c.b0 * in + s;
        // Transposed form: one stored value carries all the history, so calls of one sample and of
        // a whole block continue each other.
        s = c.b1 * in - c.a1 * out;
        samples[i] = out;
    }

    state = s;
}

void BoosterCircuit::process (float* const* channels, int numChannels, int count) noexcept
{
    if (count <= 0 || numChannels <= 0)
        return;

    const bool isOnNow = on.load (std::memory_order_relaxed);
    takeSwitch (isOnNow);

    if (! isOnNow && fadePosition <= 0)
        return;

    startRampIfNeeded (level.load (std::memory_order_relaxed));
    const int wantedPosition = isOnNow ? fadeLength : 0;

    if (rampStepsLeft > 0 || fadePosition != wantedPosition)
    {
        if (numChannels > 2)
            return;

        // With only the fade moving, one computation serves the whole block.
        if (rampStepsLeft <= 0)
            coefficients = computeCoefficients (rampTarget, sampleRate);

        for (int i = 0; i < count; ++i)
        {
            if (rampStepsLeft > 0)
                coefficients = computeCoefficients (nextRampValue(), sampleRate);

            // Stepped before use, so the last fade sample lands exactly on fully dry or fully wet.
            if (fadePosition != wantedPosition)
                fadePosition += isOnNow ? 1 : -1;

            const bool mixed = fadePosition != fadeLength;
            const float wetShare = (float) fadePosition / (float) fadeLength;

            for (int ch = 0; ch < numChannels; ++ch)
            {
                float* sample = channels[ch] + i;
                const float input = *sample;
                filterOne (sample, 1, states[ch]);
                if (mixed)
                    *sample = input + wetShare * (*sample - input);
            }
        }

        return;
    }

    coefficients = computeCoefficients (rampTarget, sampleRate);

    // Only two sections (and states) exist; the product never sends more channels.
    for (int ch = 0; ch < std::min (numChannels, 2); ++ch)
        filterOne (channels[ch], count, states[ch]);
}
