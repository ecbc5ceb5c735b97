#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace cmn
{
/** One object shared by whoever holds it: the first caller of getOrCreate builds it, later
    callers get the same object while anybody still holds it, and the first caller after the last
    holder let go builds a new one. For process-wide resources that should not outlive their
    users (decoded pictures, fonts, looks). Use one static instance per shared type.
    Thread-safe; the factory runs under a spin lock, so it should only build. */
template <typename T>
class WeakSharedInstance
{
public:
    /** The live object, or a new one from factory (which returns a std::shared_ptr<T>). */
    template <typename Factory>
    std::shared_ptr<T> getOrCreate (Factory&& factory)
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        if (auto live = weak.lock())
            return live;

        std::shared_ptr<T> created = factory();
        weak = created;
        ++builds;
        return created;
    }

    /** The live object, or null; does not keep it alive. */
    std::shared_ptr<T> current()
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        return weak.lock();
    }

    /** How many objects were built so far (for tests). */
    int getBuildCount()
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        return builds;
    }

private:
    juce::SpinLock lock;
    std::weak_ptr<T> weak;
    int builds = 0;
};
} // namespace cmn
