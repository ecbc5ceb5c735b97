/*
 * Makes mouse input in two ways: an event object to hand straight to a handler, or events sent
 * through the component's window. In the second way each action ends in a peer call stamped from
 * one running clock, timeMs, followed by a short run of the message loop, so its effects can be
 * checked on return.
 */
#include "tests/controls/support/MouseEvents.h"

#include "tests/common/TestSupport.h"

namespace testutil
{
// Position and time also serve as those of the mouse-down, and the dragged flag is false, so the
// event reads as a press with no movement.
juce::MouseEvent mouseEventAt (juce::Component& target, juce::Point<float> local, int numberOfClicks, juce::ModifierKeys mods,
                               juce::Time when)
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), local, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &target, &target, when, local, when, numberOfClicks, false);
}

PeerMouse::PeerMouse (juce::Component& c)
    : component (c),
      // Far past any earlier event, so no press here counts as part of an earlier double click.
      timeMs (juce::Time::currentTimeMillis() + 10000)
{
}

void PeerMouse::send (juce::Point<int> local, juce::ModifierKeys mods)
{
    auto* peer = component.getPeer();
    jassert (peer != nullptr);
    if (peer == nullptr)
        return;

    // The peer expects coordinates of its top-level component: for a child at (20, 20) in the
    // window, local (5, 5) is sent as (25, 25).
    const auto screen = component.localPointToGlobal (local);
    juce::Desktop::setMousePosition (screen);
    const auto inPeer = peer->getComponent().getLocalPoint (nullptr, screen).toFloat();
    timeMs += 50;
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inPeer, mods,
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, timeMs);
    runMessageLoopFor (20);
}

void PeerMouse::moveTo (juce::Point<int> local) { send (local, {}); }
// Press and drag send the same thing; the framework tells them apart by whether the button was
// already down. A dragTo without a press before it therefore acts as a press, and a moveTo while
// pressed acts as a release.
void PeerMouse::press (juce::Point<int> local) { send (local, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)); }
void PeerMouse::dragTo (juce::Point<int> local) { send (local, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)); }
void PeerMouse::release (juce::Point<int> local) { send (local, {}); }

void PeerMouse::click (juce::Point<int> local)
{
    moveTo (local);
    press (local);
    release (local);
    // Past the double-click time, so the next click is a single click again.
    timeMs += 1000;
}

void PeerMouse::wheel (juce::Point<int> local, const juce::MouseWheelDetails& details)
{
    moveTo (local);
    if (auto* peer = component.getPeer())
    {
        const auto screen = component.localPointToGlobal (local);
        timeMs += 50;
        peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse,
                                peer->getComponent().getLocalPoint (nullptr, screen).toFloat(), timeMs, details);
        runMessageLoopFor (20);
    }
}

void PeerMouse::leave() { send ({ -2000, -2000 }, {}); }
} // namespace testutil
