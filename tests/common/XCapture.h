#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <initializer_list>
#include <memory>

namespace testutil
{
/** Screen pictures taken from the X server itself (XGetImage on the root window), so whatever a
    user would see over an area shows: menus and tooltips in their own desktop windows, their
    shadow margins (black under Xvfb, which has no compositor), window stacking. Every function
    answers an invalid image when there is no X display or the area is off screen; tests that
    need a picture should skip in that case. [message thread] */

/** Pixels of the X screen in area (root-window coordinates, physical pixels), clipped to the
    screen, as an opaque ARGB image. */
juce::Image captureScreenArea (juce::Rectangle<int> area);

/** Captures area (as captureScreenArea) until accept holds for the picture or timeoutMs have
    passed, delivering pending paints before each try: on a loaded machine paints, a new theme's
    colours and newly opened windows land late, so a page waits for what it must show instead of
    sleeping. Answers the last picture either way; the caller checks it. */
juce::Image captureScreenAreaUntil (juce::Rectangle<int> area, const std::function<bool (const juce::Image&)>& accept,
                                    int timeoutMs = 15000);

/** The on-screen area of a component that is showing (its physical-pixel screen bounds,
    grown by marginPixels on every side, e.g. to take in a menu hanging below it). Delivers
    pending paints first: repaints are flushed to the server and the message loop runs for
    settleMs so asynchronous paints and newly opened windows land. */
juce::Image captureComponentFromScreen (juce::Component& component, int marginPixels = 0, int settleMs = 150);

/** Captures component (as captureComponentFromScreen) until accept holds for the picture or
    timeoutMs have passed; answers the last picture either way (invalid when the component is not
    showing), and the caller checks it. A page that probes a state - a veil over the editor, a
    level reached, a theme's colours - passes accept the probe itself, so it waits for that state
    however late it is drawn. */
juce::Image captureComponentFromScreenUntil (juce::Component& component, const std::function<bool (const juce::Image&)>& accept,
                                             int marginPixels = 0, int timeoutMs = 15000);

/** True when the captured picture of component (from captureComponentFromScreen, no margin)
    shows at each point (component coordinates) what the component paints there itself, as its
    own snapshot gives it: the window has been drawn on the screen. */
bool showsOwnPainting (juce::Component& component, const juce::Image& capture, std::initializer_list<juce::Point<int>> points);

/** The same at every gridStep-th pixel of every gridStep-th row: the whole window is drawn. Only
    for a component that paints everything it shows itself (no GPU content, no desktop window
    such as a menu over it). */
bool showsOwnPainting (juce::Component& component, const juce::Image& capture, int gridStep = 7);

/** Delivers pending paints of every desktop window and waits until the X server has drawn them
    (runs the message loop for settleMs, then XSync on the capture connection). */
void flushScreen (int settleMs = 150);

/** Makes X protocol errors harmless in this process, as the standalone application does (the
    framework installs its lenient handler only in an application, so in a test an error such as
    the BadAtom that a temporary window - a menu, a tooltip - causes on a server without a window
    manager would end the process). The test main calls it. */
void tolerateXErrors();

/** Listens, like a window manager would, for the requests windows send to the root window
    (there is no window manager under Xvfb, so a minimise request is otherwise lost without a
    trace). Make it before the framework opens its first window: it also makes the
    "WM_CHANGE_STATE" atom a window manager would have made, which the framework looks up only if
    it exists by then. */
class WindowManagerRequests
{
public:
    WindowManagerRequests();
    ~WindowManagerRequests();

    /** True once the window of peer has asked to be iconified (minimised), within timeoutMs
        (the message loop runs meanwhile). */
    bool sawMinimiseRequest (juce::ComponentPeer& peer, int timeoutMs = 2000);

private:
    struct Connection;
    std::unique_ptr<Connection> connection;
};

/** True when an X display can be opened (DISPLAY set and the server answers). */
bool hasXDisplay();
} // namespace testutil
