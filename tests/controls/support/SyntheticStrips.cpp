/*
 * Draws strips of solid-coloured frames, encodes them as PNG, splices extra chunks in behind the
 * header and serves the bytes to the strip code by resource id. A test builds bytes with
 * makeStripPng, registers them with a ScopedStripSource, and recognises the frame a control
 * painted by comparing a pixel with stripFrameColour.
 */
#include "tests/controls/support/SyntheticStrips.h"

#include <cstring>

namespace testutil
{
namespace
{
// Returns the running CRC without the final inversion, which pngChunk applies. The inner mask is
// all ones when the low bit is set and zero otherwise, so the polynomial is mixed in without a
// branch.
std::uint32_t crc32Of (const unsigned char* data, size_t n, std::uint32_t crc = 0xffffffffu)
{
    for (size_t i = 0; i < n; ++i)
    {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return crc;
}

void appendBigEndian32 (juce::MemoryBlock& block, std::uint32_t v)
{
    const unsigned char b[] = { (unsigned char) (v >> 24), (unsigned char) (v >> 16), (unsigned char) (v >> 8), (unsigned char) v };
    block.append (b, 4);
}

// Signature (8 bytes) and the IHDR chunk (4 + 4 + 13 + 4 bytes) always come first.
constexpr size_t afterIhdr = 8 + 25;
} // namespace

// Red is the index itself, which keeps the colours distinct: frame 0 is (0, 255, 64), frame 1 is
// (1, 254, 71). The index wraps at 256, so frame 256 looks like frame 0.
juce::Colour stripFrameColour (int frameIndex)
{
    const auto k = (juce::uint8) (frameIndex & 0xff);
    return juce::Colour::fromRGB (k, (juce::uint8) (255 - k), (juce::uint8) ((k * 7 + 64) & 0xff));
}

juce::Image makeStripImage (int frameWidth, int frameHeight, int numFrames, StripLayout layout)
{
    const bool stacked = layout == StripLayout::stacked;
    // Two frames of 30 x 20 make a 30 x 40 picture when stacked and 60 x 20 side by side.
    juce::Image image (juce::Image::ARGB, stacked ? frameWidth : frameWidth * numFrames,
                       stacked ? frameHeight * numFrames : frameHeight, true);
    juce::Graphics g (image);
    for (int k = 0; k < numFrames; ++k)
    {
        g.setColour (stripFrameColour (k));
        g.fillRect (stacked ? juce::Rectangle<int> (0, k * frameHeight, frameWidth, frameHeight)
                            : juce::Rectangle<int> (k * frameWidth, 0, frameWidth, frameHeight));
    }
    return image;
}

// type must have four characters. The length field counts the data alone while the CRC also covers
// the type, hence the joined block. For "frame_w=30" the data is 11 bytes with its zero, and the
// chunk 4 + 4 + 11 + 4 = 23.
juce::MemoryBlock pngChunk (const char* type, const void* data, size_t numBytes)
{
    juce::MemoryBlock typeAndData;
    typeAndData.append (type, 4);
    if (numBytes > 0)
        typeAndData.append (data, numBytes);

    juce::MemoryBlock chunk;
    appendBigEndian32 (chunk, (std::uint32_t) numBytes);
    chunk.append (typeAndData.getData(), typeAndData.getSize());
    appendBigEndian32 (chunk, crc32Of (static_cast<const unsigned char*> (typeAndData.getData()), typeAndData.getSize()) ^ 0xffffffffu);
    return chunk;
}

juce::MemoryBlock textChunkData (const juce::String& text)
{
    // The UTF-8 byte count leaves out the terminator, so the zero has to be appended explicitly.
    juce::MemoryBlock data (text.toRawUTF8(), text.getNumBytesAsUTF8());
    const char zero = 0;
    data.append (&zero, 1);
    return data;
}

juce::MemoryBlock pngWithRawChunks (const juce::Image& image, const juce::MemoryBlock& chunks)
{
    juce::MemoryOutputStream out;
    juce::PNGImageFormat png;
    png.writeImageToStream (image, out);
    const auto plain = out.getMemoryBlock();
    // The splice point is a fixed offset, so this checks that the encoder put IHDR first: its type
    // follows the 8-byte signature and the 4-byte length, at offset 12.
    jassert (plain.getSize() > afterIhdr && std::memcmp (static_cast<const char*> (plain.getData()) + 12, "IHDR", 4) == 0);

    juce::MemoryBlock result (plain.getData(), afterIhdr);
    result.append (chunks.getData(), chunks.getSize());
    result.append (static_cast<const char*> (plain.getData()) + afterIhdr, plain.getSize() - afterIhdr);
    return result;
}

juce::MemoryBlock pngWithTextChunks (const juce::Image& image, const juce::StringArray& texts)
{
    juce::MemoryBlock chunks;
    for (const auto& t : texts)
    {
        const auto data = textChunkData (t);
        const auto chunk = pngChunk ("tEXt", data.getData(), data.getSize());
        chunks.append (chunk.getData(), chunk.getSize());
    }
    return pngWithRawChunks (image, chunks);
}

juce::MemoryBlock makeStripPng (int frameWidth, int frameHeight, int numFrames, StripLayout layout, bool withChunks)
{
    const auto image = makeStripImage (frameWidth, frameHeight, numFrames, layout);
    // With no texts the splice adds nothing, and the result is the encoder's output unchanged.
    if (! withChunks)
        return pngWithTextChunks (image, {});

    return pngWithTextChunks (image, { "frame_w=" + juce::String (frameWidth), "frame_h=" + juce::String (frameHeight) });
}

//==============================================================================
ScopedStripSource::ScopedStripSource()
{
    // The source captures this, so the object must stay where it is until the destructor has
    // removed the source.
    cmn::setStripResourceSource ([this] (int id) -> cmn::StripResourceBytes
                                 {
                                     // Counted before the lookup, so requests for unregistered ids
                                     // show up in requestsOf too.
                                     ++requests[id];
                                     const auto it = blocks.find (id);
                                     if (it == blocks.end())
                                         return {};
                                     // Points into the stored block without copying. Adding other
                                     // ids leaves it valid, as map nodes do not move, but adding
                                     // the same id again replaces the bytes.
                                     return { it->second.getData(), (int) it->second.getSize() };
                                 });
}

ScopedStripSource::~ScopedStripSource() { cmn::setStripResourceSource ({}); }

void ScopedStripSource::add (int resourceId, juce::MemoryBlock pngBytes) { blocks[resourceId] = std::move (pngBytes); }

int ScopedStripSource::requestsOf (int resourceId) const
{
    const auto it = requests.find (resourceId);
    return it != requests.end() ? it->second : 0;
}
} // namespace testutil
