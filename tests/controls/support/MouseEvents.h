#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace testutil
{
/** A mouse event of the main mouse source at a point of target (target's coordinates), for
    calling a component's mouse handlers directly. */
juce::MouseEvent mouseEventAt (juce::Component& target, juce::Point<float> local, int numberOfClicks = 1,
                               juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                               juce::Time when = juce::Time::getCurrentTime());

/** Sends mouse events through the window (peer) that shows component, the way the windowing
    system does, so that hover state, clicks and drags go through the framework's dispatch. The
    real pointer is moved too, since the framework asks the display where the mouse is when it
    decides what is under it. The component must be on a desktop window (scripts/with-display.sh). */
class PeerMouse
{
public:
    explicit PeerMouse (juce::Component& component);

    /** Moves to a point of the component (component coordinates); delivers pending messages. */
    void moveTo (juce::Point<int> local);
    void press (juce::Point<int> local);
    void dragTo (juce::Point<int> local);
    void release (juce::Point<int> local);
    void click (juce::Point<int> local);
    /** A wheel event at a point of the component. */
    void wheel (juce::Point<int> local, const juce::MouseWheelDetails& details);
    /** Moves far away from the window. */
    void leave();

private:
    void send (juce::Point<int> local, juce::ModifierKeys mods);

    juce::Component& component;
    juce::int64 timeMs;
};
} // namespace testutil
