// The control base as a fixed picture or lamp: the frame it is told to show, or solid blue.
#include "controls/ParamControlBase.h"
#include "tests/controls/support/SyntheticStrips.h"

#include <gtest/gtest.h>

namespace
{
// The canvas starts fully transparent, so a pixel the control leaves unpainted reads as
// transparentBlack. That is how the tests tell "drew nothing" from "drew blue". No window is
// needed.
juce::Image paintedControl (juce::Component& c)
{
    juce::Image canvas (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (canvas);
    c.paintEntireComponent (g, false);
    return canvas;
}

TEST (ParamControlStatic, ShowsItsFrameOrBlue)
{
    testutil::ScopedStripSource source;
    source.add (9900, testutil::makeStripPng (40, 20, 2, testutil::StripLayout::stacked));

    cmn::ParamControlStatic lamp (nullptr, std::make_unique<cmn::ControlImageStrip> (9900, juce::Rectangle<double> (0, 0, 0.1, 0.1),
                                                                                    juce::Rectangle<int> (0, 0, 40, 20)));
    // The 40 x 20 frame is scaled by the smaller of 80 / 40 = 2 and 60 / 20 = 3, giving 80 x 40.
    // The spare 20 rows are split, 10 above and 10 below, so pixel (2, 2) lies outside the frame.
    lamp.setBounds (0, 0, 80, 60);
    EXPECT_FALSE (lamp.isOpaque());

    struct Case
    {
        int frameIndex;
        juce::Colour centre, corner;
    };
    const Case cases[] = {
        { -1, juce::Colours::blue, juce::Colours::blue },                          // no frame chosen
        { 1, testutil::stripFrameColour (1), juce::Colours::transparentBlack },    // fitted 80 x 40, centred
        { 0, testutil::stripFrameColour (0), juce::Colours::transparentBlack },
        { 5, juce::Colours::transparentBlack, juce::Colours::transparentBlack },   // past the strip: nothing
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.frameIndex);
        // Set directly, with no repaint request: the next paint reads the index afresh.
        lamp.frameIndex = c.frameIndex;
        const auto image = paintedControl (lamp);
        EXPECT_EQ (image.getPixelAt (40, 30), c.centre);
        EXPECT_EQ (image.getPixelAt (2, 2), c.corner);
        if (c.frameIndex == 1)
        {
            // Rows 11 and 8 lie on either side of the frame's top edge at row 10, which pins the
            // vertical centring.
            EXPECT_EQ (image.getPixelAt (40, 11), c.centre); // frame rows 10..49
            EXPECT_EQ (image.getPixelAt (40, 8), c.corner);
        }
    }
}

TEST (ParamControlStatic, WithoutAStripItIsOpaqueAndBlue)
{
    cmn::ParamControlStatic none (nullptr, nullptr);
    none.setBounds (0, 0, 10, 10);
    // Index 0 would be a valid frame, so the blue below comes from the absent strip and not from
    // the "no frame chosen" case.
    none.frameIndex = 0;
    EXPECT_TRUE (none.isOpaque());
    EXPECT_EQ (paintedControl (none).getPixelAt (5, 5), juce::Colours::blue);

    // A strip whose picture did not load paints blue too (and is not opaque).
    testutil::ScopedStripSource source;
    // Id 9901 was not added to the source. Opacity depends on whether a strip object was given,
    // not on whether its picture loaded, so this control reports itself as not opaque although it
    // paints blue.
    cmn::ParamControlStatic broken (nullptr, std::make_unique<cmn::ControlImageStrip> (9901, juce::Rectangle<double>(), juce::Rectangle<int>()));
    broken.setBounds (0, 0, 10, 10);
    broken.frameIndex = 0;
    EXPECT_FALSE (broken.isOpaque());
    EXPECT_EQ (paintedControl (broken).getPixelAt (5, 5), juce::Colours::blue);
}

TEST (ParamControlStatic, TooltipIsTheControlsOwn)
{
    cmn::ParamControlStatic c (nullptr, nullptr);
    c.setTooltip ("Amp on");
    EXPECT_EQ (c.getTooltip(), "Amp on");
}
} // namespace
