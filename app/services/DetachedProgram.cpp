#include "app/services/DetachedProgram.h"

#include <cerrno>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace cmn
{
namespace
{
// Runs in a forked child of a threaded process: only calls that are safe there.
[[noreturn]] void reportAndExit (int pipeFd, int error)
{
    // A short write to a pipe of our own cannot block; nothing is left to do when it fails.
    [[maybe_unused]] const auto written = ::write (pipeFd, &error, sizeof (error));
    ::_exit (127);
}

void redirectToNull (int fd, int nullFd)
{
    if (nullFd >= 0 && nullFd != fd)
        ::dup2 (nullFd, fd);
}

// Runs in the forked child. Every descriptor above standard error closes at the exec: a
// browser or file manager outlives us, and whatever we opened without close-on-exec (the
// framework's message-queue socket pair among them) would stay open in it after we quit.
void closeInheritedDescriptorsAtExec()
{
    if (::close_range (STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;

    // Older kernels: mark them one by one, up to the descriptor limit.
    const long limit = ::sysconf (_SC_OPEN_MAX);
    for (int fd = STDERR_FILENO + 1; fd < (limit > 0 ? limit : 1024); ++fd)
        ::fcntl (fd, F_SETFD, FD_CLOEXEC);
}
} // namespace

bool startDetachedProgram (const juce::StringArray& commandLine)
{
    if (commandLine.isEmpty() || commandLine[0].isEmpty())
        return false;

    // Everything the children use is made before the fork: after it only exec-safe calls run.
    std::vector<std::string> arguments;
    for (const auto& part : commandLine)
        arguments.push_back (part.toStdString());
    std::vector<char*> argv;
    for (auto& a : arguments)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    // The exec's outcome comes back through a close-on-exec pipe: a successful exec closes it
    // unwritten (end of file), a failed one writes its errno.
    int status[2];
    if (::pipe2 (status, O_CLOEXEC) != 0)
        return false;

    const pid_t child = ::fork();
    if (child < 0)
    {
        ::close (status[0]);
        ::close (status[1]);
        return false;
    }

    if (child == 0)
    {
        ::close (status[0]);
        const pid_t grandchild = ::fork();
        if (grandchild < 0)
            reportAndExit (status[1], errno);

        if (grandchild == 0)
        {
            ::setsid();
            const int nullFd = ::open ("/dev/null", O_RDWR | O_CLOEXEC);
            redirectToNull (STDIN_FILENO, nullFd);
            redirectToNull (STDOUT_FILENO, nullFd);
            closeInheritedDescriptorsAtExec();
            ::execvp (argv[0], argv.data());
            reportAndExit (status[1], errno);
        }
        ::_exit (0);
    }

    ::close (status[1]);

    // The middle child ends at once; reaping it here leaves the program to the system.
    int childStatus = 0;
    while (::waitpid (child, &childStatus, 0) < 0 && errno == EINTR)
    {
    }

    int error = 0;
    ssize_t got = 0;
    do
        got = ::read (status[0], &error, sizeof (error));
    while (got < 0 && errno == EINTR);
    ::close (status[0]);

    return got == 0;
}
} // namespace cmn
