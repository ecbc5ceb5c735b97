#include "app/shell/XDisplayCheck.h"

#include <X11/Xlib.h>

#include <cstdlib>

namespace cmn
{
std::optional<juce::String> whyTheDisplayCannotBeOpened()
{
    // The first Xlib call of the process: the framework's display is used from more than one
    // thread, which Xlib allows only when this came first.
    XInitThreads();

    const juce::String variable (std::getenv ("DISPLAY"));
    const auto name = variable.isEmpty() ? juce::String (":0.0") : variable;
    if (auto* display = XOpenDisplay (name.toRawUTF8()))
    {
        XCloseDisplay (display);
        return std::nullopt;
    }

    return "cannot open the X display \"" + name + "\"" + (variable.isEmpty() ? " (DISPLAY is not set)" : "")
           + ": no X server answered there, or it refused the connection";
}
} // namespace cmn
