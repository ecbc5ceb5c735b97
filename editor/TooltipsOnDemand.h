#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace cmn
{
/** The editor's tooltip window, made while the pointer moves over the editor and deleted once it
    has rested (or left) long enough for any tip to have come, unless a tip shows.

    The framework's tooltip window looks at the pointer eight times a second for as long as it
    lives and registers a desktop-wide mouse listener, for which the desktop looks ten times a
    second too: an editor left alone would wake the message thread about twenty times a second
    for nothing. This listens to the mouse events of the editor and its children instead (which
    costs no timer) and keeps the window, with its tips as they always were, only around them.
    [message thread] */
class TooltipsOnDemand : private juce::MouseListener,
                         private juce::Timer
{
public:
    /** look: the tooltip window's look and feel (must outlive this object), or null. */
    TooltipsOnDemand (juce::Component& editor, int delayBeforeTipMs, juce::LookAndFeel* look);
    ~TooltipsOnDemand() override;

    /** The window while it exists, else null. */
    juce::TooltipWindow* getWindow() const noexcept { return window.get(); }

    /** How long the pointer rests (with no tip showing) before the window goes, beyond the delay
        before a tip. */
    static constexpr int restMarginMs = 1000;

private:
    void mouseEnter (const juce::MouseEvent&) override { pointerActive(); }
    void mouseMove (const juce::MouseEvent&) override { pointerActive(); }
    void mouseDrag (const juce::MouseEvent&) override { pointerActive(); }
    void mouseDown (const juce::MouseEvent&) override { pointerActive(); }
    void mouseUp (const juce::MouseEvent&) override { pointerActive(); }
    void mouseExit (const juce::MouseEvent&) override { pointerActive(); }
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { pointerActive(); }

    void pointerActive();
    void timerCallback() override;

    juce::Component& editor;
    const int delayMs;
    juce::LookAndFeel* lookAndFeel;
    std::unique_ptr<juce::TooltipWindow> window;

    JUCE_DECLARE_NON_COPYABLE (TooltipsOnDemand)
};
} // namespace cmn
