// The look's round title-bar buttons, drawn: the circle, the cross or bar, and the alphas that
// show them highlighted, pressed and disabled.
#include "look/VnLook.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
constexpr int toolbarHoverId = 4;
constexpr float pixelScale = 4.0f; // the 26 x 22 button drawn at four device pixels per unit
const juce::Colour circleColour (0xff424242);
const juce::Colour glyphColour (0xffe4e4e4);

struct Drawn
{
    juce::Image image;
    juce::Colour at (float x, float y) const { return image.getPixelAt ((int) (x * pixelScale), (int) (y * pixelScale)); }
};

Drawn draw (cmn::AppDocumentWindowButton& button, bool highlighted, bool down)
{
    juce::Image image (juce::Image::ARGB, (int) (26 * pixelScale), (int) (22 * pixelScale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (pixelScale));
    button.paintButton (g, highlighted, down);
    return { image };
}

void prepare (cmn::AppDocumentWindowButton& button, juce::Colour glyph = glyphColour)
{
    button.setBounds (0, 0, 26, 22);
    button.setColour (toolbarHoverId, circleColour);
    button.setColour (juce::TextButton::textColourOffId, glyph);
}

/** The device pixels whose colour differs between two drawings. */
juce::Rectangle<int> differingArea (const juce::Image& a, const juce::Image& b)
{
    juce::Rectangle<int> area;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                area = area.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : area.getUnion ({ x, y, 1, 1 });
    return area;
}

juce::Rectangle<int> opaqueArea (const juce::Image& image)
{
    return differingArea (image, juce::Image (juce::Image::ARGB, image.getWidth(), image.getHeight(), true));
}

/** Equal edges, give or take the one pixel that the edge's antialiasing may leave empty. */
::testing::AssertionResult nearArea (juce::Rectangle<int> actual, juce::Rectangle<int> expected)
{
    if (std::abs (actual.getX() - expected.getX()) <= 1 && std::abs (actual.getY() - expected.getY()) <= 1
        && std::abs (actual.getRight() - expected.getRight()) <= 1 && std::abs (actual.getBottom() - expected.getBottom()) <= 1)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual.toString() << " is not " << expected.toString();
}

::testing::AssertionResult near (juce::Colour actual, juce::Colour expected, int tolerance = 3)
{
    const int d[] = { actual.getAlpha() - expected.getAlpha(), actual.getRed() - expected.getRed(),
                      actual.getGreen() - expected.getGreen(), actual.getBlue() - expected.getBlue() };
    for (const int v : d)
        if (std::abs (v) > tolerance)
            return ::testing::AssertionFailure() << actual.toDisplayString (true) << " is not " << expected.toDisplayString (true);
    return ::testing::AssertionSuccess();
}
} // namespace

TEST (WindowButtonDrawing, CircleCrossBarAndTheirAlphas)
{
    // In button units: (6, 11) lies on the circle beside the glyph; (13, 11) is the glyph's
    // centre; (15.5, 11) lies inside the glyph's square between the cross's arms (on the bar);
    // (13, 9) lies above the bar; (2, 11) and (13, 1) lie outside the circle.
    cmn::AppDocumentWindowButton close;
    prepare (close);

    const auto normal = draw (close, false, false);
    EXPECT_EQ (normal.at (6, 11), circleColour);
    EXPECT_EQ (normal.at (13, 11), glyphColour);
    EXPECT_EQ (normal.at (15.5f, 11), circleColour);
    EXPECT_EQ (normal.at (2, 11).getAlpha(), 0);
    EXPECT_EQ (normal.at (13, 1).getAlpha(), 0);

    // The circle: diameter 18 (the width less 8) at (4, 2); the cross: a square of side 6.6
    // (0.3 of the height) centred on (13, 11).
    EXPECT_TRUE (nearArea (opaqueArea (normal.image), { 16, 8, 72, 72 }));
    cmn::AppDocumentWindowButton noGlyph;
    prepare (noGlyph, juce::Colours::transparentBlack);
    EXPECT_TRUE (nearArea (differingArea (normal.image, draw (noGlyph, false, false).image), { 38, 30, 28, 28 }));

    const auto highlighted = draw (close, true, false);
    EXPECT_EQ (highlighted.at (6, 11), circleColour.contrasting (0.04f));
    EXPECT_EQ (highlighted.at (13, 11), glyphColour);

    // Pressed: only the cross is dimmed.
    const auto down = draw (close, false, true);
    EXPECT_EQ (down.at (6, 11), circleColour);
    EXPECT_TRUE (near (down.at (13, 11), circleColour.overlaidWith (glyphColour.withAlpha ((juce::uint8) 0x99))));

    // Disabled: the circle at alpha 0x40, the cross at 0x99 over it.
    close.setEnabled (false);
    const auto disabled = draw (close, false, false);
    const auto dimCircle = circleColour.withAlpha ((juce::uint8) 0x40);
    EXPECT_TRUE (near (disabled.at (6, 11), dimCircle));
    EXPECT_TRUE (near (disabled.at (13, 11), dimCircle.overlaidWith (glyphColour.withAlpha ((juce::uint8) 0x99))));

    // The minimise button: a bar as wide as the cross, 0.24 of its square high, centred.
    auto minimise = cmn::AppDocumentWindowButton::makeMinimiseButton();
    prepare (*minimise);
    const auto bar = draw (*minimise, false, false);
    EXPECT_EQ (bar.at (13, 11), glyphColour);
    EXPECT_EQ (bar.at (15.5f, 11), glyphColour);
    EXPECT_EQ (bar.at (13, 9), circleColour);
    cmn::AppDocumentWindowButton noBar ("minimise", minimise->getNormalShape(), minimise->getNormalShape());
    prepare (noBar, juce::Colours::transparentBlack);
    EXPECT_TRUE (nearArea (differingArea (bar.image, draw (noBar, false, false).image), { 38, 40, 28, 8 }));
}
