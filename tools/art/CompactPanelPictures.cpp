/*
 * Draws the compact panel's default pictures: an opaque background with sunken troughs, lettering
 * and a faint word, and the separate meter, slider and bypass parts. The places of the troughs and
 * the bypass label come from fractions of the 798 x 302 panel, while each part is painted in
 * pixels from its own origin. The functions share no state and can run in any order.
 */
#include "tools/art/CompactPanelPictures.h"

namespace art
{
namespace
{
using juce::Colour;
using juce::Rectangle;

constexpr int panelWidth = 798, panelHeight = 302;

/** Where the compact panel puts its children, as fractions of the panel (x, y, w, h). */
Rectangle<float> placed (double x, double y, double w, double h)
{
    // Worked out in double and turned into float at the end. The first trough's 0.0235589 x
    // 0.605727 becomes about 18.8 x 182.9 pixels, which matches the 19 x 183 meter pictures.
    return Rectangle<double> (x * panelWidth, y * panelHeight, w * panelWidth, h * panelHeight).toFloat();
}
} // namespace

RgbaPixels drawCompactBackground (const Faces& faces)
{
    return toRgba (renderSupersampled (panelWidth, panelHeight, [&] (juce::Graphics& g) {
        const auto all = Rectangle<float> (0.0f, 0.0f, static_cast<float> (panelWidth), static_cast<float> (panelHeight));
        g.setGradientFill (juce::ColourGradient (Colour (0xff2a2b2f), 0.0f, 0.0f, Colour (0xff16171a), 0.0f, all.getBottom(), false));
        g.fillRect (all);
        g.setColour (juce::Colours::white.withAlpha (0.12f));
        g.drawRect (all.reduced (1.0f), 1.0f);

        // The labels index this array, so its order matters: left meter, left slider, right meter,
        // right slider. The sliders are the outer pair.
        const Rectangle<float> troughs[] { placed (0.0536341, 0.213656, 0.0235589, 0.605727), placed (0.024812, 0.140496, 0.0214286, 0.755372),
                                           placed (0.922807, 0.213656, 0.0235589, 0.605727), placed (0.954135, 0.140496, 0.0214286, 0.755372) };
        for (const auto& t : troughs)
        {
            // A light copy shifted one pixel down and right goes first; the dark well then covers
            // all but its lower right edge, which makes the trough look sunken.
            g.setColour (juce::Colours::white.withAlpha (0.14f));
            g.fillRoundedRectangle (t.expanded (2.0f).translated (1.0f, 1.0f), 3.0f);
            g.setColour (colours::well);
            g.fillRoundedRectangle (t.expanded (2.0f), 3.0f);
        }

        auto label = fontWithCapHeight (faces, faces.semiBold, 11.0f);
        g.setFont (label);
        g.setColour (colours::label);
        g.drawText ("IN", Rectangle<float> (troughs[1].getX(), 14.0f, troughs[0].getRight() - troughs[1].getX(), 20.0f), juce::Justification::centred, false);
        // IN spans both left troughs, about x 20 to 62; OUT does the same on the right with 4 more
        // pixels on each side.
        g.drawText ("OUT", Rectangle<float> (troughs[2].getX() - 4.0f, 14.0f, troughs[3].getRight() - troughs[2].getX() + 8.0f, 20.0f), juce::Justification::centred, false);
        // About 32 x 28 pixels, half the size of one 64 x 56 frame of drawBypassButton.
        const auto bypass = placed (0.0466165, 0.844371, 0.0398496, 0.0927152);
        g.drawText ("BYPASS", Rectangle<float> (bypass.getRight() + 8.0f, bypass.getY(), 80.0f, bypass.getHeight()), juce::Justification::centredLeft, false);

        auto name = fontWithCapHeight (faces, faces.black, 30.0f);
        name.setExtraKerningFactor (0.06f);
        g.setFont (name);
        g.setColour (colours::label.withAlpha (0.16f));
        g.drawText ("BRIMTOR", all, juce::Justification::centred, false);
    }));
}

RgbaPixels drawMeterOverlay()
{
    return toRgba (renderSupersampled (19, 183, [] (juce::Graphics& g) {
        // Glass: a highlight down the left edge, ticks every 6 dB on the right.
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.22f), 0.0f, 0.0f, juce::Colours::white.withAlpha (0.0f), 9.0f, 0.0f, false));
        g.fillRect (0.0f, 0.0f, 9.0f, 183.0f);
        for (int i = 1; i < 10; ++i)
        {
            g.setColour (juce::Colours::black.withAlpha (0.55f));
            // Nine marks 18.3 pixels apart, from 18.3 to 164.7, across the full width; the two
            // ends get none.
            g.fillRect (0.0f, 183.0f * static_cast<float> (i) / 10.0f, 19.0f, 1.0f);
        }
    }));
}

RgbaPixels drawMeterBar()
{
    return toRgba (renderSupersampled (19, 183, [] (juce::Graphics& g) {
        juce::ColourGradient grad (colours::red, 0.0f, 0.0f, colours::amber.darker (0.6f), 0.0f, 183.0f, false);
        // Colour follows height: red at the top reaches full amber 27 pixels down (0.15 * 183) and
        // darkens towards the bottom.
        grad.addColour (0.15, colours::amber);
        grad.addColour (0.55, colours::amber.darker (0.2f));
        g.setGradientFill (grad);
        g.fillRect (0.0f, 0.0f, 19.0f, 183.0f);
    }));
}

RgbaPixels drawSliderThumb()
{
    return toRgba (renderSupersampled (34, 22, [] (juce::Graphics& g) {
        const Rectangle<float> cap (1.0f, 1.0f, 31.0f, 19.0f);
        g.setColour (juce::Colours::black.withAlpha (0.5f));
        // The cap ends at (32, 20), so its shadow ends at (33, 21.5) and stays inside the 34 x 22
        // picture.
        g.fillRoundedRectangle (cap.translated (1.0f, 1.5f), 3.0f);
        g.setGradientFill (juce::ColourGradient (colours::chromeLight, 0.0f, cap.getY(), colours::chromeDark, 0.0f, cap.getBottom(), false));
        g.fillRoundedRectangle (cap, 3.0f);
        g.setColour (colours::amber);
        g.fillRect (cap.getX() + 3.0f, cap.getCentreY() - 1.0f, cap.getWidth() - 6.0f, 2.0f);
    }));
}

RgbaPixels drawBypassButton()
{
    return toRgba (renderSupersampled (64, 112, [] (juce::Graphics& g) {
        for (int state = 0; state < 2; ++state)
        {
            const bool on = state == 1;
            // The state sets the top edge: 0 for off, 56 for on. The 4 pixel margin keeps the
            // shadow within its own half, so it can't spill into the other state.
            const auto area = Rectangle<float> (0.0f, 56.0f * static_cast<float> (state), 64.0f, 56.0f).reduced (4.0f);
            g.setColour (juce::Colours::black.withAlpha (0.5f));
            g.fillRoundedRectangle (area.translated (1.5f, 2.0f), 6.0f);
            g.setGradientFill (juce::ColourGradient (Colour (0xff45464b), area.getX(), area.getY(), Colour (0xff18181a), area.getRight(), area.getBottom(), false));
            g.fillRoundedRectangle (area, 6.0f);
            // Bypassed: the lamp is lit amber (the sound goes round the chain).
            const auto lamp = area.withSizeKeepingCentre (14.0f, 14.0f);
            g.setColour (on ? colours::amber : Colour (0xff4a2e0c));
            g.fillEllipse (lamp);
            if (on)
            {
                g.setColour (colours::amberHot);
                g.fillEllipse (lamp.reduced (4.0f));
            }
        }
    }));
}
} // namespace art
