#include "controls/LevelBar.h"

#include "app/services/EmbeddedResources.h"
#include "render/NvgRenderContext.h"
#include "render/RenderManager.h"
#include "render/VectorCanvas.h"

#include <cmath>
#include <vector>

namespace cmn
{
namespace
{
constexpr const char* meterPictureResource = "gpu.meter-gradient";
constexpr float clipShownAbove = 0.5f;
constexpr float clipStripWidth = 4.0f;

/** One axis of a separable resampling: for each output position the source indices and weights of
    a tent filter whose support widens with the reduction, so down-scaling averages every source
    pixel and up-scaling interpolates linearly. */
struct AxisWeights
{
    std::vector<int> first;
    std::vector<std::vector<float>> weights;
};

AxisWeights axisWeights (int sourceSize, int targetSize)
{
    AxisWeights a;
    a.first.resize (static_cast<std::size_t> (targetSize));
    a.weights.resize (static_cast<std::size_t> (targetSize));
    const double scale = static_cast<double> (sourceSize) / targetSize;
    const double support = juce::jmax (1.0, scale);
    for (int i = 0; i < targetSize; ++i)
    {
        const double centre = (i + 0.5) * scale - 0.5;
        const int lo = juce::jmax (0, static_cast<int> (std::floor (centre - support)));
        const int hi = juce::jmin (sourceSize - 1, static_cast<int> (std::ceil (centre + support)));
        auto& w = a.weights[static_cast<std::size_t> (i)];
        double sum = 0.0;
        for (int s = lo; s <= hi; ++s)
        {
            const double t = juce::jmax (0.0, 1.0 - std::abs (s - centre) / support);
            w.push_back (static_cast<float> (t));
            sum += t;
        }
        for (auto& x : w)
            x = static_cast<float> (x / sum);
        a.first[static_cast<std::size_t> (i)] = lo;
    }
    return a;
}

/** High-quality resampling of an ARGB picture to a new size (8 bits per channel, 4 channels). */
juce::Image resizeHighQuality (const juce::Image& argb, int width, int height)
{
    const int sw = argb.getWidth(), sh = argb.getHeight();
    const auto ax = axisWeights (sw, width), ay = axisWeights (sh, height);
    const juce::Image::BitmapData src (argb, juce::Image::BitmapData::readOnly);

    // Horizontal pass into floats (premultiplied channels), then the vertical pass.
    std::vector<float> rows (static_cast<std::size_t> (sh * width * 4));
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < width; ++x)
        {
            float acc[4] {};
            const auto& w = ax.weights[static_cast<std::size_t> (x)];
            for (std::size_t k = 0; k < w.size(); ++k)
            {
                const auto* p = reinterpret_cast<const juce::PixelARGB*> (src.getPixelPointer (ax.first[static_cast<std::size_t> (x)] + static_cast<int> (k), y));
                acc[0] += w[k] * p->getAlpha();
                acc[1] += w[k] * p->getRed();
                acc[2] += w[k] * p->getGreen();
                acc[3] += w[k] * p->getBlue();
            }
            std::copy (acc, acc + 4, &rows[static_cast<std::size_t> ((y * width + x) * 4)]);
        }

    juce::Image out (juce::Image::ARGB, width, height, false);
    const juce::Image::BitmapData dst (out, juce::Image::BitmapData::writeOnly);
    auto toByte = [] (float v) { return static_cast<juce::uint8> (juce::jlimit (0, 255, juce::roundToInt (v))); };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            float acc[4] {};
            const auto& w = ay.weights[static_cast<std::size_t> (y)];
            for (std::size_t k = 0; k < w.size(); ++k)
            {
                const auto* r = &rows[static_cast<std::size_t> (((ay.first[static_cast<std::size_t> (y)] + static_cast<int> (k)) * width + x) * 4)];
                for (int c = 0; c < 4; ++c)
                    acc[c] += w[k] * r[c];
            }
            const auto a = toByte (acc[0]);
            auto* p = reinterpret_cast<juce::PixelARGB*> (dst.getPixelPointer (x, y));
            p->setARGB (a, juce::jmin (a, toByte (acc[1])), juce::jmin (a, toByte (acc[2])), juce::jmin (a, toByte (acc[3])));
        }
    return out;
}

CanvasColour toCanvasColour (juce::Colour c)
{
    return canvasRGBA (c.getRed(), c.getGreen(), c.getBlue(), c.getAlpha());
}
} // namespace

LevelFader::LevelBar::LevelBar (LevelFader& owner) : fader (owner)
{
    if (auto* manager = fader.getRenderManager())
        manager->registerNvgRenderer (*this);
}

LevelFader::LevelBar::~LevelBar()
{
    if (auto* manager = fader.getRenderManager())
        manager->unregisterNvgRenderer (this);
}

juce::Image LevelFader::LevelBar::loadMeterPicture()
{
    if (const auto* entry = findNamedResource (meterPictureResource); entry != nullptr && entry->storedSize == entry->finalSize)
        return juce::ImageCache::getFromMemory (entry->data, static_cast<int> (entry->storedSize));
    juce::MemoryBlock bytes;
    if (! loadNamedResource (meterPictureResource, bytes))
        return {};
    return juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize());
}

juce::HeapBlock<juce::uint8> LevelFader::LevelBar::makeTextureBytes (const juce::Image& picture, int width, int height)
{
    // The picture is RGB; resampling it as four 8-bit channels needs an ARGB image first.
    const auto resized = resizeHighQuality (picture.convertedToFormat (juce::Image::ARGB), width, height);
    juce::HeapBlock<juce::uint8> rgba (static_cast<std::size_t> (width) * static_cast<std::size_t> (height) * 4);

    // Copied row by row: a BitmapData line stride can be longer than width * 4.
    const juce::Image::BitmapData data (resized, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < height; ++y)
    {
        auto* out = rgba.get() + static_cast<std::size_t> (y) * static_cast<std::size_t> (width) * 4;
        for (int x = 0; x < width; ++x)
        {
            const auto c = data.getPixelColour (x, y);
            *out++ = c.getRed();
            *out++ = c.getGreen();
            *out++ = c.getBlue();
            *out++ = c.getAlpha();
        }
    }
    return rgba;
}

void LevelFader::LevelBar::resized()
{
    publishedWidth = getWidth();
    publishedHeight = getHeight();
}

void LevelFader::LevelBar::repaintIfGpuChanged()
{
    if (gpuActive.load() != paintedWithGpu)
        repaint();
}

void LevelFader::LevelBar::paint (juce::Graphics& g)
{
    const auto bar = juce::Colour (barColour);
    paintedWithGpu = gpuActive.load();
    if (! paintedWithGpu)
    {
        g.setColour (bar);
        g.fillRect (getLocalBounds());
    }

    const auto w = getWidth(), h = getHeight();
    const auto dark = juce::Colour::fromRGBA (static_cast<juce::uint8> (bar.getRed() * 2 / 3), static_cast<juce::uint8> (bar.getGreen() * 2 / 3),
                                              static_cast<juce::uint8> (bar.getBlue() * 2 / 3), bar.getAlpha());
    auto lighten = [] (juce::uint8 x) { return static_cast<juce::uint8> (255.0 - (255.0 - x) * 10.0 / 11.0); };
    const auto light = juce::Colour::fromRGBA (lighten (bar.getRed()), lighten (bar.getGreen()), lighten (bar.getBlue()), bar.getAlpha());

    g.setColour (dark);
    g.fillRect (0, 0, w, 1);
    g.fillRect (0, 0, 1, h);
    g.setColour (light);
    g.fillRect (w - 1, 0, 1, h);
    g.fillRect (0, h - 1, w, 1);
}

void LevelFader::LevelBar::initNvg (NvgRenderContext& context)
{
    if (context.canvas == nullptr)
        return;
    gpuResources = std::make_unique<GpuResources>();
    gpuResources->sourceImage = loadMeterPicture();
    gpuActive = true;
}

void LevelFader::LevelBar::renderNvg (NvgRenderContext& context, const juce::Rectangle<int>&)
{
    auto* c = context.canvas;
    if (c == nullptr)
        return;

    const float w = static_cast<float> (publishedWidth.load()), h = static_cast<float> (publishedHeight.load());

    canvasBeginPath (c);
    canvasFillColor (c, toCanvasColour (juce::Colour (barColour)));
    canvasRect (c, 0, 0, w, h);
    canvasFill (c);

    if (gpuResources != nullptr && gpuResources->sourceImage.isValid())
    {
        const float l = juce::jmin (level.load(), 1.0f);
        const float levelWidth = juce::jmax (0.0f, l * w - 1.0f);
        if (levelWidth > 0.0f && h > 0.0f)
        {
            canvasSave (c);
            canvasIntersectScissor (c, 0, 0, levelWidth, h);

            const juce::Point<int> size (juce::roundToInt (w), juce::roundToInt (h));
            auto& gpu = *gpuResources;
            if (gpu.textureSize != size && size.x > 0 && size.y > 0)
            {
                gpu.textureSize = size;
                const auto bytes = makeTextureBytes (gpu.sourceImage, size.x, size.y);
                if (gpu.imageId >= 0)
                    canvasDeleteImage (c, gpu.imageId);
                const int id = canvasCreateImageRGBA (c, size.x, size.y, 0, bytes.get());
                gpu.imageId = id > 0 ? id : -1;
            }

            if (gpu.imageId >= 0)
            {
                canvasBeginPath (c);
                canvasRect (c, 0, 0, w, h);
                canvasFillPaint (c, canvasImagePattern (c, 0, 0, static_cast<float> (gpu.textureSize.x),
                                                        static_cast<float> (gpu.textureSize.y), 0.0f, gpu.imageId, 1.0f));
                canvasFill (c);
            }
            canvasRestore (c);
        }
    }

    if (clip.load() > clipShownAbove)
    {
        const float stripWidth = juce::jmin (w, clipStripWidth);
        canvasBeginPath (c);
        canvasFillColor (c, canvasRGBA (255, 0, 0, 255));
        canvasRect (c, w - stripWidth, 0, stripWidth, h);
        canvasFill (c);
    }
}

void LevelFader::LevelBar::releaseNvg (NvgRenderContext& context)
{
    if (context.canvas != nullptr && gpuResources != nullptr && gpuResources->imageId >= 0)
        canvasDeleteImage (context.canvas, gpuResources->imageId);
    gpuResources.reset();
    gpuActive = false;
}
} // namespace cmn
