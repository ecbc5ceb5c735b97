/*
 * Gates a mono or stereo signal with one gain shared by both channels. Each sample feeds two peak
 * envelopes: the fast one sets the gain to aim for, the slow one how far the gain moves towards
 * it. Envelopes and gain carry over between blocks and are tracked even while the gate is off,
 * when no output is written. Switching on or off crossfades between the dry and the gated signal.
 */
#include "cabfx/fx/NoiseGate.h"

#include "cabfx/fx/EffectMath.h"

#include <algorithm>
#include <cmath>

namespace
{
// Peak envelopes: the fast one (about 34 ms to -60 dB at 44.1 kHz) opens the gate, the slow one
// (about 0.64 s) decides how quickly the gain may move.
constexpr float fastDecay = 0.99932873f;
constexpr float slowDecay = 0.999756f;
// Threshold factor E = thresholdSlope * d + thresholdBase and floor F = floorSlope * d, with
// d = (1 - sensitivity)^4.
constexpr float thresholdSlope = 0.9749757f;
constexpr float thresholdBase = 0.0249939f;
constexpr float floorSlope = 0.9999696f;

constexpr double openingScale = 4096.0;
constexpr double speedScale = 16.0;
// Smallest gain speed: in silence the gain decays by minimumKeep per sample.
constexpr double minimumSpeed = 0.00011337868;
constexpr double minimumKeep = 0.99988663;
// The single-precision value of 0.01, used by the denormal guard.
constexpr double guardOffset = 0.00999999978;
} // namespace

void NoiseGate::setSensitivity (float newSensitivity) noexcept
{
    if (! std::isfinite (newSensitivity))
        return;

    sensitivity.store (std::clamp (newSensitivity, 0.0f, 1.0f), std::memory_order_relaxed);
}

void NoiseGate::reset() noexcept
{
    fastEnvelope = 0.0f;
    slowEnvelope = 0.0f;
    gain = 0.0;
    // The next block then takes the switch position as it stands, without a fade.
    started = false;
}

void NoiseGate::process (const float* const input[2], float* const output[2], int count) noexcept
{
    if (count <= 0)
        return;

    const bool isOnNow = on.load (std::memory_order_relaxed);
    if (! started)
    {
        gatedShare = isOnNow ? 1.0 : 0.0;
        started = true;
    }

    const float s = sensitivity.load (std::memory_order_relaxed);
    const float oneMinus = 1.0f - s;
    const float squared = oneMinus * oneMinus;
    const float d = squared * squared;
    // Sensitivity 0.5 gives d = 0.0625, a threshold factor of about 0.086 and a floor of about
    // 0.0625; sensitivity 1 gives a floor of 0, so the gate can close fully.
    const float thresholdFactor = thresholdSlope * d + thresholdBase;
    const float gainFloor = floorSlope * d;

    const double wantedShare = isOnNow ? 1.0 : 0.0;
    // Exact comparison works because the fade clamps the share to exactly 0 or 1.
    if (gatedShare == wantedShare)
    {
        if (isOnNow)
            run<Output::gated> (input, output, count, gainFloor, thresholdFactor);
        else
            run<Output::none> (input, output, count, gainFloor, thresholdFactor);
    }
    else
    {
        run<Output::fading> (input, output, count, gainFloor, thresholdFactor);
    }
}

template <NoiseGate::Output mode>
void NoiseGate::run (const float* const input[2], float* const output[2], int count, float gainFloor,
                     float thresholdFactor) noexcept
{
    const float* inL = input[0];
    const float* inR = input[1];
    float* outL = output[0];
    float* outR = output[1];

    double g = gain;
    double share = gatedShare;
    const double shareStep = (on.load (std::memory_order_relaxed) ? 1.0 : -1.0) / switchFadeSamples;

    for (int i = 0; i < count; ++i)
    {
        const float left = fx::zeroIfTiny (inL[i]);
        const float right = inR != nullptr ? fx::zeroIfTiny (inR[i]) : 0.0f;

        const float detector = std::min (std::abs (left + right), 1.0f);
        fastEnvelope = std::max (fastEnvelope * fastDecay, detector);
        slowEnvelope = std::max (slowEnvelope * slowDecay, detector);

        // With a factor of 0.025 the gate opens fully from a fast envelope of about 0.0098; at
        // half that, opening 0.5 gives a target of 0.0625.
        const double opening = std::clamp ((double) (fastEnvelope * thresholdFactor) * openingScale, 0.0, 1.0);
        const double openingSquared = opening * opening;
        const double target = openingSquared * openingSquared;

        // From a slow envelope of 0.0625 up, w is 1 and the gain reaches its target within one
        // sample; at 0.03125 w is 0.0625.
        const double speed = std::clamp ((double) slowEnvelope * speedScale, 0.0, 1.0);
        const double speedSquared = speed * speed;
        double w = speedSquared * speedSquared;
        double keep;

        if (w < minimumSpeed)
        {
            w = minimumSpeed;
            keep = minimumKeep;
        }
        else
        {
            keep = 1.0 - w;
        }

        g = keep * g + w * target;
        // Adding and removing the offset rounds a vanishingly small gain to 0; optimisation that
        // reorders floating-point sums would undo this.
        g = g >= 0.0 ? (g + guardOffset) - guardOffset : (g - guardOffset) + guardOffset;

        if constexpr (mode == Output::none)
            continue;

        double applied = std::clamp (g + (double) gainFloor, 0.0, 1.0);

        if constexpr (mode == Output::fading)
        {
            share = std::clamp (share + shareStep, 0.0, 1.0);
            // A share of 0.5 turns a gate gain of 0.2 into 0.6.
            applied = 1.0 + share * (applied - 1.0);
        }

        outL[i] = (float) ((double) left * applied);

        if (outR != nullptr)
            outR[i] = (float) ((double) right * applied);
    }

    gain = g;
    gatedShare = share;
}
