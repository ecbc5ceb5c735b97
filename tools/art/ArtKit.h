#pragma once

#include "tools/art/ImageFiles.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <string>
#include <vector>

/** Shared drawing kit of the art tool: the palette, the light, the Inter faces and the
    supersampled rasteriser. Everything the tool draws goes through renderSupersampled, so edges
    are anti-aliased the same way everywhere and crisp at 100 % and 200 %. */
namespace art
{
/** One palette for the whole product. The amp's channels light in amber (normal) and red. */
namespace colours
{
    inline const juce::Colour panel { 0xff232427 };        // faceplate ground
    inline const juce::Colour panelEdge { 0xff3a3c40 };
    inline const juce::Colour well { 0xff0e0e10 };         // every control sits in a flat well of this
    inline const juce::Colour label { 0xffe9e1cf };        // printed text on dark ground
    inline const juce::Colour labelDim { 0xff9c968a };
    inline const juce::Colour amber { 0xffffa41c };
    inline const juce::Colour amberHot { 0xffffdf9e };
    inline const juce::Colour red { 0xffff3b24 };
    inline const juce::Colour redHot { 0xffffb4a4 };
    inline const juce::Colour chromeLight { 0xfff1f2f3 };
    inline const juce::Colour chromeMid { 0xffa9adb3 };
    inline const juce::Colour chromeDark { 0xff4a4d52 };
    inline const juce::Colour knobBlack { 0xff18181a };
    inline const juce::Colour knobBlackLight { 0xff4a4a4f };
    inline const juce::Colour arcTrack { 0xff2a2a2e };
}

/** The light comes from the top left: highlights sit up-left, shadows fall down-right. */
inline const juce::Point<float> shadowOffset { 0.035f, 0.05f };   // times an object's size

/** The Inter faces the art is set in, read from Debian's fonts-inter files. */
struct Faces
{
    juce::Typeface::Ptr regular, semiBold, bold, black;
    float capHeightPerFontHeight = 0.6f;   // measured on "H" of the semi-bold face
};

/** Loads the faces; throws std::runtime_error naming the missing file. */
Faces loadInterFaces (const juce::File& folder);

/** A font of the given face whose capital letters are capPx tall. */
juce::Font fontWithCapHeight (const Faces& faces, const juce::Typeface::Ptr& face, float capPx);

using Painter = std::function<void (juce::Graphics&)>;

/** Paints a width x height picture at twice its size (painter coordinates are the final
    picture's) and averages each 2 x 2 block. Transparent ground. */
juce::Image renderSupersampled (int width, int height, const Painter& paint);

/** Straight-alpha RGBA bytes of an ARGB image. */
RgbaPixels toRgba (const juce::Image& image);

/** Frames of equal size, stacked top to bottom. */
RgbaPixels stackFrames (const std::vector<RgbaPixels>& frames);

/** A deterministic generator for textures (splitmix64). */
class Noise
{
public:
    explicit Noise (std::uint64_t seed) : state (seed) {}
    std::uint64_t next() noexcept;
    /** Uniform in [-1, 1). */
    float nextSigned() noexcept { return static_cast<float> (next() >> 40) / 8388608.0f - 1.0f; }

private:
    std::uint64_t state;
};

/** Point at radius r and angle a (radians, clockwise from twelve o'clock) around c. */
inline juce::Point<float> polar (juce::Point<float> c, float r, float a)
{
    return { c.x + r * std::sin (a), c.y - r * std::cos (a) };
}

/** A soft glow: the path stroked several times, wide and faint to narrow and strong. */
void strokeGlow (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float coreWidth, float spread);

/** A filled circle with a soft shadow down-right of it (the light is top-left). */
void dropShadow (juce::Graphics& g, juce::Point<float> centre, float radius, float softness, float alpha);
} // namespace art
