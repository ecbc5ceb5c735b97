#include "app/services/DetachedProgram.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace cmn
{
namespace
{
/** Starting a program that must not be our child takes a process in between that starts it and
    ends at once, so that the program is handed to the system. That process cannot be a fork of
    ours: a fork copies every thread's memory (the models, the audio thread's state) and, in a
    threaded process, the child may only make async-signal-safe calls until it execs. So the
    middle process is this same executable started afresh with posix_spawn (single-threaded,
    nothing but its constructors run), recognised by an argument only this file passes and by
    the status pipe on descriptor statusFd; it starts the program with posix_spawnp, writes the
    outcome into the pipe and ends. */
constexpr const char* helperArgument = "--brimtor-start-detached";
constexpr int statusFd = STDERR_FILENO + 1;

/** Runs before main() in every executable that holds this file (glibc hands constructors
    main's arguments), and acts only in the middle process. */
__attribute__ ((constructor)) void startProgramWhenAsked (int argc, char** argv, char** envp)
{
    if (argc < 3 || argv == nullptr || argv[1] == nullptr || std::strcmp (argv[1], helperArgument) != 0)
        return;
    struct stat info {};
    if (::fstat (statusFd, &info) != 0 || ! S_ISFIFO (info.st_mode))
        return;

    // The program leads a session of its own (a Ctrl+C in the terminal we were started from
    // does not reach it) and gets only the standard three descriptors, not the status pipe.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init (&actions);
    ::posix_spawn_file_actions_addclosefrom_np (&actions, STDERR_FILENO + 1);
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init (&attributes);
    ::posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSID);

    pid_t pid = -1;
    int error = ::posix_spawnp (&pid, argv[2], &actions, &attributes, argv + 2, envp);
    ::posix_spawn_file_actions_destroy (&actions);
    ::posix_spawnattr_destroy (&attributes);

    // A short write into a pipe that nobody else writes cannot block.
    [[maybe_unused]] const auto written = ::write (statusFd, &error, sizeof (error));
    ::_exit (0);
}

} // namespace

bool makePipeForChildDescriptor (int (&fds)[2], int childFd)
{
    if (::pipe2 (fds, O_CLOEXEC) != 0)
        return false;
    if (fds[1] > childFd)
        return true;
    const int moved = ::fcntl (fds[1], F_DUPFD_CLOEXEC, childFd + 1);
    ::close (fds[1]);
    if (moved < 0)
    {
        ::close (fds[0]);
        return false;
    }
    fds[1] = moved;
    return true;
}

bool startDetachedProgram (const juce::StringArray& commandLine)
{
    if (commandLine.isEmpty() || commandLine[0].isEmpty())
        return false;

    std::vector<std::string> arguments { "brimtor-start-detached", helperArgument };
    for (const auto& part : commandLine)
        arguments.push_back (part.toStdString());
    std::vector<char*> argv;
    for (auto& a : arguments)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    int status[2];
    if (! makePipeForChildDescriptor (status, statusFd))
        return false;

    // Standard input and output are /dev/null, standard error is ours; nothing else of this
    // process reaches the middle process (and so the program): whatever we opened without
    // close-on-exec (the framework's message-queue socket pair among them) would otherwise stay
    // open in a browser that outlives us.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init (&actions);
    ::posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_adddup2 (&actions, status[1], statusFd);
    ::posix_spawn_file_actions_addclosefrom_np (&actions, statusFd + 1);

    // The calling thread's blocked signals and the signals this process ignores would otherwise
    // pass on to the program: a browser that never hears SIGTERM or SIGPIPE.
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init (&attributes);
    sigset_t none, all;
    sigemptyset (&none);
    sigfillset (&all);
    ::posix_spawnattr_setsigmask (&attributes, &none);
    ::posix_spawnattr_setsigdefault (&attributes, &all);
    ::posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t helper = -1;
    const auto spawned = ::posix_spawn (&helper, "/proc/self/exe", &actions, &attributes, argv.data(), environ);
    ::posix_spawn_file_actions_destroy (&actions);
    ::posix_spawnattr_destroy (&attributes);
    ::close (status[1]);

    if (spawned != 0)
    {
        ::close (status[0]);
        return false;
    }

    // The middle process ends as soon as the program has started (or failed to): reaping it
    // here leaves the program to the system, and no child of ours behind.
    int helperStatus = 0;
    while (::waitpid (helper, &helperStatus, 0) < 0 && errno == EINTR)
    {
    }

    int error = -1;
    ssize_t got = 0;
    do
        got = ::read (status[0], &error, sizeof (error));
    while (got < 0 && errno == EINTR);
    ::close (status[0]);

    return got == (ssize_t) sizeof (error) && error == 0;
}
} // namespace cmn
