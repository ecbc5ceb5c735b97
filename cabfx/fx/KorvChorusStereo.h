#pragma once

#include "cabfx/fx/KorvEffectDsp.h"

#include <array>
#include <memory>

namespace korv_effects
{
/** The stereo chorus: one modulated delay line (12 to 24 ms) fed with the low-passed, halved
    mono sum; its high-passed, softly saturated output is added to the left channel and
    subtracted from the right one.

    Runs at its image rate (44100 Hz) whatever the host rate; the product puts a resampler
    around it. Parameters: 0 speed (0..100, looked up in the rate table), 1 depth (0..100),
    2 center (0..90), 3 dry/wet (0..100), 4 stored only, 5 modulation smoothing (Hz x 100).
    Threading: see KorvEffectDsp; the owner (ChorusHolder) serialises setParameter and process. */
class KorvChorusStereo final : public KorvEffectDsp
{
public:
    static constexpr std::size_t imageSizeBytes = 525604;
    static constexpr int delayMemoryOffsetBytes = 400;
    static constexpr int rateTableSize = 101;

    KorvChorusStereo (int numInputs, int numOutputs, float sampleRateHz);

    /** The chorus as the product builds it: blob 1 in a 525,604-byte image, the chorus table
        with its defaults, the delay memory at byte 400 of its part. Null (after a message on
        standard error) when the embedded blobs cannot be read. Allocates. [message thread] */
    static std::unique_ptr<KorvChorusStereo> create();

    void setParameter (int index, float value) noexcept override;

    /** Both input and both output channels must be present; count <= 0 does nothing. Without
        a state image or delay memory the input is copied. [audio thread] */
    void process (const float* const* inputs, float* const* outputs, int count) noexcept override;

    /** Places the delay memory at byteOffset from the start of the chorus's part; refused (false)
        when 131,072 samples would not fit inside the image there. [message thread] */
    bool setDelayMemoryOffset (int byteOffset) noexcept;

    /** The speed lookup: 101 rates in Hz from 0.1 to 10. */
    static const std::array<float, rateTableSize>& getRateTable() noexcept;

    /** The delay memory (null before setDelayMemoryOffset). For inspection and tests. */
    const float* getDelayMemory() const noexcept { return delayMemory; }

private:
    float* delayMemory = nullptr;
};
} // namespace korv_effects
