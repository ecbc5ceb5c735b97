#pragma once

#include "cabfx/fx/EffectParameterDescriptor.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace korv_effects
{
/** Base of the chorus, the two reverbs and their switcher: a parameter descriptor table and one
    flat, zeroed state image that every effect addresses by word.

    Image layout in bytes: 0..191 the common constants (blob 4: among them 0.01 at byte 144,
    2^31 at 160, 2^-31 at 176), 192..515 the common state (blob 5: the smoothing coefficient at
    byte 192, the image's sample rate 44100 at byte 260), from 516 the effect's own blob, then
    zeros up to the image size (the effect's delay memory lives there).

    Threading: building (initState, setParameters) on the message thread before any processing.
    setParameter and process are not synchronised here; the effect's holder serialises them
    (ChorusHolder, BtRoomAndHallReverb hand values to the audio thread). */
class KorvEffectDsp
{
public:
    static constexpr int commonImageBytes = 516;
    static constexpr int guardByte = 144;
    static constexpr int smoothingByte = 192;
    static constexpr int imageRateByte = 260;

    KorvEffectDsp (int numInputs, int numOutputs, float sampleRateHz);
    virtual ~KorvEffectDsp();

    /** An identifying integer of the effect; nothing steers on it. */
    virtual int getEffectCode() const noexcept { return effectCode; }

    /** Sets parameter index to value in the descriptor's units. An index outside the table and
        a non-finite value are ignored. Allocates nothing (may compute exponentials). */
    virtual void setParameter (int index, float value) noexcept = 0;

    /** Calls setSampleRate with the rate, then stores the block size. The image keeps the rate
        it was built for. */
    virtual void prepare (int newBlockSize, double sampleRateHz);

    /** Processes count samples from inputs to outputs (pairs of channel pointers; in place is
        allowed). [audio thread] */
    virtual void process (const float* const* inputs, float* const* outputs, int count) noexcept = 0;

    virtual void setSampleRate (float sampleRateHz);

    /** Builds the state image: imageSizeBytes zeroed bytes, the two common blobs, the smoothing
        coefficient for the current rate, then the effect's blob from byte 516. Returns false
        (and leaves no image) when the common blobs cannot be read or the sizes do not fit.
        Allocates. [message thread] */
    [[nodiscard]] bool initState (std::size_t imageSizeBytes, const void* effectBlob, std::size_t effectBlobSize);

    /** Installs a descriptor table (static data, not owned) and applies every default through
        setParameter. A null table leaves the effect without parameters. Allocates. */
    void setParameters (const EffectParameterDescriptor* table, int count);

    /** Keeps a copy of the image as it stands now (the built effect with its defaults), for
        restorePristineImage. Allocates. [message thread] */
    void keepPristineImage();

    /** Copies the kept image back over the state image: every delay line, filter memory and
        parameter word returns to the kept values, so the owner must apply its parameter values
        again. Allocates nothing; false when no image was kept. [audio thread] */
    bool restorePristineImage() noexcept;

    bool hasState() const noexcept { return stateImage != nullptr; }
    std::size_t getImageSizeBytes() const noexcept { return imageBytes; }
    int getNumParameters() const noexcept { return numParameters; }
    /** The descriptor of index, or null outside the table. */
    const EffectParameterDescriptor* getDescriptor (int index) const noexcept;
    /** values[index] as setParameter stored it; 0 outside the table. */
    float getValue (int index) const noexcept;
    /** The default's bit pattern stored when the table was installed; 0 outside the table. */
    std::int32_t getRawValue (int index) const noexcept;
    float getSampleRate() const noexcept { return sampleRate; }
    int getBlockSize() const noexcept { return blockSize; }
    float getSmoothingCoefficient() const noexcept { return smoothingCoefficient; }

    /** A word of the image by byte offset (must be 4-aligned and inside the image). For
        inspection and tests. */
    float getImageFloat (std::size_t byteOffset) const noexcept;
    std::int32_t getImageInt (std::size_t byteOffset) const noexcept;
    /** Word k of the effect's own part (image byte 516 + 4k). */
    float getEffectFloat (int word) const noexcept { return getImageFloat (commonImageBytes + 4 * (std::size_t) word); }
    std::int32_t getEffectInt (int word) const noexcept { return getImageInt (commonImageBytes + 4 * (std::size_t) word); }

protected:
    /** Copies a stereo pair from input to output (an effect without its state passes audio). */
    static void copyStereoThrough (const float* const* inputs, float* const* outputs, int count) noexcept
    {
        for (int ch = 0; ch < 2; ++ch)
            if (inputs[ch] != outputs[ch])
                std::copy (inputs[ch], inputs[ch] + count, outputs[ch]);
    }

    /** True when index names a descriptor; the effects' setParameter checks it first. */
    bool isValidParameter (int index) const noexcept { return index >= 0 && index < numParameters && descriptors != nullptr; }

    /** (clamp (value, min, max) - min) / (max - min) with descriptor index's range. */
    float normalise (int index, float value) const noexcept;

    void storeValue (int index, float value) noexcept { values[(std::size_t) index] = value; }

    /** The effect's own part as words (null before initState). */
    float* effectWords() noexcept { return effectState; }
    const float* effectWords() const noexcept { return effectState; }
    /** Number of whole words from the effect's part to the end of the image. */
    std::size_t effectWordCount() const noexcept;

    float imageFloat (std::size_t byteOffset) const noexcept { return stateImage[byteOffset / 4]; }

    int numInputs, numOutputs;
    float sampleRate;
    int blockSize = 0;
    float smoothingCoefficient = 0.0f;
    int effectCode = 0;

private:
    int numParameters = 0;
    const EffectParameterDescriptor* descriptors = nullptr;
    std::unique_ptr<std::int32_t[]> rawValues;
    std::unique_ptr<float[]> values;
    std::unique_ptr<float[]> stateImage;
    std::unique_ptr<float[]> pristineImage;
    std::size_t imageBytes = 0;
    float* effectState = nullptr;
};

/** Reads word k of an image part as a 32-bit integer / writes one. */
std::int32_t readIntWord (const float* words, int k) noexcept;
void writeIntWord (float* words, int k, std::int32_t value) noexcept;
} // namespace korv_effects
