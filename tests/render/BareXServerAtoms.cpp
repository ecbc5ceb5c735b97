// A bare X server (Xvfb without a window manager) has not interned the window-manager atoms
// (WM_PROTOCOLS, WM_DELETE_WINDOW, ...). The framework looks them up without creating them and
// then sets properties with atom 0, which the server answers with BadAtom and Xlib exits on.
// A desktop's window manager creates them; here they are interned once before the framework
// opens its display.
#include <X11/Xlib.h>

namespace
{
struct BareXServerAtoms
{
    Display* connection = nullptr;

    BareXServerAtoms()
    {
        Display* display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return;
        const char* names[] { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                              "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE",
                              "_NET_WM_STATE_HIDDEN", "_NET_FRAME_EXTENTS" };
        for (const char* name : names)
            XInternAtom (display, name, False);
        XSync (display, False);
        // Kept open for the life of the process: Xvfb resets (and forgets every atom) when its
        // last client disconnects.
        connection = display;
    }
};

const BareXServerAtoms bareXServerAtoms;
} // namespace
