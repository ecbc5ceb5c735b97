#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <memory>

/** A fixed-capacity single-producer, single-consumer queue that hands owned objects from one
    thread to another without locking or allocating (the queue itself only moves pointers).
    Objects left in the queue when it is destroyed are deleted then. */
template <typename T, int Capacity>
class HandOverFifo
{
public:
    HandOverFifo() = default;

    ~HandOverFifo()
    {
        while (pop() != nullptr) {}
    }

    /** [producer] Gives up the object; returns it back (still owned) when the queue is full. */
    std::unique_ptr<T> push (std::unique_ptr<T> object) noexcept
    {
        const auto scope = fifo.write (1);

        if (scope.blockSize1 + scope.blockSize2 != 1)
            return object;

        const int index = scope.blockSize1 == 1 ? scope.startIndex1 : scope.startIndex2;
        slots[(size_t) index] = object.release();
        return {};
    }

    /** [consumer] The oldest object, or nullptr when empty. */
    std::unique_ptr<T> pop() noexcept
    {
        const auto scope = fifo.read (1);

        if (scope.blockSize1 + scope.blockSize2 != 1)
            return {};

        const int index = scope.blockSize1 == 1 ? scope.startIndex1 : scope.startIndex2;
        return std::unique_ptr<T> (std::exchange (slots[(size_t) index], nullptr));
    }

    int getNumReady() const noexcept { return fifo.getNumReady(); }

private:
    // AbstractFifo keeps one slot free to tell full from empty.
    juce::AbstractFifo fifo { Capacity + 1 };
    std::array<T*, (size_t) Capacity + 1> slots {};

    JUCE_DECLARE_NON_COPYABLE (HandOverFifo)
};
