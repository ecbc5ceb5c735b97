#pragma once

#include <memory>
#include <string>

namespace refamp
{

/** The two channels the reference amplifier can be voiced as. */
enum class Voicing
{
    normal,
    red
};

bool parseVoicing (const std::string& text, Voicing& voicing);

/** A circuit-level guitar amplifier used as the reference the shipped models are trained on.
    Signal path, all at 4x the base rate: triode gain stages (load-line solved plate transfer with
    grid current, cutoff and coupling-capacitor bias shift), coupling high-passes and Miller
    low-passes between them, a gain pot, a cathode follower, a phase inverter, a push-pull power
    stage with supply sag and negative feedback, and the output transformer's band-pass.
    There is no tone stack: the product adds its own after the model.

    Input and output are mono floats at 48 kHz, 1.0 at the input being a 1 V guitar signal. The
    output is time-aligned with the input: the oversampling filters' fixed delay is removed. */
class RefAmp
{
public:
    static constexpr double baseRateHz = 48000.0;

    /** gain01 runs 0..1; the four models of a voicing are captured at 0.25, 0.5, 0.75 and 1. */
    RefAmp (Voicing voicing, double gain01);
    ~RefAmp();

    /** Processes a whole signal; output has the same length as input. */
    void processSignal (const float* input, float* output, long frames);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace refamp
