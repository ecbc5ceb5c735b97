// The command-line tools open no X connection: they run where there is no display, and an X
// server that goes away in the middle of a render cannot end them. Each tool runs with DISPLAY
// naming a display whose socket this test holds: every connection is taken and closed at once
// (so a client fails as it would with no server at all) and counted.
#include "tests/common/TestSupport.h"
#include "tests/tools/ToolTestSupport.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
/** Listens where an X client of display ":N" connects first on Linux: the abstract socket
    "/tmp/.X11-unix/XN", for a number no server of this machine uses. The numbers start far
    from the low ones that servers and other tests' displays without a server take, so that
    nothing but the tools run here connects. */
class CountingXSocket
{
public:
    CountingXSocket()
    {
        const int first = 20000 + (int) (::getpid() % 20000);
        for (int n = first; n < first + 100 && fd < 0; ++n)
        {
            if (juce::File ("/tmp/.X11-unix/X" + juce::String (n)).exists())
                continue;
            const int s = ::socket (AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            const auto name = "/tmp/.X11-unix/X" + std::to_string (n);
            std::memcpy (address.sun_path + 1, name.data(), name.size()); // abstract: leading zero byte
            const auto length = (socklen_t) (offsetof (sockaddr_un, sun_path) + 1 + name.size());
            if (::bind (s, reinterpret_cast<sockaddr*> (&address), length) == 0 && ::listen (s, 16) == 0)
            {
                fd = s;
                displayNumber = n;
            }
            else
            {
                ::close (s);
            }
        }
        if (fd >= 0)
            taker = std::thread ([this] { takeConnections(); });
    }

    ~CountingXSocket()
    {
        stop = true;
        if (taker.joinable())
            taker.join();
        if (fd >= 0)
            ::close (fd);
    }

    bool isListening() const noexcept { return fd >= 0; }
    juce::String display() const { return ":" + juce::String (displayNumber); }
    int connections() const noexcept { return taken.load(); }

private:
    void takeConnections()
    {
        while (! stop)
        {
            pollfd p { fd, POLLIN, 0 };
            if (::poll (&p, 1, 20) <= 0)
                continue;
            for (int client; (client = ::accept4 (fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
            {
                ++taken;
                ::close (client);
            }
        }
    }

    int fd = -1;
    int displayNumber = -1;
    std::atomic<int> taken { 0 };
    std::atomic<bool> stop { false };
    std::thread taker;
};

struct ToolRun
{
    bool ended = false;
    int exitCode = -1;
    juce::String output; // standard output and standard error together
};

/** Runs the command with DISPLAY set to display, until it ends, or until its output holds
    stopAt (then it is killed and counts as ended), or 120 s pass. */
ToolRun runWithDisplay (const juce::StringArray& command, const juce::String& display, const juce::File& folder,
                        const juce::String& stopAt = {})
{
    // TMPDIR: what a tool stopped early leaves in the temporary folder (switchsoak's HOME) goes
    // with the test's folder.
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp (*e, "DISPLAY=", 8) != 0 && std::strncmp (*e, "TMPDIR=", 7) != 0)
            env.emplace_back (*e);
    env.push_back ("DISPLAY=" + display.toStdString());
    env.push_back ("TMPDIR=" + folder.getFullPathName().toStdString());
    std::vector<char*> envp;
    for (auto& s : env)
        envp.push_back (s.data());
    envp.push_back (nullptr);

    std::vector<std::string> args;
    for (const auto& a : command)
        args.push_back (a.toStdString());
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    const auto outFile = folder.getChildFile ("tool.out");
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init (&actions);
    ::posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, outFile.getFullPathName().toRawUTF8(),
                                        O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);
    ::posix_spawn_file_actions_addchdir_np (&actions, folder.getFullPathName().toRawUTF8());
    pid_t pid = -1;
    const auto spawned = ::posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy (&actions);

    ToolRun run;
    if (spawned != 0)
        return run;

    const auto end = juce::Time::getMillisecondCounter() + 120000u;
    int status = 0;
    while (::waitpid (pid, &status, WNOHANG) == 0)
    {
        const bool stopped = stopAt.isNotEmpty() && outFile.loadFileAsString().contains (stopAt);
        if (stopped || juce::Time::getMillisecondCounter() >= end)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, &status, 0);
            run.ended = stopped;
            run.output = outFile.loadFileAsString();
            return run;
        }
        juce::Thread::sleep (50);
    }
    run.ended = true;
    run.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    run.output = outFile.loadFileAsString();
    return run;
}
} // namespace

TEST (ToolsWithoutDisplay, NoToolConnectsToTheXServer)
{
    testutil::ScopedFreshHome home;
    const auto folder = testutil::makeTempFolder ("nodisplay");
    ASSERT_TRUE (tooltest::writeSilence (folder.getChildFile ("in.wav")));
    // presettool --check renders the first factory preset through the product processor, then
    // stops at the second, which is not there.
    ASSERT_TRUE (juce::File (BRIMTOR_SOURCE_DIR "/resources/presets/Aegis_of_Ages.bt_preset")
                     .copyFileTo (folder.getChildFile ("Aegis_of_Ages.bt_preset")));

    CountingXSocket xSocket;
    ASSERT_TRUE (xSocket.isListening());

    struct Case
    {
        juce::StringArray command;
        int exitCode;            // -1: stopped once the output holds stopAt
        const char* expected;    // in the output
        const char* stopAt;
    };
    const Case cases[] {
        { { BRIMTOR_RENDER_EXECUTABLE, "in.wav", "out.wav" }, 0, "CPU per second of audio", "" },
        { { BRIMTOR_MODELTOOL_EXECUTABLE, "amp", "in.wav", "amp.wav", "--pack", "1" }, 0, "", "" },
        { { BRIMTOR_CABBANK_EXECUTABLE, "info", "res:3" }, 0, "bank ", "" },
        { { BRIMTOR_PRESETTOOL_EXECUTABLE, "--check", "." }, 1, "| Aegis of Ages |", "" },
        // A soak of minutes: the processor is built and playing by this line.
        { { BRIMTOR_SWITCHSOAK_EXECUTABLE }, -1, "", "loaded and playing" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.command.joinIntoString (" "));
        const auto before = xSocket.connections();
        const auto run = runWithDisplay (c.command, xSocket.display(), folder, c.stopAt);
        ASSERT_TRUE (run.ended) << run.output;
        if (c.exitCode >= 0)
        {
            EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
        }
        EXPECT_TRUE (run.output.contains (c.expected)) << run.output;
        EXPECT_EQ (xSocket.connections(), before) << "connections to " << xSocket.display() << "\n" << run.output;
    }
    folder.deleteRecursively();
}
