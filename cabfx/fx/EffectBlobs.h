#pragma once

#include <juce_core/juce_core.h>

namespace korv_effects
{
/** The five embedded effect state blobs: 1 chorus, 2 hall, 3 room, 4 common constants,
    5 common state. */
enum class EffectBlob
{
    chorus = 1,
    hall = 2,
    room = 3,
    commonConstants = 4,
    commonState = 5
};

constexpr int commonConstantsBytes = 192;
constexpr int commonStateBytes = 324;

/** Fills block with the final bytes of effect blob index (1..5), inflating its zlib stream.
    Returns false (no data) for any other index, an empty slot or a damaged stream.
    May allocate; never call it from the audio thread. [any thread] */
[[nodiscard]] bool inflateEffectBlob (int index, juce::MemoryBlock& block);
} // namespace korv_effects
