#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The elastic viewport lives in the framework's namespace, as the rest of the program names it,
// but it is our own code: JUCE 7.0.5 has no such class.
namespace juce
{
/** Whether the user's fingers rest on a trackpad during a scroll. Linux reports no scroll phases,
    so nothing sets it there and it stays false; tests may set it. [message thread] */
struct ScrollingState
{
    bool isScrolling = false;
};

ScrollingState& getScrollingState();

/** Gives a viewport a short elastic overscroll: a wheel scroll past the top or bottom pushes the
    content holder up to 50 px beyond the end, and a 60 Hz timer eases it back (x 0.85 a tick)
    while nothing holds it (a trackpad scroll with the fingers down, or a strong momentum phase).
    Listens to the viewport and every component inside it, after the framework's own wheel
    scrolling. The viewport must outlive the attachment. [message thread] */
class BouncingViewportAttachment : public MouseListener,
                                   public Timer
{
public:
    static constexpr float maxOffsetPixels = 50.0f;
    static constexpr float decayPerTick = 0.85f;
    static constexpr int ticksPerSecond = 60;
    /** Inertial events with smaller steps are the momentum tail: they neither push nor hold. */
    static constexpr int strongMomentumStepPixels = 51;

    explicit BouncingViewportAttachment (Viewport& viewport);
    ~BouncingViewportAttachment() override;

    void mouseWheelMove (const MouseEvent&, const MouseWheelDetails&) override;
    void timerCallback() override;

    /** The framework viewport's own wheel step for deltaY (single step 16 px), at least 1 in
        magnitude, 0 for 0; positive scrolls towards the top. */
    static int wheelStepPixels (float deltaY) noexcept;

    Point<float> getOffset() const noexcept { return offset; }
    bool isMomentumActive() const noexcept { return momentumActive; }

private:
    void applyOffset();

    bool momentumActive = false;
    Viewport& viewport;
    bool isSmoothScroll = false;
    Point<float> offset;
    int64 lastEventTime = std::numeric_limits<int64>::min();

    JUCE_DECLARE_NON_COPYABLE (BouncingViewportAttachment)
};

/** A viewport with the elastic overscroll, which never scrolls by dragging. */
class BouncingViewport : public Viewport
{
public:
    explicit BouncingViewport (const String& componentName = {});
    ~BouncingViewport() override;

    BouncingViewportAttachment bounceAttachment;
};

/** A list box whose inner viewport has the elastic overscroll and never scrolls by dragging
    (ListBox's own viewport class is private in JUCE 7.0.5: the attachment sits on it). Every list
    box the program creates is one of these, or gets the same through attachBouncingViewport. */
class BouncingListBox : public ListBox
{
public:
    explicit BouncingListBox (const String& componentName = {}, ListBoxModel* model = nullptr);
    ~BouncingListBox() override;

    BouncingViewportAttachment& getBounceAttachment() noexcept { return *bounceAttachment; }

private:
    std::unique_ptr<BouncingViewportAttachment> bounceAttachment;
};

/** The same for a list box made elsewhere: turns its dragging off and returns the attachment,
    which must go before the list box. */
std::unique_ptr<BouncingViewportAttachment> attachBouncingViewport (ListBox& listBox);
} // namespace juce
