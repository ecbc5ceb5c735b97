/*
 * Models a passive bass, middle and treble network as a third-order digital filter, followed by an
 * output level and the extra EQ sections of the chosen type. Pot positions and component values
 * give an analog transfer function, which updateNetwork() turns into digital coefficients for the
 * current K. setKnobs() only stores positions, so updateNetwork() or prepare() must follow before
 * they are heard. Construction and prepare() allocate, while processing reuses the scratch buffer.
 * process() mixes wet and dry with its own fade gains; processFullyWet() ignores them, leaving the
 * crossfade to the caller.
 */
#include "amp/tone/ToneStackCircuit.h"

#include "amp/tone/ToneStackTypes.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <complex>

namespace
{
// The lower bound keeps K above 0; with K at 0 every numerator coefficient would vanish and the
// network would output silence.
constexpr double minRateHz = 1.0;
constexpr double maxRateHz = 192000.0;
constexpr double fadeSeconds = 0.005;
constexpr float fadeInWetStart = 0.1f;
constexpr double silenceDb = -100.0;
// The bass pot is logarithmic: l = e^((pos - 1) * 3.4), from e^-3.4 at 0 to 1 at full.
constexpr double bassTaper = 3.4;

// Coefficients of s, s^2 and s^3 in H(s) = (b1 s + b2 s^2 + b3 s^3) / (1 + a1 s + a2 s^2 + a3
// s^3). The numerator has no constant term, so DC is blocked.
struct Analog
{
    double b1, b2, b3, a1, a2, a3;
};

// l, m and t are the bass, middle and treble pots as fractions of their travel, l already tapered.
// With m and t at 0, b1 still keeps (C1 + C2) * (l * R2 + R3), so turning all knobs down does not
// mute the signal.
Analog analogNetwork (const ToneStackType& e, double l, double m, double t) noexcept
{
    const double R1 = e.r1, R2 = e.r2, R3 = e.r3, R4 = e.r4;
    const double C1 = e.c1, C2 = e.c2, C3 = e.c3;
    const double m2 = m * m;
    const double R3sq = R3 * R3;

    Analog a {};
    a.b1 = t * C1 * R1 + m * C3 * R3 + l * (C1 + C2) * R2 + (C1 + C2) * R3;

    a.b2 = t * C1 * R1 * R4 * (C2 + C3) - m2 * (C1 + C2) * C3 * R3sq
         + m * (C1 * C3 * R1 * R3 + (C1 + C2) * C3 * R3sq)
         + l * (C1 * C2 * R1 * R2 + C1 * C2 * R2 * R4 + C1 * C3 * R2 * R4)
         + l * m * (C1 + C2) * C3 * R2 * R3
         + (C1 * C2 * R1 * R3 + C1 * C2 * R3 * R4 + C1 * C3 * R3 * R4);

    a.b3 = l * m * C1 * C2 * C3 * R2 * R3 * (R1 + R4) - m2 * C1 * C2 * C3 * R3sq * (R1 + R4)
         + m * C1 * C2 * C3 * R3sq * (R1 + R4) + t * C1 * C2 * C3 * R1 * R3 * R4
         - t * m * C1 * C2 * C3 * R1 * R3 * R4 + t * l * C1 * C2 * C3 * R1 * R2 * R4;

    a.a1 = (C1 * R1 + C1 * R3 + C2 * R3 + C2 * R4 + C3 * R4) + m * C3 * R3 + l * (C1 + C2) * R2;

    a.a2 = m * (C1 * C3 * R1 * R3 - C2 * C3 * R3 * R4 + (C1 + C2) * C3 * R3sq)
         + l * m * (C1 + C2) * C3 * R2 * R3 - m2 * (C1 + C2) * C3 * R3sq
         + l * (C1 * C2 * R2 * R4 + C1 * C2 * R1 * R2 + C1 * C3 * R2 * R4 + C2 * C3 * R2 * R4)
         + (C1 * C2 * R1 * R4 + C1 * C3 * R1 * R4 + C1 * C2 * R3 * R4 + C1 * C2 * R1 * R3 + C1 * C3 * R3 * R4
            + C2 * C3 * R3 * R4);

    a.a3 = l * m * C1 * C2 * C3 * R2 * R3 * (R1 + R4) - m2 * C1 * C2 * C3 * R3sq * (R1 + R4)
         + m * C1 * C2 * C3 * (R3sq * R4 + R1 * R3sq - R1 * R3 * R4) + l * C1 * C2 * C3 * R1 * R2 * R4
         + C1 * C2 * C3 * R1 * R3 * R4;
    return a;
}
} // namespace

// Evaluates the network alone at z^-1 = e^(-jw), without the level or the EQ sections. The rate
// must be the one K was derived from, or the curve is shifted in frequency.
double ToneStackCircuit::Network::gainDb (double frequencyHz, double rate) const noexcept
{
    const std::complex<double> z1 = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * frequencyHz / rate);
    const auto z2 = z1 * z1, z3 = z2 * z1;
    const auto num = b0 + b1 * z1 + b2 * z2 + b3 * z3;
    const auto den = a0 + a1 * z1 + a2 * z2 + a3 * z3;
    return 20.0 * std::log10 (std::abs (num) / std::abs (den));
}

ToneStackCircuit::ToneStackCircuit (int newType, double newSampleRate)
    : type (newType), sampleRate (newSampleRate), entry (findToneStackType (newType))
{
    // An unknown type leaves entry null, and both process methods then pass the signal unchanged.
    if (entry != nullptr)
    {
        // A level at or below -100 dB becomes a gain of exactly 0.
        level = (float) juce::Decibels::decibelsToGain ((double) entry->levelDb, silenceDb);

        for (int i = 0; i < entry->numSections; ++i)
        {
            const auto& s = entry->sections[(size_t) i];
            sections.push_back (std::make_unique<EqSection> (s.eqType, s.slopeDbPerOctave, (float) s.frequencyHz,
                                                             (float) s.q, (float) s.gainDb));
        }
    }

    dryGain.setCurrentAndTargetValue (0.0f);
    wetGain.setCurrentAndTargetValue (0.0f);
}

void ToneStackCircuit::setKnobs (double bass, double middle, double treble) noexcept
{
    bassPot = std::clamp (bass, 0.0, 1.0);
    middlePot = std::clamp (middle, 0.0, 1.0);
    treblePot = std::clamp (treble, 0.0, 1.0);
}

void ToneStackCircuit::updateNetwork() noexcept
{
    if (entry == nullptr)
        return;

    // At half travel l is e^-1.7, about 0.18; middle and treble are used linearly.
    const double l = std::exp ((bassPot - 1.0) * bassTaper);
    const Analog a = analogNetwork (*entry, l, middlePot, treblePot);
    const double Kc = K * K * K;

    // Bilinear transform: s = K (1 - z^-1) / (1 + z^-1), multiplied out by (1 + z^-1)^3. Numerator
    // and denominator are both negated, which cancels in the ratio, so the signs must change
    // together or not at all.
    network.b0 = -a.b1 * K - a.b2 * K2 - a.b3 * Kc;
    network.b1 = -a.b1 * K + a.b2 * K2 + 3.0 * a.b3 * Kc;
    network.b2 = a.b1 * K + a.b2 * K2 - 3.0 * a.b3 * Kc;
    network.b3 = a.b1 * K - a.b2 * K2 + a.b3 * Kc;
    network.a0 = -1.0 - a.a1 * K - a.a2 * K2 - a.a3 * Kc;
    network.a1 = -3.0 - a.a1 * K + a.a2 * K2 + 3.0 * a.a3 * Kc;
    network.a2 = -3.0 + a.a1 * K + a.a2 * K2 - 3.0 * a.a3 * Kc;
    network.a3 = -1.0 + a.a1 * K - a.a2 * K2 + a.a3 * Kc;

    // The delay values belong to the old coefficients. Clearing them interrupts the sound, so a
    // circuit being heard should not be updated in place.
    w1 = w2 = w3 = 0.0;
}

void ToneStackCircuit::prepare (int newBlockSize, double newSampleRate)
{
    blockSize = newBlockSize;
    sampleRate = newSampleRate;

    // Only the network uses the clamped rate; the fade length and the sections take the rate as
    // given.
    const double rate = std::clamp (newSampleRate, minRateHz, maxRateHz);
    K = 2.0 * rate;
    K2 = K * K;
    K3 = 3.0 * K;
    updateNetwork();

    // Rounded up to a multiple of 4 and never empty: 5 gives 8, and 0 gives 4.
    scratch.assign ((size_t) ((std::max (1, newBlockSize) + 3) / 4 * 4), 0.0f);

    const int fadeSamples = (int) std::floor (fadeSeconds * newSampleRate);

    if (fadeSamples > 0)
    {
        // reset() sets the ramp length and must come before the start values and targets. At 48
        // kHz the fade lasts 240 samples.
        dryGain.reset (fadeSamples);
        wetGain.reset (fadeSamples);
        dryGain.setCurrentAndTargetValue (1.0f);
        wetGain.setCurrentAndTargetValue (fadeInWetStart);
        dryGain.setTargetValue (0.0f);
        wetGain.setTargetValue (1.0f);
    }
    else
    {
        dryGain.reset (0);
        wetGain.reset (0);
        dryGain.setCurrentAndTargetValue (0.0f);
        wetGain.setCurrentAndTargetValue (1.0f);
    }

    for (auto& s : sections)
        s->prepare ({ newSampleRate, (juce::uint32) std::max (1, newBlockSize), 1 });
}

void ToneStackCircuit::startFadeOut() noexcept
{
    dryGain.setTargetValue (1.0f);
    wetGain.setTargetValue (0.0f);
}

void ToneStackCircuit::startFadeIn() noexcept
{
    dryGain.setTargetValue (0.0f);
    wetGain.setTargetValue (1.0f);
}

void ToneStackCircuit::runNetwork (float* data, int numSamples) noexcept
{
    const double invA0 = 1.0 / network.a0;

    for (int i = 0; i < numSamples; ++i)
    {
        // Direct form II: one delay line, w1 to w3, serves both the recursion and the output sum.
        // Dividing by a0 here normalises the coefficients, which are stored unscaled.
        const double w0 = (double) data[i] - (network.a1 * w1 + network.a2 * w2 + network.a3 * w3) * invA0;
        const double y = (network.b0 * w0 + network.b1 * w1 + network.b2 * w2 + network.b3 * w3) * invA0;
        w3 = w2;
        w2 = w1;
        w1 = w0;
        data[i] = (float) y * level;
    }
}

void ToneStackCircuit::process (float* data, int numSamples) noexcept
{
    if (entry == nullptr || scratch.empty())
        return;

    const int chunk = (int) scratch.size();

    for (int offset = 0; offset < numSamples; offset += chunk)
    {
        const int length = std::min (chunk, numSamples - offset);
        float* block = data + offset;
        float* wet = scratch.data();
        // The wet path runs on a copy because block must still hold the dry input for the mix
        // below.
        std::copy (block, block + length, wet);
        processFullyWet (wet, length);

        for (int i = 0; i < length; ++i)
            block[i] = wet[i] * wetGain.getNextValue() + block[i] * dryGain.getNextValue();
    }
}

void ToneStackCircuit::processFullyWet (float* data, int numSamples) noexcept
{
    if (entry == nullptr || scratch.empty())
        return;

    // The sections were prepared for blocks of at most the scratch's length.
    const int chunk = (int) scratch.size();

    for (int offset = 0; offset < numSamples; offset += chunk)
    {
        // Filter memory carries over between chunks, so splitting a long block leaves no seam in
        // the network's output.
        const int length = std::min (chunk, numSamples - offset);
        runNetwork (data + offset, length);

        for (auto& s : sections)
            s->process (data + offset, length);
    }
}
