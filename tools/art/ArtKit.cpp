/*
 * Holds the drawing steps that the pictures share. Text starts with loadInterFaces, whose measured
 * capital height fontWithCapHeight needs to size a font. A picture is painted at double size and
 * averaged down by renderSupersampled, turned into plain RGBA bytes by toRgba, and can then be
 * joined with others of its width by stackFrames. Noise, strokeGlow and dropShadow serve the
 * painting itself. Fonts that cannot be loaded and frames that do not fit end in a
 * std::runtime_error.
 */
#include "tools/art/ArtKit.h"

#include "app/services/ToolInput.h"

#include <stdexcept>

namespace art
{
namespace
{
// Never returns null: a file that is unreadable, empty or not a usable font throws. An empty file
// can be read without an error text, so the message then falls back to the path.
juce::Typeface::Ptr loadFace (const juce::File& folder, const char* fileName)
{
    const auto file = folder.getChildFile (fileName);
    juce::MemoryBlock data;
    juce::String error;
    if (! cmn::ToolInput::readFile (file, cmn::ToolInput::maxInputFileBytes, data, error) || data.getSize() == 0)
        throw std::runtime_error ("cannot read " + (error.isEmpty() ? file.getFullPathName() : error).toStdString()
                                  + " (Debian package fonts-inter)");
    auto face = juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
    if (face == nullptr)
        throw std::runtime_error ("cannot load the face " + file.getFullPathName().toStdString());
    return face;
}
} // namespace

Faces loadInterFaces (const juce::File& folder)
{
    Faces faces;
    faces.regular = loadFace (folder, "Inter-Regular.otf");
    faces.semiBold = loadFace (folder, "Inter-SemiBold.otf");
    faces.bold = loadFace (folder, "Inter-Bold.otf");
    faces.black = loadFace (folder, "Inter-Black.otf");

    // Measures the outline of a flat-topped "H" at height 100: an outline 72 high gives a ratio of
    // 0.72. The semi-bold face stands for all four. With no outline the ratio keeps its initial
    // value, which avoids a later division by zero from here.
    juce::Font probe (faces.semiBold);
    probe.setHeight (100.0f);
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (probe, "H", 0.0f, 0.0f);
    juce::Path outline;
    glyphs.createPath (outline);
    if (outline.getBounds().getHeight() > 0.0f)
        faces.capHeightPerFontHeight = outline.getBounds().getHeight() / 100.0f;
    return faces;
}

// Sizes by the height of the capitals instead of the font height: with a ratio of 0.72, capitals
// of 18 px need a font height of 25.
juce::Font fontWithCapHeight (const Faces& faces, const juce::Typeface::Ptr& face, float capPx)
{
    juce::Font font (face);
    font.setHeight (capPx / faces.capHeightPerFontHeight);
    return font;
}

// The painter works in final pixels; the scale of 2 is applied for it, so its coordinates must not
// be doubled.
juce::Image renderSupersampled (int width, int height, const Painter& paint)
{
    juce::Image big (juce::Image::ARGB, width * 2, height * 2, true, juce::SoftwareImageType());
    {
        // The inner scope ends the Graphics before the pixels of the big image are read.
        juce::Graphics g (big);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        paint (g);
    }

    juce::Image small (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    const juce::Image::BitmapData src (big, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData dst (small, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            // Averages each 2 by 2 block per channel. JUCE keeps ARGB pixels premultiplied, so
            // transparent neighbours do not darken the colour of an edge. Adding 2 rounds to
            // nearest: 255, 255, 0 and 0 give 512 / 4 = 128.
            unsigned sum[4] { 0, 0, 0, 0 };
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx)
                {
                    const auto* p = src.getPixelPointer (x * 2 + dx, y * 2 + dy);
                    for (int c = 0; c < 4; ++c)
                        sum[c] += p[c];
                }
            auto* q = dst.getPixelPointer (x, y);
            for (int c = 0; c < 4; ++c)
                q[c] = static_cast<juce::uint8> ((sum[c] + 2) / 4);
        }
    }
    return small;
}

RgbaPixels toRgba (const juce::Image& image)
{
    RgbaPixels out;
    out.width = image.getWidth();
    out.height = image.getHeight();
    out.bytes.resize (static_cast<std::size_t> (out.width) * static_cast<std::size_t> (out.height) * 4);
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    auto* o = out.bytes.data();
    for (int y = 0; y < out.height; ++y)
    {
        for (int x = 0; x < out.width; ++x, o += 4)
        {
            const auto argb = data.getPixelColour (x, y);   // unpremultiplied by JUCE
            o[0] = argb.getRed();
            o[1] = argb.getGreen();
            o[2] = argb.getBlue();
            o[3] = argb.getAlpha();
            // A fully transparent pixel has no visible colour, so it gets one fixed value.
            if (o[3] == 0)
                o[0] = o[1] = o[2] = 0;
        }
    }
    return out;
}

// Rows are stored top to bottom, so frames of equal width can be joined by appending their bytes:
// three of 40 by 41 become 40 by 123. Heights may differ. No frames give an empty result.
RgbaPixels stackFrames (const std::vector<RgbaPixels>& frames)
{
    RgbaPixels out;
    if (frames.empty())
        return out;
    out.width = frames.front().width;
    for (const auto& f : frames)
    {
        if (f.width != out.width)
            throw std::runtime_error ("frames of different widths");
        out.height += f.height;
        out.bytes.insert (out.bytes.end(), f.bytes.begin(), f.bytes.end());
    }
    return out;
}

// These are the SplitMix64 steps: the values depend only on the starting state, so the same start
// repeats the same noise. Unsigned overflow wraps and is part of the method.
std::uint64_t Noise::next() noexcept
{
    state += 0x9e3779b97f4a7c15ull;
    auto z = state;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

void strokeGlow (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float coreWidth, float spread)
{
    constexpr int layers = 6;
    // Goes from the widest, faintest stroke (coreWidth + spread, alpha factor 0.10) to the
    // narrowest (coreWidth + spread / 6, factor 0.15). The layers overlap, so an opaque colour
    // builds up to about 55 % in the middle.
    for (int i = layers; i >= 1; --i)
    {
        const float t = static_cast<float> (i) / layers;
        g.setColour (colour.withMultipliedAlpha (0.10f + 0.06f * (1.0f - t)));
        g.strokePath (path, juce::PathStrokeType (coreWidth + spread * t, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

void dropShadow (juce::Graphics& g, juce::Point<float> centre, float radius, float softness, float alpha)
{
    // The shift grows with the diameter, so large and small parts seem lit alike.
    const auto c = centre + juce::Point<float> (shadowOffset.x, shadowOffset.y) * (radius * 2.0f);
    juce::ColourGradient grad (juce::Colours::black.withAlpha (alpha), c.x, c.y,
                               juce::Colours::black.withAlpha (0.0f), c.x + radius + softness, c.y, true);
    // Keeps 80 % of the darkness up to the part's own radius and fades over the softness: radius
    // 30 and softness 10 put this stop at 0.75. Their sum must be above zero.
    grad.addColour (radius / (radius + softness), juce::Colours::black.withAlpha (alpha * 0.8f));
    g.setGradientFill (grad);
    g.fillEllipse (c.x - radius - softness, c.y - radius - softness, 2.0f * (radius + softness), 2.0f * (radius + softness));
}
} // namespace art
