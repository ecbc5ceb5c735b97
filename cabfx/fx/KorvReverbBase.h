#pragma once

#include "cabfx/fx/KorvEffectDsp.h"

#include <array>
#include <memory>

namespace korv_effects
{
/** What distinguishes the room from the hall: blob, descriptor defaults, delay lengths (samples
    at 44100 Hz: input all-passes 1 and 2, left tank all-passes 1 and 2, right tank all-passes 1
    and 2, long delays left and right) and the decay range. */
struct ReverbVoicing
{
    int effectCode;
    int blobIndex;
    const EffectParameterDescriptor* descriptors;
    std::array<std::int32_t, 8> delayLengths;
    float decayScale;  // decay = decayScale * (1 - (1 - time)^2) + decayOffset
    float decayOffset;
};

/** The reverb algorithm shared by room and hall: pre-delay, an input low-pass, two input
    all-passes and a two-branch tank (high damping, low cut, two all-passes, a long delay, each
    branch feeding the other through the decay gain). Dry signal passes at unity; the wet tail
    is added on top. All delay lines live in the state image, indexed with masks.

    Parameters: 0 time (0..90), 1 low damping, 2 high damping, 3 pre-delay in ms (limited to the
    8191-sample line), 4 dry/wet, 5 input level (each 0..100 unless stated). A change never
    raises the tail the reverb already holds: a longer pre-delay lets in silence, a higher wet
    level scales the held signal down by as much (see setParameter).
    Threading: see KorvEffectDsp; the owner (BtRoomAndHallReverb) serialises setParameter and
    process. */
class KorvReverbBase : public KorvEffectDsp
{
public:
    static constexpr std::size_t imageSizeBytes = 493010;
    static constexpr int delayMemoryOffsetBytes = 400;

    KorvReverbBase (int numInputs, int numOutputs, float sampleRateHz, const ReverbVoicing& voicing);

    void setParameter (int index, float value) noexcept override;

    /** Both inputs and outputs must be present (in place allowed); count <= 0 does nothing.
        Without a state image or delay memory the input is copied. [audio thread] */
    void process (const float* const* inputs, float* const* outputs, int count) noexcept override;

    /** Places the delay memory at byteOffset from the start of the reverb's part; refused (false)
        when the four areas would not fit in the image or the masks exceed their areas. */
    bool setDelayMemoryOffset (int byteOffset) noexcept;

    /** Writes the eight delay lengths (words 47, 48, 51 to 56); negative lengths are refused. */
    bool setDelayLengths (const std::array<std::int32_t, 8>& lengths) noexcept;

    /** Recomputes the decay (word 81) from the time value. */
    void updateTime() noexcept;
    /** Recomputes the low-cut pole (word 27) from the low-damping value. */
    void updateLowDamping() noexcept;

    const ReverbVoicing& getVoicing() const noexcept { return voicing; }

protected:
    /** Builds image, table and delay layout as the product does; false when the embedded blobs
        cannot be read. Allocates. [message thread] */
    bool build();

private:
    /** Multiplies the signal the reverb holds (delay lines and filter states) by factor, so
        that its tail goes on at factor times its level. [audio thread] */
    void scaleHeldSignal (float factor) noexcept;

    ReverbVoicing voicing;
    float* delayMemory = nullptr;
};

} // namespace korv_effects
