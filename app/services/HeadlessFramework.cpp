#include "app/services/HeadlessFramework.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace cmn
{
namespace
{
/** A display name the X libraries cannot parse (no colon), so they give up without opening a
    socket. An empty name would not do: the framework then tries ":0.0". */
constexpr const char* unparseableDisplayName = "headless";
} // namespace

ScopedHeadlessFramework::ScopedHeadlessFramework()
{
    // The framework's window system is made once, with the desktop, and never tries to connect
    // again: made now under a name that cannot connect, it stays without a display for the whole
    // run. The tool's own environment (and that of anything it starts) is then as it was.
    const char* inherited = std::getenv ("DISPLAY");
    const std::optional<std::string> saved = inherited != nullptr ? std::optional<std::string> (inherited) : std::nullopt;
    ::setenv ("DISPLAY", unparseableDisplayName, 1);
    juce::Desktop::getInstance();
    if (saved.has_value())
        ::setenv ("DISPLAY", saved->c_str(), 1);
    else
        ::unsetenv ("DISPLAY");
}
} // namespace cmn
