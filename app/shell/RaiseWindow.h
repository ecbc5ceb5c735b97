#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace cmn
{
/** Puts a top-level window in front of the others. The framework's toFront() only asks the window
    manager (_NET_ACTIVE_WINDOW), which nothing answers on a display without one; this also
    raises the window through the X server itself (a window manager receives that as a request
    and decides). Nothing happens for a window not on screen. True when the raise went to the X
    server. [message thread] */
bool raiseTopLevelWindow (juce::Component& window);
} // namespace cmn
