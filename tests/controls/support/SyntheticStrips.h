#pragma once

#include "controls/ControlImageStrip.h"

#include <juce_graphics/juce_graphics.h>

#include <map>

namespace testutil
{
/** The solid colour of frame k (0..255) in a synthetic strip: distinct for every k, opaque. */
juce::Colour stripFrameColour (int frameIndex);

enum class StripLayout
{
    stacked,   // frames top to bottom
    sideBySide // frames left to right
};

/** A picture of numFrames frames, each filled with stripFrameColour (k). */
juce::Image makeStripImage (int frameWidth, int frameHeight, int numFrames, StripLayout layout);

/** PNG bytes of image, with one tEXt chunk per text inserted right after IHDR (before the first
    IDAT); each chunk holds the text and a zero byte, as the product's strips write them. */
juce::MemoryBlock pngWithTextChunks (const juce::Image& image, const juce::StringArray& texts);

/** A PNG chunk: 4-byte big-endian length, type, data, CRC-32 over type and data. */
juce::MemoryBlock pngChunk (const char* type, const void* data, size_t numBytes);

/** The data of a tEXt chunk as the product's strips carry it: the text and one zero byte. */
juce::MemoryBlock textChunkData (const juce::String& text);

/** PNG bytes with raw extra chunks (from pngChunk) inserted right after IHDR. */
juce::MemoryBlock pngWithRawChunks (const juce::Image& image, const juce::MemoryBlock& chunks);

/** The usual synthetic strip: numFrames frames with "frame_w=<fw>" and "frame_h=<fh>" chunks
    (or no chunks when withChunks is false). */
juce::MemoryBlock makeStripPng (int frameWidth, int frameHeight, int numFrames, StripLayout layout, bool withChunks = true);

/** Serves registered bytes to the strip cache for as long as it lives (ids it does not know give
    no bytes), counts the requests per id, and restores the embedded source afterwards. The
    registered bytes stay alive in the object. One at a time. [message thread] */
class ScopedStripSource
{
public:
    ScopedStripSource();
    ~ScopedStripSource();

    void add (int resourceId, juce::MemoryBlock pngBytes);
    int requestsOf (int resourceId) const;

private:
    std::map<int, juce::MemoryBlock> blocks;
    std::map<int, int> requests;
};
} // namespace testutil
