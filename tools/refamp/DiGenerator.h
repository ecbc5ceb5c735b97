#pragma once

#include <cstdint>
#include <vector>

namespace refamp
{

/** What the synthetic guitar DI generator makes. */
struct DiSettings
{
    uint32_t seed = 1;
    double seconds = 60.0;
    /** Peak of a normally played note; phrases range from 30 dB below it to 6 dB above. */
    double normalPeak = 0.25;
};

/** A synthetic electric-guitar DI signal at 48 kHz: plucked strings (a waveguide string with
    pick-position and pickup-position combs, pick attack, frequency-dependent decay, pickup
    resonance), single-note lines over the neck, strummed chords, palm mutes, bends, vibrato and
    let-ring notes at varied dynamics, with sine sweeps, noise bursts and pauses between phrases.
    The same settings always give the same samples. */
std::vector<float> generateDi (const DiSettings& settings);

} // namespace refamp
