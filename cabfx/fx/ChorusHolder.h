#pragma once

#include "cabfx/fx/KorvChorusStereo.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

/** The product's chorus: the effect, its on switch and the product's setters.

    Hand-over without waiting: the setters (message thread, or the preparing thread) store their
    value atomically and bump a change counter; the audio thread applies whatever changed at the
    start of its next block. The audio thread never blocks on a setter. */
class ChorusHolder
{
public:
    enum Control
    {
        speed = 0,
        depth = 1,
        center = 2,
        dryWet = 3,
        numControls = 4
    };

    /** Takes the chorus (may be null: the holder then copies its input). Off at construction. */
    explicit ChorusHolder (std::unique_ptr<korv_effects::KorvChorusStereo> chorus);

    /** "chorus_on". [any thread] */
    void setOn (bool shouldBeOn) noexcept { on.store (shouldBeOn, std::memory_order_relaxed); }
    bool isOn() const noexcept { return on.load (std::memory_order_relaxed); }

    /** Values 0..1 mapped into the descriptor's range (speed 0..100 into the rate lookup,
        depth 0..100, center 0..90, dry/wet 0..100). Non-finite values are ignored. [any thread] */
    void setSpeed (float value) noexcept { setControl (speed, value); }
    void setDepth (float value) noexcept { setControl (depth, value); }
    void setCenter (float value) noexcept { setControl (center, value); }
    void setDryWet (float value) noexcept { setControl (dryWet, value); }
    void setControl (Control control, float value) noexcept;

    /** Applies the values set since the last call. Allocates nothing, never waits. [audio thread] */
    void applyPendingChanges() noexcept;

    /** The product's chorus stage: applies pending changes; runs the chorus from inputs to
        outputs when it exists and is on, else copies. In place allowed. [audio thread] */
    void process (const float* const* inputs, float* const* outputs, int count) noexcept;

    /** Returns the chorus to its state as built (delay memory silent, modulation restarted)
        and applies every value set so far again. Allocates nothing. [audio thread] */
    void reset() noexcept;

    korv_effects::KorvChorusStereo* getChorus() const noexcept { return chorus.get(); }

private:
    std::unique_ptr<korv_effects::KorvChorusStereo> chorus;
    std::atomic<bool> on { false };
    std::atomic<std::uint32_t> changeCount { 0 };
    std::array<std::atomic<float>, numControls> pendingValues;
    std::uint32_t appliedChangeCount = 0;
    std::array<float, numControls> appliedValues;
};
