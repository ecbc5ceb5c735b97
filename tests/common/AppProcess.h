#pragma once

// The real application executable, started and watched from outside: its own HOME, standard
// error into a file, the X window tree through xwininfo. Shared by the end-to-end tests of the
// application shell and of the editor.

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testutil
{
/** A top-level X window: its id (as xwininfo prints it) and its bounds on the root window. */
struct TopLevelWindow
{
    std::string id;
    juce::Rectangle<int> bounds;
};

/** Standard output of a tool run to its end (at most 5 s); empty when it could not start. */
juce::String runTool (const juce::StringArray& args);

/** Top-level windows whose name is exactly title (shown or not). */
std::vector<TopLevelWindow> topLevelWindowsNamed (const juce::String& title);

/** True while the X window is mapped and all its parents too. */
bool isViewable (const std::string& windowId);

/** Waits until exactly one window named title is shown and its geometry stays put for a moment;
    returns it. */
std::optional<TopLevelWindow> waitForOneShownWindow (const juce::String& title, int timeoutMs = 20000);

/** One run of an executable with HOME set to home, standard error going to
    home/<label>.stderr, standard output discarded, and web access held to 127.0.0.1
    (BRIMTOR_LOOPBACK_ONLY). Killed when it is still running at destruction. extraEnvironment
    ("NAME=value" entries) replaces inherited variables of the same names; a "HOME=" entry
    replaces home as the application's HOME (standard error still goes into home). arguments
    follow the executable's name on its command line as they are (bytes, not text). */
class AppProcess
{
public:
    AppProcess (const juce::String& executable, const juce::File& home, const juce::String& label,
                const juce::StringArray& extraEnvironment = {}, std::vector<std::string> arguments = {});
    ~AppProcess();

    /** The exit status (as waitpid gives it) once the process has ended within the time-out. */
    std::optional<int> waitForExit (int timeoutMs);
    bool hasExited() const noexcept { return exitStatus.has_value(); }
    void terminate();
    /** Standard error so far, without empty lines. */
    juce::StringArray stderrLines() const;
    pid_t getPid() const noexcept { return pid; }

private:
    juce::File errFile;
    pid_t pid = -1;
    std::optional<int> exitStatus;
};

/** True for an exit status that is a normal exit with code 0. */
bool exitedWithZero (const std::optional<int>& status);
} // namespace testutil
