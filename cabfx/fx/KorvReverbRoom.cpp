/*
 * Gives the shared reverb its room constants and a factory that returns a fully built room or
 * null.
 */
#include "cabfx/fx/KorvReverbRoom.h"

#include "cabfx/fx/EffectBlobs.h"

namespace korv_effects
{
// By the decay formula a time of 0.5 gives 0.375 * 0.75 + 0.125 = 0.40625.
const ReverbVoicing KorvReverbRoom::voicing {
    0x370000, (int) EffectBlob::room, roomDescriptors, { 379, 277, 672, 1489, 908, 2079, 2885, 2544 }, 0.375f, 0.125f
};

KorvReverbRoom::KorvReverbRoom (int numInputs, int numOutputs, float sampleRateHz)
    : KorvReverbBase (numInputs, numOutputs, sampleRateHz, voicing)
{
}

std::unique_ptr<KorvReverbRoom> KorvReverbRoom::create()
{
    auto room = std::make_unique<KorvReverbRoom> (2, 2, 44100.0f);
    return room->build() ? std::move (room) : nullptr;
}
} // namespace korv_effects
