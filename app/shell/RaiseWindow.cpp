#include "app/shell/RaiseWindow.h"

#include <X11/Xlib.h>

namespace cmn
{
bool raiseTopLevelWindow (juce::Component& window)
{
    auto* peer = window.getPeer();
    if (peer == nullptr || peer->getNativeHandle() == nullptr)
        return false;

    window.toFront (true);

    // A connection of its own: window ids are the server's, and the framework's connection is
    // not reachable from here.
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;

    XRaiseWindow (display, (::Window) (juce::pointer_sized_uint) peer->getNativeHandle());
    XSync (display, False);
    XCloseDisplay (display);
    return true;
}
} // namespace cmn
