/*
 * Turns a 1-based blob index into inflated bytes; the size tables are 0-based, so both are read at
 * index - 1.
 */
#include "cabfx/fx/EffectBlobs.h"

#include "app/services/EmbeddedResources.h"

namespace korv_effects
{
bool inflateEffectBlob (int index, juce::MemoryBlock& block)
{
    if (index < 1 || index > numEffectBlobs)
        return false;

    const auto* stored = getEffectBlob (index);
    if (stored == nullptr)
        return false;

    return decodeStoredBlock (stored, effectBlobStoredSizes[index - 1], effectBlobSizes[index - 1], block);
}
} // namespace korv_effects
