/*
 * Decodes two embedded pictures and cuts single microphone frames out of the stacked strip.
 * getInstance() shares one object among its holders; decoding happens in the constructor, and
 * getMicFrame() only cuts. A failed load leaves an empty image with size 0, so callers check
 * validity.
 */
#include "cabfx/view/IrCabMicImages.h"

#include "app/services/EmbeddedResources.h"
#include "app/services/WeakSharedInstance.h"

namespace ircab
{
namespace
{
constexpr const char* micStripResource = "art.cab.mic-strip";
constexpr const char* speakerResource = "art.cab.speaker";

juce::Image decode (const void* bytes, size_t numBytes)
{
    if (bytes == nullptr || numBytes == 0)
        return {};

    return juce::ImageFileFormat::loadFrom (bytes, numBytes);
}

juce::Image decodeNamed (const char* name)
{
    juce::MemoryBlock block;
    if (! loadNamedResource (name, block))
        return {};

    return decode (block.getData(), block.getSize());
}
} // namespace

// The byte constructor first leaves both pictures empty; the sizes are then taken again from the
// loaded ones.
IrCabMicImages::IrCabMicImages()
    : IrCabMicImages (nullptr, 0, nullptr, 0)
{
    micStrip = decodeNamed (micStripResource);
    stripWidth = micStrip.getWidth();
    speakerImage = decodeNamed (speakerResource);
    speakerSize = { speakerImage.getWidth(), speakerImage.getHeight() };
}

IrCabMicImages::IrCabMicImages (const void* stripBytes, size_t numStripBytes, const void* speakerBytes, size_t numSpeakerBytes)
    : micStrip (decode (stripBytes, numStripBytes)),
      speakerImage (decode (speakerBytes, numSpeakerBytes))
{
    stripWidth = micStrip.getWidth();
    speakerSize = { speakerImage.getWidth(), speakerImage.getHeight() };
}

IrCabMicImages::~IrCabMicImages() = default;

std::shared_ptr<IrCabMicImages> IrCabMicImages::getInstance()
{
    static cmn::WeakSharedInstance<IrCabMicImages> shared;
    // std::make_shared cannot reach the private constructor, hence the plain new.
    return shared.getOrCreate ([] { return std::shared_ptr<IrCabMicImages> (new IrCabMicImages()); });
}

juce::Image IrCabMicImages::getMicFrame (int micId) const
{
    if (micId < 0 || micId >= numFrames || ! micStrip.isValid())
        return {};

    // A strip drawn with fewer or shorter frames than the bank has microphones must not be read
    // past its end.
    const auto cut = juce::Rectangle<int> (0, frameHeight * micId, stripWidth, frameHeight).getIntersection (micStrip.getBounds());
    // In a strip 200 pixels high, id 1 asks for 134 rows from row 134 and gets 66, while id 2
    // would start at row 268 and comes out empty.
    if (cut.isEmpty())
        return {};

    return micStrip.getClippedImage (cut);
}
} // namespace ircab
