#pragma once

#include <juce_events/juce_events.h>

namespace cmn
{
/** The framework as a command-line tool needs it: the message manager runs (the processor's
    asynchronous updates and the settings file's saves go through it), and the desktop exists
    but has no display. The framework's window system connects once, when the desktop is first
    made, to the X server that DISPLAY names, and a tool reaches the desktop through code it
    shares with the application (the settings file's "global_scale", any component made
    visible, such as the preset manager's toolbar). Holding that connection, a tool would need
    a display to run, and would be torn down with it when the server went away in the middle of
    a render.

    Made first thing in a tool's main(), before any other thread starts (it changes DISPLAY for
    a moment); lives for the whole of main(), whose thread becomes the message thread. */
class ScopedHeadlessFramework
{
public:
    ScopedHeadlessFramework();

private:
    juce::ScopedJuceInitialiser_GUI framework;

    JUCE_DECLARE_NON_COPYABLE (ScopedHeadlessFramework)
};
} // namespace cmn
