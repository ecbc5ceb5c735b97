/*
 * Carries control values from the setters to the room and hall reverbs without a lock. A setter
 * stores its value and then raises changeCount; at the start of a block the audio thread compares
 * that count with the one it applied last and forwards just the controls that differ. reset() and
 * applyPendingChanges() call each other: a reset forces a full reapplication, and a change between
 * room and hall triggers a reset.
 */
#include "cabfx/fx/BtRoomAndHallReverb.h"

#include <cmath>
#include <limits>

namespace
{
// Marks a control that no setter has touched yet (the setters never store NaN).
constexpr float unsetValue = std::numeric_limits<float>::quiet_NaN();
} // namespace

BtRoomAndHallReverb::BtRoomAndHallReverb()
    : korv_effects::KorvRoomAndHallReverb (1, 1, 44100.0f)
{
    for (auto& v : pendingValues)
        v.store (unsetValue, std::memory_order_relaxed);
    appliedValues.fill (unsetValue);
}

std::unique_ptr<BtRoomAndHallReverb> BtRoomAndHallReverb::create()
{
    auto reverb = std::make_unique<BtRoomAndHallReverb>();
    reverb->setReverbs (korv_effects::KorvReverbRoom::create(), korv_effects::KorvReverbHall::create());
    reverb->setParameters (korv_effects::roomAndHallDescriptors, korv_effects::roomAndHallParameterCount);
    if (auto* room = reverb->getRoom())
        room->keepPristineImage();
    if (auto* hall = reverb->getHall())
        hall->keepPristineImage();
    return reverb;
}

void BtRoomAndHallReverb::reset() noexcept
{
    bool restored = false;
    if (auto* room = getRoom())
        restored = room->restorePristineImage() || restored;
    // The call stands left of ||, so the hall is restored even when the room already was.
    if (auto* hall = getHall())
        restored = hall->restorePristineImage() || restored;
    if (! restored)
        return;
    // The restored images hold the built defaults: every value set so far goes in again.
    appliedValues.fill (unsetValue);
    // One less than the current count, so the early return in applyPendingChanges() does not
    // trigger; at 0 the unsigned value wraps to 4294967295, which differs too.
    appliedChangeCount = changeCount.load (std::memory_order_acquire) - 1;
    applyPendingChanges();
}

void BtRoomAndHallReverb::setHallMode (float value) noexcept
{
    if (! std::isfinite (value))
        return;

    pendingHallMode.store (value < 0.5f ? 0 : 1, std::memory_order_relaxed);
    changeCount.fetch_add (1, std::memory_order_release);
}

void BtRoomAndHallReverb::setControl (Control control, float value) noexcept
{
    if (control < 0 || control >= numControls || ! std::isfinite (value))
        return;

    pendingValues[(size_t) control].store (value, std::memory_order_relaxed);
    // The release pairs with the acquire load in applyPendingChanges(): once the audio thread sees
    // the new count, it also sees the value stored before it.
    changeCount.fetch_add (1, std::memory_order_release);
}

void BtRoomAndHallReverb::applyPendingChanges() noexcept
{
    const auto count = changeCount.load (std::memory_order_acquire);
    if (count == appliedChangeCount)
        return;

    // Recorded before the values are read, so a setter that strikes during the loop leaves a newer
    // count and is picked up in the next block.
    appliedChangeCount = count;

    const int mode = pendingHallMode.load (std::memory_order_relaxed);
    if (mode >= 0 && mode != appliedHallMode)
    {
        const bool switchesOver = appliedHallMode >= 0;
        appliedHallMode = mode;
        selectRoom (mode == 0);

        // The reverb taken over starts from silence: its delay lines still hold what it played
        // when it was last active. reset() applies every value again.
        if (switchesOver)
        {
            reset();
            return;
        }
    }

    auto* room = getRoom();
    auto* hall = getHall();
    if (room == nullptr)
        return;

    for (int k = 0; k < numControls; ++k)
    {
        const float value = pendingValues[(size_t) k].load (std::memory_order_relaxed);
        if (std::isnan (value) || value == appliedValues[(size_t) k])
            continue;

        appliedValues[(size_t) k] = value;

        // The room's descriptors serve both reverbs.
        if (const auto* d = room->getDescriptor (k))
        {
            const float v = d->minValue + (d->maxValue - d->minValue) * value;
            if (hall != nullptr)
            {
                room->setParameter (k, v);
                hall->setParameter (k, v);
            }
        }
    }
}

void BtRoomAndHallReverb::processActive (float* const* channels, int count) noexcept
{
    // Runs ahead of the on check, so controls moved while the reverb is off are already in place
    // when it is switched on.
    applyPendingChanges();

    if (! isReverbOn() || count <= 0)
        return;

    if (auto* reverb = getActiveReverb())
        reverb->process (channels, channels, count);
}
