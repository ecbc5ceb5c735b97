#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace cmn
{
/** Opens and closes a connection to the X display the framework will use (DISPLAY, or ":0.0"
    when that is empty, as the framework does). Nothing when a server answered; otherwise the
    one line that says which display could not be opened.

    Without a display the framework starts regardless and every window it makes stays off
    screen, so an application that ran on would hold the instance lock with no window anyone
    could reach. [message thread, before anything of the desktop exists] */
std::optional<juce::String> whyTheDisplayCannotBeOpened();
} // namespace cmn
