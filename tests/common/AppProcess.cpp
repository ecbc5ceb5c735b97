/*
 * Runs other programs for tests: xwininfo to find and measure X11 windows, and the application
 * itself as a child process with a controlled environment. The constructor forks and executes,
 * sending standard error to a file that stderrLines() reads and standard output to /dev/null. The
 * recorded exit status is shared by waitForExit(), terminate() and the destructor. Once it is set
 * the child has been reaped and its pid may be reused, so no signal is sent any more.
 */
#include "tests/common/AppProcess.h"

#include "tests/common/TestSupport.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <regex>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program.
extern char** environ;

namespace testutil
{
// A tool that cannot be started gives an empty string, which callers see as no match. The output
// is read before waiting, since a tool blocked on a full pipe would never exit; the 5 seconds
// cover only the exit after that.
juce::String runTool (const juce::StringArray& args)
{
    juce::ChildProcess tool;
    if (! tool.start (args, juce::ChildProcess::wantStdOut))
        return {};
    auto output = tool.readAllProcessOutput();
    tool.waitForProcessToFinish (5000);
    return output;
}

// Takes the size from groups 3 and 4 and the absolute position from 7 and 8; groups 5 and 6 are
// relative to the parent. The sample line below gives x 480, y 57, width 960, height 1086. The
// title must match exactly.
std::vector<TopLevelWindow> topLevelWindowsNamed (const juce::String& title)
{
    std::vector<TopLevelWindow> result;
    // 0x1400007 "name": ("class" "Class")  960x1086+480+57  +480+57
    const std::regex line (R"(^\s*(0x[0-9a-f]+) \"(.*)\":.*\s(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s+\+(-?\d+)\+(-?\d+)\s*$)");
    const auto wanted = title.toStdString();

    for (const auto& text : juce::StringArray::fromLines (runTool ({ "xwininfo", "-root", "-children" })))
    {
        std::smatch m;
        // Needs a name, because the match results point into this string.
        const auto s = text.toStdString();
        if (std::regex_match (s, m, line) && m[2] == wanted)
            result.push_back ({ m[1], { std::stoi (m[7]), std::stoi (m[8]), std::stoi (m[3]), std::stoi (m[4]) } });
    }

    return result;
}

// A window that has vanished meanwhile produces no such text and counts as not viewable.
bool isViewable (const std::string& windowId)
{
    return runTool ({ "xwininfo", "-id", windowId }).contains ("IsViewable");
}

// Succeeds only when exactly one window has the title and its bounds are equal in two readings;
// otherwise it keeps polling. The deadline is checked between rounds, so the call can last
// somewhat longer than timeoutMs.
std::optional<TopLevelWindow> waitForOneShownWindow (const juce::String& title, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (juce::Time::getMillisecondCounter() < end)
    {
        const auto windows = topLevelWindowsNamed (title);
        if (windows.size() == 1 && isViewable (windows.front().id))
        {
            juce::Thread::sleep (200); // let placement settle before reading the geometry again
            const auto settled = topLevelWindowsNamed (title);
            if (settled.size() == 1 && settled.front().bounds == windows.front().bounds)
                return settled.front();
        }
        juce::Thread::sleep (50);
    }
    return std::nullopt;
}

//==============================================================================
AppProcess::AppProcess (const juce::String& executable, const juce::File& home, const juce::String& label,
                        const juce::StringArray& extraEnvironment, std::vector<std::string> arguments)
    : errFile (home.getChildFile (label + ".stderr"))
{
    // A leak-checked application keeps its GL driver to the end (tests/common/TestSupport.h).
    const auto preload = glDriverPreload();
    // The compared name includes the equals sign, so an extra HOME=/x replaces HOME= but not
    // HOMEPAGE=. Leaving both entries would let the inherited one be found first.
    const auto replaced = [&extraEnvironment] (const char* entry)
    {
        const juce::String text (entry);
        const auto name = text.upToFirstOccurrenceOf ("=", true, false);
        for (const auto& extra : extraEnvironment)
            if (extra.startsWith (name))
                return true;
        return false;
    };
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (! replaced (*e) && std::strncmp (*e, "HOME=", 5) != 0 && std::strncmp (*e, "BRIMTOR_LOOPBACK_ONLY=", 22) != 0
            && std::strncmp (*e, "BRIMTOR_GPU=", 12) != 0 // the application as users run it
            && (preload.empty() || std::strncmp (*e, "LD_PRELOAD=", 11) != 0))
            env.emplace_back (*e);
    // A HOME given with the extra variables wins (a home on a file system of its own, while
    // standard error stays where the test can always read it).
    if (! std::any_of (extraEnvironment.begin(), extraEnvironment.end(), [] (const juce::String& e) { return e.startsWith ("HOME="); }))
        env.push_back ("HOME=" + home.getFullPathName().toStdString());
    // The application's web requests reach 127.0.0.1 only (app/services/WebAccess.h).
    env.push_back ("BRIMTOR_LOOPBACK_ONLY=1");
    // An extra BRIMTOR_GPU still gets through, as only the inherited one was dropped.
    for (const auto& extra : extraEnvironment)
        env.push_back (extra.toStdString());
    if (! preload.empty())
    {
        // Libraries already preloaded are kept behind the driver, separated by a colon; an empty
        // value adds no colon.
        const char* inherited = std::getenv ("LD_PRELOAD");
        env.push_back ("LD_PRELOAD=" + preload + (inherited != nullptr && *inherited != 0 ? ":" + std::string (inherited) : std::string()));
    }

    // These pointers refer into env, so nothing may be added to it from here on.
    std::vector<char*> envp;
    for (auto& s : env)
        envp.push_back (s.data());
    envp.push_back (nullptr);

    // execve does not search PATH, so this has to be a path to the program.
    arguments.insert (arguments.begin(), executable.toStdString());
    std::vector<char*> argv;
    for (auto& a : arguments)
        argv.push_back (a.data());
    argv.push_back (nullptr);
    const int errFd = ::open (errFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int nullFd = ::open ("/dev/null", O_WRONLY);

    // Everything that allocates is done before the fork, since a child of a threaded process may
    // only make async-signal-safe calls until execve. If that fails, _exit ends the child with 127
    // without running the parent's exit handlers. A failed fork leaves pid at -1, which the pid >
    // 0 tests elsewhere keep away from kill, where -1 addresses every process.
    pid = ::fork();
    if (pid == 0)
    {
        ::dup2 (errFd, 2);
        ::dup2 (nullFd, 1);
        ::execve (argv[0], argv.data(), envp.data());
        ::_exit (127);
    }

    ::close (errFd);
    ::close (nullFd);
}

// SIGKILL cannot be ignored, so the blocking wait ends, and it leaves no zombie.
AppProcess::~AppProcess()
{
    if (pid > 0 && ! exitStatus)
    {
        ::kill (pid, SIGKILL);
        ::waitpid (pid, nullptr, 0);
    }
}

// Returns the raw wait status, not the exit code: on Linux, exit code 1 arrives as 256. The child
// is polled before the deadline is tested, so a timeout of 0 still looks once. An empty result
// means it is still running or never started.
std::optional<int> AppProcess::waitForExit (int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (pid > 0 && ! exitStatus)
    {
        int status = 0;
        if (::waitpid (pid, &status, WNOHANG) == pid)
            exitStatus = status;
        else if (juce::Time::getMillisecondCounter() >= end)
            break;
        else
            juce::Thread::sleep (20);
    }
    return exitStatus;
}

// Only asks the child to end; waitForExit() tells whether it did.
void AppProcess::terminate()
{
    if (pid > 0 && ! exitStatus)
        ::kill (pid, SIGTERM);
}

// Reads the file anew on each call, so a running child gives what it has written so far.
juce::StringArray AppProcess::stderrLines() const
{
    auto lines = juce::StringArray::fromLines (errFile.loadFileAsString());
    lines.removeEmptyStrings();
    return lines;
}

// WIFEXITED has to come first: death by SIGKILL gives status 9, whose exit code bits are also 0.
bool exitedWithZero (const std::optional<int>& status)
{
    return status.has_value() && WIFEXITED (*status) && WEXITSTATUS (*status) == 0;
}
} // namespace testutil
