#pragma once

#include "app/services/EmbeddedResources.h"

#include <juce_core/juce_core.h>

namespace cmn
{
/** First and last id of the framework's own images; 64034 to 64040 hold none. */
constexpr int firstFrameworkImageId = 64008;
constexpr int lastFrameworkImageId = 64044;

/** True for the ids of the framework image table (64008..64033, 64041..64044). */
bool isFrameworkImageId (int id) noexcept;

/** The named embedded entry of framework image id ("look.image.<id>"), or null when id is no
    framework image or its picture is not embedded. The control image strips read the stored
    bytes through it. */
const EmbeddedNamedResource* findFrameworkImage (int id) noexcept;

/** One id space for embedded data: 1..54 are the product's resources, 64008 onwards the
    framework's own images. Fills block with the final bytes (inflating compressed data) and
    returns true. An id that names nothing returns false and leaves block untouched; a known
    slot without data, or a damaged stream, returns false with an empty block. May allocate. */
[[nodiscard]] bool loadResourceBytes (int id, juce::MemoryBlock& block);
} // namespace cmn
