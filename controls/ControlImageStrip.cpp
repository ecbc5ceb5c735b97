#include "controls/ControlImageStrip.h"

#include "app/services/EmbeddedResources.h"
#include "look/ImageStore.h"

#include <png.h>

#include <climits>
#include <cstring>
#include <map>

namespace cmn
{
namespace
{
// The two maps of the strip cache, message thread only: what decoded, by id (only ids that
// decoded), and the records handed out per id (failed loads included). The cache holds a
// strip's frame size for as long as records of its id are out, but its pixels only while some
// strip shows that image: a knob strip is 5 to 7 MB decoded, and most strips hold pictures for
// states that are not showing (the amp's off, normal and red sets, the dimmed units).
struct CachedStrip
{
    std::weak_ptr<juce::Image> pixels;
    int frameWidth = 0;
    int frameHeight = 0;
};

std::map<std::int64_t, CachedStrip>& stripImageCache()
{
    static std::map<std::int64_t, CachedStrip> cache;
    return cache;
}

std::map<std::int64_t, int>& stripImageUseCounts()
{
    static std::map<std::int64_t, int> counts;
    return counts;
}

StripResourceSource& resourceSource()
{
    static StripResourceSource source;
    return source;
}

constexpr unsigned char pngSignature[] = { 0x89, 'P', 'N', 'G' };
constexpr std::uint64_t pngHeaderBytes = 8;
constexpr std::uint64_t chunkHeaderBytes = 8;
constexpr std::uint64_t chunkCrcBytes = 4;

std::uint32_t readBigEndian32 (const unsigned char* p) noexcept
{
    return ((std::uint32_t) p[0] << 24) | ((std::uint32_t) p[1] << 16) | ((std::uint32_t) p[2] << 8) | (std::uint32_t) p[3];
}

bool startsWithPngSignature (const void* data, std::size_t numBytes) noexcept
{
    return data != nullptr && numBytes >= sizeof (pngSignature)
           && std::memcmp (data, pngSignature, sizeof (pngSignature)) == 0;
}

// Far above any strip (the tallest knob strip is 13386 pixels) and below sizes whose pixel
// buffer could not be allocated.
constexpr png_uint_32 maxPngSidePixels = 32768;
constexpr std::uint64_t maxPngPixels = std::uint64_t (1) << 27;

/** True when every chunk up to and including IEND lies inside the bytes. libpng allocates and
    clears a chunk's whole stated length before it finds the data missing (a damaged length of
    2 GB costs seconds), so such files are refused before it sees them. */
bool chunksFitUpToIend (const void* data, std::size_t numBytes) noexcept
{
    const auto* bytes = static_cast<const unsigned char*> (data);
    const auto end = (std::uint64_t) numBytes;

    for (std::uint64_t pos = pngHeaderBytes; pos + chunkHeaderBytes <= end;)
    {
        const std::uint64_t length = readBigEndian32 (bytes + pos);
        const auto next = pos + chunkHeaderBytes + length + chunkCrcBytes;
        if (next > end)
            return false;
        if (std::memcmp (bytes + pos + 4, "IEND", 4) == 0)
            return true;
        pos = next;
    }

    return false;
}

/** PNG bytes decoded by libpng's simplified reader. JUCE 7.0.5's own PNG loader never returns
    from a damaged file (its error handler does not jump back out of libpng), so PNGs do not go
    through it here. A damaged file, or one beyond the size limits, gives a null image. */
juce::Image decodePng (const void* data, std::size_t numBytes)
{
    if (! chunksFitUpToIend (data, numBytes))
        return {};

    png_image png;
    std::memset (&png, 0, sizeof (png));
    png.version = PNG_IMAGE_VERSION;

    if (png_image_begin_read_from_memory (&png, data, numBytes) == 0)
        return {};

    if (png.width == 0 || png.height == 0 || png.width > maxPngSidePixels || png.height > maxPngSidePixels
        || (std::uint64_t) png.width * png.height > maxPngPixels)
    {
        png_image_free (&png);
        return {};
    }

    // JUCE's ARGB pixels lie in memory as B, G, R, A (premultiplied) on this platform.
    png.format = PNG_FORMAT_BGRA;
    juce::Image image (juce::Image::ARGB, (int) png.width, (int) png.height, false);
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);

    if (pixels.pixelStride != 4 || png_image_finish_read (&png, nullptr, pixels.data, pixels.lineStride, nullptr) == 0)
    {
        png_image_free (&png);
        return {};
    }

    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
            reinterpret_cast<juce::PixelARGB*> (pixels.getPixelPointer (x, y))->premultiply();

    return image;
}

juce::Image decodeImage (const void* data, std::size_t numBytes)
{
    if (startsWithPngSignature (data, numBytes))
        return decodePng (data, numBytes);

    return juce::ImageFileFormat::loadFrom (data, numBytes);
}
} // namespace

//==============================================================================
int trailingInteger (const juce::String& text) noexcept
{
    const auto length = text.length();
    auto start = length;
    while (start > 0 && juce::CharacterFunctions::isDigit (text[start - 1]))
        --start;

    if (start == length)
        return 0;

    // Summed in 64 bits with a cap: "frame_w=99999999999" would otherwise wrap into some
    // arbitrary int, possibly a plausible-looking frame size.
    std::int64_t value = 0;
    for (auto i = start; i < length; ++i)
    {
        value = value * 10 + (text[i] - '0');
        if (value > INT_MAX)
            return 0;
    }

    const bool negative = start > 0 && text[start - 1] == '-';
    return (int) (negative ? -value : value);
}

PngFrameSize readPngFrameSize (const void* data, std::size_t numBytes) noexcept
{
    PngFrameSize size;
    if (! startsWithPngSignature (data, numBytes) || numBytes <= pngHeaderBytes)
        return size;

    const auto* bytes = static_cast<const unsigned char*> (data);
    const auto end = (std::uint64_t) numBytes;

    // 64-bit positions: a chunk length of 0xFFFFFFFF plus the header cannot wrap past the end.
    for (std::uint64_t pos = pngHeaderBytes; pos < end;)
    {
        if (pos + chunkHeaderBytes > end)
            break;

        const std::uint64_t length = readBigEndian32 (bytes + pos);
        const auto* type = bytes + pos + 4;
        const auto dataStart = pos + chunkHeaderBytes;

        if (std::memcmp (type, "IDAT", 4) == 0)
            break;

        if (dataStart + length > end)
            break;

        if (std::memcmp (type, "tEXt", 4) == 0)
        {
            const auto* text = reinterpret_cast<const char*> (bytes + dataStart);
            const auto* zero = static_cast<const char*> (std::memchr (text, 0, (std::size_t) length));
            const auto textBytes = zero != nullptr ? (std::size_t) (zero - text) : (std::size_t) length;
            const auto s = juce::String::fromUTF8 (text, (int) textBytes);

            if (s.contains ("frame_w"))
                size.width = trailingInteger (s);
            else if (s.contains ("frame_h"))
                size.height = trailingInteger (s);
        }

        if (size.width > 0 && size.height > 0)
            break;

        pos = dataStart + length + chunkCrcBytes;
    }

    return size;
}

//==============================================================================
StripFrameCount frameCountOf (const StripImage& record)
{
    if (record.image == nullptr || ! record.image->isValid() || record.frameWidth <= 0 || record.frameHeight <= 0)
        return {};

    const auto w = record.image->getWidth();
    const auto h = record.image->getHeight();

    if (w == record.frameWidth)
        return { h / record.frameHeight, h % record.frameHeight };

    return { w / record.frameWidth, w % record.frameWidth };
}

void readImageStripFrameSize (StripImage& record, int resourceId, const void* data, int numBytes)
{
    record.resourceId = resourceId;
    auto& cache = stripImageCache();

    if (auto hit = cache.find (resourceId); hit != cache.end())
    {
        record.frameWidth = hit->second.frameWidth;
        record.frameHeight = hit->second.frameHeight;
        record.image = hit->second.pixels.lock();

        // Known, but no strip shows it now: decoded again.
        if (record.image == nullptr && data != nullptr && numBytes >= 5)
        {
            auto decoded = decodeImage (data, (size_t) numBytes);
            if (decoded.isValid())
            {
                record.image = std::make_shared<juce::Image> (decoded);
                hit->second.pixels = record.image;
            }
        }
    }
    else if (data != nullptr && numBytes >= 5)
    {
        auto decoded = decodeImage (data, (size_t) numBytes);

        if (decoded.isValid())
        {
            record.image = std::make_shared<juce::Image> (decoded);

            const auto chunks = readPngFrameSize (data, (std::size_t) numBytes);
            // Missing (-1) and unreadable (0 or negative) sizes both mean the whole image.
            record.frameWidth = chunks.width > 0 ? chunks.width : decoded.getWidth();
            record.frameHeight = chunks.height > 0 ? chunks.height : decoded.getHeight();
            cache[resourceId] = { record.image, record.frameWidth, record.frameHeight };
        }
    }

    ++stripImageUseCounts()[resourceId];
}

void showStripImage (StripImage& record)
{
    if (record.image != nullptr)
        return;

    auto& cache = stripImageCache();
    const auto hit = cache.find (record.resourceId);
    if (hit == cache.end())
        return;

    record.image = hit->second.pixels.lock();
    if (record.image != nullptr)
        return;

    const auto& source = resourceSource();
    const auto bytes = source ? source ((int) record.resourceId) : embeddedStripBytes ((int) record.resourceId);
    if (bytes.data == nullptr || bytes.numBytes < 5)
        return;

    auto decoded = decodeImage (bytes.data, (size_t) bytes.numBytes);
    if (! decoded.isValid())
        return;

    record.image = std::make_shared<juce::Image> (decoded);
    hit->second.pixels = record.image;
    releaseEmbeddedResourcePages();
}

void releaseStripImage (StripImage& record)
{
    auto& counts = stripImageUseCounts();
    const auto it = counts.find (record.resourceId);
    if (it == counts.end())
        return;

    if (it->second <= 1)
    {
        counts.erase (it);
        stripImageCache().erase (record.resourceId);
    }
    else
    {
        --it->second;
    }
}

int getStripImageUseCount (std::int64_t resourceId)
{
    const auto& counts = stripImageUseCounts();
    const auto it = counts.find (resourceId);
    return it != counts.end() ? it->second : 0;
}

bool isStripImageCached (std::int64_t resourceId)
{
    return stripImageCache().count (resourceId) != 0;
}

StripResourceBytes embeddedStripBytes (int resourceId)
{
    if (resourceId >= 1 && resourceId <= numEmbeddedResources)
    {
        if (const auto* data = getEmbeddedResource (resourceId))
            return { data, embeddedResourceStoredSizes[resourceId - 1] };
        return {};
    }

    if (const auto* named = findFrameworkImage (resourceId))
        if (named->storedSize > 0 && named->storedSize <= INT_MAX)
            return { named->data, (int) named->storedSize };

    return {};
}

void setStripResourceSource (StripResourceSource source)
{
    resourceSource() = std::move (source);
}

//==============================================================================
ControlImageStrip::ControlImageStrip (int resourceId, juce::Rectangle<double> bounds, juce::Rectangle<int> area)
    : relativeBounds (bounds), imageArea (area)
{
    load (resourceId);
}

ControlImageStrip::ControlImageStrip (const std::vector<int>& resourceIds, juce::Rectangle<double> bounds,
                                      juce::Rectangle<int> area)
    : relativeBounds (bounds), imageArea (area)
{
    for (auto id : resourceIds)
        load (id);

    // Only the image in use keeps its pixels; the others are decoded again when selected.
    for (size_t i = 1; i < images.size(); ++i)
        images[i]->image.reset();
}

ControlImageStrip::~ControlImageStrip()
{
    for (auto it = images.rbegin(); it != images.rend(); ++it)
        releaseStripImage (**it);
}

void ControlImageStrip::load (int resourceId)
{
    // The first image is the one in use and needs its pixels; a later one whose id decoded
    // before needs only its frame size until it is selected.
    const bool inUse = images.empty();
    const bool known = isStripImageCached (resourceId);
    const auto& source = resourceSource();
    const auto bytes = inUse || ! known ? (source ? source (resourceId) : embeddedStripBytes (resourceId))
                                        : StripResourceBytes {};

    auto record = std::make_unique<StripImage>();
    readImageStripFrameSize (*record, resourceId, bytes.data, bytes.numBytes);

    const bool decoded = record->image != nullptr && record->image->isValid();
    if (! decoded && ! (known && ! inUse))
    {
        releaseStripImage (*record);
        return;
    }

    images.push_back (std::move (record));
    ++numImages;
}

const StripImage* ControlImageStrip::getCurrentRecord() const
{
    if (numImages <= 0 || currentImage < 0 || currentImage >= (int) images.size())
        return nullptr;

    return images[(size_t) currentImage].get();
}

int ControlImageStrip::getNumFrames() const
{
    const auto* record = getCurrentRecord();
    return record != nullptr ? frameCountOf (*record).count : 0;
}

bool ControlImageStrip::selectImage (int imageIndex)
{
    const auto chosen = juce::jmin (numImages - 1, imageIndex);
    if (chosen == currentImage)
        return false;

    if (chosen >= 0 && chosen < (int) images.size())
        showStripImage (*images[(size_t) chosen]);
    if (currentImage >= 0 && currentImage < (int) images.size())
        images[(size_t) currentImage]->image.reset();

    currentImage = chosen;
    return true;
}

void ControlImageStrip::drawFrame (juce::Graphics& g, int frameIndex, juce::Rectangle<float> target) const
{
    const auto numFrames = getNumFrames();
    if (frameIndex < 0 || frameIndex >= numFrames || g.isClipEmpty())
        return;

    const auto& record = *getCurrentRecord();
    const auto fw = record.frameWidth;
    const auto fh = record.frameHeight;
    const bool stacked = record.image->getWidth() == fw;
    const auto source = stacked ? juce::Rectangle<int> (0, frameIndex * fh, fw, fh)
                                : juce::Rectangle<int> (frameIndex * fw, 0, fw, fh);
    const auto frame = record.image->getClippedImage (source);

    const auto s = juce::jmin (target.getWidth() / (float) fw, target.getHeight() / (float) fh);
    const auto tx = target.getX() + (target.getWidth() - (float) fw * s) / 2.0f;
    const auto ty = target.getY() + (target.getHeight() - (float) fh * s) / 2.0f;

    const auto transform = juce::AffineTransform::scale (s)
                               .translated (tx, ty)
                               .scaled ((float) imageArea.getWidth() / (float) fw, (float) imageArea.getHeight() / (float) fh)
                               .translated ((float) imageArea.getX() * s, (float) imageArea.getY() * s);

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    // An empty target or image area collapses the frame to nothing.
    if (transform.isSingularity())
        return;

    g.drawImageTransformed (frame, transform, false);
}
} // namespace cmn
