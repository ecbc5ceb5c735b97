/*
 * Synthesises a mono guitar-like test signal at 48 kHz from a seed. generateDi moves a time cursor
 * through the signal and at each stop draws a phrase level, a pickup character and a kind of
 * material. Played material goes through makeNote, which draws the details of a note, and
 * renderNote, which models the string and adds the result to the shared mix; sweeps and noise
 * bursts are added to the mix directly. One Random object serves all of them, so adding, removing
 * or reordering a draw changes everything generated after it.
 */
#include "tools/refamp/DiGenerator.h"

#include <algorithm>
#include <cmath>

namespace refamp
{

namespace
{
constexpr double pi = 3.14159265358979323846;
// Times become sample positions through this rate, and the filter and delay lengths depend on it
// too.
constexpr double rateHz = 48000.0;

/** splitmix64: the same stream on every platform (the standard distributions are not). */
class Random
{
public:
    explicit Random (uint64_t seed) : state (seed * 0x9E3779B97F4A7C15ull + 12345) {}
    uint64_t next()
    {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // The top 53 bits times 2^-53 fill a double's precision exactly, so the result lies in [0, 1)
    // and never reaches 1.
    double uniform() { return (double) (next() >> 11) * (1.0 / 9007199254740992.0); }
    double uniform (double lo, double hi) { return lo + (hi - lo) * uniform(); }
    // Both ends can occur: for (0, 2) the product lies in [0, 3) and truncates to 0, 1 or 2. The
    // cast is applied before lo is added, so negative bounds work as well.
    int integer (int lo, int hiInclusive) { return lo + (int) (uniform() * (hiInclusive - lo + 1)); }
    bool chance (double p) { return uniform() < p; }
    // Box-Muller transform of two uniform draws. The floor on u1 keeps the logarithm finite when a
    // draw is 0 and limits the result to about 7.4 in magnitude.
    double gaussian()
    {
        const double u1 = std::max (uniform(), 1e-12), u2 = uniform();
        return std::sqrt (-2.0 * std::log (u1)) * std::cos (2.0 * pi * u2);
    }

private:
    uint64_t state;
};

// MIDI notes of the open strings, lowest first; string indices elsewhere count the same way, from
// 0 to 5.
constexpr int openStringMidi[6] = { 40, 45, 50, 55, 59, 64 };

double midiToHz (double midi) { return 440.0 * std::pow (2.0, (midi - 69.0) / 12.0); }

/** How one note is played. */
struct Note
{
    double startSeconds = 0.0;
    double holdSeconds = 0.5;     // until the string is damped
    double hz = 110.0;
    // Absolute level of the loudest sample of the finished note, reached by scaling after
    // rendering.
    double peak = 0.25;
    bool muted = false;           // palm mute
    double pickPosition = 0.15;   // fraction of the string length from the bridge
    double pickWidthMs = 0.4;     // narrow = hard, bright attack
    double pickupPosition = 0.1;
    double pickupHz = 4000.0, pickupQ = 2.0;
    // A bend rises linearly from its start time over bendSeconds and then stays; 0 cents means no
    // bend.
    double bendCents = 0.0, bendStartSeconds = 0.1, bendSeconds = 0.15;
    double vibratoCents = 0.0, vibratoHz = 5.5;
};

/** Pickup resonance: inductance against cable capacitance, a resonant second-order low-pass. */
struct Resonance
{
    // Coefficients are already divided by a0. z1 and z2 carry the filter's memory, so each note
    // needs its own instance.
    double b0, b1, b2, a1, a2, z1 = 0, z2 = 0;
    Resonance (double hz, double q)
    {
        const double w = 2 * pi * hz / rateHz, c = std::cos (w), alpha = std::sin (w) / (2 * q), a0 = 1 + alpha;
        // The gain at 0 Hz is 1 whatever hz and q are; q only shapes the peak near hz.
        b0 = (1 - c) / 2 / a0; b1 = (1 - c) / a0; b2 = b0; a1 = -2 * c / a0; a2 = (1 - alpha) / a0;
    }
    double process (double x)
    {
        const double y = b0 * x + z1;
        // z1 must be updated before z2, since it needs the z2 of the previous sample.
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

/** Renders one note with a waveguide string into its own buffer, scales it to the note's peak
    and adds it to the mix. */
void renderNote (const Note& note, Random& random, std::vector<float>& mix)
{
    const long start = (long) (note.startSeconds * rateHz);
    if (start >= (long) mix.size())
        return;
    const double releaseSeconds = note.muted ? 0.02 : 0.06;
    // Six release time constants let the envelope fall to e^-6, about -52 dB, before the note is
    // cut. A note that runs past the end of the mix is shortened to fit.
    const long length = std::min ((long) mix.size() - start, (long) ((note.holdSeconds + releaseSeconds * 6.0) * rateHz));
    if (length <= 0)
        return;

    // Seconds for the string to lose 60 dB. Open notes decay faster as they get higher: 4 s at 110
    // Hz, 2 s at 440 Hz.
    const double t60 = note.muted ? random.uniform (0.08, 0.25)
                                  : std::clamp (4.0 * std::sqrt (110.0 / note.hz), 0.8, 7.0);
    // Pole of the one-pole low-pass in the string loop; a larger value darkens the string sooner,
    // hence the higher range for muted notes.
    const double loopPole = note.muted ? random.uniform (0.55, 0.8) : random.uniform (0.04, 0.22);
    // Delay in samples that the loop filter adds at low frequencies, 0.25 for a pole of 0.2. It is
    // taken off the delay line below, or notes would sound flat.
    const double loopGroupDelay = loopPole / (1.0 - loopPole);

    // Must exceed the longest period: the lowest open string needs about 583 samples.
    constexpr int lineSize = 8192;
    std::vector<double> line (lineSize, 0.0);
    std::vector<double> stringOut (lineSize, 0.0);
    int writePos = 0;
    double loopState = 0.0;

    // Pick excitation: a half-cosine pulse (its width sets how bright the attack is) plus a
    // little scrape noise, combed by the pick position.
    const double basePeriod = rateHz / note.hz;
    // A width of 0.4 ms gives 19 samples. Half a period is the upper limit, so high notes get a
    // shorter pulse.
    const int pulseLength = std::max (2, std::min ((int) (note.pickWidthMs * 1e-3 * rateHz), (int) (basePeriod * 0.5)));
    const int pickDelay = std::max (1, (int) std::lround (note.pickPosition * basePeriod));
    std::vector<double> excitation ((size_t) (pulseLength + pickDelay + 1), 0.0);
    for (int i = 0; i < pulseLength; ++i)
    {
        const double shape = std::sin (pi * (i + 0.5) / pulseLength);
        const double scrape = 0.15 * random.gaussian();
        excitation[(size_t) i] += shape + scrape * shape;
        // The inverted copy weakens harmonics that have a node at the pick: at position 0.2 the
        // fifth harmonic cancels. It must repeat the same scrape value, so the noise is drawn once
        // per step.
        excitation[(size_t) (i + pickDelay)] -= shape + scrape * shape;
    }

    Resonance pickup (note.pickupHz, note.pickupQ);
    std::vector<double> out ((size_t) length, 0.0);
    double lastComb = 0.0;
    double peak = 0.0;
    const long holdSamples = (long) (note.holdSeconds * rateHz);
    double envelope = 1.0;
    // Per-sample factor that takes the envelope down to 1/e in releaseSeconds.
    const double releaseCoeff = std::exp (-1.0 / (releaseSeconds * rateHz));
    const double vibratoDelay = 0.25;

    for (long n = 0; n < length; ++n)
    {
        const double t = n / rateHz;
        double cents = 0.0;
        if (note.bendCents != 0.0 && t > note.bendStartSeconds)
            cents += note.bendCents * std::min (1.0, (t - note.bendStartSeconds) / note.bendSeconds);
        if (note.vibratoCents > 0.0 && t > vibratoDelay)
            cents += note.vibratoCents * std::min (1.0, (t - vibratoDelay) / 0.4) * std::sin (2 * pi * note.vibratoHz * (t - vibratoDelay));
        const double hz = note.hz * std::pow (2.0, cents / 1200.0);
        const double period = rateHz / hz;
        // The string passes the loop hz times a second, so t60 * hz passes must multiply to 0.001.
        // At 110 Hz and 4 s that is 440 passes of about 0.984 each.
        const double loopGain = std::pow (10.0, -3.0 / (t60 * hz));

        // The lower limit keeps both interpolation points on samples already written; the upper
        // one keeps them inside the ring buffer.
        const double delay = std::clamp (period - loopGroupDelay, 2.0, (double) lineSize - 2.0);
        const double readPos = writePos - delay;
        // Floor, not truncation, because readPos can be negative: -100.25 gives index -101 and
        // fraction 0.75. Adding lineSize then makes the index valid for the modulo.
        const int i0 = (int) std::floor (readPos);
        const double frac = readPos - i0;
        const double a = line[(size_t) ((i0 + lineSize) % lineSize)];
        const double b = line[(size_t) ((i0 + 1 + lineSize) % lineSize)];
        const double delayed = a + frac * (b - a);
        loopState = delayed * (1.0 - loopPole) + loopState * loopPole;
        const double input = n < (long) excitation.size() ? excitation[(size_t) n] : 0.0;
        const double value = loopState * loopGain + input;
        line[(size_t) writePos] = value;
        stringOut[(size_t) writePos] = value;

        // Pickup: a comb at the pickup's place on the string, then velocity sensing (a first
        // difference) and the pickup's resonance.
        const int pickupDelay = std::max (1, (int) std::lround (note.pickupPosition * period));
        // stringOut already holds the current value, so a delay of 0 would cancel the signal
        // entirely; hence the minimum of 1. The delay follows the momentary period, so the comb
        // moves with bends and vibrato.
        const double comb = value - stringOut[(size_t) ((writePos - pickupDelay + lineSize) % lineSize)];
        const double velocity = comb - lastComb;
        lastComb = comb;
        writePos = (writePos + 1) % lineSize;

        // Damping acts on the pickup output only; the string loop itself keeps running.
        if (n > holdSamples)
            envelope *= releaseCoeff;
        const double y = pickup.process (velocity) * envelope;
        out[(size_t) n] = y;
        peak = std::max (peak, std::abs (y));
    }
    // A silent note has nothing to scale and would divide by zero.
    if (peak <= 0.0)
        return;
    const double scale = note.peak / peak;
    // Adds rather than assigns, because notes overlap. The sum is not limited, so it can exceed
    // the peak of a single note.
    for (long n = 0; n < length; ++n)
        mix[(size_t) (start + n)] += (float) (out[(size_t) n] * scale);
}

/** Chord shapes as frets per string (-1: not played), root position at fret 0 of the shape. */
const std::vector<std::vector<int>>& chordShapes()
{
    // Entry 0 is the lowest string. Each shape needs six entries, since the strum loop reads all
    // of them.
    static const std::vector<std::vector<int>> shapes = {
        { 0, 2, 2, 1, 0, 0 },    // E major
        { 0, 2, 2, 0, 0, 0 },    // E minor
        { -1, 0, 2, 2, 2, 0 },   // A major
        { -1, 0, 2, 2, 1, 0 },   // A minor
        { -1, -1, 0, 2, 3, 2 },  // D major
        { 3, 2, 0, 0, 0, 3 },    // G major
        { -1, 3, 2, 0, 1, 0 },   // C major
        { 0, 2, 2, -1, -1, -1 }, // power chord on E
        { -1, 0, 2, 2, -1, -1 }, // power chord on A
        { 0, 2, 0, 1, 0, 0 },    // E7
    };
    return shapes;
}

// Settings shared by the notes of one phrase, so that level and pickup stay consistent while the
// picking varies from note to note.
struct Phrase
{
    double peak;
    double pickupPosition, pickupHz, pickupQ;
};

// Draws level and picking for one note; the level varies by up to 3 dB either way, a factor of
// 0.71 to 1.41. Bend, vibrato and mute keep their defaults, so callers set them before renderNote.
// stringIndex must be 0 to 5.
Note makeNote (Random& random, const Phrase& phrase, double start, double hold, int stringIndex, int fret)
{
    Note n;
    n.startSeconds = start;
    n.holdSeconds = hold;
    n.hz = midiToHz (openStringMidi[stringIndex] + fret);
    n.peak = phrase.peak * std::pow (10.0, random.uniform (-3.0, 3.0) / 20.0);
    n.pickPosition = random.uniform (0.06, 0.3);
    n.pickWidthMs = random.uniform (0.12, 1.0);
    n.pickupPosition = phrase.pickupPosition;
    n.pickupHz = phrase.pickupHz;
    n.pickupQ = phrase.pickupQ;
    return n;
}

} // namespace

std::vector<float> generateDi (const DiSettings& settings)
{
    Random random (settings.seed);
    const long total = (long) (settings.seconds * rateHz);
    // A negative duration gives an empty mix, and the loop below then never runs.
    std::vector<float> mix ((size_t) std::max (0L, total), 0.0f);
    double t = 0.05;

    // Every branch moves t on by at least about 0.2 s, which is what ends the loop even when
    // playingOnly removes the gap. The last phrase may run past the end; its excess is dropped.
    while (t < settings.seconds)
    {
        Phrase phrase;
        // The drawn level is in dB relative to normalPeak: -20 gives a tenth of it.
        phrase.peak = settings.normalPeak * std::pow (10.0, random.uniform (settings.quietestDb, settings.loudestDb) / 20.0);
        // Three pickup places, from near the bridge outwards; the farther ones tend towards a
        // lower resonance.
        switch (random.integer (0, 2))
        {
            case 0: phrase.pickupPosition = random.uniform (0.07, 0.12); phrase.pickupHz = random.uniform (4000, 5500); break;
            case 1: phrase.pickupPosition = random.uniform (0.14, 0.2); phrase.pickupHz = random.uniform (3200, 4500); break;
            default: phrase.pickupPosition = random.uniform (0.22, 0.3); phrase.pickupHz = random.uniform (2500, 3800); break;
        }
        phrase.pickupQ = random.uniform (1.2, 3.5);

        // Playing only: the same kinds of phrase, drawn among the ones that are played.
        const double kind = random.uniform() * (settings.playingOnly ? 0.87 : 1.0);
        // The thresholds are cumulative. With playingOnly kind stays below 0.87, so the sweep,
        // noise and silence branches are unreachable and the others keep their relative shares.
        if (kind < 0.30) // single-note line anywhere on the neck
        {
            // Two or four notes per beat: at 120 beats per minute a step is 0.25 s or 0.125 s.
            const double step = 60.0 / random.uniform (70.0, 180.0) / (random.chance (0.5) ? 2.0 : 4.0);
            const int count = random.integer (4, 16);
            int stringIndex = random.integer (0, 5);
            int fret = random.integer (0, 17);
            for (int i = 0; i < count; ++i)
            {
                // A hold longer than one step lets the note ring into the next.
                const double hold = step * random.uniform (0.6, 2.0);
                Note n = makeNote (random, phrase, t, hold, stringIndex, fret);
                if (hold > 0.25 && random.chance (0.25))
                {
                    n.bendCents = random.chance (0.7) ? 200.0 : 100.0;
                    n.bendStartSeconds = random.uniform (0.03, 0.2);
                    n.bendSeconds = random.uniform (0.06, 0.25);
                }
                // renderNote starts vibrato only after 0.25 s, so shorter notes would not show it.
                if (hold > 0.3 && random.chance (0.3))
                {
                    n.vibratoCents = random.uniform (10.0, 45.0);
                    n.vibratoHz = random.uniform (4.5, 7.0);
                }
                renderNote (n, random, mix);
                t += step;
                // A random walk to a nearby string and fret; the clamps keep the string index
                // valid and the fret at 22 or below.
                stringIndex = std::clamp (stringIndex + random.integer (-1, 1), 0, 5);
                fret = std::clamp (fret + random.integer (-4, 4), 0, 22);
            }
        }
        else if (kind < 0.55) // strummed chords
        {
            const auto& shape = chordShapes()[(size_t) random.integer (0, (int) chordShapes().size() - 1)];
            // Shifts the whole shape, open strings included, like a barre: E major at position 3
            // becomes G major.
            const int position = random.chance (0.5) ? 0 : random.integer (1, 9);
            const double beat = 60.0 / random.uniform (70.0, 160.0) / (random.chance (0.5) ? 1.0 : 2.0);
            const int strums = random.integer (3, 10);
            for (int s = 0; s < strums; ++s)
            {
                // Even strums go down and odd ones mostly up, which reverses the string order and
                // lowers the level.
                const bool down = s % 2 == 0 || random.chance (0.3);
                const double spread = random.uniform (0.004, 0.03);
                const double hold = beat * random.uniform (0.7, 1.05);
                const double strumPeak = phrase.peak * (down ? 1.0 : 0.7);
                for (int k = 0; k < 6; ++k)
                {
                    const int stringIndex = down ? k : 5 - k;
                    // Tested before position is added, or -1 at position 3 would sound as fret 2.
                    if (shape[(size_t) stringIndex] < 0)
                        continue;
                    Phrase p = phrase;
                    // Lowered per string because up to six of them add up.
                    p.peak = strumPeak * 0.55;
                    // Each later string starts later and holds for that much less, so the whole
                    // chord is damped at the same moment.
                    Note n = makeNote (random, p, t + spread * k / 5.0, hold - spread * k / 5.0, stringIndex, shape[(size_t) stringIndex] + position);
                    renderNote (n, random, mix);
                }
                t += beat;
            }
        }
        else if (kind < 0.75) // palm-muted chugs with the odd open accent
        {
            const double step = 60.0 / random.uniform (90.0, 190.0) / 4.0;
            const int hits = random.integer (8, 32);
            const int root = random.integer (0, 7);
            const bool power = random.chance (0.6);
            const int rootString = random.chance (0.7) ? 0 : 1;
            for (int h = 0; h < hits; ++h)
            {
                const bool accent = random.chance (0.12);
                const int fret = random.chance (0.8) ? root : root + random.integer (1, 5);
                for (int k = 0; k < (power ? 2 : 1); ++k)
                {
                    // The second note lies one string and two frets up, 5 + 2 = 7 semitones or a
                    // fifth, and starts 2 ms later. rootString is at most 1, so the index stays
                    // within the six strings.
                    Note n = makeNote (random, phrase, t + k * 0.002, accent ? step * 2.0 : step * 0.9, rootString + k, fret + 2 * k);
                    n.muted = ! accent;
                    n.peak *= accent ? 1.0 : 0.8;
                    renderNote (n, random, mix);
                }
                // An accent takes two steps, matching its longer hold.
                t += accent ? step * 2.0 : step;
            }
        }
        else if (kind < 0.87) // let-ring notes and chords with vibrato
        {
            const int count = random.integer (1, 3);
            for (int i = 0; i < count; ++i)
            {
                const double hold = random.uniform (1.0, 3.0);
                Note n = makeNote (random, phrase, t, hold, random.integer (0, 5), random.integer (0, 19));
                n.vibratoCents = random.uniform (5.0, 40.0);
                n.vibratoHz = random.uniform (4.0, 7.0);
                if (random.chance (0.3))
                    n.bendCents = 200.0, n.bendStartSeconds = 0.3, n.bendSeconds = 0.3;
                renderNote (n, random, mix);
                // Moves on by half to all of the hold, so successive notes can ring together.
                t += hold * random.uniform (0.5, 1.0);
            }
        }
        else if (kind < 0.93) // logarithmic sine sweep
        {
            const double seconds = random.uniform (1.5, 3.0);
            const double f0 = 40.0, f1 = random.uniform (8000.0, 16000.0);
            const long begin = (long) (t * rateHz);
            const long length = (long) (seconds * rateHz);
            const double k = std::log (f1 / f0);
            // The second condition keeps the write inside the mix, a check renderNote makes for
            // notes.
            for (long n = 0; n < length && begin + n < total; ++n)
            {
                const double x = (double) n / length;
                // Integral of a frequency that grows exponentially from f0 to f1, so each octave
                // takes equal time. From 40 to 16000 Hz the midpoint is 800 Hz.
                const double phase = 2 * pi * f0 * seconds * (std::exp (k * x) - 1.0) / k;
                // Fades in and out over the first and last 5 percent to avoid clicks.
                const double fade = std::min ({ 1.0, x * 20.0, (1.0 - x) * 20.0 });
                mix[(size_t) (begin + n)] += (float) (phrase.peak * 0.8 * fade * std::sin (phase));
            }
            t += seconds + 0.2;
        }
        else if (kind < 0.97) // noise burst, white or darker
        {
            const double seconds = random.uniform (0.1, 0.6);
            const long begin = (long) (t * rateHz);
            const long length = (long) (seconds * rateHz);
            const double smooth = random.chance (0.5) ? 0.0 : random.uniform (0.5, 0.95);
            double state = 0.0;
            for (long n = 0; n < length && begin + n < total; ++n)
            {
                // With smooth at 0 this passes the white noise unchanged; higher values darken it.
                state = state * smooth + random.gaussian() * (1.0 - smooth);
                const double x = (double) n / length;
                const double fade = std::min ({ 1.0, x * 10.0, (1.0 - x) * 10.0 });
                // The square root is the filter's output deviation for unit noise, 1/3 at smooth
                // 0.8. Dividing by it gives dark and white bursts equal power.
                mix[(size_t) (begin + n)] += (float) (phrase.peak * 0.3 * fade * state / std::sqrt ((1.0 - smooth) / (1.0 + smooth)));
            }
            t += seconds + 0.1;
        }
        else
        {
            // Silence: the mix is already zero, so only the cursor moves.
            t += random.uniform (0.2, 1.2);
        }
        // Drawn even when playingOnly discards it, so the setting does not alter the number of
        // draws here.
        const double gap = random.uniform (0.0, 0.3);
        t += settings.playingOnly ? 0.0 : gap;
    }
    return mix;
}

} // namespace refamp
