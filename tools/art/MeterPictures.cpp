/*
 * Paints two pictures by separate routes. The meter gradient is computed pixel by pixel in
 * integers: each column takes its top colour from a table of stops and its bottom colour from a
 * two-colour ramp, then mixes its pixels between the two. The fader cap is drawn with JUCE shapes
 * through renderSupersampled; later shapes cover earlier ones, so the paint order matters.
 */
#include "tools/art/MeterPictures.h"

#include <array>
#include <cmath>

namespace art
{
namespace
{
struct Stop
{
    int x;
    juce::uint32 rgb;
};

// The top row's colour stops; between them the channels run linearly.
constexpr std::array<Stop, 6> topStops { { { 0, 0x4a7602 }, { 200, 0x709e0a }, { 350, 0x9db818 },
                                           { 430, 0xc5c128 }, { 500, 0xeac936 }, { 539, 0xfacc3b } } };
constexpr juce::uint32 bottomLeft = 0x334f03, bottomRight = 0xa9892b;

int channel (juce::uint32 rgb, int shift) { return static_cast<int> ((rgb >> shift) & 0xff); }

/** a + (b - a) * num / den, rounded half up, in integers so every machine gets the same bytes. */
int mix (int a, int b, int num, int den) { return a + ((b - a) * num * 2 + (b >= a ? den : -den)) / (2 * den); }

std::array<int, 3> topColour (int x)
{
    // The first stop at or right of x closes the segment. Stops need strictly rising x, or den
    // could become zero. Exactly on a stop, as at x = 200, num equals den and the result is that
    // stop's own colour.
    for (std::size_t i = 1; i < topStops.size(); ++i)
    {
        if (x <= topStops[i].x)
        {
            const auto& a = topStops[i - 1];
            const auto& b = topStops[i];
            // Red at x = 100 runs from 74 to 112 with num 100 and den 200: 74 + (7600 + 200) / 400
            // = 93.
            const int num = x - a.x, den = b.x - a.x;
            return { mix (channel (a.rgb, 16), channel (b.rgb, 16), num, den), mix (channel (a.rgb, 8), channel (b.rgb, 8), num, den),
                     mix (channel (a.rgb, 0), channel (b.rgb, 0), num, den) };
        }
    }
    // Reached only for x past the last stop, which keeps the last colour.
    const auto last = topStops.back().rgb;
    return { channel (last, 16), channel (last, 8), channel (last, 0) };
}
} // namespace

RgbaPixels drawMeterGradient()
{
    RgbaPixels p;
    p.width = meterGradientWidth;
    p.height = meterGradientHeight;
    p.bytes.resize (static_cast<std::size_t> (p.width * p.height * 4));
    // Dividing by the last index, not the size, makes the final column and row land exactly on
    // their end colours.
    const int lastX = p.width - 1, lastY = p.height - 1;

    for (int x = 0; x < p.width; ++x)
    {
        const auto top = topColour (x);
        const std::array<int, 3> bottom { mix (channel (bottomLeft, 16), channel (bottomRight, 16), x, lastX),
                                          mix (channel (bottomLeft, 8), channel (bottomRight, 8), x, lastX),
                                          mix (channel (bottomLeft, 0), channel (bottomRight, 0), x, lastX) };
        for (int y = 0; y < p.height; ++y)
        {
            auto* px = &p.bytes[static_cast<std::size_t> ((y * p.width + x) * 4)];
            for (int c = 0; c < 3; ++c)
                px[c] = static_cast<std::uint8_t> (mix (top[static_cast<std::size_t> (c)], bottom[static_cast<std::size_t> (c)], y, lastY));
            px[3] = 255;
        }
    }
    return p;
}

RgbaPixels drawFaderCap()
{
    return toRgba (renderSupersampled (faderCapWidth, faderCapHeight, [] (juce::Graphics& g) {
        const juce::Rectangle<float> cap (9.0f, 4.0f, 43.0f, 62.0f);

        // Soft shadow: stacked rounded rectangles, each a little larger and fainter.
        for (int i = 6; i >= 1; --i)
        {
            const float grow = static_cast<float> (i) * 1.2f;
            // The alpha is the same for all six layers; the fading comes from overlap, about 0.35
            // where all of them cover (1 - 0.93^6) and 0.07 at the outer rim.
            g.setColour (juce::Colours::black.withAlpha (0.07f));
            g.fillRoundedRectangle (cap.translated (1.5f, 3.0f).expanded (grow), 5.0f + grow);
        }

        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff4b4d52), 0.0f, cap.getY(), juce::Colour (0xff1b1c1f), 0.0f, cap.getBottom(), false));
        g.fillRoundedRectangle (cap, 5.0f);

        // Grip ridges above and below the centre line.
        for (int i = 0; i < 5; ++i)
        {
            const float dy = 5.0f + static_cast<float> (i) * 4.0f;
            // Mirrored pairs around the centre at y = 35: first 30 and 40, last 14 and 56. The
            // lighter line just below each dark one makes it look cut in.
            for (const float y : { cap.getCentreY() - dy, cap.getCentreY() + dy })
            {
                g.setColour (juce::Colour (0xff0e0e10));
                g.fillRect (cap.getX() + 5.0f, y, cap.getWidth() - 10.0f, 1.0f);
                g.setColour (juce::Colour (0xff5a5c62));
                g.fillRect (cap.getX() + 5.0f, y + 1.0f, cap.getWidth() - 10.0f, 1.0f);
            }
        }

        g.setColour (juce::Colour (0xff616369));
        // A stroke is centred on its path, so the half-unit inset keeps the outline within the
        // cap.
        g.drawRoundedRectangle (cap.reduced (0.5f), 5.0f, 1.0f);

        // The light centre line marks the level.
        g.setColour (juce::Colour (0xffeeeeea));
        // Painted last because it crosses the ridges, which would otherwise cut through it.
        g.fillRect (cap.getCentreX() - 1.0f, cap.getY() + 3.0f, 2.0f, cap.getHeight() - 6.0f);
    }));
}
} // namespace art
