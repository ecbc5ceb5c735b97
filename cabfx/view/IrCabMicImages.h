#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>

namespace ircab
{
/** The cabinet view's pictures, decoded once and shared by every view in the process: the strip
    of microphone drawings (one frame of stripWidth x 134 per bank microphone id, stacked top to
    bottom) and the speaker drawing. A picture that is not embedded, or does not decode, stays
    empty (stripWidth 0) and the view draws without it. The instance lives while somebody holds
    it; the next caller after the last holder let go decodes anew. [message thread] */
class IrCabMicImages
{
public:
    static constexpr int frameHeight = 134;
    static constexpr int numFrames = 17;

    /** The shared instance, decoding both pictures on first use. */
    static std::shared_ptr<IrCabMicImages> getInstance();

    /** Frame micId of the strip, its cut clamped to the strip: empty for an id outside
        0..numFrames-1, an empty strip or a strip too short to hold any of that frame. */
    juce::Image getMicFrame (int micId) const;

    /** Decodes the given PNG (or other image) bytes instead of the embedded ones; for tests. */
    IrCabMicImages (const void* stripBytes, size_t numStripBytes, const void* speakerBytes, size_t numSpeakerBytes);
    ~IrCabMicImages();

    int stripWidth = 0;
    juce::Image micStrip;
    juce::Point<int> speakerSize;
    juce::Image speakerImage;

private:
    IrCabMicImages();

    JUCE_DECLARE_NON_COPYABLE (IrCabMicImages)
};
} // namespace ircab
