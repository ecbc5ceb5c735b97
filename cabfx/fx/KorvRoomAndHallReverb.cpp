/*
 * Routes each audio block to one of two owned reverbs through a raw pointer that selects between
 * them. Parameter changes and the sample rate go to both, so the idle reverb already has current
 * settings when it is selected. Until reverbs are installed, audio is copied through unchanged.
 */
#include "cabfx/fx/KorvRoomAndHallReverb.h"

#include <algorithm>
#include <cmath>

namespace korv_effects
{
KorvRoomAndHallReverb::KorvRoomAndHallReverb (int inputs, int outputs, float sampleRateHz)
    : KorvEffectDsp (inputs, outputs, sampleRateHz)
{
}

KorvRoomAndHallReverb::~KorvRoomAndHallReverb()
{
    // The hall goes first, then the room.
    active = nullptr;
    hall.reset();
    room.reset();
}

void KorvRoomAndHallReverb::setReverbs (std::unique_ptr<KorvReverbRoom> newRoom, std::unique_ptr<KorvReverbHall> newHall)
{
    // Assigning frees the old reverbs while active may still point at one, so process must not run
    // until active is set below.
    room = std::move (newRoom);
    hall = std::move (newHall);
    active = room.get();
}

void KorvRoomAndHallReverb::selectRoom (bool useRoom) noexcept
{
    if (room == nullptr || hall == nullptr)
        return;

    active = useRoom ? static_cast<KorvReverbBase*> (room.get()) : static_cast<KorvReverbBase*> (hall.get());
}

KorvRoomAndHallReverb::Active KorvRoomAndHallReverb::getActive() const noexcept
{
    if (active == nullptr)
        return Active::none;

    return active == room.get() ? Active::room : Active::hall;
}

void KorvRoomAndHallReverb::setParameter (int index, float value) noexcept
{
    if (room == nullptr || hall == nullptr || ! isValidParameter (index) || ! std::isfinite (value))
        return;

    if (index == 0)
    {
        selectRoom (value > 0.0f);
        return;
    }

    // Index 3 here, for example, reaches the reverbs as 2, high damping.
    room->setParameter (index - 1, value);
    hall->setParameter (index - 1, value);
}

void KorvRoomAndHallReverb::process (const float* const* inputs, float* const* outputs, int count) noexcept
{
    if (active != nullptr)
    {
        active->process (inputs, outputs, count);
        return;
    }

    // An in-place channel is skipped, as std::copy forbids a destination that starts inside its
    // source.
    for (int ch = 0; ch < 2 && count > 0; ++ch)
        if (inputs[ch] != outputs[ch])
            std::copy (inputs[ch], inputs[ch] + count, outputs[ch]);
}

void KorvRoomAndHallReverb::setSampleRate (float sampleRateHz)
{
    KorvEffectDsp::setSampleRate (sampleRateHz);

    if (room != nullptr)
        room->setSampleRate (sampleRateHz);
    if (hall != nullptr)
        hall->setSampleRate (sampleRateHz);
}
} // namespace korv_effects
