/*
 * Wraps the chorus with an on switch and four controls that arrive from other threads. Set values
 * wait in pendingValues until process() begins its next block, which forwards them even while the
 * chorus is off. reset() restores the image kept at construction and sends the waiting values in
 * again.
 */
#include "cabfx/fx/ChorusHolder.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// Marks a control that no setter has touched yet (the setters never store NaN).
constexpr float unsetValue = std::numeric_limits<float>::quiet_NaN();
} // namespace

ChorusHolder::ChorusHolder (std::unique_ptr<korv_effects::KorvChorusStereo> c)
    : chorus (std::move (c))
{
    for (auto& v : pendingValues)
        v.store (unsetValue, std::memory_order_relaxed);
    // NaN equals nothing, itself included, so the comparison in applyPendingChanges() lets the
    // first value of each control through.
    appliedValues.fill (unsetValue);
    if (chorus != nullptr)
        chorus->keepPristineImage();
}

void ChorusHolder::reset() noexcept
{
    if (chorus == nullptr || ! chorus->restorePristineImage())
        return;
    // The restored image holds the built defaults: every value set so far goes in again.
    appliedValues.fill (unsetValue);
    appliedChangeCount = changeCount.load (std::memory_order_acquire) - 1;
    applyPendingChanges();
}

void ChorusHolder::setControl (Control control, float value) noexcept
{
    if (control < 0 || control >= numControls || ! std::isfinite (value))
        return;

    pendingValues[(size_t) control].store (value, std::memory_order_relaxed);
    changeCount.fetch_add (1, std::memory_order_release);
}

void ChorusHolder::applyPendingChanges() noexcept
{
    const auto count = changeCount.load (std::memory_order_acquire);
    if (count == appliedChangeCount || chorus == nullptr)
        return;

    appliedChangeCount = count;

    for (int k = 0; k < numControls; ++k)
    {
        const float value = pendingValues[(size_t) k].load (std::memory_order_relaxed);
        if (std::isnan (value) || value == appliedValues[(size_t) k])
            continue;

        appliedValues[(size_t) k] = value;

        // A center of 0.2 in the range 0 to 90 becomes 18.
        if (const auto* d = chorus->getDescriptor (k))
            chorus->setParameter (k, d->minValue + (d->maxValue - d->minValue) * value);
    }
}

void ChorusHolder::process (const float* const* inputs, float* const* outputs, int count) noexcept
{
    if (count <= 0)
        return;

    applyPendingChanges();

    if (chorus != nullptr && isOn())
    {
        chorus->process (inputs, outputs, count);
        return;
    }

    // Equal pointers mean the block already holds the result, and std::copy must not be given a
    // destination that starts inside its source range.
    for (int ch = 0; ch < 2; ++ch)
        if (inputs[ch] != outputs[ch])
            std::copy (inputs[ch], inputs[ch] + count, outputs[ch]);
}
