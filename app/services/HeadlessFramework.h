#pragma once

#include <juce_events/juce_events.h>

namespace cmn
{
/** The framework as a command-line tool needs it: the message manager runs (the processor's
    asynchronous updates and the settings file's saves go through it), but no desktop is ever
    made. The desktop's first use connects to the X server that DISPLAY names, so a tool that
    made one would need a display to run, and would be torn down with the connection when that
    server went away in the middle of a render. Shared code reaches for the desktop in one
    place, the settings file's load (its "global_scale"); while this object lives, that load
    leaves the scale alone: a tool draws nothing on screen.

    Lives for the whole of a tool's main(), on its main thread, which becomes the message
    thread. */
class ScopedHeadlessFramework
{
public:
    ScopedHeadlessFramework();
    ~ScopedHeadlessFramework();

private:
    juce::ScopedJuceInitialiser_GUI framework;

    JUCE_DECLARE_NON_COPYABLE (ScopedHeadlessFramework)
};
} // namespace cmn
