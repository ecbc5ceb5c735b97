/*
 * Carries the filter's settings from the parameter thread to the audio thread. The setters change
 * only a private copy; nothing reaches the filter until updateCoefficients() publishes that copy
 * whole, and process() picks up the newest snapshot before it filters.
 */
#include "cabfx/conv/CabBiquad.h"

namespace
{
BiquadParameters makeParameters (int type, float frequencyHz, float q)
{
    BiquadParameters p;
    p.type = type;
    p.frequencyHz = frequencyHz;
    p.q = q;
    p.gainDb = 0.0f;
    return p;
}
} // namespace

CabBiquad::CabBiquad (int type, float frequencyHz, float q)
    : edited (makeParameters (type, frequencyHz, q)), published (edited), core (edited)
{
    core.updateCoefficients();
}

void CabBiquad::setFrequency (float hz)
{
    edited.frequencyHz = std::max (biquadMinFrequencyHz, hz);
}

void CabBiquad::setQ (float newQ)
{
    edited.q = newQ;
}

void CabBiquad::updateCoefficients()
{
    published.write (edited);
}

void CabBiquad::prepare (int blockSize, double sampleRate)
{
    BiquadParameters latest;

    if (published.tryReadIfNewer (latest, seenVersion))
        edited = latest;

    applyPublished();
    core.prepare (blockSize, sampleRate);
}

void CabBiquad::process (float* samples, int numSamples) noexcept
{
    // An inactive band returns before it reads the snapshot, so settings published meanwhile are
    // applied in the first block after it is switched on.
    if (! active.load (std::memory_order_relaxed))
        return;

    applyPublished();
    core.process (samples, numSamples);
}

void CabBiquad::applyPublished() noexcept
{
    BiquadParameters latest;

    if (! published.tryReadIfNewer (latest, seenVersion))
        return;

    core.setType (latest.type);
    core.setQ (latest.q);
    core.setGainDb (latest.gainDb);

    // The crossfade rule runs here, on the audio side, where the memory it continues lives.
    if (latest.frequencyHz != core.getParameters().frequencyHz)
        core.setFrequency (latest.frequencyHz);

    // Runs last so that the coefficients reflect the new type, Q, gain and frequency together.
    core.updateCoefficients();
}
