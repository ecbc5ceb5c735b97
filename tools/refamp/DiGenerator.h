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
    /** Peak of a normally played note; phrases range from quietestDb below it to loudestDb
        above. */
    double normalPeak = 0.25;
    double quietestDb = -30.0, loudestDb = 6.0;
    /** Only playing: no sine sweeps, noise bursts or long pauses (a listening reference rather
        than training data). */
    bool playingOnly = false;
};

/** A synthetic electric-guitar DI signal at 48 kHz: plucked strings (a waveguide string with
    pick-position and pickup-position combs, pick attack, frequency-dependent decay, pickup
    resonance), single-note lines over the neck, strummed chords, palm mutes, bends, vibrato and
    let-ring notes at varied dynamics, with sine sweeps, noise bursts and pauses between phrases.
    The same settings always give the same samples. */
std::vector<float> generateDi (const DiSettings& settings);

} // namespace refamp
