/*
 * Tests loadResourceBytes, the one call that serves both the product's embedded resources and the
 * framework images by id. Results are compared with the direct resource call or with the committed
 * files, and blocks filled beforehand show what a failed load does to its output. The later tests
 * check that the images can be used: SVGs must parse to drawings, and the two PNG strips must
 * carry their frame size in text chunks, which frameChunk reads.
 */
#include "app/services/EmbeddedResources.h"
#include "look/ImageStore.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace
{
// Known, non-empty content, so a test can tell a block left alone from one that was cleared or
// overwritten.
juce::MemoryBlock staleBlock()
{
    juce::MemoryBlock block (16);
    block.fillWith (0xAA);
    return block;
}
} // namespace

TEST (ImageStore, IdsThatNameNothingGiveFalseAndLeaveTheBlockAlone)
{
    for (int id : { 0, -1, 55, 64007, 64034, 64037, 64040, 64045, 70000 })
    {
        SCOPED_TRACE (id);
        juce::MemoryBlock empty;
        EXPECT_FALSE (cmn::loadResourceBytes (id, empty));
        EXPECT_EQ (empty.getSize(), 0u);

        auto block = staleBlock();
        // An unknown id must not touch the caller's block, unlike an empty product slot, which
        // clears it (next test).
        EXPECT_FALSE (cmn::loadResourceBytes (id, block));
        EXPECT_EQ (block, staleBlock());
        EXPECT_EQ (cmn::findFrameworkImage (id), nullptr);
    }
}

TEST (ImageStore, ProductResourcesComeThroughTheSameCall)
{
    juce::MemoryBlock viaStore, direct;
    ASSERT_TRUE (cmn::loadResourceBytes (1, viaStore)); // a compressed amp pack
    ASSERT_TRUE (loadEmbeddedResource (1, direct));
    EXPECT_EQ (viaStore, direct);
    // Ids start at 1 but the size table at 0, so id 1 has its size at index 0.
    EXPECT_EQ (viaStore.getSize(), embeddedResourceSizes[0]);

    // Reuses the filled block, so the load must replace the old content. The placeholder is still
    // in the text: loading does not fill it in.
    ASSERT_TRUE (cmn::loadResourceBytes (14, viaStore));
    EXPECT_TRUE (viaStore.toString().contains ("%(PRODUCT)%"));

    for (int id = 1; id <= numEmbeddedResources; ++id)
    {
        // Slots with data are passed over; only those without any are checked for the false result
        // and the emptied block.
        if (getEmbeddedResource (id) != nullptr)
            continue;
        auto block = staleBlock();
        EXPECT_FALSE (cmn::loadResourceBytes (id, block)) << id << ": an empty slot reads as missing";
        EXPECT_EQ (block.getSize(), 0u) << id;
    }
}

namespace
{
juce::MemoryBlock committed (int id, const char* extension)
{
    juce::MemoryBlock bytes;
    EXPECT_TRUE (juce::File (BRIMTOR_RESOURCES_DIR).getChildFile ("look/images/" + juce::String (id) + extension).loadFileAsData (bytes));
    return bytes;
}

// The decimal of a "frame_w=<n>"-style tEXt chunk before the first IDAT, or -1.
int frameChunk (const juce::MemoryBlock& png, const juce::String& key)
{
    const auto* p = static_cast<const unsigned char*> (png.getData());
    // Skips the 8-byte PNG signature; the first chunk starts right after it.
    size_t offset = 8;
    while (offset + 8 <= png.getSize())
    {
        // The chunk length is stored with the highest byte first and counts only the data, not the
        // length, type and checksum fields.
        const auto length = (size_t (p[offset]) << 24) | (size_t (p[offset + 1]) << 16) | (size_t (p[offset + 2]) << 8) | p[offset + 3];
        const juce::String type (reinterpret_cast<const char*> (p + offset + 4), 4);
        // The second condition stops at a chunk that would run past the end of the file, so the
        // text below is read inside the block.
        if (type == "IDAT" || offset + 12 + length > png.getSize())
            break;
        if (type == "tEXt")
        {
            const juce::String text (reinterpret_cast<const char*> (p + offset + 8), length);
            if (text.startsWith (key + "="))
                return text.fromFirstOccurrenceOf ("=", false, false).getIntValue();
        }
        // Length, type and checksum take 4 bytes each. The 13-byte IHDR at offset 8 therefore puts
        // the next chunk at 8 + 12 + 13 = 33.
        offset += 12 + length;
    }
    return -1;
}
} // namespace

TEST (ImageStore, FrameworkImagesAreTheCommittedFiles)
{
    juce::MemoryBlock png;
    ASSERT_TRUE (cmn::loadResourceBytes (64013, png));
    EXPECT_EQ (png, committed (64013, ".png")) << "the PNG is stored plain and handed out unchanged";
    ASSERT_NE (cmn::findFrameworkImage (64013), nullptr);
    EXPECT_EQ (cmn::findFrameworkImage (64013)->storedSize, static_cast<std::int64_t> (png.getSize()));

    juce::MemoryBlock info;
    ASSERT_TRUE (cmn::loadResourceBytes (64008, info));
    EXPECT_EQ (info, committed (64008, ".svg"));
    EXPECT_TRUE (info.toString().startsWith ("<svg"));

    juce::MemoryBlock a, b;
    // Two ids that must hand out the same picture.
    ASSERT_TRUE (cmn::loadResourceBytes (64024, a));
    ASSERT_TRUE (cmn::loadResourceBytes (64025, b));
    EXPECT_EQ (a, b);
}

TEST (ImageStore, EverySvgParsesToADrawingWithArea)
{
    int count = 0;
    for (int id = cmn::firstFrameworkImageId; id <= cmn::lastFrameworkImageId; ++id)
    {
        // Leaves out unused ids inside the range and the two PNG strips, which are no SVGs.
        if (! cmn::isFrameworkImageId (id) || id == 64013 || id == 64033)
            continue;
        SCOPED_TRACE (id);
        juce::MemoryBlock bytes;
        ASSERT_TRUE (cmn::loadResourceBytes (id, bytes));
        auto xml = juce::parseXML (bytes.toString());
        ASSERT_NE (xml, nullptr);
        auto drawable = juce::Drawable::createFromSVG (*xml);
        ASSERT_NE (drawable, nullptr);
        EXPECT_FALSE (drawable->getDrawableBounds().isEmpty());
        EXPECT_FALSE (bytes.toString().contains ("filter")) << "JUCE drops filters: paths and fills only";
        ++count;
    }
    // The loop skips ids silently, so the count catches an image that drops out of the range.
    EXPECT_EQ (count, 28);
}

TEST (ImageStore, SwitchStripsAreTwoFramesWithTheirChunks)
{
    for (int id : { 64013, 64033 })
    {
        SCOPED_TRACE (id);
        juce::MemoryBlock bytes;
        ASSERT_TRUE (cmn::loadResourceBytes (id, bytes));
        const auto image = juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize());
        ASSERT_TRUE (image.isValid());
        // The frames are stacked: two of 134 x 64 make a picture 128 high, while the chunks give
        // the size of one frame.
        EXPECT_EQ (image.getWidth(), 134);
        EXPECT_EQ (image.getHeight(), 128);
        EXPECT_EQ (frameChunk (bytes, "frame_w"), 134);
        EXPECT_EQ (frameChunk (bytes, "frame_h"), 64);
        // Byte 25 is the colour type in IHDR: 8 bytes of signature, 8 of chunk length and type, 8
        // of width and height, 1 of bit depth.
        EXPECT_EQ (static_cast<unsigned char> (bytes[25]), id == 64013 ? 6 : 3) << "PNG colour type: RGBA, palette";
    }
}
