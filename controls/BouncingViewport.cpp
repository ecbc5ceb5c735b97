/*
 * Turns wheel events past either end of a viewport into a temporary shift of its content holder,
 * then eases that shift away. A wheel event adds to a shared offset and starts the timer, whose
 * ticks shrink it unless the scroll is still held; both paths write it out through applyOffset.
 * The shift lives only in the holder's transform, so the viewport's own scroll position is
 * untouched.
 */
#include "controls/BouncingViewport.h"

namespace juce
{
namespace
{
constexpr float wheelStepScale = 14.0f * 16.0f; // the framework viewport's 14 x single step
constexpr float pushFactor = 0.1f;
constexpr float inertialPushFactor = 0.02f;
constexpr float restPixels = 1.0f;
} // namespace

// One state shared by all attachments, created on first use.
ScrollingState& getScrollingState()
{
    static ScrollingState state;
    return state;
}

//==============================================================================
BouncingViewportAttachment::BouncingViewportAttachment (Viewport& v) : viewport (v)
{
    viewport.setScrollOnDragMode (Viewport::ScrollOnDragMode::never);
    // True also delivers wheel events from nested children, so scrolling over a row or control
    // inside the content counts.
    viewport.addMouseListener (this, true);
}

BouncingViewportAttachment::~BouncingViewportAttachment()
{
    stopTimer();
    viewport.removeMouseListener (this);
}

int BouncingViewportAttachment::wheelStepPixels (float deltaY) noexcept
{
    if (deltaY == 0.0f)
        return 0;

    const auto v = deltaY * wheelStepScale;
    // The minimum of one pixel keeps tiny trackpad deltas alive: 0.25 gives 56, while 0.001 gives
    // 0.224 and is raised to 1.
    return roundToInt (v < 0.0f ? jmin (v, -1.0f) : jmax (v, 1.0f));
}

void BouncingViewportAttachment::mouseWheelMove (const MouseEvent& e, const MouseWheelDetails& wheel)
{
    // The same event reaches us once per listener registration it passes through.
    const auto time = e.eventTime.toMilliseconds();
    if (time == lastEventTime)
        return;
    lastEventTime = time;

    const auto step = wheelStepPixels (wheel.deltaY);
    isSmoothScroll = wheel.isSmooth;
    // An inertial delta of 0.25 (56 px) holds the offset, one of 0.2 (45 px) does not. The flag
    // stays as set until the next wheel event.
    momentumActive = wheel.isInertial && std::abs (step) >= strongMomentumStepPixels;

    const bool weakMomentum = wheel.isInertial && std::abs (step) < strongMomentumStepPixels;
    auto* viewed = viewport.getViewedComponent();

    if (viewport.getVerticalScrollBar().isVisible() && ! weakMomentum && viewed != nullptr)
    {
        const auto factor = wheel.isInertial ? inertialPushFactor : pushFactor;
        // The framework has already scrolled for this event: these are the positions after it.
        const auto p = (float) viewport.getViewPositionY();
        const auto hv = (float) viewport.getViewHeight();
        const auto hc = (float) viewed->getHeight();
        const auto yc = (float) viewed->getY();
        const auto s = (float) step;

        // At the very top (p = 0, yc = 0) a step of 56 adds 5.6, or 1.12 when inertial; at the
        // very bottom a step of -56 adds -5.6.
        if (p - s < yc)
            offset.y += (s - p) * factor;
        else if (p + hv - s > hc)
            offset.y += (s - (p + hv - hc)) * factor;

        offset.y = jlimit (-maxOffsetPixels, maxOffsetPixels, offset.y);
        startTimerHz (ticksPerSecond);
    }

    applyOffset();
}

void BouncingViewportAttachment::timerCallback()
{
    const bool held = (isSmoothScroll && getScrollingState().isScrolling) || momentumActive;
    if (! held)
    {
        offset *= decayPerTick;
        // From the full 50 px this takes 25 ticks, about 0.4 s. Decay alone never reaches zero, so
        // the remainder is dropped and the timer can stop.
        if (std::abs (offset.x) < restPixels && std::abs (offset.y) < restPixels)
        {
            offset = {};
            stopTimer();
        }
    }

    applyOffset();
}

void BouncingViewportAttachment::applyOffset()
{
    if (viewport.getNumChildComponents() == 0)
        return;

    // Child 0 is the viewport's content holder; keep its scale and shear, replace the shift.
    auto* holder = viewport.getChildComponent (0);
    const auto t = holder->getTransform();
    holder->setTransform (AffineTransform (t.mat00, t.mat01, offset.x, t.mat10, t.mat11, offset.y));
}

//==============================================================================
BouncingViewport::BouncingViewport (const String& componentName)
    : Viewport (componentName), bounceAttachment (*this)
{
}

BouncingViewport::~BouncingViewport() { bounceAttachment.stopTimer(); }

//==============================================================================
BouncingListBox::BouncingListBox (const String& componentName, ListBoxModel* model)
    : ListBox (componentName, model), bounceAttachment (attachBouncingViewport (*this))
{
}

// The attachment must go while the ListBox base, which owns the viewport it refers to, still
// exists.
BouncingListBox::~BouncingListBox() { bounceAttachment.reset(); }

std::unique_ptr<BouncingViewportAttachment> attachBouncingViewport (ListBox& listBox)
{
    auto* viewport = listBox.getViewport();
    jassert (viewport != nullptr); // a ListBox always has one
    return viewport != nullptr ? std::make_unique<BouncingViewportAttachment> (*viewport) : nullptr;
}
} // namespace juce
