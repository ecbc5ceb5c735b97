#include "app/shell/RaiseWindow.h"

#include <X11/Xlib.h>

namespace cmn
{
void raiseTopLevelWindow (juce::Component& window)
{
    auto* peer = window.getPeer();
    if (peer == nullptr || peer->getNativeHandle() == nullptr)
        return;

    window.toFront (true);

    // A connection of its own: window ids are the server's, and the framework's connection is
    // not reachable from here.
    if (auto* display = XOpenDisplay (nullptr))
    {
        XRaiseWindow (display, (::Window) (juce::pointer_sized_uint) peer->getNativeHandle());
        XSync (display, False);
        XCloseDisplay (display);
    }
}
} // namespace cmn
