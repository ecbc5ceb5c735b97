#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

/*  The numbered store of embedded resources, built into the executable's read-only data by the
    resource generator (tools/rescomp) from resources/manifest.txt.

    Resources are numbered 1 to 54; entry i - 1 of each table describes resource i. A resource
    whose stored size differs from its final size is a zlib stream (RFC 1950) that inflates to
    exactly the final size; otherwise the stored bytes are the final bytes. A slot whose content
    is not authored yet has null data and both sizes 0: every consumer treats it as missing.

    The data table continues with the five effect state blobs directly after resource 54
    (entries 54 to 58). They are addressed as effect blobs 1 to 5 through their own size tables
    and getEffectBlob; getEmbeddedResource and loadEmbeddedResource never reach them.

    Named entries hold embedded data that has no number (the look's faces and pictures, for
    instance): manifest lines "@<name> <plain|zlib> <path>", found by their exact name
    (case-sensitive) through findNamedResource or loadNamedResource. Unknown names are missing.

    Everything here is read-only, lock-free and callable from any thread.
*/

constexpr int numEmbeddedResources = 54;
constexpr int numEffectBlobs = 5;

/** Stored bytes: resources 1..54, then effect blobs 1..5. Null for an empty slot. */
extern const unsigned char* const embeddedResourceData[numEmbeddedResources + numEffectBlobs];
/** Final size in bytes (after inflation) of resource i at entry i - 1. */
extern const std::uint32_t embeddedResourceSizes[numEmbeddedResources];
/** Number of stored bytes of resource i at entry i - 1. */
extern const std::int32_t embeddedResourceStoredSizes[numEmbeddedResources];
/** Final size of effect blob k at entry k - 1. */
extern const std::uint32_t effectBlobSizes[numEffectBlobs];
/** Number of stored bytes of effect blob k at entry k - 1. */
extern const std::int32_t effectBlobStoredSizes[numEffectBlobs];

/** One named entry: stored bytes, their number and the final size (same rule as the numbered
    resources: stored size != final size means a zlib stream). */
struct EmbeddedNamedResource
{
    const char* name;
    const unsigned char* data;
    std::int64_t storedSize;
    std::uint32_t finalSize;
};

/** The named entries, sorted by name in byte order; null when there are none. */
extern const EmbeddedNamedResource* const embeddedNamedResources;
extern const int numEmbeddedNamedResources;

/** The named entry called name, or null when there is none (or name is null). */
const EmbeddedNamedResource* findNamedResource (const char* name) noexcept;

/** Lets the pages of every stored block go from this process's resident set (their data stays
    in the executable file and is read in again on the next access). The blocks are read once
    while pictures, packs and presets are decoded and then lie idle; without this they stay
    resident (about 14 MB) for the life of the process. Only pages that lie wholly inside one
    block are let go, so nothing else in the read-only data is touched. Never call it while the
    audio thread may read a block in place. [any thread but the audio thread] */
void releaseEmbeddedResourcePages() noexcept;

/** Fills block with the final bytes of the named entry. An unknown name returns false and
    leaves the block untouched; otherwise the decodeStoredBlock contract holds (exact size and
    true, or an empty block and false for a damaged stream). May allocate. */
[[nodiscard]] bool loadNamedResource (const char* name, juce::MemoryBlock& block);

/** The stored bytes of resource index (1..54); null when the index is outside 1..54 or the
    slot is empty. Pair it with the two size tables. */
const unsigned char* getEmbeddedResource (int index) noexcept;

/** Fills block with the final bytes of resource index (1..54), inflating a compressed one.
    On success the block's size is exactly the resource's final size (a larger reused block is
    shrunk, so no stale bytes remain) and true is returned.
    An index outside 1..54 returns false and leaves the block untouched. An empty slot, or a
    stream that is corrupt, ends early or inflates to another size, returns false and leaves the
    block empty: never partial data. May allocate; not for the audio thread. */
[[nodiscard]] bool loadEmbeddedResource (int index, juce::MemoryBlock& block);

/** The stored bytes of effect blob index (1..5), or null for any other index or an empty slot. */
const unsigned char* getEffectBlob (int index) noexcept;

/** Produces the final bytes of one stored block: copies them when storedSize equals finalSize,
    otherwise inflates the zlib stream, which must end exactly at finalSize bytes. Same block
    contract as loadEmbeddedResource (exact size on success, empty block on failure). Shared by
    every user of the tables (resources, effect blobs, the amp packs). May allocate. */
[[nodiscard]] bool decodeStoredBlock (const void* storedData, std::int64_t storedSize,
                                      std::uint32_t finalSize, juce::MemoryBlock& block);
