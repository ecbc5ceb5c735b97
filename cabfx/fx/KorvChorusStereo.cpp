/*
 * Runs a stereo chorus on a single delay line that lives inside the effect's state image. create
 * builds the image, applies the default parameters and then places the delay memory; until that is
 * placed, process only copies its input. setParameter writes target words, and process glides
 * smoothed copies of speed, depth, center and dry/wet towards them on each sample. process works
 * on local copies of its state words and stores them back after the loop, so filters, LFO and
 * delay line carry on seamlessly from block to block.
 */
#include "cabfx/fx/KorvChorusStereo.h"

#include "cabfx/fx/EffectBlobs.h"
#include "cabfx/fx/EffectMath.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <iostream>

namespace korv_effects
{
namespace
{
// Words of the chorus's own part.
enum ChorusWord
{
    wMask = 0,          // integer: delay index mask
    wMemoryOffset = 1,  // integer: byte offset of the delay memory
    wLpB0 = 2, wLpB1 = 3, wLpB2 = 4,
    wLpA1 = 6, wLpA2 = 7,
    wModSmoothing = 10,
    wDryGain = 11,
    wDryWet = 12,
    wBaseDelay = 15,
    wModDelay = 16,
    wHpB0 = 21, wHpB1 = 22,
    wHpA1 = 25,
    wIncrement = 27,
    wCenter = 28,
    wDepth = 29,
    wPhase = 30,        // integer: LFO phase accumulator
    wModulation = 31,
    wHpX1 = 32, wHpY1 = 33,
    wLpX1 = 36, wLpX2 = 37,
    wLpY1 = 38, wLpY2 = 39,
    wTapA = 40, wTapB = 41, wTapFraction = 42,
    wPendingInput = 43,
    wWriteIndex = 44,   // integer
    // Running values of wIncrement, wDepth, wCenter and wDryWet, kept in the image so that a glide
    // continues across blocks.
    wIncrementSmoothed = 46,
    wDepthSmoothed = 47,
    wCenterSmoothed = 49,
    wDryWetSmoothed = 50
};

// Has to be a power of two, because positions wrap by masking with this value minus 1 (131071).
constexpr int delayMemorySamples = 131072;
constexpr double twoPi = 6.283185307179586;

std::array<float, KorvChorusStereo::rateTableSize> makeRateTable()
{
    // Piecewise linear in thousandths of a hertz: finer steps at slow speeds.
    std::array<float, KorvChorusStereo::rateTableSize> table {};
    for (int i = 0; i < KorvChorusStereo::rateTableSize; ++i)
    {
        // Each segment starts where the one before it ends: i = 25 gives 150 + 150 = 300, and i =
        // 26 gives 320. The last entry, i = 100, is 10000, or 10 Hz.
        int milli;
        if (i <= 10) milli = 100 + 5 * i;
        else if (i <= 25) milli = 150 + 10 * (i - 10);
        else if (i <= 40) milli = 300 + 20 * (i - 25);
        else if (i <= 50) milli = 600 + 40 * (i - 40);
        else if (i <= 60) milli = 1000 + 50 * (i - 50);
        else if (i <= 75) milli = 1500 + 100 * (i - 60);
        else if (i <= 90) milli = 3000 + 200 * (i - 75);
        else milli = 6000 + 400 * (i - 90);
        table[(size_t) i] = (float) (milli / 1000.0);
    }
    return table;
}
} // namespace

KorvChorusStereo::KorvChorusStereo (int inputs, int outputs, float sampleRateHz)
    : KorvEffectDsp (inputs, outputs, sampleRateHz)
{
}

const std::array<float, KorvChorusStereo::rateTableSize>& KorvChorusStereo::getRateTable() noexcept
{
    // Computed on the first call. create already gets here through the default of parameter 0, so
    // the table exists before its chorus processes audio.
    static const auto table = makeRateTable();
    return table;
}

std::unique_ptr<KorvChorusStereo> KorvChorusStereo::create()
{
    // This rate feeds the smoothing coefficient in initState and the exponential of parameter 5;
    // the LFO and the delay length use the rate word in the image instead.
    auto chorus = std::make_unique<KorvChorusStereo> (2, 2, 44100.0f);
    juce::MemoryBlock blob;

    if (! inflateEffectBlob ((int) EffectBlob::chorus, blob) || ! chorus->initState (imageSizeBytes, blob.getData(), blob.getSize()))
    {
        std::cerr << "Chorus: the embedded effect state could not be read; the chorus stays off" << std::endl;
        return nullptr;
    }

    // Has to follow initState: setParameter ignores every value while there is no image to write
    // to.
    chorus->setParameters (chorusDescriptors, chorusParameterCount);

    if (! chorus->setDelayMemoryOffset (delayMemoryOffsetBytes))
        return nullptr;

    return chorus;
}

bool KorvChorusStereo::setDelayMemoryOffset (int byteOffset) noexcept
{
    auto* w = effectWords();
    if (w == nullptr || byteOffset < 0 || byteOffset % 4 != 0)
        return false;

    // The mask comes from the blob, so it is compared with the length that the fit test assumes.
    // With byte 400 the line takes words 100 to 131171, and the image has (525604 - 516) / 4 =
    // 131272 words. A refusal leaves any earlier placement as it was.
    const auto mask = readIntWord (w, wMask);
    if (mask != delayMemorySamples - 1
        || (std::size_t) byteOffset / 4 + (std::size_t) delayMemorySamples > effectWordCount())
        return false;

    writeIntWord (w, wMemoryOffset, byteOffset);
    delayMemory = w + byteOffset / 4;
    return true;
}

void KorvChorusStereo::setParameter (int index, float value) noexcept
{
    auto* w = effectWords();
    // A NaN stored as a target would enter the recursive smoothers in process and never leave
    // them.
    if (! isValidParameter (index) || ! std::isfinite (value) || w == nullptr)
        return;

    const float x = normalise (index, value);

    switch (index)
    {
        case 0:
        {
            // Speeds of 99 and above reach the last table entry. The default 18 becomes 18.18,
            // which rounds to entry 18: 230 thousandths, or 0.23 Hz.
            const float position = 100.0f * std::clamp (value, 0.0f, 99.0f) / 99.0f;
            const auto i = std::clamp ((int) std::nearbyint (position), 0, rateTableSize - 1);
            const float rate = getRateTable()[(size_t) i];
            storeValue (0, rate);
            // process multiplies this by 2^31 / 256, which makes the phase step 2^32 * rate /
            // image rate: the 32-bit phase wraps once per LFO period.
            w[wIncrement] = rate * 512.0f / imageFloat (imageRateByte);
            break;
        }
        case 1:
            storeValue (1, x);
            // Stored inverted, because process uses it as the pull towards the center: depth 100
            // gives 0 and the full triangle, depth 0 gives 1 and a modulation resting at the
            // center.
            w[wDepth] = 1.0f - x;
            break;
        case 2:
            storeValue (2, x);
            // Center 0 gives 1 and center 90 gives 0, the two ends of the modulation range; the
            // default 34 gives (56 / 90)^2, about 0.39.
            w[wCenter] = (1.0f - x) * (1.0f - x);
            break;
        case 3:
            storeValue (3, x);
            w[wDryWet] = x;
            break;
        case 4:
            storeValue (4, value);
            break;
        case 5:
            storeValue (5, value * 0.01f);
            // One-pole feedback factor for a corner of value / 100 Hz. The default 1493 means
            // 14.93 Hz, about 0.9979 at 44100 Hz; 0 gives a factor of 1, which holds the
            // modulation still.
            w[wModSmoothing] = (float) std::exp (-twoPi * (double) value * 0.01 / (double) sampleRate);
            break;
        default:
            break;
    }
}

void KorvChorusStereo::process (const float* const* inputs, float* const* outputs, int count) noexcept
{
    if (count <= 0)
        return;

    auto* w = effectWords();

    if (w == nullptr || delayMemory == nullptr)
    {
        copyStereoThrough (inputs, outputs, count);
        return;
    }

    const float k = getSmoothingCoefficient();
    const float oneMinusK = 1.0f - k;
    const float eps = imageFloat (guardByte);
    const float imageRate = imageFloat (imageRateByte);
    const auto mask = (std::uint32_t) readIntWord (w, wMask);
    float* const delay = delayMemory;

    const float lpB0 = w[wLpB0], lpB1 = w[wLpB1], lpB2 = w[wLpB2], lpA1 = w[wLpA1], lpA2 = w[wLpA2];
    const float hpB0 = w[wHpB0], hpB1 = w[wHpB1], hpA1 = w[wHpA1];
    const float dryGain = w[wDryGain], baseDelay = w[wBaseDelay], modDelay = w[wModDelay];
    const float modSmoothing = w[wModSmoothing];
    const float incrementTarget = w[wIncrement], depthTarget = w[wDepth];
    const float centerTarget = w[wCenter], dryWetTarget = w[wDryWet];

    float increment = w[wIncrementSmoothed], depth = w[wDepthSmoothed];
    float center = w[wCenterSmoothed], dryWet = w[wDryWetSmoothed];
    float modulation = w[wModulation];
    float hpX1 = w[wHpX1], hpY1 = w[wHpY1];
    float lpX1 = w[wLpX1], lpX2 = w[wLpX2], lpY1 = w[wLpY1], lpY2 = w[wLpY2];
    float tapA = w[wTapA], tapB = w[wTapB], tapFraction = w[wTapFraction];
    float pending = w[wPendingInput];
    auto phase = (std::uint32_t) readIntWord (w, wPhase);
    auto writeIndex = (std::uint32_t) readIntWord (w, wWriteIndex);

    const float* inL = inputs[0];
    const float* inR = inputs[1];
    float* outL = outputs[0];
    float* outR = outputs[1];

    for (int i = 0; i < count; ++i)
    {
        increment = fx::denormalGuard (k * increment + oneMinusK * incrementTarget, eps);
        depth = fx::denormalGuard (k * depth + oneMinusK * depthTarget, eps);
        center = fx::denormalGuard (k * center + oneMinusK * centerTarget, eps);
        dryWet = fx::denormalGuard (k * dryWet + oneMinusK * dryWetTarget, eps);

        const float left = fx::zeroIfTiny (inL[i]);
        const float right = fx::zeroIfTiny (inR[i]);

        // Interpolates between the taps that the previous sample read, or the previous block
        // through the state words.
        const float delayed = (tapB - tapA) * tapFraction + tapA;
        const float high = fx::denormalGuard (hpY1 * hpA1 + hpB0 * delayed + hpB1 * hpX1, eps);
        hpX1 = delayed;
        hpY1 = high;

        // Soft saturation t (2 - |t|), which bends smoothly into +-1 at |t| = 1.
        const float t = 2.0f * high;
        // For example, high = 0.25 gives t = 0.5, then 0.5 * 1.5 = 0.75 and a wet value of 0.375.
        const float wet = 0.5f * fx::clampUnit (t * (2.0f - std::abs (t)));

        // Stores the low-passed input of the previous sample, so the line is fed one sample late.
        delay[writeIndex & mask] = pending;

        // The modulation stays within 0..1, so the delay stays within 12..24 ms.
        const float delaySamples = (modDelay * modulation + baseDelay) * imageRate;
        const auto whole = (std::int32_t) delaySamples;
        // A delay of 529.2 samples reads 529 and 530 samples back with a fraction of 0.2. The
        // unsigned subtraction may wrap below 0, and the mask still finds the right slot.
        tapA = delay[(writeIndex - (std::uint32_t) whole) & mask];
        tapB = delay[(writeIndex - (std::uint32_t) whole - 1u) & mask];
        tapFraction = delaySamples - (float) whole;

        const float l = fx::clampUnit (left * dryGain + dryWet * wet);
        // The wet signal has the opposite sign here, so it cancels when the two outputs are
        // summed, as long as neither is clamped.
        const float r = fx::clampUnit (right * dryGain - dryWet * wet);

        const float mono = fx::clampUnit (0.5f * left + 0.5f * right);
        // The factor 4 is part of what lpY1 and lpY2 remember, so the feedback coefficients act on
        // the scaled output; applying it only to pending would change the filter.
        const float lowPassed = 4.0f * fx::denormalGuard (lpB0 * mono + lpB1 * lpX1 + lpB2 * lpX2 + lpA1 * lpY1 + lpA2 * lpY2, eps);
        // The older values move first; the other way round, both words would hold the newest
        // sample.
        lpX2 = lpX1;
        lpX1 = mono;
        lpY2 = lpY1;
        lpY1 = lowPassed;
        pending = lowPassed;

        // Both inputs of this sample have been read by now, which is what allows processing in
        // place.
        outL[i] = l;
        outR[i] = r;

        phase += (std::uint32_t) (std::int32_t) (2147483648.0f * increment / 256.0f);
        // The factor is 2^-31: the signed phase maps to -1..1, and its magnitude is a triangle
        // between 0 and 1.
        const float triangle = std::abs ((float) (std::int32_t) phase * 4.656612873077393e-10f);
        const float target = triangle + (center - triangle) * depth;
        modulation = fx::denormalGuard (modulation * modSmoothing + target * (1.0f - modSmoothing), eps);

        ++writeIndex;
    }

    // Only running state is stored back; the target words stay as setParameter left them.
    w[wIncrementSmoothed] = increment;
    w[wDepthSmoothed] = depth;
    w[wCenterSmoothed] = center;
    w[wDryWetSmoothed] = dryWet;
    w[wModulation] = modulation;
    w[wHpX1] = hpX1;
    w[wHpY1] = hpY1;
    w[wLpX1] = lpX1;
    w[wLpX2] = lpX2;
    w[wLpY1] = lpY1;
    w[wLpY2] = lpY2;
    w[wTapA] = tapA;
    w[wTapB] = tapB;
    w[wTapFraction] = tapFraction;
    w[wPendingInput] = pending;
    // Both counters run through all 32 bits. 2^32 is a multiple of the line length, so the
    // overflow of the write index causes no jump in the delay line.
    writeIntWord (w, wPhase, (std::int32_t) phase);
    writeIntWord (w, wWriteIndex, (std::int32_t) writeIndex);
}
} // namespace korv_effects
