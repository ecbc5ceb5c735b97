#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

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

/** Sets an environment variable for the object's lifetime, then restores (or unsets) it. */
class ScopedEnvironment
{
public:
    ScopedEnvironment (const char* name, const juce::String& value);
    ~ScopedEnvironment();

private:
    const char* name;
    std::optional<juce::String> previous;
};

/** Stands in for the desktop's opener while it lives: PATH is a fresh folder that holds only an
    "xdg-open" script writing each of its arguments as one line to openedLog(), after the
    numbers of the descriptors it holds to descriptorLog() (with Program::installed), or nothing
    at all (Program::missing), so the code under test finds no other program and never starts a
    browser or file manager. */
class ScopedFakeXdgOpen
{
public:
    enum class Program { installed, missing };
    explicit ScopedFakeXdgOpen (Program program);
    ~ScopedFakeXdgOpen();

    juce::File getFolder() const { return folder; }
    juce::File openedLog() const { return folder.getChildFile ("opened.txt"); }
    juce::File descriptorLog() const { return folder.getChildFile ("descriptors.txt"); }
    /** The arguments the script was started with so far, one per line. */
    juce::StringArray openedArguments() const;
    /** The descriptor numbers the script held at its last start (its shell's own among them). */
    juce::StringArray lastDescriptors() const;

private:
    juce::File folder;
    std::unique_ptr<ScopedEnvironment> path;
};

/** The process ids whose parent is this process (running or defunct), from /proc. */
juce::Array<int> childProcessesOfThisProcess();

/** The children of this process that are not in before (taken earlier with the call above). */
juce::Array<int> childProcessesNotIn (const juce::Array<int>& before);

/** Runs the message loop until the condition holds or the time-out passes; returns the condition. */
bool runMessageLoopUntil (const std::function<bool()>& condition, int timeoutMs = 5000);

/** Runs the message loop for the given time, then until every message posted before the end of
    that time has been delivered (and what those post in turn, a few rounds deep). On a loaded
    machine the process may get no processor for the whole time given, so a fixed run time alone
    delivers nothing for sure. Timers and other threads' work are not waited for: where a test
    needs a state that comes from them, it polls for the state with runMessageLoopUntil. */
void runMessageLoopFor (int milliseconds);

/** Runs the message loop until every message posted so far has been delivered, repeated for
    rounds rounds (each round also delivers what the previous one posted); false when timeoutMs
    passed first or the loop was told to quit. */
bool deliverPostedMessages (int rounds = 3, int timeoutMs = 20000);

/** In a leak-checked (AddressSanitizer) build: keeps every loaded Mesa GL driver (*_dri.so)
    mapped until the process ends; otherwise does nothing.

    Mesa unloads its driver when the display that loaded it closes (JUCE's X display in its
    shutdown, an EGL display at eglTerminate), before LeakSanitizer looks at the heap at exit.
    The driver's few allocations that its globals still point at (2 x 56 bytes) are then
    reported as leaks with stacks into an unmapped module: not a leak of ours, and not
    suppressible by name since nothing is left to symbolize them. A driver kept mapped keeps its
    globals as roots, and nothing is reported. Call it once GL is up (the test main calls it
    after every test); it loads nothing new and costs a walk of the loaded objects. */
void keepGlDriverLoaded();

/** The same for a program a test starts: in a leak-checked build, the LD_PRELOAD value that
    loads Mesa's software GL driver (the one it uses under Xvfb) at the child's start, after the
    sanitizer runtime, which must come first. Objects loaded at start-up are never unloaded.
    Empty in other builds, or when the driver is not where Mesa looks for it. */
std::string glDriverPreload();

/** The voluntary context switches (times it went to sleep) of this process's threads whose
    system name (at most 15 characters) is threadName, summed; -1 when no such thread runs.
    A thread that sleeps until it has work adds none while nothing is given to it. */
long voluntarySwitchesOfThreads (const juce::String& threadName);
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
