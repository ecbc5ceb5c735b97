#include "cabfx/fx/KorvReverbBase.h"

#include "cabfx/fx/EffectBlobs.h"
#include "cabfx/fx/EffectMath.h"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace korv_effects
{
namespace
{
// Words of the reverb's own part (integers where noted).
enum ReverbWord
{
    wLongMaskL = 0, wLongMaskR = 1,               // integers
    wPreDelayMask = 4,                            // integer
    wAllPassMask = 8,                             // integer: input all-passes, tank lane 0, every tank write
    wTankMask1 = 9, wTankMask2 = 10, wTankMask3 = 11, // integers
    wInputGain = 16, wLpDamping = 17, wLpFrequency = 18,
    wLpBand = 19, wLpLow = 20,
    wLowCut = 27, wHighDamping = 31,
    wLowCutL = 35, wLowCutR = 36,
    wDampL = 39, wDampR = 40,
    wInAp1 = 43, wInAp2 = 44, wTankAp1 = 45, wTankAp2 = 46,
    wInDelay1 = 47, wInDelay2 = 48,               // integers
    wTankDelayL1 = 51, wTankDelayL2 = 52, wTankDelayR1 = 53, wTankDelayR2 = 54, // integers
    wLongDelayL = 55, wLongDelayR = 56,           // integers
    wWet = 59, wInputLevel = 60,
    wRead0 = 61,                                  // 61..69 delay outputs for the next sample
    wWrite0 = 70,                                 // 70..78 delay inputs waiting to be written
    wTankOutL = 79, wTankOutR = 80,
    wDecay = 81,
    wInputLevelSmoothed = 82,
    wPreDelayBytes = 83, wAllPassBytes = 84, wTankBytes = 85, // integers
    wCounter = 86,                                // integer
    wPreDelay = 87,                               // integer: samples
    wMemoryOffset = 88,                           // integer: bytes
    wDecaySmoothed = 89, wLowCutSmoothed = 90, wHighDampingSmoothed = 91, wWetSmoothed = 92,
    wInputOut1 = 93, wInputOut2 = 94
};

constexpr double twoPi = 6.283185307179586;

struct Layout
{
    std::size_t allPass, tank, longDelay, end; // word offsets from the delay memory
};

Layout layoutOf (const float* w) noexcept
{
    Layout l;
    l.allPass = (std::size_t) std::max (readIntWord (w, wPreDelayBytes), 0) / 4;
    l.tank = l.allPass + (std::size_t) std::max (readIntWord (w, wAllPassBytes), 0) / 4;
    l.longDelay = l.tank + (std::size_t) std::max (readIntWord (w, wTankBytes), 0) / 4;
    const auto longMask = (std::size_t) std::max (readIntWord (w, wLongMaskL), readIntWord (w, wLongMaskR));
    l.end = l.longDelay + 2 * (longMask + 1);
    return l;
}
} // namespace

KorvReverbBase::KorvReverbBase (int inputs, int outputs, float sampleRateHz, const ReverbVoicing& v)
    : KorvEffectDsp (inputs, outputs, sampleRateHz), voicing (v)
{
    effectCode = v.effectCode;
}

bool KorvReverbBase::build()
{
    juce::MemoryBlock blob;

    if (! inflateEffectBlob (voicing.blobIndex, blob) || ! initState (imageSizeBytes, blob.getData(), blob.getSize()))
    {
        std::cerr << "Reverb: the embedded effect state could not be read; the reverb stays off" << std::endl;
        return false;
    }

    setParameters (voicing.descriptors, reverbParameterCount);
    return setDelayMemoryOffset (delayMemoryOffsetBytes) && setDelayLengths (voicing.delayLengths);
}

bool KorvReverbBase::setDelayMemoryOffset (int byteOffset) noexcept
{
    auto* w = effectWords();
    if (w == nullptr || byteOffset < 0 || byteOffset % 4 != 0)
        return false;

    for (int mask : { wLongMaskL, wLongMaskR, wPreDelayMask, wAllPassMask, wTankMask1, wTankMask2, wTankMask3 })
        if (readIntWord (w, mask) < 0)
            return false;

    const auto layout = layoutOf (w);
    const auto fits = [] (std::int32_t mask, std::size_t lanes, std::size_t areaWords)
    { return ((std::size_t) mask + 1) * lanes <= areaWords; };

    const int tankMask = std::max ({ readIntWord (w, wAllPassMask), readIntWord (w, wTankMask1),
                                     readIntWord (w, wTankMask2), readIntWord (w, wTankMask3) });

    if (! fits (readIntWord (w, wPreDelayMask), 1, layout.allPass)
        || ! fits (readIntWord (w, wAllPassMask), 2, layout.tank - layout.allPass)
        || ! fits (tankMask, 4, layout.longDelay - layout.tank)
        || (std::size_t) byteOffset / 4 + layout.end > effectWordCount())
        return false;

    writeIntWord (w, wMemoryOffset, byteOffset);
    delayMemory = w + byteOffset / 4;
    return true;
}

bool KorvReverbBase::setDelayLengths (const std::array<std::int32_t, 8>& lengths) noexcept
{
    auto* w = effectWords();
    if (w == nullptr || std::any_of (lengths.begin(), lengths.end(), [] (auto n) { return n < 0; }))
        return false;

    const int words[8] { wInDelay1, wInDelay2, wTankDelayL1, wTankDelayL2, wTankDelayR1, wTankDelayR2, wLongDelayL, wLongDelayR };
    for (size_t i = 0; i < 8; ++i)
        writeIntWord (w, words[i], lengths[i]);

    return true;
}

void KorvReverbBase::updateTime() noexcept
{
    if (auto* w = effectWords())
    {
        const float x = getValue (0);
        const float d = 1.0f - (1.0f - x) * (1.0f - x);
        w[wDecay] = voicing.decayScale * d + voicing.decayOffset;
    }
}

void KorvReverbBase::updateLowDamping() noexcept
{
    if (auto* w = effectWords())
    {
        // The low cut's corner moves from 1 Hz (x = 0) to 1000 Hz (x = 1).
        const double fs = imageFloat (imageRateByte);
        const float a = (float) std::exp (-twoPi / fs);
        const float b = (float) std::exp (-twoPi * 1000.0 / fs);
        const float x = getValue (1);
        w[wLowCut] = (a - b) * (1.0f - x * x) + b;
    }
}

void KorvReverbBase::setParameter (int index, float value) noexcept
{
    auto* w = effectWords();
    if (! isValidParameter (index) || ! std::isfinite (value) || w == nullptr)
        return;

    const float x = normalise (index, value);
    const double fs = imageFloat (imageRateByte);

    switch (index)
    {
        case 0:
            storeValue (0, x);
            updateTime();
            break;
        case 1:
            storeValue (1, x);
            updateLowDamping();
            break;
        case 2:
        {
            // From 1 (no damping) down to a 500 Hz one-pole low-pass.
            const float r = 1.0f - (float) std::exp (-twoPi * 500.0 / fs);
            storeValue (2, x);
            w[wHighDamping] = (1.0f - r) * (1.0f - x) * (1.0f - x) + r;
            break;
        }
        case 3:
        {
            storeValue (3, value);
            // The line holds mask + 1 samples; a longer or negative delay would read outside
            // what was written, so the sample count is held to the line.
            const auto preMask = readIntWord (w, wPreDelayMask);
            const double samples = std::clamp (fs * (double) value / 1000.0, 0.0, (double) preMask);
            const auto oldDelay = std::clamp (readIntWord (w, wPreDelay), 0, preMask);
            const auto newDelay = (std::int32_t) samples;
            writeIntWord (w, wPreDelay, newDelay);

            // A longer pre-delay reads back over input the tank has already taken: the running
            // reverb would hear those samples again, on top of their tail (up to twice the wet
            // level). They are cleared, so the lengthened delay lets a gap of silence in instead.
            if (delayMemory != nullptr && newDelay > oldDelay)
            {
                const auto n = (std::uint32_t) readIntWord (w, wCounter);
                const auto mask = (std::uint32_t) preMask;
                for (auto k = (std::uint32_t) (newDelay - oldDelay); k > 0; --k)
                    delayMemory[(n - (std::uint32_t) oldDelay - k) & mask] = 0.0f;
            }
            break;
        }
        case 4:
        {
            storeValue (4, x);
            const float wet = x * x;
            w[wWet] = wet;

            // The wet gain sits behind the tank, so raising it would raise everything the tank
            // still holds: a tail fed at a lower wet level (a loud passage played with little
            // reverb, then a preset with more) would come back several times louder than it
            // was heard. The held signal is scaled down by as much as the gain goes up and the
            // gain takes its new value at once, so the tail goes on at the level it had while
            // new input comes out at the new one. From a wet level of 0 nothing held was heard:
            // it is cleared and the gain glides up as before (a new reverb starts so). A lower
            // wet level still glides down and cuts the tail with it, as turning the mix down
            // should.
            const float heard = w[wWetSmoothed];
            if (wet > heard)
            {
                scaleHeldSignal (heard / wet);
                if (heard > 0.0f)
                    w[wWetSmoothed] = wet;
            }
            break;
        }
        case 5:
            storeValue (5, x);
            w[wInputLevel] = x * x;
            break;
        default:
            break;
    }
}

void KorvReverbBase::scaleHeldSignal (float factor) noexcept
{
    auto* w = effectWords();
    if (w == nullptr || delayMemory == nullptr)
        return;

    // Every word that carries signal: the filter states, the input all-passes' and the tank's
    // last outputs, the delay outputs already read and the inputs waiting to be written. The
    // smoothed parameters and the integers stay.
    for (int word : { wLpBand, wLpLow, wLowCutL, wLowCutR, wDampL, wDampR, wTankOutL, wTankOutR, wInputOut1, wInputOut2 })
        w[word] *= factor;
    for (int word = wRead0; word < wWrite0 + 9; ++word)
        w[word] *= factor;

    // Nothing held is ever small enough for the product to go denormal: stored samples are
    // guarded (0 or above about 5e-10) and so is the factor (a heard wet level over one <= 1).
    const auto words = layoutOf (w).end;
    if (factor == 0.0f)
        std::fill (delayMemory, delayMemory + words, 0.0f);
    else
        for (std::size_t i = 0; i < words; ++i)
            delayMemory[i] *= factor;
}

void KorvReverbBase::process (const float* const* inputs, float* const* outputs, int count) noexcept
{
    if (count <= 0)
        return;

    auto* w = effectWords();

    if (w == nullptr || delayMemory == nullptr)
    {
        copyStereoThrough (inputs, outputs, count);
        return;
    }

    using fx::clampUnit;
    const float eps = imageFloat (guardByte);
    const auto g = [eps] (float v) { return fx::denormalGuard (v, eps); };
    const float k = getSmoothingCoefficient();
    const float oneMinusK = 1.0f - k;

    const auto layout = layoutOf (w);
    float* const pre = delayMemory;
    float* const allPass = delayMemory + layout.allPass;
    float* const tank = delayMemory + layout.tank;
    float* const longDelay = delayMemory + layout.longDelay;

    const auto mask = [w] (int word) { return (std::uint32_t) readIntWord (w, word); };
    const auto mLongL = mask (wLongMaskL), mLongR = mask (wLongMaskR), mPre = mask (wPreDelayMask);
    const auto mAp = mask (wAllPassMask), mTank1 = mask (wTankMask1), mTank2 = mask (wTankMask2), mTank3 = mask (wTankMask3);
    const auto dIn1 = mask (wInDelay1), dIn2 = mask (wInDelay2);
    const auto dL1 = mask (wTankDelayL1), dL2 = mask (wTankDelayL2), dR1 = mask (wTankDelayR1), dR2 = mask (wTankDelayR2);
    const auto dLongL = mask (wLongDelayL), dLongR = mask (wLongDelayR), dPre = mask (wPreDelay);

    const float inputGain = w[wInputGain], lpDamping = w[wLpDamping], lpFrequency = w[wLpFrequency];
    const float inAp1 = w[wInAp1], inAp2 = w[wInAp2], tankAp1 = w[wTankAp1], tankAp2 = w[wTankAp2];
    const float inputLevelTarget = w[wInputLevel], decayTarget = w[wDecay], lowCutTarget = w[wLowCut];
    const float highDampingTarget = w[wHighDamping], wetTarget = w[wWet];

    float inputLevel = w[wInputLevelSmoothed], decay = w[wDecaySmoothed], lowCut = w[wLowCutSmoothed];
    float highDamping = w[wHighDampingSmoothed], wet = w[wWetSmoothed];
    float band = w[wLpBand], low = w[wLpLow];
    float lowCutL = w[wLowCutL], lowCutR = w[wLowCutR], dampL = w[wDampL], dampR = w[wDampR];
    float tankOutL = w[wTankOutL], tankOutR = w[wTankOutR], inputOut1 = w[wInputOut1], inputOut2 = w[wInputOut2];
    float read[9], pending[9];
    std::copy (w + wRead0, w + wRead0 + 9, read);
    std::copy (w + wWrite0, w + wWrite0 + 9, pending);
    // read[]: 0 pre-delay, 1 and 2 input all-passes, 3 and 4 left tank all-passes, 5 long left,
    // 6 and 7 right tank all-passes, 8 long right (words 61..69).
    // pending[]: 0 pre-delay, 1 and 2 input all-passes, 3 and 4 left tank all-passes, 5 long
    // left, 6 and 7 right tank all-passes, 8 long right (words 70..78).

#if defined(__SSE2__)
    // The branches' state, left in lane 0 and right in lane 1 (see the loop).
    __m128 damp = _mm_setr_ps (dampL, dampR, 0.0f, 0.0f);
    __m128 lowCutState = _mm_setr_ps (lowCutL, lowCutR, 0.0f, 0.0f);
    __m128 tankOut = _mm_setr_ps (tankOutL, tankOutR, 0.0f, 0.0f);
    const __m128 tankAp1Lanes = _mm_set1_ps (tankAp1), tankAp2Lanes = _mm_set1_ps (tankAp2);
    const __m128 guardLanesValue = _mm_set1_ps (eps);

    // Four of the smoothed values side by side: decay, low cut, high damping, wet.
    __m128 smoothed = _mm_setr_ps (decay, lowCut, highDamping, wet);
    const __m128 smoothedTargets = _mm_setr_ps (decayTarget, lowCutTarget, highDampingTarget, wetTarget);
    const __m128 kLanes = _mm_set1_ps (k), oneMinusKLanes = _mm_set1_ps (oneMinusK);
#endif

    auto n = (std::uint32_t) readIntWord (w, wCounter);
    const float* inL = inputs[0];
    const float* inR = inputs[1];
    float* outL = outputs[0];
    float* outR = outputs[1];

    for (int i = 0; i < count; ++i, ++n)
    {
        inputLevel = g (oneMinusK * inputLevelTarget + k * inputLevel);
#if defined(__SSE2__)
        smoothed = fx::denormalGuardLanes (_mm_add_ps (_mm_mul_ps (oneMinusKLanes, smoothedTargets), _mm_mul_ps (kLanes, smoothed)),
                                           guardLanesValue);
#else
        decay = g (oneMinusK * decayTarget + k * decay);
        lowCut = g (oneMinusK * lowCutTarget + k * lowCut);
        highDamping = g (oneMinusK * highDampingTarget + k * highDamping);
        wet = g (oneMinusK * wetTarget + k * wet);
#endif

        pre[n & mPre] = pending[0];
        const auto apSlot = (n & mAp) * 2;
        allPass[apSlot] = pending[1];
        allPass[apSlot + 1] = pending[2];
        const auto tankSlot = (n & mAp) * 4;
        tank[tankSlot] = pending[3];
        tank[tankSlot + 1] = pending[4];
        tank[tankSlot + 2] = pending[6];
        tank[tankSlot + 3] = pending[7];
        longDelay[(n & mLongL) * 2] = pending[5];
        longDelay[(n & mLongR) * 2 + 1] = pending[8];

        const float left = fx::zeroIfTiny (inL[i]);
        const float right = fx::zeroIfTiny (inR[i]);

        pending[0] = clampUnit (g ((left + right) * inputLevel * 0.5f));

        // Input low-pass in state-variable form.
        band = clampUnit (g ((read[0] * inputGain - lpDamping * band - low) * lpFrequency + band));
        low = clampUnit (g (band * lpFrequency + low));

        const float a = clampUnit (g (low - inAp1 * read[1]));
        pending[1] = a;
        const float o1 = clampUnit (g (a * inAp1 + read[1]));

        const float b = clampUnit (g (inputOut1 - inAp2 * read[2]));
        pending[2] = b;
        inputOut1 = o1;
        const float o2 = clampUnit (g (b * inAp2 + read[2]));

#if defined(__SSE2__)
        // The two branches side by side, left in lane 0 and right in lane 1: they do the same
        // operations on their own values, so each lane gives the bits of its branch alone.
        {
            const __m128 decayLanes = _mm_shuffle_ps (smoothed, smoothed, 0x00), inputOut2Lanes = _mm_set1_ps (inputOut2);
            const __m128 lowCutLanes = _mm_shuffle_ps (smoothed, smoothed, 0x55);
            const __m128 highDampingLanes = _mm_shuffle_ps (smoothed, smoothed, 0xaa);
            const __m128 keepLanes = _mm_sub_ps (_mm_set1_ps (1.0f), highDampingLanes);
            const __m128 wetLanes = _mm_shuffle_ps (smoothed, smoothed, 0xff);
            const __m128 readAp1 = _mm_setr_ps (read[3], read[6], 0.0f, 0.0f);
            const __m128 readAp2 = _mm_setr_ps (read[4], read[7], 0.0f, 0.0f);

            // Each branch is fed by the other branch's long delay through the decay gain.
            const __m128 tankIn = fx::clampUnitLanes (_mm_add_ps (_mm_mul_ps (_mm_setr_ps (read[8], read[5], 0.0f, 0.0f), decayLanes), inputOut2Lanes));
            inputOut2 = o2;

            // High damping, low cut, two all-passes, long delay.
            const __m128 s = fx::clampUnitLanes (fx::denormalGuardLanes (_mm_add_ps (_mm_mul_ps (tankIn, highDampingLanes), _mm_mul_ps (damp, keepLanes)), guardLanesValue));
            const __m128 h = fx::clampUnitLanes (fx::denormalGuardLanes (_mm_add_ps (_mm_mul_ps (lowCutState, lowCutLanes), _mm_sub_ps (s, damp)), guardLanesValue));
            damp = s;
            const __m128 p = fx::clampUnitLanes (fx::denormalGuardLanes (_mm_sub_ps (lowCutState, _mm_mul_ps (tankAp1Lanes, readAp1)), guardLanesValue));
            lowCutState = h;
            const __m128 q = fx::clampUnitLanes (fx::denormalGuardLanes (_mm_add_ps (_mm_mul_ps (p, tankAp1Lanes), readAp1), guardLanesValue));
            const __m128 r = fx::clampUnitLanes (fx::denormalGuardLanes (_mm_sub_ps (tankOut, _mm_mul_ps (tankAp2Lanes, readAp2)), guardLanesValue));
            tankOut = q;
            const __m128 z = fx::clampUnitLanes (fx::denormalGuardLanes (_mm_add_ps (_mm_mul_ps (r, tankAp2Lanes), readAp2), guardLanesValue));

            alignas (16) float pLanes[4], rLanes[4], zLanes[4], outLanes[4];
            _mm_store_ps (pLanes, p);
            _mm_store_ps (rLanes, r);
            _mm_store_ps (zLanes, z);
            pending[3] = pLanes[0];
            pending[6] = pLanes[1];
            pending[4] = rLanes[0];
            pending[7] = rLanes[1];
            pending[5] = zLanes[0];
            pending[8] = zLanes[1];

            const __m128 out = fx::denormalGuardLanes (fx::clampUnitLanes (_mm_add_ps (_mm_add_ps (_mm_mul_ps (z, wetLanes), _mm_mul_ps (q, wetLanes)),
                                                                   _mm_setr_ps (left, right, 0.0f, 0.0f))),
                                           guardLanesValue);
            _mm_store_ps (outLanes, out);
            outL[i] = outLanes[0];
            outR[i] = outLanes[1];
        }
#else
        // Each branch is fed by the other branch's long delay through the decay gain.
        const float tankInL = clampUnit (read[8] * decay + inputOut2);
        const float tankInR = clampUnit (decay * read[5] + inputOut2);
        inputOut2 = o2;

        // Left branch: high damping, low cut, two all-passes, long delay.
        const float sL = clampUnit (g (tankInL * highDamping + dampL * (1.0f - highDamping)));
        const float hL = clampUnit (g (lowCutL * lowCut + (sL - dampL)));
        dampL = sL;
        const float pL = clampUnit (g (lowCutL - tankAp1 * read[3]));
        pending[3] = pL;
        lowCutL = hL;
        const float qL = clampUnit (g (pL * tankAp1 + read[3]));
        const float rL = clampUnit (g (tankOutL - tankAp2 * read[4]));
        pending[4] = rL;
        tankOutL = qL;
        const float zL = clampUnit (g (rL * tankAp2 + read[4]));
        pending[5] = zL;

        const float sR = clampUnit (g (tankInR * highDamping + dampR * (1.0f - highDamping)));
        const float hR = clampUnit (g (lowCutR * lowCut + (sR - dampR)));
        dampR = sR;
        const float pR = clampUnit (g (lowCutR - tankAp1 * read[6]));
        pending[6] = pR;
        lowCutR = hR;
        const float qR = clampUnit (g (pR * tankAp1 + read[6]));
        const float rR = clampUnit (g (tankOutR - tankAp2 * read[7]));
        pending[7] = rR;
        tankOutR = qR;
        const float zR = clampUnit (g (rR * tankAp2 + read[7]));
        pending[8] = zR;

        outL[i] = g (clampUnit (zL * wet + qL * wet + left));
        outR[i] = g (clampUnit (zR * wet + qR * wet + right));

#endif

        read[0] = pre[(n - dPre) & mPre];
        read[1] = allPass[((n - dIn1) & mAp) * 2];
        read[2] = allPass[((n - dIn2) & mAp) * 2 + 1];
        read[3] = tank[((n - dL1) & mAp) * 4];
        read[4] = tank[((n - dL2) & mTank1) * 4 + 1];
        read[6] = tank[((n - dR1) & mTank2) * 4 + 2];
        read[7] = tank[((n - dR2) & mTank3) * 4 + 3];
        read[5] = longDelay[((n - dLongL) & mLongL) * 2];
        read[8] = longDelay[((n - dLongR) & mLongR) * 2 + 1];
    }

#if defined(__SSE2__)
    {
        const auto unpack = [] (__m128 v, float* const (&targets)[4])
        {
            alignas (16) float lanes[4];
            _mm_store_ps (lanes, v);
            for (int lane = 0; lane < 4; ++lane)
                if (targets[lane] != nullptr)
                    *targets[lane] = lanes[lane];
        };
        unpack (damp, { &dampL, &dampR, nullptr, nullptr });
        unpack (lowCutState, { &lowCutL, &lowCutR, nullptr, nullptr });
        unpack (tankOut, { &tankOutL, &tankOutR, nullptr, nullptr });
        unpack (smoothed, { &decay, &lowCut, &highDamping, &wet });
    }
#endif

    w[wInputLevelSmoothed] = inputLevel;
    w[wDecaySmoothed] = decay;
    w[wLowCutSmoothed] = lowCut;
    w[wHighDampingSmoothed] = highDamping;
    w[wWetSmoothed] = wet;
    w[wLpBand] = band;
    w[wLpLow] = low;
    w[wLowCutL] = lowCutL;
    w[wLowCutR] = lowCutR;
    w[wDampL] = dampL;
    w[wDampR] = dampR;
    w[wTankOutL] = tankOutL;
    w[wTankOutR] = tankOutR;
    w[wInputOut1] = inputOut1;
    w[wInputOut2] = inputOut2;
    std::copy (read, read + 9, w + wRead0);
    std::copy (pending, pending + 9, w + wWrite0);
    writeIntWord (w, wCounter, (std::int32_t) n);
}
} // namespace korv_effects
