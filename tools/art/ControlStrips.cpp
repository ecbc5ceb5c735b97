/*
 * Paints knobs, lamps, switches and a selector as vertical strips with one frame for each
 * position. A strip function loops over the positions, turns each into an angle or a flag, and has
 * frame rasterise one painter call; stackFrames then joins the results with the first position on
 * top. Painters work in final pixels, mostly with fixed centres and radii. Angles run clockwise
 * from twelve o'clock, and the light stays at the top left while the pointers turn.
 */
#include "tools/art/ControlStrips.h"

#include "tools/art/ArtKit.h"

namespace art
{
namespace
{
using juce::Colour;
using juce::Point;

constexpr float pi = juce::MathConstants<float>::pi;

// An open path of two points, to be stroked and not filled. Angle 0 points straight up: around
// (69, 69), radii 43 and 52 give (69, 26) and (69, 17).
juce::Path radialLine (Point<float> c, float r0, float r1, float angle)
{
    juce::Path p;
    p.startNewSubPath (polar (c, r0, angle));
    p.lineTo (polar (c, r1, angle));
    return p;
}

/** A disc lit from the top left: a linear gradient across it plus a rim that is bright up-left
    and dark down-right. */
void litDisc (juce::Graphics& g, Point<float> c, float r, Colour top, Colour bottom, float rimAlpha)
{
    // -45 and 135 degrees are opposite points on the edge, upper left and lower right, so the
    // gradient runs through the centre along the light's direction.
    const auto a = polar (c, r, -0.25f * pi), b = polar (c, r, 0.75f * pi);
    g.setGradientFill (juce::ColourGradient (top, a.x, a.y, bottom, b.x, b.y, false));
    g.fillEllipse (c.x - r, c.y - r, 2 * r, 2 * r);
    juce::ColourGradient rim (juce::Colours::white.withAlpha (rimAlpha), a.x, a.y,
                              juce::Colours::black.withAlpha (rimAlpha), b.x, b.y, false);
    g.setGradientFill (rim);
    g.drawEllipse (c.x - r + 0.5f, c.y - r + 0.5f, 2 * r - 1.0f, 2 * r - 1.0f, 1.0f);
}

// Anything but red gives amber, off included, so paintAmpKnob tests for off before it asks.
Colour lightColour (KnobLight light)
{
    return light == KnobLight::red ? colours::red : colours::amber;
}

// The strips below all rasterise through here; w and h are final sizes, as the doubling happens in
// renderSupersampled.
RgbaPixels frame (int w, int h, const Painter& paint)
{
    return toRgba (renderSupersampled (w, h, paint));
}

// Back to front: shadow, skirt, skirt pointer, cap, cap pointer. Only the pointers use the angle;
// the shading stays still because the light doesn't turn with the knob. Centre and radii are fixed
// and fit a 138 pixel square, so a change of ampKnobSize needs new numbers here.
void paintAmpKnob (juce::Graphics& g, float angle, KnobLight light)
{
    const Point<float> c (69.0f, 69.0f);
    dropShadow (g, c, 52.0f, 10.0f, 0.55f);

    // Skirt: black, with the lit pointer.
    litDisc (g, c, 55.0f, colours::knobBlackLight, colours::knobBlack, 0.30f);
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.drawEllipse (c.x - 40.5f, c.y - 40.5f, 81.0f, 81.0f, 1.5f);

    const auto skirtPointer = radialLine (c, 43.0f, 52.0f, angle);
    if (light == KnobLight::off)
    {
        g.setColour (Colour (0xffb9b2a3));
        g.strokePath (skirtPointer, juce::PathStrokeType (4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    else
    {
        // Glow first, then the full colour, then a thin hot core: another order would bury the
        // core.
        strokeGlow (g, skirtPointer, lightColour (light), 4.0f, 9.0f);
        g.setColour (lightColour (light));
        g.strokePath (skirtPointer, juce::PathStrokeType (4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        g.setColour (light == KnobLight::red ? colours::redHot : colours::amberHot);
        g.strokePath (skirtPointer, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    // Cap: satin metal, concentric turning marks, an engraved pointer line.
    const bool lit = light != KnobLight::off;
    litDisc (g, c, 39.0f, lit ? colours::chromeLight : Colour (0xffc9ccd0), colours::chromeDark, 0.6f);
    for (int i = 0; i < 9; ++i)
    {
        const float r = 6.0f + 3.7f * static_cast<float> (i);
        g.setColour ((i % 2 == 0 ? juce::Colours::white : juce::Colours::black).withAlpha (0.05f));
        g.drawEllipse (c.x - r, c.y - r, 2 * r, 2 * r, 1.2f);
    }
    const auto capPointer = radialLine (c, 9.0f, 35.0f, angle);
    // The light copy, slightly wider and shifted down-right, goes under the dark line and shows as
    // a bright edge on that side, so the line looks cut in.
    g.setColour (juce::Colours::white.withAlpha (0.55f));
    g.strokePath (capPointer, juce::PathStrokeType (3.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded),
                  juce::AffineTransform::translation (0.7f, 0.9f));
    g.setColour (Colour (0xff26272a));
    g.strokePath (capPointer, juce::PathStrokeType (3.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// Around the knob runs a track with a lit part between a reference angle and the pointer's angle.
// ArcFrom::none leaves out the lit part and also dims the discs and the pointer.
void paintUnitKnob (juce::Graphics& g, float angle, ArcFrom arc)
{
    const Point<float> c (69.0f, 69.0f);
    constexpr float arcRadius = 60.0f;
    const float travel = juce::degreesToRadians (knobTravelDegrees);

    juce::Path track;
    track.addCentredArc (c.x, c.y, arcRadius, arcRadius, 0.0f, -travel, travel, true);
    g.setColour (colours::arcTrack);
    g.strokePath (track, juce::PathStrokeType (6.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    if (arc != ArcFrom::none)
    {
        // Any value other than minimum and maximum starts at twelve o'clock here. At half travel,
        // minimum lights from -travel up to 0 and maximum from +travel back to 0.
        const float from = arc == ArcFrom::minimum ? -travel : arc == ArcFrom::maximum ? travel : 0.0f;
        juce::Path lit;
        // An arc of 0.01 radians is only 0.6 pixels long at this radius, so a 1 pixel circle takes
        // its place and the 4 pixel stroke makes it a visible dot. Frame 0 with ArcFrom::minimum
        // is such a case.
        if (std::abs (angle - from) > 0.01f)
            lit.addCentredArc (c.x, c.y, arcRadius, arcRadius, 0.0f, from, angle, true);
        else
            lit.addEllipse (polar (c, arcRadius, from).x - 0.5f, polar (c, arcRadius, from).y - 0.5f, 1.0f, 1.0f);
        strokeGlow (g, lit, colours::amber, 4.0f, 6.0f);
        g.setColour (colours::amber);
        g.strokePath (lit, juce::PathStrokeType (4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        g.setColour (colours::amberHot);
        g.strokePath (lit, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    const bool dimmed = arc == ArcFrom::none;
    dropShadow (g, c, 44.0f, 8.0f, 0.55f);
    litDisc (g, c, 46.0f, dimmed ? Colour (0xff333336) : colours::knobBlackLight, colours::knobBlack, 0.28f);
    litDisc (g, c, 36.0f, dimmed ? Colour (0xff2a2a2d) : Colour (0xff3c3c41), Colour (0xff121214), 0.22f);

    const auto pointer = radialLine (c, 14.0f, 43.0f, angle);
    g.setColour (dimmed ? Colour (0xff77736c) : colours::label);
    g.strokePath (pointer, juce::PathStrokeType (4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// The lit arc always starts at twelve o'clock: an angle below 0 lights the left side, one above 0
// the right, and the centre position shows a dot at (50, 7). The fixed numbers fit a 100 pixel
// square.
void paintTrimKnob (juce::Graphics& g, float angle)
{
    const Point<float> c (50.0f, 50.0f);
    constexpr float arcRadius = 43.0f;
    const float travel = juce::degreesToRadians (knobTravelDegrees);

    juce::Path track;
    track.addCentredArc (c.x, c.y, arcRadius, arcRadius, 0.0f, -travel, travel, true);
    g.setColour (colours::arcTrack);
    g.strokePath (track, juce::PathStrokeType (4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    juce::Path lit;
    if (std::abs (angle) > 0.01f)
        lit.addCentredArc (c.x, c.y, arcRadius, arcRadius, 0.0f, 0.0f, angle, true);
    else
        lit.addEllipse (c.x - 0.5f, c.y - arcRadius - 0.5f, 1.0f, 1.0f);
    g.setColour (colours::amber);
    g.strokePath (lit, juce::PathStrokeType (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    dropShadow (g, c, 31.0f, 6.0f, 0.55f);
    litDisc (g, c, 33.0f, colours::chromeLight, colours::chromeDark, 0.55f);
    for (int i = 0; i < 36; ++i)   // knurled edge: turns with the knob
    {
        // The marks stand 10 degrees apart and start from the knob's angle, so frames that differ
        // by a multiple of 10 degrees get the same edge. They lie between radii 29 and 32.5, where
        // the next disc of radius 26 leaves them uncovered.
        const float a = angle + 2.0f * pi * static_cast<float> (i) / 36.0f;
        g.setColour (juce::Colours::black.withAlpha (0.18f));
        g.strokePath (radialLine (c, 29.0f, 32.5f, a), juce::PathStrokeType (1.2f));
    }
    litDisc (g, c, 26.0f, Colour (0xffdadde1), Colour (0xff7c8087), 0.4f);
    g.setColour (Colour (0xff26272a));
    g.strokePath (radialLine (c, 8.0f, 24.0f, angle), juce::PathStrokeType (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// Lays down shadow, bezel, a 1.2 pixel dark gap, lens, optional facets, spot and glow. The on flag
// changes colours and strengths and adds the glow, but moves nothing, so the two frames line up.
void paintLamp (juce::Graphics& g, Point<float> c, float lensRadius, float bezelRadius, bool on, bool faceted)
{
    dropShadow (g, c, bezelRadius - 1.0f, 3.0f, 0.5f);
    litDisc (g, c, bezelRadius, colours::chromeLight, colours::chromeDark, 0.5f);
    g.setColour (Colour (0xff101012));
    g.fillEllipse (c.x - lensRadius - 1.2f, c.y - lensRadius - 1.2f, 2 * lensRadius + 2.4f, 2 * lensRadius + 2.4f);

    const Colour core = on ? colours::amberHot : Colour (0xff6a4210);
    const Colour edge = on ? colours::amber : Colour (0xff2a1804);
    juce::ColourGradient lens (core, c.x - lensRadius * 0.25f, c.y - lensRadius * 0.3f, edge, c.x + lensRadius, c.y, true);
    g.setGradientFill (lens);
    g.fillEllipse (c.x - lensRadius, c.y - lensRadius, 2 * lensRadius, 2 * lensRadius);

    if (faceted)
    {
        constexpr int facets = 8;
        for (int i = 0; i < facets; ++i)
        {
            const float a0 = 2.0f * pi * static_cast<float> (i) / facets;
            const float a1 = 2.0f * pi * static_cast<float> (i + 1) / facets;
            juce::Path facet;
            facet.startNewSubPath (polar (c, lensRadius * 0.45f, a0));
            facet.lineTo (polar (c, lensRadius, a0));
            facet.lineTo (polar (c, lensRadius, a1));
            facet.lineTo (polar (c, lensRadius * 0.45f, a1));
            facet.closeSubPath();
            // Facets facing the top-left light are brighter.
            const float facing = std::cos ((a0 + a1) * 0.5f + 0.25f * pi);
            // facing nears 1 towards the upper left and -1 on the opposite side. Facet 6 has its
            // middle at 292.5 degrees, and cos (337.5) = 0.92 gives white at about 0.21; facet 2,
            // at 112.5 degrees, gets black at the same strength.
            g.setColour ((facing > 0 ? juce::Colours::white : juce::Colours::black).withAlpha (0.10f + 0.12f * std::abs (facing)));
            g.fillPath (facet);
        }
        juce::Path table;
        for (int i = 0; i < facets; ++i)
        {
            // Same radius and angles as the facets' inner corners, so the table fills exactly the
            // hole they leave.
            const auto p = polar (c, lensRadius * 0.45f, 2.0f * pi * static_cast<float> (i) / facets);
            i == 0 ? table.startNewSubPath (p) : table.lineTo (p);
        }
        table.closeSubPath();
        g.setColour (juce::Colours::white.withAlpha (on ? 0.25f : 0.08f));
        g.fillPath (table);
    }

    // Specular spot up-left.
    g.setColour (juce::Colours::white.withAlpha (on ? 0.75f : 0.35f));
    g.fillEllipse (c.x - lensRadius * 0.55f, c.y - lensRadius * 0.6f, lensRadius * 0.45f, lensRadius * 0.32f);

    if (on)
    {
        // Drawn last so that it tints the bezel as well. Its radius is 1.25 bezels: 25 for the
        // jewel lamp, inside the 27 pixels from centre to frame edge.
        juce::ColourGradient glow (colours::amber.withAlpha (0.45f), c.x, c.y, colours::amber.withAlpha (0.0f), c.x + bezelRadius * 1.25f, c.y, true);
        g.setGradientFill (glow);
        g.fillEllipse (c.x - bezelRadius * 1.25f, c.y - bezelRadius * 1.25f, bezelRadius * 2.5f, bezelRadius * 2.5f);
    }
}

void paintToggle (juce::Graphics& g, bool up)
{
    const Point<float> c (49.5f, 70.0f);
    // Hexagonal nut, flats left and right.
    juce::Path nut;
    for (int i = 0; i < 6; ++i)
    {
        const auto p = polar (c, 27.0f, pi / 3.0f * static_cast<float> (i));
        i == 0 ? nut.startNewSubPath (p) : nut.lineTo (p);
    }
    nut.closeSubPath();
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.fillPath (nut, juce::AffineTransform::translation (2.0f, 3.0f));
    const auto a = polar (c, 27.0f, -0.25f * pi), b = polar (c, 27.0f, 0.75f * pi);
    g.setGradientFill (juce::ColourGradient (colours::chromeLight, a.x, a.y, colours::chromeDark, b.x, b.y, false));
    g.fillPath (nut);
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.strokePath (nut, juce::PathStrokeType (1.0f));
    litDisc (g, c, 15.0f, Colour (0xff8e9298), Colour (0xff3a3d42), 0.5f);

    // Bat lever, foreshortened, with its ball end.
    const float dir = up ? -1.0f : 1.0f;
    // The tip lies 52 pixels from the centre, at y = 18 or 122. The lower ball's shadow then ends
    // at 122 + 5 + 9 = 136, inside the 140 pixel frame.
    const Point<float> tip (c.x, c.y + dir * 52.0f);
    juce::Path lever;
    lever.startNewSubPath (c.x - 6.5f, c.y);
    lever.lineTo (tip.x - 4.0f, tip.y);
    lever.lineTo (tip.x + 4.0f, tip.y);
    lever.lineTo (c.x + 6.5f, c.y);
    lever.closeSubPath();
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    // Comes after the nut so that the lever's shadow falls on it.
    g.fillPath (lever, juce::AffineTransform::translation (4.0f, 5.0f));
    g.fillEllipse (tip.x - 9.0f + 4.0f, tip.y - 9.0f + 5.0f, 18.0f, 18.0f);
    g.setGradientFill (juce::ColourGradient (colours::chromeLight, c.x - 6.5f, 0.0f, colours::chromeDark, c.x + 6.5f, 0.0f, false));
    g.fillPath (lever);
    litDisc (g, tip, 9.5f, colours::chromeLight, colours::chromeDark, 0.5f);
    g.setColour (juce::Colours::white.withAlpha (0.8f));
    g.fillEllipse (tip.x - 5.0f, tip.y - 5.5f, 4.5f, 3.5f);
}

void paintRocker (juce::Graphics& g, bool on)
{
    const juce::Rectangle<float> body (19.5f, 15.0f, 60.0f, 110.0f);
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.fillRoundedRectangle (body.translated (3.0f, 4.0f), 8.0f);
    g.setColour (Colour (0xff0c0c0d));
    g.fillRoundedRectangle (body, 8.0f);
    const auto inner = body.reduced (6.0f);
    const auto upper = inner.withHeight (inner.getHeight() * 0.5f), lower = upper.translated (0.0f, upper.getHeight());
    // On presses the upper half, which carries the bar; off presses the lower half with the ring.
    // The pressed half gets the darker gradient.
    const auto pressed = on ? upper : lower, raised = on ? lower : upper;
    g.setGradientFill (juce::ColourGradient (Colour (0xff2c2c30), 0.0f, pressed.getY(), Colour (0xff1a1a1c), 0.0f, pressed.getBottom(), false));
    g.fillRoundedRectangle (pressed, 4.0f);
    g.setGradientFill (juce::ColourGradient (Colour (0xff4a4a50), 0.0f, raised.getY(), Colour (0xff202023), 0.0f, raised.getBottom(), false));
    g.fillRoundedRectangle (raised, 4.0f);
    g.setColour (on ? colours::amber : colours::labelDim);
    g.fillRoundedRectangle (juce::Rectangle<float> (4.0f, 16.0f).withCentre (upper.getCentre()), 2.0f);
    g.setColour (colours::labelDim);
    g.drawEllipse (juce::Rectangle<float> (16.0f, 16.0f).withCentre (lower.getCentre()), 3.0f);
}

void paintSelector (juce::Graphics& g, float angle)
{
    const Point<float> c (112.5f, 122.0f);
    for (int i = 0; i < 3; ++i)
    {
        // The dots stand at -40, 0 and 40 degrees, the angles selectorStrip passes in; change both
        // together or the mark will miss its dot.
        const auto p = polar (c, 92.0f, juce::degreesToRadians (-40.0f + 40.0f * static_cast<float> (i)));
        g.setColour (colours::label);
        g.fillEllipse (p.x - 5.0f, p.y - 5.0f, 10.0f, 10.0f);
    }
    dropShadow (g, c, 62.0f, 10.0f, 0.55f);
    litDisc (g, c, 64.0f, colours::knobBlackLight, colours::knobBlack, 0.3f);
    // A bar across the knob, its pointing end marked.
    juce::Path bar;
    // Bar and mark are built upright around the origin, because toKnob turns about the origin
    // first and only then moves to the knob's centre.
    bar.addRoundedRectangle (-15.0f, -60.0f, 30.0f, 120.0f, 12.0f);
    const auto toKnob = juce::AffineTransform::rotation (angle).translated (c.x, c.y);
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    // The offset is added after the rotation, so the shadow falls down-right at every angle.
    g.fillPath (bar, toKnob.translated (4.0f, 5.0f));
    g.setGradientFill (juce::ColourGradient (Colour (0xff55555b), c.x - 40.0f, c.y - 60.0f, Colour (0xff141416), c.x + 40.0f, c.y + 60.0f, false));
    g.fillPath (bar, toKnob);
    g.setColour (juce::Colours::white.withAlpha (0.2f));
    g.strokePath (bar, juce::PathStrokeType (1.2f), toKnob);
    juce::Path mark;
    mark.startNewSubPath (0.0f, -52.0f);
    mark.lineTo (0.0f, -26.0f);
    g.setColour (colours::label);
    g.strokePath (mark, juce::PathStrokeType (4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded), toKnob);
}
} // namespace

// Spreads the frames evenly from -knobTravelDegrees to +knobTravelDegrees, both ends included. Of
// 5 frames, frame 2 has t = 2 / 4 = 0.5 and points straight up. A single frame gets t = 0, which
// avoids dividing by zero. The index isn't clamped, so it must lie in 0 to numFrames - 1.
float knobAngle (int frameIndex, int numFrames)
{
    const float t = numFrames > 1 ? static_cast<float> (frameIndex) / static_cast<float> (numFrames - 1) : 0.0f;
    return juce::degreesToRadians (-knobTravelDegrees + 2.0f * knobTravelDegrees * t);
}

RgbaPixels ampKnobStrip (KnobLight light)
{
    std::vector<RgbaPixels> frames;
    for (int i = 0; i < ampKnobFrames; ++i)
        frames.push_back (frame (ampKnobSize, ampKnobSize, [&] (juce::Graphics& g) { paintAmpKnob (g, knobAngle (i, ampKnobFrames), light); }));
    return stackFrames (frames);
}

RgbaPixels unitKnobStrip (ArcFrom arc)
{
    std::vector<RgbaPixels> frames;
    for (int i = 0; i < unitKnobFrames; ++i)
        frames.push_back (frame (unitKnobSize, unitKnobSize, [&] (juce::Graphics& g) { paintUnitKnob (g, knobAngle (i, unitKnobFrames), arc); }));
    return stackFrames (frames);
}

RgbaPixels trimKnobStrip()
{
    std::vector<RgbaPixels> frames;
    for (int i = 0; i < trimKnobFrames; ++i)
        frames.push_back (frame (trimKnobSize, trimKnobSize, [&] (juce::Graphics& g) { paintTrimKnob (g, knobAngle (i, trimKnobFrames)); }));
    return stackFrames (frames);
}

// Off comes first, so frame 0 is the dark lamp and frame 1 the lit one.
RgbaPixels unitLampStrip()
{
    std::vector<RgbaPixels> frames;
    for (bool on : { false, true })
        frames.push_back (frame (40, 41, [&] (juce::Graphics& g) { paintLamp (g, { 20.0f, 20.5f }, 9.0f, 13.5f, on, false); }));
    return stackFrames (frames);
}

RgbaPixels jewelLampStrip()
{
    std::vector<RgbaPixels> frames;
    for (bool on : { false, true })
        frames.push_back (frame (54, 54, [&] (juce::Graphics& g) { paintLamp (g, { 27.0f, 27.0f }, 14.0f, 20.0f, on, true); }));
    return stackFrames (frames);
}

RgbaPixels toggleStrip()
{
    std::vector<RgbaPixels> frames;
    for (bool up : { false, true })
        frames.push_back (frame (99, 140, [&] (juce::Graphics& g) { paintToggle (g, up); }));
    return stackFrames (frames);
}

RgbaPixels rockerStrip()
{
    std::vector<RgbaPixels> frames;
    for (bool on : { false, true })
        frames.push_back (frame (99, 140, [&] (juce::Graphics& g) { paintRocker (g, on); }));
    return stackFrames (frames);
}

// Frames 0, 1 and 2 point to the left, middle and right dot.
RgbaPixels selectorStrip()
{
    std::vector<RgbaPixels> frames;
    for (int i = 0; i < 3; ++i)
        frames.push_back (frame (225, 217, [&] (juce::Graphics& g) { paintSelector (g, juce::degreesToRadians (-40.0f + 40.0f * static_cast<float> (i))); }));
    return stackFrames (frames);
}
} // namespace art
