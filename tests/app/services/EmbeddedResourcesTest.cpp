/*
 * Checks the tables of embedded data and the functions that look up, decode and release it.
 * Numbered resources are addressed from 1, effect blobs follow them in the same data table, and
 * named entries have a sorted table of their own. The load tests start from a block full of old
 * bytes, so that leftovers or an unwanted change show up. Expected contents come from the source
 * files on disk or from streams compressed here with zlib, and the last test compares resident
 * memory before and after the pages are released.
 */
#include "app/services/EmbeddedResources.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <random>

namespace
{
// A failed read is recorded as a test failure but does not stop the caller, which then compares
// against whatever was loaded.
juce::MemoryBlock sourceFile (const char* relativePath)
{
    juce::MemoryBlock bytes;
    EXPECT_TRUE (juce::File (BRIMTOR_RESOURCES_DIR).getChildFile (relativePath).loadFileAsData (bytes)) << relativePath;
    return bytes;
}

juce::MemoryBlock zlibCompress (const juce::MemoryBlock& data)
{
    // compressBound gives the worst-case length for the buffer; compress2 then overwrites bound
    // with the real length, to which the block is cut below.
    auto bound = compressBound (static_cast<uLong> (data.getSize()));
    juce::MemoryBlock out (bound);
    EXPECT_EQ (compress2 (static_cast<Bytef*> (out.getData()), &bound,
                          static_cast<const Bytef*> (data.getData()), static_cast<uLong> (data.getSize()), 9),
               Z_OK);
    out.setSize (bound);
    return out;
}

juce::MemoryBlock randomBytes (size_t size)
{
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 rng (1234);
    juce::MemoryBlock data (size);
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<char> (rng() & 0xff);
    return data;
}

juce::MemoryBlock staleBlock (size_t size)
{
    juce::MemoryBlock block (size);
    block.fillWith (0xAA);
    return block;
}
} // namespace

TEST (EmbeddedResources, IndexesOutsideOneToFiftyFourGiveNothing)
{
    // Blobs lie right behind the 54 numbered resources in the data table, so 55 and 59 would land
    // on the first and the fifth blob if the range were not checked.
    for (int index : { 0, -1, 55, 59, 1000 })
    {
        SCOPED_TRACE (index);
        EXPECT_EQ (getEmbeddedResource (index), nullptr);

        auto block = staleBlock (16);
        EXPECT_FALSE (loadEmbeddedResource (index, block));
        EXPECT_EQ (block, staleBlock (16)) << "an out-of-range load must leave the block untouched";
    }
}

TEST (EmbeddedResources, LicenceAgreementsRoundTripFromTheirSourceFiles)
{
    struct Case { int index; const char* source; };
    for (const auto& c : { Case { 14, "texts/licence-agreement.txt" }, Case { 15, "texts/licence-agreement-extended.txt" } })
    {
        SCOPED_TRACE (c.index);
        ASSERT_NE (getEmbeddedResource (c.index), nullptr);
        // Indexes count from 1 and the size tables from 0, so resource 14 has its sizes at
        // position 13.
        EXPECT_NE (static_cast<std::int64_t> (embeddedResourceSizes[c.index - 1]), embeddedResourceStoredSizes[c.index - 1])
            << "stored compressed, so the two sizes must differ";

        juce::MemoryBlock block;
        ASSERT_TRUE (loadEmbeddedResource (c.index, block));
        EXPECT_EQ (block, sourceFile (c.source));
    }
}

TEST (EmbeddedResources, LicenceAgreementIsAsciiWithCrLfAndTheProductPlaceholder)
{
    juce::MemoryBlock block;
    ASSERT_TRUE (loadEmbeddedResource (14, block));
    const auto* bytes = static_cast<const unsigned char*> (block.getData());

    for (size_t i = 0; i < block.getSize(); ++i)
    {
        ASSERT_LT (bytes[i], 0x80) << "byte " << i;
        if (bytes[i] == '\n')
        {
            // The test of i comes first, so a line feed as the very first byte fails here without
            // reading in front of the buffer.
            ASSERT_TRUE (i > 0 && bytes[i - 1] == '\r') << "bare LF at byte " << i;
        }
        if (bytes[i] == '\r')
        {
            ASSERT_TRUE (i + 1 < block.getSize() && bytes[i + 1] == '\n') << "bare CR at byte " << i;
        }
    }
    EXPECT_TRUE (block.toString().contains ("%(PRODUCT)%"));
}

TEST (EmbeddedResources, UnauthoredSlotsReadAsMissing)
{
    // Resources that no content has been made for yet: empty slot, both sizes 0.
    for (int index = 1; index <= numEmbeddedResources; ++index)
    {
        if (getEmbeddedResource (index) != nullptr)
            continue;

        SCOPED_TRACE (index);
        EXPECT_EQ (embeddedResourceSizes[index - 1], 0u);
        EXPECT_EQ (embeddedResourceStoredSizes[index - 1], 0);

        // Unlike an index out of range, which leaves the block alone, an empty slot within the
        // range must clear it.
        auto block = staleBlock (8);
        EXPECT_FALSE (loadEmbeddedResource (index, block));
        EXPECT_EQ (block.getSize(), 0u);
    }
}

TEST (EmbeddedResources, PlainBlockIsCopiedExactlyIntoALargerReusedBlock)
{
    const auto plain = randomBytes (1000);
    auto block = staleBlock (5000);

    // Equal stored and final sizes, here 1000 and 1000, stand for a plain block; no separate flag
    // is passed.
    ASSERT_TRUE (decodeStoredBlock (plain.getData(), 1000, 1000, block));
    EXPECT_EQ (block, plain);
}

TEST (EmbeddedResources, CompressedBlockInflatesExactlyIntoALargerReusedBlock)
{
    const auto final = sourceFile ("texts/licence-agreement.txt");
    const auto stored = zlibCompress (final);
    auto block = staleBlock (final.getSize() * 3);

    // The block starts at three times the final size, so the decoder has to shrink it as well as
    // fill it.
    ASSERT_TRUE (decodeStoredBlock (stored.getData(), static_cast<std::int64_t> (stored.getSize()),
                                    static_cast<std::uint32_t> (final.getSize()), block));
    EXPECT_EQ (block, final) << "no stale trailing bytes may remain";

    // The same through the real table.
    auto reused = staleBlock (100000);
    ASSERT_TRUE (loadEmbeddedResource (14, reused));
    EXPECT_EQ (reused, final);
}

TEST (EmbeddedResources, CompressedBlockLargerThanItsFinalSizeInflates)
{
    const auto final = randomBytes (4096);   // incompressible: the stream grows
    const auto stored = zlibCompress (final);
    // Makes sure the case is the intended one: a stored size above the final size must still be
    // taken as compressed, not as plain or invalid.
    ASSERT_GT (stored.getSize(), final.getSize());

    juce::MemoryBlock block;
    ASSERT_TRUE (decodeStoredBlock (stored.getData(), static_cast<std::int64_t> (stored.getSize()), 4096, block));
    EXPECT_EQ (block, final);
}

TEST (EmbeddedResources, CorruptOrShortStreamsAreReportedAndLeaveNoData)
{
    const auto final = sourceFile ("texts/licence-agreement.txt");
    const auto stored = zlibCompress (final);
    const auto finalSize = static_cast<std::uint32_t> (final.getSize());

    struct Case { const char* name; juce::MemoryBlock stored; std::uint32_t finalSize; };
    std::vector<Case> cases;

    auto flipped = stored;
    // XOR with a nonzero value is certain to change the byte, whatever it was.
    flipped[stored.getSize() / 2] = static_cast<char> (flipped[stored.getSize() / 2] ^ 0x5a);
    cases.push_back ({ "flipped byte", flipped, finalSize });

    auto badChecksum = stored;
    // A zlib stream ends with its Adler-32, so this leaves the compressed data intact and only the
    // checksum comparison can notice it.
    badChecksum[stored.getSize() - 1] = static_cast<char> (badChecksum[stored.getSize() - 1] ^ 0x01);
    cases.push_back ({ "bad Adler-32", badChecksum, finalSize });

    cases.push_back ({ "truncated", juce::MemoryBlock (stored.getData(), stored.getSize() / 2), finalSize });
    cases.push_back ({ "declared size too large", stored, finalSize + 10 });
    cases.push_back ({ "declared size too small", stored, finalSize - 10 });
    // 300 stored against 1000 declared bytes differ, so the random data is taken for a stream and
    // has to fail in the decoder.
    cases.push_back ({ "not zlib", randomBytes (300), 1000 });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto block = staleBlock (finalSize * 2);
        EXPECT_FALSE (decodeStoredBlock (c.stored.getData(), static_cast<std::int64_t> (c.stored.getSize()), c.finalSize, block));
        EXPECT_EQ (block.getSize(), 0u) << "a failed load must not leave partial or stale data";
    }
}

TEST (EmbeddedResources, EffectBlobsAreAddressedOneToFive)
{
    for (int index : { 0, 6, -1 })
        EXPECT_EQ (getEffectBlob (index), nullptr) << index;

    for (int k = 1; k <= numEffectBlobs; ++k)
    {
        SCOPED_TRACE (k);
        // Blob k sits at position numEmbeddedResources + k - 1, so blob 1 directly follows the
        // last numbered resource.
        EXPECT_EQ (getEffectBlob (k), embeddedResourceData[numEmbeddedResources + k - 1]);
        EXPECT_EQ (getEffectBlob (k) == nullptr, effectBlobSizes[k - 1] == 0u);
    }
}

TEST (EmbeddedResources, NamedEntriesAreSortedFoundByExactNameAndLoad)
{
    // The last name is in capitals because the lookup has to match case as well.
    for (const char* unknown : { "", "no.such-entry", "@", "FONT.INTER-REGULAR" })
    {
        SCOPED_TRACE (unknown);
        EXPECT_EQ (findNamedResource (unknown), nullptr);
        auto block = staleBlock (16);
        EXPECT_FALSE (loadNamedResource (unknown, block));
        EXPECT_EQ (block, staleBlock (16)) << "an unknown name must leave the block untouched";
    }
    EXPECT_EQ (findNamedResource (nullptr), nullptr);

    for (int i = 0; i < numEmbeddedNamedResources; ++i)
    {
        const auto& entry = embeddedNamedResources[i];
        SCOPED_TRACE (entry.name);
        if (i > 0)
        {
            // Strictly less also rules out two entries with the same name.
            EXPECT_LT (std::strcmp (embeddedNamedResources[i - 1].name, entry.name), 0) << "the table must stay sorted";
        }

        // Comparing addresses shows that the lookup returns the table's own element and not an
        // equal one elsewhere.
        EXPECT_EQ (findNamedResource (entry.name), &entry);
        auto block = staleBlock (entry.finalSize + 100);
        ASSERT_TRUE (loadNamedResource (entry.name, block));
        EXPECT_EQ (block.getSize(), entry.finalSize);
    }
}

namespace
{
/** The resident kilobytes of file-backed pages of this process. */
long residentFileKib()
{
    FILE* status = std::fopen ("/proc/self/status", "r");
    if (status == nullptr)
        return -1;
    char line[256];
    // Stays -1 when no RssFile line is found. With -1 for both readings the comparison in the test
    // below is false, so it fails instead of passing unmeasured.
    long kib = -1;
    while (std::fgets (line, sizeof (line), status) != nullptr)
        if (std::sscanf (line, "RssFile: %ld kB", &kib) == 1)
            break;
    std::fclose (status);
    return kib;
}

/** Every stored byte of the numbered and named blocks, summed (reads each page). */
std::uint64_t sumOfStoredBytes (std::int64_t& total)
{
    std::uint64_t sum = 0;
    total = 0;
    const auto add = [&] (const unsigned char* data, std::int64_t n)
    {
        // Multiplying by 31 makes the result depend on order: bytes 1, 2 give 33 and bytes 2, 1
        // give 63. Overflow simply wraps, as the type is unsigned.
        for (std::int64_t i = 0; data != nullptr && i < n; ++i)
            sum = sum * 31 + data[i];
        total += data != nullptr ? n : 0;
    };
    for (int i = 0; i < numEmbeddedResources; ++i)
        add (embeddedResourceData[i], embeddedResourceStoredSizes[i]);
    for (int k = 0; k < numEffectBlobs; ++k)
        add (embeddedResourceData[numEmbeddedResources + k], effectBlobStoredSizes[k]);
    for (int n = 0; n < numEmbeddedNamedResources; ++n)
        add (embeddedNamedResources[n].data, embeddedNamedResources[n].storedSize);
    return sum;
}
} // namespace

TEST (EmbeddedResources, ReleasedPagesLeaveTheResidentSetAndReadBackTheSame)
{
    std::int64_t totalBytes = 0;
    const auto before = sumOfStoredBytes (totalBytes);
    // More than 4 MiB of data means the drop demanded below is at least 2048 KiB, well above small
    // changes in the process.
    ASSERT_GT (totalBytes, 4 << 20);
    // Has to be read straight after the sum, which has just touched every stored page and so made
    // it resident.
    const auto residentRead = residentFileKib();

    releaseEmbeddedResourcePages();
    const auto residentReleased = residentFileKib();
    // Most of the stored bytes (all but the partial pages at the ends of each block) left.
    EXPECT_LT (residentReleased, residentRead - totalBytes / 1024 / 2);

    std::int64_t again = 0;
    // Reading again brings the released pages back in, and the equal sum shows that their contents
    // and order survived.
    EXPECT_EQ (sumOfStoredBytes (again), before);
    EXPECT_EQ (again, totalBytes);
    juce::MemoryBlock block;
    ASSERT_TRUE (loadEmbeddedResource (1, block));
    EXPECT_EQ (block.getSize(), embeddedResourceSizes[0]);
}
