#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace cmn
{
/** One layer of a soft shadow: colour, blur radius, offset and spread in logical pixels; inner
    layers shade the inside of the shape, outer ones (drop shadows) the outside. */
struct ShadowLayerStyle
{
    juce::uint32 colour = 0xff000000;
    int radius = 0;
    int offsetX = 0;
    int offsetY = 0;
    int spread = 0;
    bool inner = false;
};

/** The soft shadow of one shape: single-channel masks per layer, rendered at the display's
    pixel scale and blurred, composited into one colour image. Blurring is the costly part, so
    masks are made again only when the shape (other than a pure move), the pixel scale, a radius
    or a spread changes; a colour or offset change only recomposites; a move only redraws.
    [message thread] */
class ShadowLayerCache
{
public:
    explicit ShadowLayerCache (const ShadowLayerStyle& firstLayer);
    ~ShadowLayerCache();

    /** Setters of the first layer: each stores a new value and marks the work it needs. */
    void setColour (juce::uint32 argb);
    void setOffset (int x, int y);
    void setRadius (int radius);
    void setSpread (int spread);

    /** Adds a further layer (drawn after the ones before it). */
    void addLayer (const ShadowLayerStyle& layer);

    struct Layer
    {
        ShadowLayerStyle style;
        juce::Image mask;                   // single channel; shared by reference
        juce::Rectangle<int> imageBox;      // device pixels, relative to the scaled shape's origin
        juce::Rectangle<int> shapeBox;      // device pixels
        int scaledRadius = 0, scaledSpread = 0;
        juce::Point<int> scaledOffset;
    };

    const std::vector<Layer>& getLayers() const noexcept { return layers; }
    const juce::Image& getComposite() const noexcept { return composite; }
    juce::Point<int> getCompositeOrigin() const noexcept { return compositeOrigin; }
    juce::Point<float> getShapePosition() const noexcept { return position; }
    float getScale() const noexcept { return scale; }
    bool needsRerendering() const noexcept { return needsRerender; }
    bool needsRecompositing() const noexcept { return needsRecomposite; }

    /** How often the masks were rendered and blurred, and the layers composited (for tests and
        diagnostics). */
    int getRenderCount() const noexcept { return renderCount; }
    int getCompositeCount() const noexcept { return compositeCount; }

private:
    friend void renderShadowLayers (ShadowLayerCache&, juce::Graphics&, const juce::Path&);

    void renderMasks();
    void compositeLayers();

    juce::Path shape;        // translated so that its box starts at (0, 0)
    juce::Path scaledShape;  // shape × scale
    juce::Point<float> position;
    juce::Image composite;
    juce::Point<int> compositeOrigin;
    std::vector<Layer> layers;
    bool needsRecomposite = true;
    bool needsRerender = true;
    float scale = 1.0f;
    int renderCount = 0, compositeCount = 0;

    JUCE_DECLARE_NON_COPYABLE (ShadowLayerCache)
};

/** Draws path's shadow into g, rendering only what is out of date. The scale is g's physical
    pixel scale. */
void renderShadowLayers (ShadowLayerCache& cache, juce::Graphics& g, const juce::Path& path);

/** Destroys a cache with its images (null is fine). */
void deleteShadowLayerCache (ShadowLayerCache* cache);

struct ShadowLayerCacheDeleter
{
    void operator() (ShadowLayerCache* cache) const { deleteShadowLayerCache (cache); }
};
using ShadowLayerCachePtr = std::unique_ptr<ShadowLayerCache, ShadowLayerCacheDeleter>;

/** Blurs a single-channel (or the alpha of an ARGB) image in place with the tent filter of
    radius r, weights (r + 1 − |i|) / (r + 1)² over 2r + 1 taps, along rows and then columns,
    pixels beyond the edges equal to the nearest edge pixel: two running box sums of width r + 1
    per direction, O(n) per row and column whatever the radius. r ≤ 0 leaves the image alone. */
void blurTent (juce::Image& image, int radius);

/** The same filter on a plain 8-bit plane (lineStride and pixelStride in bytes). */
void blurTentPlane (std::uint8_t* pixels, int width, int height, int lineStride, int pixelStride, int radius);

/** Process-wide soft shadows keyed per call site: calls with the same key share one cached
    shadow. Created on first use, deleted with the framework's shut-down objects. */
class StackShadow : public juce::DeletedAtShutdown
{
public:
    ~StackShadow() override;

    /** Draws the shadow of path with one outer layer of colour, radius and offset under key.
        [message thread] */
    static void draw (juce::uint32 key, juce::Graphics& g, const juce::Path& path, juce::Colour colour, int radius,
                      juce::Point<int> offset);

    /** The cache under key, or null (for tests). */
    static ShadowLayerCache* findCache (juce::uint32 key);

    /** The look's own keys. */
    static constexpr juce::uint32 popupMenuKey = 0x4fd51fa2;
    static constexpr juce::uint32 bubbleKey = 0x943fda6f;
    static constexpr juce::uint32 tooltipKey = 0x69fbd93c;
    static constexpr juce::uint32 callOutBoxKey = 0xa6699b4e;

private:
    StackShadow();
    static StackShadow& getInstance();

    struct Caches;
    std::unique_ptr<Caches> caches;

    JUCE_DECLARE_NON_COPYABLE (StackShadow)
};
} // namespace cmn
