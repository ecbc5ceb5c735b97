#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace cmn
{
/** One decoded film-strip image as the process-wide strip cache hands it out. */
struct StripImage
{
    std::int64_t resourceId = 0;
    std::shared_ptr<juce::Image> image; // shared by every record of the same id; null while a
                                        // strip does not show this image (see selectImage)
    int frameWidth = 0;
    int frameHeight = 0;
};

/** Frame layout of a record: frames stacked top to bottom when the image's width equals the
    frame width, else side by side; remainderPixels is the leftover strip that holds no whole
    frame. 0 frames for an empty record. */
struct StripFrameCount
{
    int count = 0;
    int remainderPixels = 0;
};

StripFrameCount frameCountOf (const StripImage& record);

/** Frame size read from a PNG's "frame_w"/"frame_h" tEXt chunks before the first IDAT; -1 where
    no chunk gave it, 0 where the text did not end in a usable number (no digits at its end, or
    a number too large for an int). */
struct PngFrameSize
{
    int width = -1;
    int height = -1;
};

/** Walks the chunks of PNG bytes (nothing for bytes that do not start with the PNG signature)
    and reads the frame size. Bounds-checked: a chunk whose header or data would run past the end
    ends the walk, and lengths are summed in 64 bits. Pure; any thread. */
PngFrameSize readPngFrameSize (const void* data, std::size_t numBytes) noexcept;

/** The trailing decimal integer of text: the digits at its very end, negated by a '-' right
    before them; 0 when the text does not end in a digit or the number does not fit an int. */
int trailingInteger (const juce::String& text) noexcept;

/** Fills record for resourceId from the strip cache, or by decoding data/numBytes (the stored
    bytes, read in place), and counts one use of the id (failed loads included). record.image
    stays null when nothing decoded. [message thread] */
void readImageStripFrameSize (StripImage& record, int resourceId, const void* data, int numBytes);

/** Gives record its id's pixels again after they were let go (shared with any strip showing
    them, else decoded again from the id's bytes); nothing when it holds them or the id is not
    in the cache. [message thread] */
void showStripImage (StripImage& record);

/** Gives one use of record's id back; the last one removes the id from the cache (strips still
    holding the image keep drawing it). Does not clear record. [message thread] */
void releaseStripImage (StripImage& record);

/** Cache diagnostics for tests: uses handed out and not released, and whether the id's decoded
    image is cached. [message thread] */
int getStripImageUseCount (std::int64_t resourceId);
bool isStripImageCached (std::int64_t resourceId);

/** The stored bytes of a resource id as the strips read them: 1..54 the product's resources,
    64008..64044 the framework's own images (stored bytes, no inflation). */
struct StripResourceBytes
{
    const void* data = nullptr;
    int numBytes = 0;
};

StripResourceBytes embeddedStripBytes (int resourceId);

/** Where strips find the bytes of an id: embeddedStripBytes unless a test put in its own
    source (an empty function restores the embedded one). The bytes must outlive every strip
    decoded from them only while they are being decoded. [message thread] */
using StripResourceSource = std::function<StripResourceBytes (int resourceId)>;
void setStripResourceSource (StripResourceSource source);

//==============================================================================
/** The film strip of a picture-based control: one or more PNG images by resource id, decoded
    once per process through the strip cache, and the control's placement in its panel.
    [message thread] */
class ControlImageStrip
{
public:
    ControlImageStrip (int resourceId, juce::Rectangle<double> relativeBounds, juce::Rectangle<int> imageArea);
    ControlImageStrip (const std::vector<int>& resourceIds, juce::Rectangle<double> relativeBounds,
                       juce::Rectangle<int> imageArea);
    virtual ~ControlImageStrip();

    /** Frames of the image in use; 0 when no image loaded, currentImage is not a valid index, or
        the image is empty. */
    int getNumFrames() const;

    /** Draws frame frameIndex of the image in use, fitted whole and centred into target (scaled
        up or down), through imageArea, with the context's current opacity and high-quality
        resampling (left in force). Nothing for an index outside the strip. */
    void drawFrame (juce::Graphics& g, int frameIndex, juce::Rectangle<float> target) const;

    /** currentImage = min(numImages - 1, imageIndex); true when that changed it, so the owner
        repaints. Only the image in use holds its pixels: the new one is decoded (or shared from
        a strip that shows it), the old one let go. */
    bool selectImage (int imageIndex);

    /** The record of the image in use, or null. */
    const StripImage* getCurrentRecord() const;

    int numImages = 0;
    int currentImage = 0;
    std::vector<std::unique_ptr<StripImage>> images;
    juce::Rectangle<double> relativeBounds;
    juce::Rectangle<int> imageArea;

private:
    void load (int resourceId);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ControlImageStrip)
};
} // namespace cmn
