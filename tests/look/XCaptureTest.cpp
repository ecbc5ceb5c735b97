#include "tests/common/XCapture.h"

#include <gtest/gtest.h>

namespace
{
struct FilledWindow : juce::Component
{
    explicit FilledWindow (juce::Colour c) : colour (c) { setOpaque (true); }
    void paint (juce::Graphics& g) override { g.fillAll (colour); }
    juce::Colour colour;
};
} // namespace

// The capture shows what the server shows: a window's own pixels, and a second desktop window
// lying over it (as a menu or tooltip would), at the right places.
TEST (XCapture, CapturesAWindowWithADesktopWindowOverIt)
{
    if (! testutil::hasXDisplay())
        GTEST_SKIP() << "no X display";

    FilledWindow below (juce::Colour (0xffc02010)), above (juce::Colour (0xff1030d0));
    below.setBounds (100, 100, 200, 100);
    above.setBounds (150, 120, 40, 30);
    below.addToDesktop (0);
    above.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    below.setVisible (true);
    above.setVisible (true);
    above.toFront (false);

    // A new window is mapped by the server a little later; wait until its pixels are there.
    const auto shot = testutil::captureComponentFromScreenUntil (below, [&] (const juce::Image& now) {
        return now.getPixelAt (5, 5) == below.colour && now.getPixelAt (60, 30) == above.colour;
    });
    ASSERT_TRUE (shot.isValid());
    EXPECT_EQ (shot.getWidth(), 200);
    EXPECT_EQ (shot.getHeight(), 100);
    EXPECT_EQ (shot.getPixelAt (5, 5), below.colour);
    EXPECT_EQ (shot.getPixelAt (199, 99), below.colour);
    EXPECT_EQ (shot.getPixelAt (60, 30), above.colour);
    EXPECT_EQ (shot.getPixelAt (89, 49), above.colour);
    EXPECT_EQ (shot.getPixelAt (90, 50), below.colour);

    // A margin takes in the screen around it; an area off the screen gives no picture.
    const auto wider = testutil::captureComponentFromScreen (below, 10, 0);
    ASSERT_TRUE (wider.isValid());
    EXPECT_EQ (wider.getWidth(), 220);
    EXPECT_EQ (wider.getPixelAt (15, 15), below.colour);
    EXPECT_FALSE (testutil::captureScreenArea ({ -500, -500, 100, 100 }).isValid());

    const auto partly = testutil::captureScreenArea ({ -50, -50, 100, 100 });
    ASSERT_TRUE (partly.isValid());
    EXPECT_EQ (partly.getWidth(), 50);
}
