// The elastic viewport: overscroll pushed by wheel steps past either end, held or eased back.
#include "controls/BouncingViewport.h"
#include "tests/common/TestSupport.h"
#include "tests/controls/support/MouseEvents.h"

#include <gtest/gtest.h>

namespace
{
/** A 200 x 300 viewport over 1000 px of content (so its vertical bar shows). */
struct ViewportFixture
{
    ViewportFixture()
    {
        content.setSize (180, 1000);
        viewport.setViewedComponent (&content, false);
        viewport.setBounds (0, 0, 200, 300);
    }

    // The content is a member of the fixture, so it is passed with false here and in the
    // constructor: the viewport must not delete it.
    ~ViewportFixture() { viewport.setViewedComponent (nullptr, false); }

    /** One wheel event as the framework hands it on after its own scroll; each gets a new time. */
    void wheel (float deltaY, bool inertial = false, bool smooth = false)
    {
        juce::MouseWheelDetails w {};
        w.deltaY = deltaY;
        w.isInertial = inertial;
        w.isSmooth = smooth;
        // The time has to differ for each event, because the attachment ignores a second event
        // with the same time.
        wheelAt (w, ++timeMs);
    }

    // Calls the attachment directly, so the viewport itself does not scroll and the view position
    // stays where the test put it.
    void wheelAt (const juce::MouseWheelDetails& w, juce::int64 time)
    {
        viewport.bounceAttachment.mouseWheelMove (
            testutil::mouseEventAt (content, { 10.0f, 10.0f }, 0, {}, juce::Time (time)), w);
    }

    float offsetY() const { return viewport.bounceAttachment.getOffset().y; }
    // The shift as it is really applied, read from the transform of the viewport's first child.
    // Tests compare it with offsetY() to see that the stored offset reaches the screen.
    float holderShiftY() { return viewport.getChildComponent (0)->getTransform().getTranslationY(); }

    // Inverse of wheelStepPixels for whole steps: a delta of 1 is 224 px, so a step of 112 needs a
    // delta of 0.5.
    static float deltaForStep (int step) { return (float) step / 224.0f; }

    juce::Component content;
    juce::BouncingViewport viewport;
    juce::int64 timeMs = 1000;
};

TEST (BouncingViewport, WheelStepsPastAnEndPushTheContent)
{
    struct Case
    {
        const char* name;
        int viewY;
        int step;
        float expectedPx;
    };
    // Positive steps go up. The view position ranges from 0 to 1000 - 300 = 700, so 700 is the
    // bottom end. A push is a tenth of the distance past the end: from 10, a step of 30 ends 20 px
    // past the top and gives 2 px.
    const Case cases[] = {
        { "one notch at the top", 0, 112, 11.2f },
        { "at 10, a step of 15 stays inside", 10, 15, 0.0f },
        { "at 10, a step of 30 goes 20 past", 10, 30, 2.0f },
        { "at the bottom, one notch down", 700, -112, -11.2f },
        { "in the middle", 300, 112, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ViewportFixture f;
        f.viewport.setViewPosition (0, c.viewY);
        // Makes sure the viewport did not clamp the start position, on which the expected push
        // depends.
        ASSERT_EQ (f.viewport.getViewPositionY(), c.viewY);
        f.wheel (ViewportFixture::deltaForStep (c.step));
        EXPECT_NEAR (f.offsetY(), c.expectedPx, 1.0e-4f);
        EXPECT_NEAR (f.holderShiftY(), c.expectedPx, 1.0e-4f);
        // Expected in every case, including those where nothing was pushed.
        EXPECT_TRUE (f.viewport.bounceAttachment.isTimerRunning());
    }
}

// Each notch of 0.5 adds 11.2 px, so four give 44.8 and a fifth would give 56, which is cut to 50.
// No message loop runs here, so the timer cannot ease the offset back between notches.
TEST (BouncingViewport, RepeatedNotchesStopAt50)
{
    ViewportFixture f;
    for (int i = 0; i < 4; ++i)
        f.wheel (0.5f);
    EXPECT_NEAR (f.offsetY(), 44.8f, 1.0e-4f);
    f.wheel (0.5f);
    EXPECT_EQ (f.offsetY(), 50.0f);
    f.wheel (0.5f);
    EXPECT_EQ (f.offsetY(), 50.0f);
}

TEST (BouncingViewport, StepsFromWheelDeltas)
{
    using A = juce::BouncingViewportAttachment;
    EXPECT_EQ (A::wheelStepPixels (0.0f), 0);
    // 0.001 * 224 is only 0.22 px, yet any of these small non-zero deltas must still move a whole
    // pixel in its own direction.
    EXPECT_EQ (A::wheelStepPixels (0.001f), 1);
    EXPECT_EQ (A::wheelStepPixels (-0.001f), -1);
    EXPECT_EQ (A::wheelStepPixels (0.5f), 112);
    EXPECT_EQ (A::wheelStepPixels (-0.5f), -112);
}

// Inertial events push less than ordinary ones: a step of 40 at the top does nothing, and one of
// 120 gives 2.4 px where a tenth would be 12. The timer is ticked by hand, which keeps the test
// independent of real time.
TEST (BouncingViewport, MomentumTailIsIgnoredAndAStrongMomentumHoldsTheOffset)
{
    ViewportFixture f;
    f.wheel (ViewportFixture::deltaForStep (40), true);
    EXPECT_EQ (f.offsetY(), 0.0f);
    EXPECT_FALSE (f.viewport.bounceAttachment.isMomentumActive());

    f.wheel (ViewportFixture::deltaForStep (120), true);
    EXPECT_NEAR (f.offsetY(), 2.4f, 1.0e-4f);
    EXPECT_TRUE (f.viewport.bounceAttachment.isMomentumActive());
    for (int i = 0; i < 30; ++i)
        f.viewport.bounceAttachment.timerCallback();
    EXPECT_NEAR (f.offsetY(), 2.4f, 1.0e-4f); // held

    // A later ordinary event (inside the content range) ends the hold.
    f.viewport.setViewPosition (0, 300);
    // In the middle of the range this event pushes nothing itself, so the offset left to ease is
    // still 2.4 px.
    f.wheel (ViewportFixture::deltaForStep (10));
    EXPECT_FALSE (f.viewport.bounceAttachment.isMomentumActive());
    for (int i = 0; i < 10; ++i)
        f.viewport.bounceAttachment.timerCallback();
    // Ten ticks of 0.85 alone would leave about 0.47 px; the exact 0 shows that a small remainder
    // is dropped and the timer stopped.
    EXPECT_EQ (f.offsetY(), 0.0f);
    EXPECT_FALSE (f.viewport.bounceAttachment.isTimerRunning());
}

TEST (BouncingViewport, FingersOnATrackpadHoldTheOffset)
{
    ViewportFixture f;
    // This state is shared by the whole process, so it has to be set back below or later tests
    // would also see fingers on the trackpad.
    juce::getScrollingState().isScrolling = true;
    f.wheel (0.5f, false, true);
    for (int i = 0; i < 30; ++i)
        f.viewport.bounceAttachment.timerCallback();
    EXPECT_NEAR (f.offsetY(), 11.2f, 1.0e-4f);
    juce::getScrollingState().isScrolling = false;
    f.viewport.bounceAttachment.timerCallback();
    // The first tick after the fingers lift takes 15 % off, leaving 9.52 px.
    EXPECT_NEAR (f.offsetY(), 11.2f * 0.85f, 1.0e-4f);
}

// Equal event times mark a repeat: the second event at 5000 adds nothing, while the same details
// at 5001 add another 11.2 px.
TEST (BouncingViewport, TheSameEventTwiceCountsOnce)
{
    ViewportFixture f;
    juce::MouseWheelDetails w {};
    w.deltaY = 0.5f;
    f.wheelAt (w, 5000);
    f.wheelAt (w, 5000);
    EXPECT_NEAR (f.offsetY(), 11.2f, 1.0e-4f);
    f.wheelAt (w, 5001);
    EXPECT_NEAR (f.offsetY(), 22.4f, 1.0e-4f);
}

TEST (BouncingViewport, WithTheBarHiddenNothingAccumulatesButTheOffsetStillEases)
{
    ViewportFixture f;
    f.wheel (0.5f);
    ASSERT_NEAR (f.offsetY(), 11.2f, 1.0e-4f);

    f.viewport.setScrollBarsShown (false, false);
    ASSERT_FALSE (f.viewport.getVerticalScrollBar().isVisible());
    f.wheel (0.5f);
    // With the bar visible, this second notch would have brought the offset to 22.4 px.
    EXPECT_NEAR (f.offsetY(), 11.2f, 1.0e-4f);
    EXPECT_NEAR (f.holderShiftY(), 11.2f, 1.0e-4f);

    f.viewport.bounceAttachment.timerCallback();
    EXPECT_NEAR (f.offsetY(), 11.2f * 0.85f, 1.0e-4f);
    EXPECT_NEAR (f.holderShiftY(), 11.2f * 0.85f, 1.0e-4f);
}

TEST (BouncingViewport, FromFiftyPixelsItRestsAfter25Ticks)
{
    ViewportFixture f;
    for (int i = 0; i < 5; ++i)
        f.wheel (0.5f);
    ASSERT_EQ (f.offsetY(), 50.0f);

    int ticks = 0;
    // The limit of 100 keeps the test from hanging should the timer never stop.
    while (f.viewport.bounceAttachment.isTimerRunning() && ticks < 100)
    {
        f.viewport.bounceAttachment.timerCallback();
        ++ticks;
    }
    EXPECT_EQ (ticks, 25);
    EXPECT_EQ (f.offsetY(), 0.0f);
    EXPECT_EQ (f.viewport.getChildComponent (0)->getTransform(), juce::AffineTransform());

    // The real timer does the same by itself.
    f.wheel (0.5f);
    // Timer callbacks arrive through the message loop, so it has to run here. From 11.2 px the
    // offset rests after about 15 ticks, a quarter of a second at 60 Hz, well within the limit.
    EXPECT_TRUE (testutil::runMessageLoopUntil ([&] { return ! f.viewport.bounceAttachment.isTimerRunning(); }, 3000));
    EXPECT_EQ (f.offsetY(), 0.0f);
}

TEST (BouncingViewport, WheelEventsArriveAfterTheFrameworksOwnScroll)
{
    // Through the framework's dispatch: a wheel over the content scrolls it, then pushes.
    ViewportFixture f;
    f.viewport.setViewPosition (0, 50);
    juce::MouseWheelDetails w {};
    w.deltaY = 0.5f;
    f.content.mouseWheelMove (testutil::mouseEventAt (f.content, { 10.0f, 10.0f }, 0, {}, juce::Time (7000)), w);
    // Component::mouseWheelMove hands the event up to the viewport, which scrolls to the top;
    // listeners are called by the framework's dispatcher, so call the attachment as it would.
    EXPECT_EQ (f.viewport.getViewPositionY(), 0);
    f.wheelAt (w, 7000);
    // The push is measured from the position after the scroll: 112 px past 0 gives 11.2. Measured
    // from the old position of 50 it would be 6.2.
    EXPECT_NEAR (f.offsetY(), (112.0f - 0.0f) * 0.1f, 1.0e-4f);
}

TEST (BouncingViewport, AWheelThroughTheWindowScrollsThenPushes)
{
    juce::Component window;
    window.setBounds (50, 50, 220, 320);
    ViewportFixture f;
    window.addAndMakeVisible (f.viewport);
    window.addToDesktop (0);
    window.setVisible (true);
    // The window needs its peer before PeerMouse can send events through it.
    testutil::runMessageLoopUntil ([&] { return window.getPeer() != nullptr; });
    f.viewport.setViewPosition (0, 50);

    juce::MouseWheelDetails w {};
    w.deltaY = 0.5f;
    testutil::PeerMouse mouse (window);
    mouse.wheel ({ 100, 150 }, w);
    // The framework scrolled 112 px up (stopping at 0) before the attachment saw the event.
    EXPECT_EQ (f.viewport.getViewPositionY(), 0);
    // 11.2 px, less what the 60 Hz timer has eased back since.
    EXPECT_LE (f.offsetY(), 11.2f + 1.0e-4f);
    // Leaves room for a slow machine: four ticks bring 11.2 px down to about 5.85, and a fifth
    // would go just below 5.
    EXPECT_GT (f.offsetY(), 5.0f);
    window.removeFromDesktop();
}

// The plain viewport is the control case: it proves that this very drag does scroll where dragging
// is enabled, so the bouncing viewport's standing still means something.
TEST (BouncingViewport, DraggingNeverScrolls)
{
    struct Case
    {
        const char* name;
        bool bouncing;
        bool expectScroll;
    };
    const Case cases[] = { { "bouncing viewport", true, false }, { "plain viewport, drag scrolling on", false, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::Component window;
        window.setBounds (50, 50, 220, 320);
        juce::Component content;
        content.setSize (180, 1000);
        std::unique_ptr<juce::Viewport> viewport = c.bouncing ? std::make_unique<juce::BouncingViewport>() : std::make_unique<juce::Viewport>();
        // By default a plain viewport scrolls on drags only from input sources that cannot hover,
        // such as touch, so a mouse drag needs this mode.
        if (! c.bouncing)
            viewport->setScrollOnDragMode (juce::Viewport::ScrollOnDragMode::all);
        viewport->setViewedComponent (&content, false);
        viewport->setBounds (0, 0, 200, 300);
        window.addAndMakeVisible (*viewport);
        window.addToDesktop (0);
        window.setVisible (true);
        testutil::runMessageLoopUntil ([&] { return window.getPeer() != nullptr; });

        testutil::PeerMouse mouse (window);
        mouse.moveTo ({ 100, 250 });
        mouse.press ({ 100, 250 });
        // Drags upwards by 200 px in steps of 10, which moves the content up and so raises the
        // view position from 0.
        for (int y = 240; y >= 50; y -= 10)
            mouse.dragTo ({ 100, y });
        mouse.release ({ 100, 50 });
        testutil::runMessageLoopFor (50);

        EXPECT_EQ (viewport->getViewPositionY() > 0, c.expectScroll);
        viewport->setViewedComponent (nullptr, false);
        window.removeFromDesktop();
    }

    // List boxes scroll through a viewport of their own, so both ways to make one bounce are
    // checked: the ready-made class and an attachment to a plain list.
    juce::BouncingListBox list;
    EXPECT_EQ (list.getViewport()->getScrollOnDragMode(), juce::Viewport::ScrollOnDragMode::never);
    juce::ListBox plain;
    auto attachment = juce::attachBouncingViewport (plain);
    EXPECT_EQ (plain.getViewport()->getScrollOnDragMode(), juce::Viewport::ScrollOnDragMode::never);
}
} // namespace
