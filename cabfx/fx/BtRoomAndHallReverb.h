#pragma once

#include "cabfx/fx/KorvRoomAndHallReverb.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

/** The product's room/hall reverb: the switcher plus the on switch and the product's setters.
    (The product processor names it BrimtorProcessor::BtRoomAndHallReverb.)

    Hand-over without waiting: the setters (message thread, or the preparing thread) store their
    value atomically and bump a change counter; the audio thread applies whatever changed at the
    start of its next block (applyPendingChanges, called by processActive). Neither side ever
    blocks on the other, and a value is never half-applied while a block runs. */
class BtRoomAndHallReverb final : public korv_effects::KorvRoomAndHallReverb
{
public:
    /** The five product controls, in the order of the room's descriptors 0..4. */
    enum Control
    {
        time = 0,
        lowDamping = 1,
        highDamping = 2,
        preDelay = 3,
        dryWet = 4,
        numControls = 5
    };

    BtRoomAndHallReverb();

    /** The reverb as the product builds it: room and hall from the embedded blobs, the
        switcher's table applied (hall active, both with the room's defaults), reverb off.
        A reverb whose blobs cannot be read is left out (the switcher then copies). Allocates.
        [message thread] */
    static std::unique_ptr<BtRoomAndHallReverb> create();

    /** "reverb_on". [any thread] */
    void setReverbOn (bool shouldBeOn) noexcept { reverbOn.store (shouldBeOn, std::memory_order_relaxed); }
    bool isReverbOn() const noexcept { return reverbOn.load (std::memory_order_relaxed); }

    /** "reverb_hall" / 10: the room for a value below 0.5, the hall otherwise. [any thread] */
    void setHallMode (float value) noexcept;
    /** Values 0..1 mapped into the room descriptor's range (time 0..90, pre-delay 0..100 ms,
        the others 0..100) and given to both reverbs. Non-finite values are ignored. [any thread] */
    void setTime (float value) noexcept { setControl (time, value); }
    void setLowDamping (float value) noexcept { setControl (lowDamping, value); }
    void setHighDamping (float value) noexcept { setControl (highDamping, value); }
    void setPreDelay (float value) noexcept { setControl (preDelay, value); }
    void setDryWet (float value) noexcept { setControl (dryWet, value); }
    void setControl (Control control, float value) noexcept;

    /** Applies the values set since the last call. Allocates nothing, never waits. [audio thread] */
    void applyPendingChanges() noexcept;

    /** The product's reverb stage: applies pending changes, then, when the reverb is on and a
        reverb is active, runs it in place on {left, right}. [audio thread] */
    void processActive (float* const* channels, int count) noexcept;

    /** Returns both reverbs to their state as built (silent tails) and applies every value set
        so far again. Allocates nothing. [audio thread] */
    void reset() noexcept;

private:
    std::atomic<bool> reverbOn { false };
    std::atomic<std::uint32_t> changeCount { 0 };
    std::atomic<int> pendingHallMode { -1 }; // -1 never set, 0 room, 1 hall
    std::array<std::atomic<float>, numControls> pendingValues;
    std::uint32_t appliedChangeCount = 0;
    int appliedHallMode = -1;
    std::array<float, numControls> appliedValues;
};
