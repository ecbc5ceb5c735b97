/*
 * Paints soft shadows by filling a path into alpha masks, blurring them and tinting them into one
 * cached image. StackShadow::draw finds the cache for a key, passes its values to the setters and
 * calls renderShadowLayers. That compares scale and shape with the cached ones, then runs
 * renderMasks and compositeLayers as the two dirty flags ask. The order matters, since renderMasks
 * raises the flag that compositeLayers answers to. Masks and composite are in device pixels
 * relative to the shape's own corner; its position comes in at the final draw.
 */
#include "look/Shadows.h"

#include <atomic>
#include <cmath>
#include <unordered_map>

namespace cmn
{
//==============================================================================
namespace
{
// One line of the tent filter: a trailing box of width r + 1, then a leading one, both over
// the line extended by its edge pixels; the sum of the two is exactly the tent's weighted sum.
void tentLine (std::uint8_t* line, int n, int step, int r, std::vector<int>& in, std::vector<std::int64_t>& box)
{
    for (int i = 0; i < n; ++i)
        in[static_cast<size_t> (i)] = line[static_cast<size_t> (i) * static_cast<size_t> (step)];

    auto at = [&] (int i) { return in[static_cast<size_t> (juce::jlimit (0, n - 1, i))]; };

    // box[y] = sum of in[y - r .. y], for y = 0 .. n - 1 + r
    const int boxLength = n + r;
    std::int64_t sum = static_cast<std::int64_t> (r + 1) * at (0);
    box[0] = sum;
    for (int y = 1; y < boxLength; ++y)
    {
        sum += at (y) - at (y - r - 1);
        box[static_cast<size_t> (y)] = sum;
    }

    // out[x] = sum of box[x .. x + r]
    const auto divisor = static_cast<std::int64_t> (r + 1) * static_cast<std::int64_t> (r + 1);
    // Continuing that example, the totals are 90, 180, 90 and the divisor is 4, which gives 23,
    // 45, 23. The highest index read is n - 1 + r, the last entry of box.
    std::int64_t total = 0;
    for (int k = 0; k <= r; ++k)
        total += box[static_cast<size_t> (k)];
    for (int x = 0; x < n; ++x)
    {
        if (x > 0)
            total += box[static_cast<size_t> (x + r)] - box[static_cast<size_t> (x - 1)];
        // Half the divisor is added to round to nearest. The weights sum to the divisor, so the
        // result stays within 0 to 255.
        line[static_cast<size_t> (x) * static_cast<size_t> (step)] = static_cast<std::uint8_t> ((total + divisor / 2) / divisor);
    }
}
} // namespace

void blurTentPlane (std::uint8_t* pixels, int width, int height, int lineStride, int pixelStride, int radius)
{
    if (pixels == nullptr || radius <= 0 || width <= 0 || height <= 0)
        return;

    // Scratch space shared by both passes, so it is sized for the longer side; box needs radius
    // more entries for the windows that run past the end.
    std::vector<int> in (static_cast<size_t> (juce::jmax (width, height)));
    std::vector<std::int64_t> box (static_cast<size_t> (juce::jmax (width, height) + radius));

    for (int y = 0; y < height; ++y)
        tentLine (pixels + static_cast<std::ptrdiff_t> (y) * lineStride, width, pixelStride, radius, in, box);
    // The columns work on the rows' output, which makes the two one-dimensional passes a
    // two-dimensional blur.
    for (int x = 0; x < width; ++x)
        tentLine (pixels + static_cast<std::ptrdiff_t> (x) * pixelStride, height, lineStride, radius, in, box);
}

void blurTent (juce::Image& image, int radius)
{
    if (! image.isValid() || radius <= 0)
        return;

    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    // The alpha byte of a pixel: the only byte of a single-channel image, byte 3 of ARGB.
    const int alphaOffset = image.getFormat() == juce::Image::SingleChannel ? 0 : (image.getFormat() == juce::Image::ARGB ? 3 : -1);
    // A format without alpha, such as RGB, is left unchanged.
    if (alphaOffset < 0)
        return;
    blurTentPlane (data.data + alphaOffset, data.width, data.height, data.lineStride, data.pixelStride, radius);
}

//==============================================================================
ShadowLayerCache::ShadowLayerCache (const ShadowLayerStyle& firstLayer)
{
    // The first layer exists from here on, which the setters rely on when they call
    // layers.front().
    layers.push_back ({ firstLayer, {}, {}, {}, 0, 0, {} });
}

ShadowLayerCache::~ShadowLayerCache() = default;

void ShadowLayerCache::setColour (juce::uint32 argb)
{
    // The comparison matters because StackShadow::draw calls the setters on every draw; an equal
    // value must not cost a new composite.
    if (layers.front().style.colour != argb)
    {
        layers.front().style.colour = argb;
        needsRecomposite = true;
    }
}

void ShadowLayerCache::setOffset (int x, int y)
{
    auto& style = layers.front().style;
    if (style.offsetX != x || style.offsetY != y)
    {
        style.offsetX = x;
        style.offsetY = y;
        needsRecomposite = true;
    }
}

void ShadowLayerCache::setRadius (int radius)
{
    // The radius decides both the mask's size and its blur, so recompositing would not be enough.
    // renderMasks raises the recomposite flag itself.
    if (layers.front().style.radius != radius)
    {
        layers.front().style.radius = radius;
        needsRerender = true;
    }
}

void ShadowLayerCache::setSpread (int spread)
{
    if (layers.front().style.spread != spread)
    {
        layers.front().style.spread = spread;
        needsRerender = true;
    }
}

void ShadowLayerCache::addLayer (const ShadowLayerStyle& layer)
{
    layers.push_back ({ layer, {}, {}, {}, 0, 0, {} });
    needsRerender = true;
}

// Rebuilds the masks of all layers from shape and scale, both of which renderShadowLayers must
// have stored first. Paths stay in logical units until they are filled, while boxes, radii and
// offsets are converted to device pixels here.
void ShadowLayerCache::renderMasks()
{
    const auto s = scale;
    const bool fractionalScale = s != std::floor (s);
    const auto bounds = shape.getBounds();

    for (auto& layer : layers)
    {
        const auto& style = layer.style;
        layer.scaledRadius = juce::roundToInt (static_cast<float> (style.radius) * s);
        layer.scaledSpread = juce::roundToInt (static_cast<float> (style.spread) * s);
        // The cast cuts towards zero, whereas radius and spread are rounded: at scale 1.25 an
        // offset of 3 becomes 3, but a radius of 3 becomes 4.
        layer.scaledOffset = { static_cast<int> (static_cast<float> (style.offsetX) * s),
                               static_cast<int> (static_cast<float> (style.offsetY) * s) };
        const int extent = style.inner ? layer.scaledRadius - layer.scaledSpread : layer.scaledRadius + layer.scaledSpread;

        // Floor and ceil take in partly covered pixels: a right edge at 10 and scale 1.25 gives
        // 12.5, so the box ends at 13.
        const int x0 = static_cast<int> (std::floor (bounds.getX() * s));
        const int y0 = static_cast<int> (std::floor (bounds.getY() * s));
        const int shapeWidth = static_cast<int> (std::ceil (bounds.getRight() * s)) - x0;
        const int shapeHeight = static_cast<int> (std::ceil (bounds.getBottom() * s)) - y0;
        layer.shapeBox = { x0, y0, shapeWidth, shapeHeight };

        // The blur reaches scaledRadius pixels beyond the shape. An outer layer on a 100 x 40
        // shape at scale 1 with radius 8 and spread 2 has extent 10 and the box (-10, -10, 120,
        // 60). A large inner spread makes the extent negative, hence the clamp to 0.
        auto imageBox = juce::Rectangle<int> (x0 - extent, y0 - extent, juce::jmax (0, shapeWidth + 2 * extent),
                                              juce::jmax (0, shapeHeight + 2 * extent));
        // One spare pixel per side, as shape edges can fall between device pixels at such scales.
        if (fractionalScale)
            imageBox = { imageBox.getX() - 1, imageBox.getY() - 1, imageBox.getWidth() + 2, imageBox.getHeight() + 2 };
        layer.imageBox = imageBox;

        auto maskPath = shape;
        if (! style.inner && style.spread != 0 && ! bounds.isEmpty())
        {
            // Proportions are kept, so the tighter side sets the growth: 100 x 40 with spread 2 is
            // fitted into 104 x 44 and becomes 104 x 41.6.
            maskPath.applyTransform (maskPath.getTransformToScaleToFit (bounds.expanded (static_cast<float> (style.spread)), true));
        }
        else if (style.inner)
        {
            if (style.spread != 0 && ! bounds.isEmpty())
            {
                const auto reduced = bounds.reduced (static_cast<float> (style.spread));
                // A spread that would swallow the whole shape is ignored here, and the opening
                // keeps its full size.
                if (! reduced.isEmpty())
                    maskPath.applyTransform (maskPath.getTransformToScaleToFit (reduced, true));
            }
            // With even-odd filling, the added rectangle turns the shape into a hole in a solid
            // surround, whose blur then bleeds inwards. It must be added after the scaling above,
            // or it would be scaled too. At least 1 unit of margin keeps a surround at radius 0.
            maskPath.addRectangle (bounds.expanded (static_cast<float> (juce::jmax (1, style.radius))));
            maskPath.setUsingNonZeroWinding (false);
        }

        if (imageBox.isEmpty())
        {
            // Dropping the old mask makes compositeLayers skip this layer instead of drawing an
            // outdated one.
            layer.mask = {};
            continue;
        }

        juce::Image mask (juce::Image::SingleChannel, imageBox.getWidth(), imageBox.getHeight(), true);
        {
            // The inner scope ends this drawing context before blurTent opens the pixels.
            juce::Graphics mg (mask);
            mg.addTransform (juce::AffineTransform::scale (s));
            mg.setColour (juce::Colours::white);
            // The translation is applied before the scale, so it is divided by s: a box starting
            // at -10 with scale 2 moves the path by 5 units, which become 10 pixels.
            mg.fillPath (maskPath, juce::AffineTransform::translation (static_cast<float> (-imageBox.getX()) / s,
                                                                       static_cast<float> (-imageBox.getY()) / s));
        }
        // Radius 0 keeps the unblurred mask: a hard shadow of the shape.
        blurTent (mask, layer.scaledRadius);
        layer.mask = mask;
    }

    ++renderCount;
    needsRecomposite = true;
    needsRerender = false;
}

// Sizes one image to hold the placed layers, then tints the masks into it in layer order, later
// ones on top. It uses the boxes and offsets that renderMasks left in the layers.
void ShadowLayerCache::compositeLayers()
{
    juce::Rectangle<int> united;
    bool any = false;
    for (const auto& layer : layers)
    {
        // An inner layer is clipped to the shape, so the shape's box is enough whatever its
        // offset.
        const auto placed = layer.style.inner ? layer.shapeBox : layer.imageBox + layer.scaledOffset;
        if (placed.isEmpty())
            continue;
        united = any ? united.getUnion (placed) : placed;
        any = true;
    }

    compositeOrigin = united.getPosition();
    if (! any || united.isEmpty())
    {
        composite = {}; // nothing left to draw: never show the last shape's shadow
    }
    else
    {
        composite = juce::Image (juce::Image::ARGB, united.getWidth(), united.getHeight(), true);
        juce::Graphics cg (composite);
        for (const auto& layer : layers)
        {
            if (! layer.mask.isValid())
                continue;
            juce::Graphics::ScopedSaveState state (cg);
            // Cuts off the solid surround of an inner mask. The saved state restores the clip
            // before the next layer is drawn.
            if (layer.style.inner)
                cg.reduceClipRegion (scaledShape, juce::AffineTransform::translation (static_cast<float> (-united.getX()),
                                                                                      static_cast<float> (-united.getY())));
            cg.setColour (juce::Colour (layer.style.colour));
            const auto at = layer.imageBox.getPosition() + layer.scaledOffset - united.getPosition();
            // The last argument makes the mask's alpha a stencil for the current colour; the mask
            // holds no colour of its own.
            cg.drawImageAt (layer.mask, at.x, at.y, true);
        }
    }

    ++compositeCount;
    needsRecomposite = false;
}

void renderShadowLayers (ShadowLayerCache& cache, juce::Graphics& g, const juce::Path& path)
{
    const auto s = g.getInternalContext().getPhysicalPixelScaleFactor();
    // Must come before the shape test below, so that a new scale rebuilds the masks even when the
    // path is unchanged.
    if (! juce::approximatelyEqual (s, cache.scale))
    {
        cache.needsRerender = true;
        cache.scale = s;
    }

    const auto bounds = path.getBounds();
    auto translated = path;
    // Moving the box to (0, 0) takes the position out of the comparison with the cached shape.
    translated.applyTransform (juce::AffineTransform::translation (-bounds.getX(), -bounds.getY()));

    if (cache.needsRerender || ! (translated == cache.shape))
    {
        cache.shape = translated;
        cache.scaledShape = translated;
        cache.scaledShape.applyTransform (juce::AffineTransform::scale (cache.scale));
        cache.position = bounds.getPosition();
        cache.renderMasks();
    }
    else
    {
        cache.position = bounds.getPosition();
    }

    if (cache.needsRecomposite)
        cache.compositeLayers();

    if (! cache.composite.isValid())
        return;

    const auto sc = cache.scale;
    juce::Graphics::ScopedSaveState state (g);
    g.setOpacity (1.0f);
    // The translation is in device pixels and then scaled back to logical units: with scale 2,
    // position 10 and origin -8 it is 12 pixels, or 6 units. The context's own scale undoes the 1
    // / sc, so one composite pixel covers one device pixel.
    g.drawImageTransformed (cache.composite,
                            juce::AffineTransform::translation (cache.position.x * sc + static_cast<float> (cache.compositeOrigin.x),
                                                                cache.position.y * sc + static_cast<float> (cache.compositeOrigin.y))
                                .scaled (1.0f / sc));
}

void deleteShadowLayerCache (ShadowLayerCache* cache)
{
    delete cache;
}

//==============================================================================
struct StackShadow::Caches
{
    Caches() { map.max_load_factor (1.0f); }
    std::unordered_map<juce::uint32, ShadowLayerCachePtr> map;
};

namespace
{
std::atomic<StackShadow*> stackShadowInstance { nullptr };
juce::CriticalSection& stackShadowCreationLock()
{
    static juce::CriticalSection lock;
    return lock;
}
} // namespace

StackShadow::StackShadow()
    : caches (std::make_unique<Caches>())
{
}

StackShadow::~StackShadow()
{
    // Cleared before the caches go, so findCache reports null afterwards and a later getInstance
    // builds a new object.
    stackShadowInstance.store (nullptr);
    caches.reset();
}

StackShadow& StackShadow::getInstance()
{
    if (auto* existing = stackShadowInstance.load (std::memory_order_acquire))
        return *existing;

    const juce::ScopedLock sl (stackShadowCreationLock());
    // Looked up again under the lock, because another thread may have created the instance after
    // the first check. The release store pairs with the acquire loads, so a thread that sees the
    // pointer also sees the finished object.
    auto* instance = stackShadowInstance.load (std::memory_order_acquire);
    if (instance == nullptr)
    {
        instance = new StackShadow();
        stackShadowInstance.store (instance, std::memory_order_release);
    }
    return *instance;
}

ShadowLayerCache* StackShadow::findCache (juce::uint32 key)
{
    // Reads the pointer directly rather than through getInstance, so a lookup creates neither the
    // instance nor an entry.
    auto* instance = stackShadowInstance.load (std::memory_order_acquire);
    if (instance == nullptr)
        return nullptr;
    const auto found = instance->caches->map.find (key);
    return found != instance->caches->map.end() ? found->second.get() : nullptr;
}

void StackShadow::draw (juce::uint32 key, juce::Graphics& g, const juce::Path& path, juce::Colour colour, int radius,
                        juce::Point<int> offset)
{
    // Indexing inserts an empty slot for a new key, which is filled just below. Two different
    // shapes drawn in turn under one key rebuild the masks every time, so such callers need
    // separate keys.
    auto& slot = getInstance().caches->map[key];
    if (slot == nullptr)
        slot.reset (new ShadowLayerCache (ShadowLayerStyle {}));

    slot->setColour (colour.getARGB());
    slot->setOffset (offset.x, offset.y);
    slot->setRadius (radius);
    slot->setSpread (0);
    renderShadowLayers (*slot, g, path);
}
} // namespace cmn
