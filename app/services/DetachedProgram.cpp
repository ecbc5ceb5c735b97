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
