/*
 * Turns an integer id into final bytes: low ids index the embedded arrays directly, framework ids
 * become a name to look up, and both paths end in decodeStoredBlock.
 */
#include "look/ImageStore.h"

namespace cmn
{
bool isFrameworkImageId (int id) noexcept
{
    return (id >= firstFrameworkImageId && id <= 64033) || (id >= 64041 && id <= lastFrameworkImageId);
}

const EmbeddedNamedResource* findFrameworkImage (int id) noexcept
{
    if (! isFrameworkImageId (id))
        return nullptr;

    char name[32];
    std::snprintf (name, sizeof (name), "look.image.%d", id);
    return findNamedResource (name);
}

bool loadResourceBytes (int id, juce::MemoryBlock& block)
{
    if (id >= 1 && id <= numEmbeddedResources)
    {
        return decodeStoredBlock (embeddedResourceData[id - 1], embeddedResourceStoredSizes[id - 1],
                                  embeddedResourceSizes[id - 1], block);
    }

    if (! isFrameworkImageId (id))
        return false;

    if (const auto* image = findFrameworkImage (id))
        return decodeStoredBlock (image->data, image->storedSize, image->finalSize, block);

    // In range but nothing found under its name: the emptied block sets this apart from an unknown
    // id.
    block.setSize (0);
    return false;
}
} // namespace cmn
