/*
 * Draws one meter bar by two routes, paint on the message thread and renderNvg on the render
 * thread, with gpuActive saying which of them fills the inside. Level, clip and size reach the
 * render thread through atomics, and pictureChanged refreshes whichever route is in use. initNvg
 * and releaseNvg flip gpuActive and wake the fader, whose next tick calls repaintIfGpuChanged so
 * that the component is painted again for the new route.
 */
#include "controls/LevelBar.h"

#include "app/services/EmbeddedResources.h"
#include "controls/ImageResampler.h"
#include "render/NvgRenderContext.h"
#include "render/RenderManager.h"
#include "render/VectorCanvas.h"


namespace cmn
{
namespace
{
constexpr const char* meterPictureResource = "gpu.meter-gradient";
// LevelFader sets clip to 1 and multiplies it by 0.97 per 40 ms tick, so the strip outlives the
// last clipped tick by 22 more (0.512) and goes out at the 23rd (0.496), after about 0.9 s.
constexpr float clipShownAbove = 0.5f;
constexpr float clipStripWidth = 4.0f;

CanvasColour toCanvasColour (juce::Colour c)
{
    return canvasRGBA (c.getRed(), c.getGreen(), c.getBlue(), c.getAlpha());
}
} // namespace

// Registering comes last because it lets the render thread call initNvg, which reads meterPicture.
// Without a render manager the bar stays with plain painting.
LevelFader::LevelBar::LevelBar (LevelFader& owner) : fader (owner), meterPicture (loadMeterPicture())
{
    if (auto* manager = fader.getRenderManager())
        manager->registerNvgRenderer (*this);
}

// Unregistered in the body, while the members still exist: releaseNvg uses gpuResources and the
// fader.
LevelFader::LevelBar::~LevelBar()
{
    if (auto* manager = fader.getRenderManager())
        manager->unregisterNvgRenderer (this);
}

juce::Image LevelFader::LevelBar::loadMeterPicture()
{
    // With equal stored and final sizes the embedded bytes are decoded in place, and the image
    // cache, keyed by their address, can share one picture among the bars. Otherwise each bar
    // decodes its own from a temporary block.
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
    const auto resized = resizeImageHighQuality (picture.convertedToFormat (juce::Image::ARGB), width, height);
    if (! resized.isValid())
        return {};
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

bool LevelFader::LevelBar::isAtRest() const noexcept
{
    // The exact test against 0 works because updateLevels stores a true 0 once the level has sunk
    // to its floor. Clip may rest at 0.496, as nothing of it shows.
    return level.load() == 0.0f && clip.load() <= clipShownAbove;
}

void LevelFader::LevelBar::repaintIfGpuChanged()
{
    if (gpuActive.load() != paintedWithGpu)
        repaint();
}

void LevelFader::LevelBar::setLevelAndClip (float newLevel, float newClip)
{
    // Clip counts only by its side of the threshold: 1.0 to 0.97 changes nothing on screen, 0.512
    // to 0.496 does. The old values are read before the stores overwrite them.
    const bool clipShownBefore = clip.load() > clipShownAbove;
    const bool changed = newLevel != level.load() || (newClip > clipShownAbove) != clipShownBefore;
    level.store (newLevel);
    clip.store (newClip);
    if (changed)
        pictureChanged();
}

void LevelFader::LevelBar::pictureChanged()
{
    if (gpuActive.load())
    {
        if (auto* manager = fader.getRenderManager())
            manager->requestFrame();
    }
    else
    {
        repaint();
    }
}

void LevelFader::LevelBar::paint (juce::Graphics& g)
{
    const auto bar = fader.getBarColour();
    const auto w = getWidth(), h = getHeight();
    // Read once, so that what is drawn and what repaintIfGpuChanged later compares agree even if
    // the GPU switches during this paint.
    paintedWithGpu = gpuActive.load();
    if (! paintedWithGpu)
    {
        // What renderNvg draws, through the framework: the bar colour, the picture stretched over
        // the bar and cut off at the level, the clip strip.
        g.setColour (bar);
        g.fillRect (getLocalBounds());

        // At w = 200 a level of 0.5 gives 99 pixels and 1.0 or more gives 199, while levels up to
        // 0.005 give none.
        const float levelWidth = juce::jmax (0.0f, juce::jmin (level.load(), 1.0f) * static_cast<float> (w) - 1.0f);
        if (levelWidth > 0.0f && h > 0 && meterPicture.isValid())
        {
            if (plainPicture.getWidth() != w || plainPicture.getHeight() != h)
                plainPicture = resizeImageHighQuality (meterPicture.convertedToFormat (juce::Image::ARGB), w, h);
            if (plainPicture.isValid())
            {
                // The identity transform keeps picture and bar pixels one to one, so a narrower
                // rectangle crops the picture instead of squeezing it.
                g.setFillType (juce::FillType (plainPicture, juce::AffineTransform()));
                g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, levelWidth, static_cast<float> (h)));
            }
        }

        if (clip.load() > clipShownAbove)
        {
            const int stripWidth = juce::jmin (w, static_cast<int> (clipStripWidth));
            g.setColour (juce::Colour (0xffff0000));
            g.fillRect (w - stripWidth, 0, stripWidth, h);
        }
    }

    // The frame's shades follow the bar colour: dark is two thirds of each channel, light moves an
    // eleventh of the way to white. A channel of 145 gives 96 and 155; black gives 0 and 23.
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
    gpuResources->sourceImage = meterPicture;   // decoded on the message thread (the image cache's timer lives there)
    gpuActive = true;
    // A sleeping fader ticks once more, so that the bar's plain inside gives way to the GPU's.
    fader.wakeUp();
}

void LevelFader::LevelBar::renderNvg (NvgRenderContext& context, const juce::Rectangle<int>&)
{
    auto* c = context.canvas;
    if (c == nullptr)
        return;

    const float w = static_cast<float> (publishedWidth.load()), h = static_cast<float> (publishedHeight.load());

    canvasBeginPath (c);
    canvasFillColor (c, toCanvasColour (fader.getBarColour()));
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
                // The size is noted before the upload is tried, so a failed one is not repeated
                // each frame; the bar then shows its plain colour until the size changes.
                gpu.textureSize = size;
                const auto bytes = makeTextureBytes (gpu.sourceImage, size.x, size.y);
                if (gpu.imageId >= 0)
                    canvasDeleteImage (c, gpu.imageId);
                const int id = bytes != nullptr ? canvasCreateImageRGBA (c, size.x, size.y, 0, bytes.get()) : 0;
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
    // The canvas must delete the texture first: resetting the record would lose its id.
    if (context.canvas != nullptr && gpuResources != nullptr && gpuResources->imageId >= 0)
        canvasDeleteImage (context.canvas, gpuResources->imageId);
    gpuResources.reset();
    // Cleared before the wake, so that the woken tick already sees the change.
    gpuActive = false;
    // A sleeping fader ticks once more, so that the bar is painted plainly again.
    fader.wakeUp();
}
} // namespace cmn
