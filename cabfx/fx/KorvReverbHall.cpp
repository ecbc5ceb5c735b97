/*
 * Gives the shared reverb its hall constants and a factory that returns a fully built hall or
 * null.
 */
#include "cabfx/fx/KorvReverbHall.h"

#include "cabfx/fx/EffectBlobs.h"

namespace korv_effects
{
// By the decay formula a time of 0.5 gives 0.5 * 0.75 + 0.25 = 0.625.
const ReverbVoicing KorvReverbHall::voicing {
    0x350000, (int) EffectBlob::hall, hallDescriptors, { 1675, 1985, 993, 1799, 1954, 776, 3816, 4002 }, 0.5f, 0.25f
};

KorvReverbHall::KorvReverbHall (int numInputs, int numOutputs, float sampleRateHz)
    : KorvReverbBase (numInputs, numOutputs, sampleRateHz, voicing)
{
}

std::unique_ptr<KorvReverbHall> KorvReverbHall::create()
{
    auto hall = std::make_unique<KorvReverbHall> (2, 2, 44100.0f);
    return hall->build() ? std::move (hall) : nullptr;
}
} // namespace korv_effects
