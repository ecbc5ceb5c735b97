#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace testutil
{
/** Points HOME at a new empty temporary folder for as long as the object lives, then restores
    the previous HOME and deletes the folder. The test main already gives every test process
    its own HOME; use this where one test needs several "first starts". */
class ScopedFreshHome
{
public:
    ScopedFreshHome();
    ~ScopedFreshHome();

    juce::File getHome() const { return home; }

private:
    juce::File home;
    juce::String previousHome;
};

/** Makes a new empty folder under the system's temporary folder. */
juce::File makeTempFolder (const juce::String& prefix);

/** Runs the message loop until the condition holds or the time-out passes; returns the condition. */
bool runMessageLoopUntil (const std::function<bool()>& condition, int timeoutMs = 5000);

/** Runs the message loop for the given time, delivering every pending message. */
void runMessageLoopFor (int milliseconds);
} // namespace testutil
