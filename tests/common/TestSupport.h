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

namespace testutil
{
/** Counts heap allocations and frees made on the calling thread while it lives (the test main
    replaces the global operator new/delete). Use it around the audio-thread calls of a test:

        testutil::ScopedAllocationCounter counter;
        processor.process (block);
        EXPECT_EQ (counter.allocations(), 0);
*/
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();

    long allocations() const;
    long deallocations() const;

private:
    long startAllocations, startDeallocations;
    bool wasCounting;
};
} // namespace testutil
