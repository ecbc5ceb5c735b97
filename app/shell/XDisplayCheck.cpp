#include "app/shell/XDisplayCheck.h"

#include <X11/Xlib.h>

#include <cstdlib>

namespace cmn
{
juce::String frameworkDisplayName()
{
    const juce::String name (std::getenv ("DISPLAY"));
    return name.isEmpty() ? juce::String (":0.0") : name;
}

std::optional<juce::String> whyTheDisplayCannotBeOpened()
{
    const auto name = frameworkDisplayName();
    if (auto* display = XOpenDisplay (name.toRawUTF8()))
    {
        XCloseDisplay (display);
        return std::nullopt;
    }

    const bool named = juce::String (std::getenv ("DISPLAY")).isNotEmpty();
    return "cannot open the X display \"" + name + "\"" + (named ? juce::String() : juce::String (" (DISPLAY is not set)"))
           + ": no X server answers there";
}
} // namespace cmn
