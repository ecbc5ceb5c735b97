/*
 * Draws the cabinet pictures from JUCE paths and gradients: a tall strip of microphones and a
 * speaker seen from the front. For each bank id the strip picks a family and a body tone, runs
 * that family's painter, adds the cable socket and keeps the RGBA bytes for stacking. The painters
 * share fixed coordinates in a 66 x 134 frame, symmetrical about x = 33. They work back to front:
 * shadows, metal, then mesh, slots or bands.
 */
#include "tools/art/CabinetPictures.h"

namespace art
{
namespace
{
using juce::Colour;
using juce::Rectangle;

constexpr float pi = juce::MathConstants<float>::pi;

/** Metal lit from the top left: across a vertical body, light on its left side. */
void fillMetal (juce::Graphics& g, const juce::Path& shape, Colour tone)
{
    const auto b = shape.getBounds();
    juce::ColourGradient grad (tone.brighter (0.9f), b.getX(), b.getY(), tone.darker (0.8f), b.getRight(), b.getY(), false);
    grad.addColour (0.3, tone.brighter (0.35f));
    g.setGradientFill (grad);
    g.fillPath (shape);
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.strokePath (shape, juce::PathStrokeType (0.8f));
}

// Crosses two sets of 45 degree lines over the head. A line moves sideways by the full head height
// on its way down, so d has to run to width + height to reach the far corner. A 38 x 44 head at
// pitch 3 takes d from -44 to 79. The pitch must be above zero or the loop never ends.
void meshOver (juce::Graphics& g, const juce::Path& head, float pitch)
{
    // The clip cuts the lines at the head's outline. It has to be undone afterwards, or the bands
    // and the socket painted later would be cut to the head too.
    g.saveState();
    g.reduceClipRegion (head);
    const auto b = head.getBounds();
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    for (float d = -b.getHeight(); d < b.getWidth() + b.getHeight(); d += pitch)
    {
        g.drawLine (b.getX() + d, b.getY(), b.getX() + d - b.getHeight(), b.getBottom(), 0.6f);
        g.drawLine (b.getX() + d - b.getHeight(), b.getY(), b.getX() + d, b.getBottom(), 0.6f);
    }
    g.restoreState();
}

// Call this for all parts before filling any metal: the body's fill then hides the head's shadow
// where the two overlap.
void shadowOf (juce::Graphics& g, const juce::Path& shape)
{
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.fillPath (shape, juce::AffineTransform::translation (2.0f, 3.0f));
}

/** Finishes of the relatives: body tone per position after the measured model. */
Colour finish (int variant, Colour measured)
{
    const Colour tones[] { measured, Colour (0xff8d9096), Colour (0xff3a4150), Colour (0xffb59a6a), Colour (0xff5a3b32), Colour (0xff2f4a3a),
                           Colour (0xff6b6f76), Colour (0xff1d1d20) };
    // Variant 0 keeps the measured tone and the remainder wraps large ones: variant 9 gives tone
    // 1. A negative variant could index before the array. Dynamic ids 7 to 14 give variants 0 to
    // 7, so that family uses each tone once.
    return tones[variant % 8];
}

// The head covers the top 4 pixels of the body (46 to 50), so it is filled second. A corner radius
// of 17 on a width of 38 makes its top almost a dome.
void paintCondenser (juce::Graphics& g, Colour body)
{
    juce::Path shape;
    shape.addRoundedRectangle (17.0f, 46.0f, 32.0f, 76.0f, 5.0f);
    juce::Path head;
    head.addRoundedRectangle (14.0f, 6.0f, 38.0f, 44.0f, 17.0f);
    shadowOf (g, shape);
    shadowOf (g, head);
    fillMetal (g, shape, body);
    fillMetal (g, head, Colour (0xff9ea2a8));
    meshOver (g, head, 3.0f);
    g.setColour (body.darker (0.2f));
    g.fillRect (14.0f, 26.0f, 38.0f, 3.5f);
    g.setColour (colours::amber);   // the front mark of a side-address capsule
    g.fillEllipse (30.5f, 58.0f, 5.0f, 5.0f);
}

void paintLargeDynamic (juce::Graphics& g, Colour body)
{
    juce::Path shape;
    shape.startNewSubPath (12.0f, 12.0f);
    // The control point at y = 2 pulls the crown up only to y = 7: (12 + 2 * 2 + 12) / 4.
    shape.quadraticTo (33.0f, 2.0f, 54.0f, 12.0f);
    shape.lineTo (50.0f, 78.0f);
    shape.lineTo (40.0f, 96.0f);
    shape.lineTo (40.0f, 128.0f);
    shape.lineTo (26.0f, 128.0f);
    shape.lineTo (26.0f, 96.0f);
    shape.lineTo (16.0f, 78.0f);
    shape.closeSubPath();
    shadowOf (g, shape);
    fillMetal (g, shape, body);
    // Slots across the front half.
    for (int i = 0; i < 9; ++i)
    {
        // The last slot starts at 16 + 6.5 * 8 = 68 and ends at 70.6, above the shoulder at 78.
        const float y = 16.0f + 6.5f * static_cast<float> (i);
        g.setColour (juce::Colours::black.withAlpha (0.75f));
        g.fillRoundedRectangle (20.0f, y, 26.0f, 2.6f, 1.3f);
    }
    g.setColour (colours::label.withAlpha (0.85f));
    g.fillRect (26.0f, 100.0f, 14.0f, 2.0f);
}

void paintDynamic (juce::Graphics& g, Colour body)
{
    juce::Path shape;
    shape.startNewSubPath (23.0f, 44.0f);
    shape.lineTo (43.0f, 44.0f);
    shape.lineTo (39.0f, 128.0f);
    shape.lineTo (27.0f, 128.0f);
    shape.closeSubPath();
    juce::Path head;
    head.startNewSubPath (17.0f, 46.0f);
    head.lineTo (17.0f, 24.0f);
    head.quadraticTo (17.0f, 8.0f, 33.0f, 8.0f);
    head.quadraticTo (49.0f, 8.0f, 49.0f, 24.0f);
    head.lineTo (49.0f, 46.0f);
    head.closeSubPath();
    shadowOf (g, shape);
    shadowOf (g, head);
    fillMetal (g, shape, body);
    fillMetal (g, head, Colour (0xff8b8f95));
    meshOver (g, head, 2.6f);
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    // Hides the joint: the handle starts at 44, the head ends at 46, and this band runs from 44 to
    // 47.
    g.fillRect (17.0f, 44.0f, 32.0f, 3.0f);
}

void paintRibbon (juce::Graphics& g, Colour body)
{
    juce::Path head;
    head.addRoundedRectangle (11.0f, 6.0f, 44.0f, 66.0f, 8.0f);
    juce::Path shape;
    shape.addRoundedRectangle (25.0f, 70.0f, 16.0f, 58.0f, 4.0f);
    shadowOf (g, shape);
    shadowOf (g, head);
    fillMetal (g, shape, body);
    fillMetal (g, head, body.brighter (0.15f));
    // Vertical slats in front of the ribbon.
    g.saveState();
    g.reduceClipRegion (head);
    for (int i = 0; i < 8; ++i)
    {
        // Slats 2.4 wide every 5 pixels leave 2.6 of metal between them; the last ends at 52.4,
        // inside the head's right edge at 55.
        const float x = 15.0f + 5.0f * static_cast<float> (i);
        g.setColour (juce::Colours::black.withAlpha (0.7f));
        g.fillRect (x, 12.0f, 2.4f, 54.0f);
    }
    g.restoreState();
    g.setColour (colours::chromeLight.withAlpha (0.8f));
    g.drawRoundedRectangle (12.0f, 7.0f, 42.0f, 64.0f, 7.0f, 1.0f);
}

/** Cable socket at the tail, the same for all. */
void paintTail (juce::Graphics& g)
{
    g.setColour (Colour (0xff111113));
    g.fillRoundedRectangle (27.5f, 124.0f, 11.0f, 9.0f, 2.0f);
}
} // namespace

// Tests the lower bounds from the highest down, so the order matters: id 6 fails 15 and 7 and
// stops at 5. Ids below 0 count as condenser, ids above 16 as ribbon.
MicFamily micFamilyOf (int bankId)
{
    if (bankId >= 15)
        return MicFamily::ribbon;
    if (bankId >= 7)
        return MicFamily::dynamic;
    if (bankId >= 5)
        return MicFamily::largeDynamic;
    return MicFamily::condenser;
}

RgbaPixels drawMicStrip()
{
    std::vector<RgbaPixels> frames;
    for (int id = 0; id < micFrames; ++id)
    {
        const auto family = micFamilyOf (id);
        // These first ids repeat the bounds in micFamilyOf and must change with them. Id 16 is a
        // ribbon, so its variant is 16 - 15 = 1.
        const int first = family == MicFamily::ribbon ? 15 : family == MicFamily::dynamic ? 7 : family == MicFamily::largeDynamic ? 5 : 0;
        frames.push_back (toRgba (renderSupersampled (micFrameWidth, micFrameHeight, [&] (juce::Graphics& g) {
            switch (family)
            {
                case MicFamily::condenser: paintCondenser (g, finish (id - first, Colour (0xffc8b48a))); break;
                case MicFamily::largeDynamic: paintLargeDynamic (g, finish (id - first, Colour (0xff4a4d52))); break;
                case MicFamily::dynamic: paintDynamic (g, finish (id - first, Colour (0xff2b2c30))); break;
                case MicFamily::ribbon: paintRibbon (g, finish (id - first, Colour (0xff5e6167))); break;
            }
            paintTail (g);
        })));
    }
    return stackFrames (frames);
}

RgbaPixels drawSpeaker()
{
    return toRgba (renderSupersampled (183, 159, [] (juce::Graphics& g) {
        const juce::Point<float> c (91.5f, 79.5f);
        g.setColour (Colour (0xff2e2f33));
        g.fillRoundedRectangle (1.0f, 1.0f, 181.0f, 157.0f, 10.0f);
        // The discs are stacked from large to small, and each leaves a ring of the one below: rim
        // 74 to 65, surround 65 to 57, cone 57 to 17, dust cap inside.
        const float r = 74.0f;
        // Basket rim with four bolts, surround, cone with rings, dust cap.
        const auto a = polar (c, r, -0.25f * pi), b = polar (c, r, 0.75f * pi);
        g.setGradientFill (juce::ColourGradient (colours::chromeMid, a.x, a.y, colours::chromeDark.darker (0.5f), b.x, b.y, false));
        g.fillEllipse (c.x - r, c.y - r, 2 * r, 2 * r);
        for (int i = 0; i < 4; ++i)
        {
            // Radius 69.5 is midway across the 9 pixel rim, so the surround painted next leaves
            // the bolts uncovered.
            const auto p = polar (c, r - 4.5f, pi / 4 + pi / 2 * static_cast<float> (i));
            g.setColour (Colour (0xff1a1a1c));
            g.fillEllipse (p.x - 2.5f, p.y - 2.5f, 5.0f, 5.0f);
        }
        const float surround = r - 9.0f;
        g.setGradientFill (juce::ColourGradient (Colour (0xff3c3a38), c.x - surround, c.y - surround, Colour (0xff0d0d0d), c.x + surround, c.y + surround, false));
        g.fillEllipse (c.x - surround, c.y - surround, 2 * surround, 2 * surround);
        const float cone = surround - 8.0f;
        g.setGradientFill (juce::ColourGradient (Colour (0xff101010), c.x, c.y, Colour (0xff34312e), c.x + cone, c.y, true));
        g.fillEllipse (c.x - cone, c.y - cone, 2 * cone, 2 * cone);
        for (float k : { 0.82f, 0.66f, 0.5f })
        {
            g.setColour (juce::Colours::white.withAlpha (0.07f));
            g.drawEllipse (c.x - cone * k, c.y - cone * k, 2 * cone * k, 2 * cone * k, 1.0f);
        }
        const float cap = 17.0f;
        g.setGradientFill (juce::ColourGradient (Colour (0xff57534f), c.x - cap, c.y - cap, Colour (0xff121212), c.x + cap, c.y + cap, false));
        g.fillEllipse (c.x - cap, c.y - cap, 2 * cap, 2 * cap);
        g.setColour (juce::Colours::white.withAlpha (0.3f));
        g.drawEllipse (c.x - cap + 0.5f, c.y - cap + 0.5f, 2 * cap - 1.0f, 2 * cap - 1.0f, 1.0f);
    }));
}
} // namespace art
