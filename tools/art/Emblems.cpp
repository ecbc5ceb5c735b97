/*
 * Draws a round emblem as a 512-pixel image and writes five small icons as SVG text. The two
 * halves share little: the emblem is painted through JUCE and converted to RGBA, while the icons
 * are strings with fixed coordinates, some of them computed in loops. In both, later shapes cover
 * earlier ones, so the order of the drawing calls and of the SVG elements is part of the picture.
 */
#include "tools/art/Emblems.h"

namespace art
{
namespace
{
using juce::Colour;

constexpr float pi = juce::MathConstants<float>::pi;

/** A sine burst whose peaks are clipped harder and harder from left to right: the clean note
    turning into the driven one. */
juce::Path clippingWave (juce::Rectangle<float> area)
{
    // The wave makes three cycles under a half-sine envelope, so it starts and ends on the centre
    // line. The drive grows with the square of t: 1 at the left end, 3.25 in the middle, 10 at the
    // right. Dividing by tanh (drive) brings a peak back to 1 before the envelope, so more drive
    // flattens the tops without making them taller.
    juce::Path wave;
    constexpr int steps = 400;
    for (int i = 0; i <= steps; ++i)
    {
        const float t = static_cast<float> (i) / steps;
        const float drive = 1.0f + 9.0f * t * t;
        const float envelope = std::sin (pi * t);
        const float v = std::tanh (drive * std::sin (2.0f * pi * 3.0f * t)) / std::tanh (drive) * envelope;
        // v is subtracted because y grows downwards; a positive v must rise above the centre line.
        const juce::Point<float> p (area.getX() + t * area.getWidth(), area.getCentreY() - v * area.getHeight() * 0.5f);
        i == 0 ? wave.startNewSubPath (p) : wave.lineTo (p);
    }
    return wave;
}

// Rounds to one decimal, which keeps the icons' coordinates short; the second knob of the amp
// head, for instance, gets "18.2".
std::string number (double v)
{
    return juce::String (v, 1).toStdString();
}
} // namespace

RgbaPixels drawLogo (const Faces& faces)
{
    return toRgba (renderSupersampled (512, 512, [&] (juce::Graphics& g) {
        const juce::Point<float> c (256.0f, 256.0f);
        // Drawn a little inside the square so that the shadow down-right is not cut off.
        g.addTransform (juce::AffineTransform::scale (0.94f, 0.94f, 240.0f, 240.0f));
        dropShadow (g, c, 232.0f, 10.0f, 0.5f);
        // The two points lie opposite each other on the rim, so the chrome gradient runs across
        // the whole disc.
        const auto a = polar (c, 240.0f, -0.25f * pi), b = polar (c, 240.0f, 0.75f * pi);
        g.setGradientFill (juce::ColourGradient (colours::chromeLight, a.x, a.y, colours::chromeDark, b.x, b.y, false));
        g.fillEllipse (c.x - 240.0f, c.y - 240.0f, 480.0f, 480.0f);
        g.setGradientFill (juce::ColourGradient (Colour (0xff35302b), c.x - 120.0f, c.y - 160.0f, Colour (0xff0e0d0c), c.x + 180.0f, c.y + 200.0f, false));
        g.fillEllipse (c.x - 224.0f, c.y - 224.0f, 448.0f, 448.0f);
        g.setColour (colours::amber.withAlpha (0.6f));
        g.drawEllipse (c.x - 210.0f, c.y - 210.0f, 420.0f, 420.0f, 2.5f);

        const auto wave = clippingWave ({ 96.0f, 130.0f, 320.0f, 130.0f });
        // The glow goes down first, then the 12-pixel amber line, then a 4-pixel hotter core. In
        // another order the glow or the wide line would cover the core.
        strokeGlow (g, wave, colours::amber, 12.0f, 22.0f);
        g.setColour (colours::amber);
        g.strokePath (wave, juce::PathStrokeType (12.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        g.setColour (colours::amberHot);
        g.strokePath (wave, juce::PathStrokeType (4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

        auto model = fontWithCapHeight (faces, faces.black, 50.0f);
        // Kerning has to be set before setFont, which takes the font as it is at that moment.
        model.setExtraKerningFactor (0.04f);
        g.setFont (model);
        g.setColour (juce::Colours::black.withAlpha (0.6f));
        g.drawText ("BRIMTOR", juce::Rectangle<float> (40.0f, 296.0f, 432.0f, model.getHeight()).translated (2.0f, 3.0f), juce::Justification::centred, false);
        g.setColour (colours::label);
        g.drawText ("BRIMTOR", juce::Rectangle<float> (40.0f, 296.0f, 432.0f, model.getHeight()), juce::Justification::centred, false);

        auto maker = fontWithCapHeight (faces, faces.semiBold, 20.0f);
        maker.setExtraKerningFactor (0.5f);
        g.setFont (maker);
        g.setColour (colours::labelDim);
        g.drawText ("VELUNOR", juce::Rectangle<float> (60.0f, 386.0f, 392.0f, maker.getHeight()), juce::Justification::centred, false);
    }));
}

std::string speakerCabinetSvg()
{
    std::string s = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10240 10240\">\n"
                    "<rect x=\"1120\" y=\"640\" width=\"8000\" height=\"8960\" rx=\"480\" fill=\"#232427\" stroke=\"#e9e1cf\" stroke-width=\"240\"/>\n";
    for (int i = 0; i < 2; ++i)
    {
        // The centres come to 3040 and 7200. With half the stroke each speaker reaches 1840 from
        // its centre, which leaves 480 units between the two.
        const int cy = 3040 + i * 4160;
        s += "<circle cx=\"5120\" cy=\"" + std::to_string (cy) + "\" r=\"1760\" fill=\"#0e0e10\" stroke=\"#e9e1cf\" stroke-width=\"160\"/>\n";
        s += "<circle cx=\"5120\" cy=\"" + std::to_string (cy) + "\" r=\"560\" fill=\"#4a4d52\"/>\n";
    }
    s += "<rect x=\"4480\" y=\"960\" width=\"1280\" height=\"120\" rx=\"60\" fill=\"#ffa41c\"/>\n</svg>\n";
    return s;
}

std::string microphoneSvg()
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10240 10240\">\n"
           "<rect x=\"4160\" y=\"3840\" width=\"1920\" height=\"4800\" rx=\"400\" fill=\"#4a4d52\" stroke=\"#e9e1cf\" stroke-width=\"160\"/>\n"
           "<circle cx=\"5120\" cy=\"2560\" r=\"1600\" fill=\"#232427\" stroke=\"#e9e1cf\" stroke-width=\"200\"/>\n"
           "<path d=\"M3840 2560 H6400 M5120 1280 V3840\" stroke=\"#a9adb3\" stroke-width=\"120\"/>\n"
           "<rect x=\"4480\" y=\"8640\" width=\"1280\" height=\"960\" rx=\"160\" fill=\"#e9e1cf\"/>\n"
           "<rect x=\"4800\" y=\"5120\" width=\"640\" height=\"160\" rx=\"80\" fill=\"#ffa41c\"/>\n</svg>\n";
}

std::string ampHeadSvg()
{
    std::string s = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 51.7 28.7\">\n"
                    "<rect x=\"0.8\" y=\"0.8\" width=\"50.1\" height=\"27.1\" rx=\"2.4\" fill=\"#232427\" stroke=\"#e9e1cf\" stroke-width=\"1.2\"/>\n"
                    "<rect x=\"3.2\" y=\"3.2\" width=\"45.3\" height=\"12.8\" rx=\"1.0\" fill=\"#0e0e10\"/>\n";
    // Six knobs, at x = 12.0, 18.2 and so on up to 43.0.
    for (int i = 0; i < 6; ++i)
        s += "<circle cx=\"" + number (12.0 + 6.2 * i) + "\" cy=\"21.6\" r=\"2.2\" fill=\"#e9e1cf\"/>\n";
    s += "<circle cx=\"5.6\" cy=\"21.6\" r=\"1.4\" fill=\"#ffa41c\"/>\n</svg>\n";
    return s;
}

std::string knobSvg()
{
    std::string s = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 250 250\">\n";
    for (int i = 0; i <= 10; ++i)
    {
        // The angle runs clockwise from twelve o'clock, hence sine for x and minus cosine for y.
        // For i = 0 it is -150 degrees, and the tick goes from (75.0, 211.6) to (67.5, 224.6).
        const double a = (-150.0 + 30.0 * i) * pi / 180.0;
        s += "<line x1=\"" + number (125 + 100 * std::sin (a)) + "\" y1=\"" + number (125 - 100 * std::cos (a)) + "\" x2=\""
             + number (125 + 115 * std::sin (a)) + "\" y2=\"" + number (125 - 115 * std::cos (a)) + "\" stroke=\"#e9e1cf\" stroke-width=\"6\" stroke-linecap=\"round\"/>\n";
    }
    // The body follows the ticks, and the pointer comes last so that it lies on top. It points
    // straight up, at the middle tick (i = 5).
    s += "<circle cx=\"125\" cy=\"125\" r=\"84\" fill=\"#18181a\" stroke=\"#a9adb3\" stroke-width=\"6\"/>\n"
         "<line x1=\"125\" y1=\"125\" x2=\"125\" y2=\"52\" stroke=\"#ffa41c\" stroke-width=\"12\" stroke-linecap=\"round\"/>\n</svg>\n";
    return s;
}

std::string pedalSvg()
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 250 250\">\n"
           "<rect x=\"55\" y=\"20\" width=\"140\" height=\"210\" rx=\"14\" fill=\"#2d2f33\" stroke=\"#e9e1cf\" stroke-width=\"6\"/>\n"
           "<circle cx=\"95\" cy=\"70\" r=\"18\" fill=\"#18181a\" stroke=\"#a9adb3\" stroke-width=\"4\"/>\n"
           "<circle cx=\"155\" cy=\"70\" r=\"18\" fill=\"#18181a\" stroke=\"#a9adb3\" stroke-width=\"4\"/>\n"
           "<circle cx=\"125\" cy=\"115\" r=\"7\" fill=\"#ffa41c\"/>\n"
           "<circle cx=\"125\" cy=\"180\" r=\"26\" fill=\"#a9adb3\" stroke=\"#e9e1cf\" stroke-width=\"4\"/>\n</svg>\n";
}
} // namespace art
