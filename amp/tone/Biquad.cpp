/*
 * Designs second-order and one-pole filter bands, runs them over blocks in place and carries
 * parameter edits to the audio thread. Edits collect in Biquad's mutex-guarded copy, are published
 * whole through the snapshot, and are applied by the next process() or prepare() to the core,
 * which alone holds the coefficients and memory used for filtering. On a large frequency jump the
 * core keeps the old coefficients and memory beside the new ones and blends both outputs over one
 * block. This relies on the frequency being set before the new design replaces the current one.
 */
#include "amp/tone/Biquad.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

// Expects a0 already divided out and the a-terms with their sign flipped, because runBiquad adds
// them.
BiquadCoefficients makeCoefficients (int order, float b0, float b1, float b2, float a1, float a2) noexcept
{
    BiquadCoefficients c;
    c.order = order;
    c.b0 = b0;
    c.b1 = b1;
    c.b2 = b2;
    c.a1 = a1;
    c.a2 = a2;
    return c;
}

// What a band becomes when its frequency lies above the usable limit: a pass, a gain or silence.
BiquadCoefficients designAboveLimit (int type, float gainLinear) noexcept
{
    switch (type)
    {
        case BiquadType::onePoleLowPass:  return makeCoefficients (1, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f);
        // This is the ordinary one-pole high-pass design with its pole term u at 0: (1 + 0) / 2 =
        // 0.5. It still blocks DC and passes half the sample rate at full level.
        case BiquadType::onePoleHighPass: return makeCoefficients (1, 0.5f, -0.5f, 0.0f, 0.0f, 0.0f);
        case BiquadType::lowPass:         return makeCoefficients (2, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f);
        case BiquadType::highPass:        return makeCoefficients (2, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
        case BiquadType::bandPass:        return makeCoefficients (2, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
        case BiquadType::notch:           return makeCoefficients (2, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f);
        case BiquadType::peak:            return makeCoefficients (2, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f);
        case BiquadType::lowShelf:        return makeCoefficients (2, gainLinear, 0.0f, 0.0f, 0.0f, 0.0f);
        case BiquadType::highShelf:       return makeCoefficients (2, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f);
        // Not reached from designBiquad, which rejects types outside 0..8 before calling.
        default:                          return {};
    }
}
} // namespace

bool designBiquad (const BiquadParameters& p, int sampleRateHz, BiquadCoefficients& coefficients) noexcept
{
    if (p.type < BiquadType::onePoleLowPass || p.type > BiquadType::highShelf)
        return false;

    const float limitHz = biquadFrequencyLimitHz (sampleRateHz);
    // Must compare the requested frequency: f below is already clamped and could never exceed the
    // limit. At 48000 Hz the limit is 23500 Hz, so 23600 counts as above.
    const bool above = p.frequencyHz > limitHz;
    // The lower bound is applied last, so it wins if a very low sample rate pushes the limit under
    // 0.1 Hz.
    const float f = std::max (biquadMinFrequencyHz, std::min (p.frequencyHz, limitHz));
    const float q = std::max (biquadMinQ, p.q);
    const double omega = twoPi * (double) f / (double) sampleRateHz;
    const float sinW = std::sin ((float) omega);
    const float cosW = std::cos ((float) omega);
    const float G = juce::Decibels::decibelsToGain (p.gainDb);
    const float alpha = sinW / (2.0f * q);
    const float a0 = 1.0f + alpha;

    if (above)
    {
        coefficients = designAboveLimit (p.type, G);
        return true;
    }

    switch (p.type)
    {
        case BiquadType::onePoleLowPass:
        {
            // u is the pole. At 1000 Hz and 48000 Hz omega is about 0.131, so u is about 0.877 and
            // b0 about 0.123; b0 = 1 - u keeps the gain at DC at 1.
            const float u = std::exp ((float) -omega);
            coefficients = makeCoefficients (1, 1.0f - u, 0.0f, 0.0f, u, 0.0f);
            break;
        }
        case BiquadType::onePoleHighPass:
        {
            // The two b-terms cancel at DC, and the factor (1 + u) / 2 brings the gain at half the
            // sample rate to exactly 1.
            const float u = std::exp ((float) -omega);
            coefficients = makeCoefficients (1, (1.0f + u) / 2.0f, -(1.0f + u) / 2.0f, 0.0f, u, 0.0f);
            break;
        }
        case BiquadType::lowPass:
        {
            // b1 is twice b, which puts a double zero at half the sample rate; the gain at DC is
            // 1.
            const float b = (1.0f - cosW) / (2.0f * a0);
            coefficients = makeCoefficients (2, b, (1.0f - cosW) / a0, b, 2.0f * cosW / a0, (alpha - 1.0f) / a0);
            break;
        }
        case BiquadType::highPass:
        {
            // Mirror of the low-pass: the b-terms sum to zero, so DC is blocked, and the gain at
            // half the sample rate is 1.
            const float b = (1.0f + cosW) / (2.0f * a0);
            coefficients = makeCoefficients (2, b, -(1.0f + cosW) / a0, b, 2.0f * cosW / a0, (alpha - 1.0f) / a0);
            break;
        }
        case BiquadType::bandPass:
        {
            // The root makes the level at the centre depend on Q: the gain there is sqrt(1 + q),
            // so a Q of 3 doubles the signal.
            const float b0 = std::sqrt (1.0f + q) * alpha / a0;
            coefficients = makeCoefficients (2, b0, 0.0f, -b0, 2.0f * cosW / a0, (alpha - 1.0f) / a0);
            break;
        }
        case BiquadType::notch:
        {
            // The width follows the square root of Q, so a Q of 4 gives the alpha that 2 would
            // give in the other bands. The changed alpha needs its own divisor n0; a0 would not
            // normalise it.
            const float alpha5 = sinW / (2.0f * std::sqrt (q));
            const float n0 = 1.0f + alpha5;
            coefficients = makeCoefficients (2, 1.0f / n0, -2.0f * cosW / n0, 1.0f / n0, 2.0f * cosW / n0, (alpha5 - 1.0f) / n0);
            break;
        }
        case BiquadType::peak:
        {
            // G multiplies alpha in the numerator and divides it in the denominator, so the gain
            // at the centre is G squared: G = 2 gives 4. At 0 dB G is 1, both sides match and the
            // band passes its input unchanged.
            const float p0 = 1.0f + alpha / G;
            coefficients = makeCoefficients (2, (1.0f + alpha * G) / p0, -2.0f * cosW / p0, (1.0f - alpha * G) / p0,
                                             2.0f * cosW / p0, (alpha / G - 1.0f) / p0);
            break;
        }
        case BiquadType::lowShelf:
        {
            // Q enters as a square root here too. The shelf's gain is G squared at DC and falls to
            // 1 at half the sample rate.
            const float s = (std::sqrt (G) / std::sqrt (q)) * sinW;
            const float s0 = (G + 1.0f) + (G - 1.0f) * cosW + s;
            coefficients = makeCoefficients (2,
                                             G * ((G + 1.0f) - (G - 1.0f) * cosW + s) / s0,
                                             2.0f * G * ((G - 1.0f) - (G + 1.0f) * cosW) / s0,
                                             G * ((G + 1.0f) - (G - 1.0f) * cosW - s) / s0,
                                             2.0f * ((G - 1.0f) + (G + 1.0f) * cosW) / s0,
                                             -((G + 1.0f) + (G - 1.0f) * cosW - s) / s0);
            break;
        }
        case BiquadType::highShelf:
        {
            // The low shelf with the sign of each cosW term and of the b1 and a1 terms turned
            // round, so the gain is 1 at DC and G squared at half the sample rate.
            const float s = (std::sqrt (G) / std::sqrt (q)) * sinW;
            const float s0 = (G + 1.0f) - (G - 1.0f) * cosW + s;
            coefficients = makeCoefficients (2,
                                             G * ((G + 1.0f) + (G - 1.0f) * cosW + s) / s0,
                                             -2.0f * G * ((G - 1.0f) + (G + 1.0f) * cosW) / s0,
                                             G * ((G + 1.0f) + (G - 1.0f) * cosW - s) / s0,
                                             -2.0f * ((G - 1.0f) - (G + 1.0f) * cosW) / s0,
                                             -((G + 1.0f) - (G - 1.0f) * cosW - s) / s0);
            break;
        }
        default:
            return false;
    }

    return true;
}

void runBiquad (const BiquadCoefficients& c, BiquadState& s, float* data, int numSamples) noexcept
{
    // State and coefficients live in locals for the loop: through the references the compiler
    // must assume data[] may alias them and reloads them every sample.
    const double b0 = c.b0, b1 = c.b1, b2 = c.b2, a1 = c.a1, a2 = c.a2;
    double x1 = s.x1, x2 = s.x2, y1 = s.y1, y2 = s.y2;

    if (c.order == 2)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const double x = data[i];
            // The feedback uses y before it is rounded to float, so rounding of the output never
            // enters the filter's memory.
            const double y = b0 * x + b1 * x1 + b2 * x2 + a1 * y1 + a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            data[i] = (float) y;
        }
    }
    else if (c.order == 1)
    {
        // x2 and y2 are left alone here, so a band that later changes to order 2 starts with
        // whatever they held.
        for (int i = 0; i < numSamples; ++i)
        {
            const double x = data[i];
            const double y = b0 * x + b1 * x1 + a1 * y1;
            x1 = x;
            y1 = y;
            data[i] = (float) y;
        }
    }

    // Writing the memory back lets the next block continue without a break at the boundary.
    s.x1 = x1;
    s.x2 = x2;
    s.y1 = y1;
    s.y2 = y2;
}

//==============================================================================
BiquadCore::BiquadCore (const BiquadParameters& initial) noexcept
    : parameters (initial)
{
    // The design below uses the default rate of 48000 Hz until prepare() supplies the real one.
    parameters.frequencyHz = std::max (biquadMinFrequencyHz, parameters.frequencyHz);
    updateCoefficients();
}

void BiquadCore::prepare (int blockSize, double sampleRate)
{
    sampleRateHz = (int) sampleRate;
    // Twice the block size leaves room for longer blocks, and at least one element keeps
    // crossfades available, since process() skips them when the scratch is empty.
    scratch.assign ((size_t) std::max (1, 2 * blockSize), 0.0f);

    current = BiquadCoefficients::silence();
    previous = BiquadCoefficients::silence();
    crossfadePending = false;
    state = {};
    previousState = {};

    // Must be off during the setFrequency() call below, or a fade-in could not be armed.
    suppressCrossfade = false;
    aboveLimit = false;
    previousAboveLimit = false;

    // With the flags cleared this arms a fade-in from silence exactly when the frequency lies
    // above the limit at the new rate.
    setFrequency (parameters.frequencyHz);

    // setFrequency() has just cleared this flag; setting it again lets the first change after
    // prepare() take effect without a fade. The design follows last, so that the silence saved as
    // the old coefficients is what a fade starts from.
    suppressCrossfade = true;
    updateCoefficients();
}

void BiquadCore::setFrequency (float hz) noexcept
{
    const float f = std::max (biquadMinFrequencyHz, hz);
    const float old = parameters.frequencyHz;

    previousAboveLimit = aboveLimit;
    aboveLimit = f > biquadFrequencyLimitHz (sampleRateHz);

    // Taking the larger of both quotients treats rises and falls alike: 1000 to 200 Hz gives 5 and
    // fades, 1000 to 400 Hz gives 2.5 and does not.
    const float ratio = old > 0.0f ? std::max (old / f, f / old) : biquadCrossfadeRatio + 1.0f;

    if (ratio > biquadCrossfadeRatio || aboveLimit != previousAboveLimit)
    {
        // current still holds the old design here, which is why updateCoefficients() has to come
        // after this call. Both filters then go on from the same memory.
        previous = current;
        previousState = state;

        if (! suppressCrossfade)
            crossfadePending = true;
    }

    parameters.frequencyHz = f;
    // Suppression covers a single call, even one too small to have faded.
    suppressCrossfade = false;
}

void BiquadCore::updateCoefficients() noexcept
{
    designBiquad (parameters, sampleRateHz, current);
}

void BiquadCore::process (float* data, int numSamples) noexcept
{
    // An empty block leaves a pending crossfade armed for the next block that has samples.
    if (numSamples <= 0)
        return;

    // Before prepare() there is no scratch, so a jump takes effect at once instead of allocating
    // here.
    if (! crossfadePending || scratch.empty())
    {
        crossfadePending = false;
        runBiquad (current, state, data, numSamples);
        return;
    }

    // The crossfade weights run over the whole block; a block longer than the scratch is
    // handled in pieces so that nothing is allocated here.
    const int chunk = (int) scratch.size();
    // Weights are taken from the full block length, not the piece. With a scratch of 1024 and a
    // block of 1500, the second piece covers 476 samples and starts at 1024 / 1500, about 0.68,
    // where the first left off.
    const float total = (float) numSamples;

    for (int offset = 0; offset < numSamples; offset += chunk)
    {
        const int length = std::min (chunk, numSamples - offset);
        float* block = data + offset;
        // Both filters need the same input and each overwrites its buffer, so the copy has to be
        // made before either runs.
        std::copy (block, block + length, scratch.data());

        runBiquad (previous, previousState, scratch.data(), length);
        runBiquad (current, state, block, length);

        for (int i = 0; i < length; ++i)
        {
            // The first sample is entirely the old filter's; in a block of 512, sample 256 is an
            // even mix and the last has weight 511 / 512.
            const float w = (float) (offset + i) / total;
            block[i] = w * block[i] + (1.0f - w) * scratch[(size_t) i];
        }
    }

    crossfadePending = false;
}

void BiquadCore::reset() noexcept
{
    state = {};
    previousState = {};
    crossfadePending = false;
}

//==============================================================================
Biquad::Biquad (int type, float frequencyHz, float q, float gainDb)
    : edited { type, std::max (biquadMinFrequencyHz, frequencyHz), q, gainDb },
      published (edited),
      core (edited)
{
    // Marks the initial values as seen, because core was built from the same ones; otherwise the
    // first prepare() or process() would apply them again.
    BiquadParameters ignored;
    published.tryReadIfNewer (ignored, seenVersion);
}

void Biquad::setType (int newType)
{
    const std::lock_guard<std::mutex> lock (writerMutex);
    edited.type = newType;
}

void Biquad::setQ (float newQ)
{
    const std::lock_guard<std::mutex> lock (writerMutex);
    edited.q = newQ;
}

void Biquad::setGainDb (float newGainDb)
{
    const std::lock_guard<std::mutex> lock (writerMutex);
    edited.gainDb = newGainDb;
}

void Biquad::setFrequency (float hz)
{
    const std::lock_guard<std::mutex> lock (writerMutex);
    // Clamped exactly as the core clamps it, so that the comparison in applyPublished() does not
    // see a difference where none exists.
    edited.frequencyHz = std::max (biquadMinFrequencyHz, hz);
}

void Biquad::updateCoefficients()
{
    // The snapshot allows one writer at a time, and this lock provides that as well as a complete
    // copy of edited.
    const std::lock_guard<std::mutex> lock (writerMutex);
    published.write (edited);
}

BiquadParameters Biquad::getParameters() const
{
    const std::lock_guard<std::mutex> lock (writerMutex);
    return edited;
}

void Biquad::prepare (int blockSize, double sampleRate)
{
    BiquadParameters latest;

    // Applied before the core is prepared, so the design at the new rate uses the latest values
    // and any crossfade armed here is cleared again.
    if (published.tryReadIfNewer (latest, seenVersion))
        applyPublished (latest);

    core.prepare (blockSize, sampleRate);
}

void Biquad::process (float* data, int numSamples) noexcept
{
    BiquadParameters latest;

    // If a write is under way the read fails, this block runs with the old coefficients and the
    // next block tries again.
    if (published.tryReadIfNewer (latest, seenVersion))
        applyPublished (latest);

    core.process (data, numSamples);
}

void Biquad::applyPublished (const BiquadParameters& latest) noexcept
{
    core.setType (latest.type);
    core.setQ (latest.q);
    core.setGainDb (latest.gainDb);

    // Calling setFrequency() with an unchanged value would use up the one unfaded change after
    // prepare(), so an edit of Q alone must not reach it.
    if (latest.frequencyHz != core.getParameters().frequencyHz)
        core.setFrequency (latest.frequencyHz);

    // Has to come last: setFrequency() saves the current coefficients as the start of the fade,
    // and this call overwrites them.
    core.updateCoefficients();
}
