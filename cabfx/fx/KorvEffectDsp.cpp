/*
 * Builds and owns the state image in which an effect processes, and keeps its parameter table and
 * values. initState comes first, then setParameters, whose defaults pass through the effect's own
 * setParameter into the image. keepPristineImage can then copy the result, and
 * restorePristineImage puts it back. The values that getValue returns lie outside the image, so a
 * restore does not change them.
 */
#include "cabfx/fx/KorvEffectDsp.h"

#include "cabfx/fx/EffectBlobs.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace korv_effects
{
std::int32_t readIntWord (const float* words, int k) noexcept
{
    std::int32_t v;
    // Copies the bits unchanged; reading the float through an integer pointer would break the
    // aliasing rules.
    std::memcpy (&v, words + k, sizeof (v));
    return v;
}

void writeIntWord (float* words, int k, std::int32_t value) noexcept
{
    std::memcpy (words + k, &value, sizeof (value));
}

KorvEffectDsp::KorvEffectDsp (int inputs, int outputs, float sampleRateHz)
    : numInputs (inputs), numOutputs (outputs), sampleRate (sampleRateHz)
{
}

KorvEffectDsp::~KorvEffectDsp() = default;

void KorvEffectDsp::prepare (int newBlockSize, double sampleRateHz)
{
    // Changes the member only: smoothingCoefficient keeps the value that initState computed.
    setSampleRate ((float) sampleRateHz);
    blockSize = newBlockSize;
}

void KorvEffectDsp::setSampleRate (float sampleRateHz)
{
    sampleRate = sampleRateHz;
}

bool KorvEffectDsp::initState (std::size_t imageSizeBytes, const void* effectBlob, std::size_t effectBlobSize)
{
    // The earlier image goes first, so any failure below leaves hasState false and effectWords
    // null.
    stateImage.reset();
    effectState = nullptr;
    imageBytes = 0;

    if (imageSizeBytes < (std::size_t) commonImageBytes + effectBlobSize || (effectBlob == nullptr && effectBlobSize > 0))
        return false;

    juce::MemoryBlock constants, common;
    if (! inflateEffectBlob ((int) EffectBlob::commonConstants, constants) || constants.getSize() != (size_t) commonConstantsBytes
        || ! inflateEffectBlob ((int) EffectBlob::commonState, common) || common.getSize() != (size_t) commonStateBytes)
        return false;

    // Rounds up to whole floats, so 517 bytes would take 130 words. The parentheses in the
    // allocation zero them, which leaves everything behind the effect's blob silent.
    const auto words = (imageSizeBytes + 3) / 4;
    stateImage.reset (new float[words]());
    imageBytes = imageSizeBytes;

    auto* bytes = reinterpret_cast<char*> (stateImage.get());
    std::memcpy (bytes, constants.getData(), constants.getSize());
    std::memcpy (bytes + commonConstantsBytes, common.getData(), common.getSize());

    // Per-sample factor with which a one-pole smoother falls to 0.001 (-60 dB) in 40 ms.
    smoothingCoefficient = (float) std::pow (0.001, 1.0 / ((double) sampleRate * 40.0 * 0.001));
    // Replaces the word that the common state has just put there, so it has to follow the copies.
    // At 44100 Hz, 40 ms are 1764 samples and the factor is about 0.9961.
    stateImage[smoothingByte / 4] = smoothingCoefficient;

    effectState = stateImage.get() + commonImageBytes / 4;
    if (effectBlobSize > 0)
        std::memcpy (effectState, effectBlob, effectBlobSize);

    return true;
}

void KorvEffectDsp::setParameters (const EffectParameterDescriptor* table, int count)
{
    // The table, the count and both arrays have to be in place before the loop, because
    // setParameter checks the index against them and stores into values.
    descriptors = table;
    numParameters = table != nullptr ? std::max (count, 0) : 0;
    rawValues.reset (new std::int32_t[(std::size_t) numParameters]());
    values.reset (new float[(std::size_t) numParameters]());

    for (int i = 0; i < numParameters; ++i)
    {
        const float defaultValue = table[i].defaultValue;
        std::memcpy (&rawValues[(std::size_t) i], &defaultValue, sizeof (defaultValue));
        setParameter (i, defaultValue);
    }
}

const EffectParameterDescriptor* KorvEffectDsp::getDescriptor (int index) const noexcept
{
    return isValidParameter (index) ? descriptors + index : nullptr;
}

float KorvEffectDsp::getValue (int index) const noexcept
{
    return isValidParameter (index) ? values[(std::size_t) index] : 0.0f;
}

std::int32_t KorvEffectDsp::getRawValue (int index) const noexcept
{
    return isValidParameter (index) ? rawValues[(std::size_t) index] : 0;
}

float KorvEffectDsp::normalise (int index, float value) const noexcept
{
    // The caller checks the index first, and the range must not be empty. In a range of 0 to 90,
    // 45 gives 0.5 and 120 is held to 90, giving 1.
    const auto& d = descriptors[index];
    return (std::clamp (value, d.minValue, d.maxValue) - d.minValue) / (d.maxValue - d.minValue);
}

std::size_t KorvEffectDsp::effectWordCount() const noexcept
{
    // Compares before subtracting, since the unsigned difference would wrap to a huge count.
    return imageBytes > (std::size_t) commonImageBytes ? (imageBytes - (std::size_t) commonImageBytes) / 4 : 0;
}

float KorvEffectDsp::getImageFloat (std::size_t byteOffset) const noexcept
{
    if (stateImage == nullptr || byteOffset + 4 > imageBytes)
        return 0.0f;

    return stateImage[byteOffset / 4];
}

std::int32_t KorvEffectDsp::getImageInt (std::size_t byteOffset) const noexcept
{
    if (stateImage == nullptr || byteOffset + 4 > imageBytes)
        return 0;

    return readIntWord (stateImage.get(), (int) (byteOffset / 4));
}
void KorvEffectDsp::keepPristineImage()
{
    if (stateImage == nullptr)
    {
        // With no image to copy, an older copy is dropped too, so a later restore returns false.
        pristineImage.reset();
        return;
    }
    const auto words = (imageBytes + 3) / 4;
    pristineImage.reset (new float[words]);
    std::copy (stateImage.get(), stateImage.get() + words, pristineImage.get());
}

bool KorvEffectDsp::restorePristineImage() noexcept
{
    if (stateImage == nullptr || pristineImage == nullptr)
        return false;
    // The length comes from the current image, so the kept copy must have been taken since the
    // last initState.
    std::copy (pristineImage.get(), pristineImage.get() + (imageBytes + 3) / 4, stateImage.get());
    return true;
}
} // namespace korv_effects
