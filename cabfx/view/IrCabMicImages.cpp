#include "cabfx/view/IrCabMicImages.h"

#include "app/services/EmbeddedResources.h"

namespace ircab
{
namespace
{
constexpr const char* micStripResource = "art.cab.mic-strip";
constexpr const char* speakerResource = "art.cab.speaker";

struct ImagesHolder
{
    juce::SpinLock lock;
    IrCabMicImages* current = nullptr;
    std::weak_ptr<IrCabMicImages> weak;
};

ImagesHolder& holder()
{
    static ImagesHolder h;
    return h;
}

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

IrCabMicImages::~IrCabMicImages()
{
    auto& h = holder();
    const juce::SpinLock::ScopedLockType lock (h.lock);
    if (h.current == this)
        h.current = nullptr;
}

std::shared_ptr<IrCabMicImages> IrCabMicImages::getInstance()
{
    auto& h = holder();
    const juce::SpinLock::ScopedLockType lock (h.lock);
    if (auto live = h.weak.lock())
        return live;

    std::shared_ptr<IrCabMicImages> created (new IrCabMicImages());
    h.current = created.get();
    h.weak = created;
    return created;
}

juce::Image IrCabMicImages::getMicFrame (int micId) const
{
    if (micId < 0 || micId >= numFrames || ! micStrip.isValid())
        return {};

    // A strip drawn with fewer or shorter frames than the bank has microphones must not be read
    // past its end.
    const auto cut = juce::Rectangle<int> (0, frameHeight * micId, stripWidth, frameHeight).getIntersection (micStrip.getBounds());
    if (cut.isEmpty())
        return {};

    return micStrip.getClippedImage (cut);
}
} // namespace ircab
