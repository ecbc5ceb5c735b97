/*
 * Turns the generated tables of stored bytes into usable blocks. A number or a name is first
 * resolved to a table entry, and the entry's bytes then go through decodeStoredBlock, which copies
 * or inflates them. The tables are constant, so lookups share no changing state; the release
 * function at the end only gives memory pages back and leaves the tables valid.
 */
#include "app/services/EmbeddedResources.h"

#include <sys/mman.h>
#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace
{
bool isResourceIndex (int index) noexcept
{
    return index >= 1 && index <= numEmbeddedResources;
}

// Inflates one complete RFC 1950 stream into exactly finalSize bytes. A stream that ends
// early, holds more data, or fails its Adler-32 check is refused.
bool inflateExactly (const unsigned char* stored, std::int64_t storedSize, unsigned char* out, std::uint32_t finalSize)
{
    // avail_in below is a uInt, so a larger size would be cut short by the cast.
    if (storedSize <= 0 || static_cast<std::uint64_t> (storedSize) > std::numeric_limits<uInt>::max())
        return false;

    z_stream stream {};
    if (inflateInit (&stream) != Z_OK)
        return false;

    stream.next_in = const_cast<Bytef*> (stored);
    stream.avail_in = static_cast<uInt> (storedSize);
    stream.next_out = out;
    stream.avail_out = finalSize;

    // Input and output are both complete here, so one Z_FINISH call must reach Z_STREAM_END.
    // Content longer than finalSize runs out of output space and ends with another code; bytes
    // left over after the stream show in avail_in.
    const auto result = inflate (&stream, Z_FINISH);
    const bool ok = result == Z_STREAM_END && stream.total_out == finalSize && stream.avail_in == 0;
    inflateEnd (&stream);
    return ok;
}
} // namespace

bool decodeStoredBlock (const void* storedData, std::int64_t storedSize, std::uint32_t finalSize, juce::MemoryBlock& block)
{
    if (storedData == nullptr || finalSize == 0 || storedSize <= 0)
    {
        block.setSize (0);
        return false;
    }

    // setSize keeps the old bytes and only the first finalSize bytes matter from here on;
    // every byte of them is written below or the block is emptied.
    block.setSize (finalSize, false);
    const auto* stored = static_cast<const unsigned char*> (storedData);
    auto* out = static_cast<unsigned char*> (block.getData());

    // Equal sizes are the only mark of uncompressed data, so such a block is copied without a look
    // at its content.
    if (storedSize == static_cast<std::int64_t> (finalSize))
    {
        std::memcpy (out, stored, finalSize);
        return true;
    }

    if (inflateExactly (stored, storedSize, out, finalSize))
        return true;

    block.setSize (0);
    return false;
}

const unsigned char* getEmbeddedResource (int index) noexcept
{
    return isResourceIndex (index) ? embeddedResourceData[index - 1] : nullptr;
}

bool loadEmbeddedResource (int index, juce::MemoryBlock& block)
{
    if (! isResourceIndex (index))
        return false;

    return decodeStoredBlock (embeddedResourceData[index - 1], embeddedResourceStoredSizes[index - 1],
                              embeddedResourceSizes[index - 1], block);
}

const unsigned char* getEffectBlob (int index) noexcept
{
    // Blob 1 is entry 54 + 1 - 1 = 54, the one right after resource 54.
    return index >= 1 && index <= numEffectBlobs ? embeddedResourceData[numEmbeddedResources + index - 1] : nullptr;
}

const EmbeddedNamedResource* findNamedResource (const char* name) noexcept
{
    if (name == nullptr || embeddedNamedResources == nullptr)
        return nullptr;

    const auto* first = embeddedNamedResources;
    const auto* last = embeddedNamedResources + numEmbeddedNamedResources;
    // The binary search relies on the table being sorted in strcmp order. It yields the first
    // entry not less than name, which may be a different one or the end, hence the comparison
    // afterwards.
    const auto* found = std::lower_bound (first, last, name, [] (const EmbeddedNamedResource& e, const char* n)
                                          { return std::strcmp (e.name, n) < 0; });
    return found != last && std::strcmp (found->name, name) == 0 ? found : nullptr;
}

bool loadNamedResource (const char* name, juce::MemoryBlock& block)
{
    const auto* entry = findNamedResource (name);
    if (entry == nullptr)
        return false;

    return decodeStoredBlock (entry->data, entry->storedSize, entry->finalSize, block);
}

namespace
{
void releasePagesInside (const unsigned char* data, std::int64_t numBytes) noexcept
{
    if (data == nullptr || numBytes <= 0)
        return;

    static const auto pageBytes = (std::uintptr_t) ::sysconf (_SC_PAGESIZE);
    // The start rounds up and the end rounds down. With 4096-byte pages, 10000 bytes at address
    // 5000 give 8192 to 12288: one whole page.
    const auto begin = ((std::uintptr_t) data + pageBytes - 1) / pageBytes * pageBytes;
    const auto end = ((std::uintptr_t) data + (std::uintptr_t) numBytes) / pageBytes * pageBytes;
    // A block with no whole page inside gives end <= begin, and the unsigned difference would wrap
    // to a huge length.
    if (end > begin)
        ::madvise ((void*) begin, end - begin, MADV_DONTNEED);
}
} // namespace

void releaseEmbeddedResourcePages() noexcept
{
    for (int i = 0; i < numEmbeddedResources; ++i)
        releasePagesInside (embeddedResourceData[i], embeddedResourceStoredSizes[i]);
    for (int k = 0; k < numEffectBlobs; ++k)
        releasePagesInside (embeddedResourceData[numEmbeddedResources + k], effectBlobStoredSizes[k]);
    for (int n = 0; n < numEmbeddedNamedResources; ++n)
        releasePagesInside (embeddedNamedResources[n].data, embeddedNamedResources[n].storedSize);
}
