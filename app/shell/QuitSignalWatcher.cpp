#include "app/shell/QuitSignalWatcher.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace cmn
{
namespace
{
// A signal handler receives no context, so the pipe's write end has to be reachable from a
// process-wide variable; it is set while a watcher lives and -1 otherwise.
std::atomic<int> signalPipeWriteFd { -1 };

extern "C" void onQuitSignalReceived (int)
{
    const int savedErrno = errno;
    const int fd = signalPipeWriteFd.load();

    if (fd >= 0)
    {
        const char byte = 1;
        [[maybe_unused]] const auto written = ::write (fd, &byte, 1);
    }

    errno = savedErrno;
}

// The signals that end the application the way a quit request does: `kill` (SIGTERM), Ctrl-C
// (SIGINT) and the closing of the terminal it was started from (SIGHUP); left to their default
// action, each would end it without saving.
constexpr int quitSignals[] = { SIGTERM, SIGINT, SIGHUP };

bool makeNonBlockingCloseOnExec (int fd)
{
    const int flags = ::fcntl (fd, F_GETFL);
    return flags >= 0 && ::fcntl (fd, F_SETFL, flags | O_NONBLOCK) == 0 && ::fcntl (fd, F_SETFD, FD_CLOEXEC) == 0;
}
} // namespace

QuitSignalWatcher::QuitSignalWatcher (std::function<void()> callback)
    : onQuitSignal (std::move (callback))
{
    jassert (signalPipeWriteFd.load() < 0);

    int fds[2];
    if (::pipe (fds) != 0)
        return;

    if (! makeNonBlockingCloseOnExec (fds[0]) || ! makeNonBlockingCloseOnExec (fds[1]))
    {
        ::close (fds[0]);
        ::close (fds[1]);
        return;
    }

    readFd = fds[0];
    writeFd = fds[1];
    signalPipeWriteFd = writeFd;

    juce::LinuxEventLoop::registerFdCallback (readFd, [this] (int) { drainAndNotify(); });

    struct sigaction action {};
    action.sa_handler = onQuitSignalReceived;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;

    for (const int signal : quitSignals)
    {
        struct sigaction previous {};
        ::sigaction (signal, nullptr, &previous);
        // Started under nohup (SIGHUP ignored), the application is meant to outlive its
        // terminal: an ignored signal stays ignored.
        if (previous.sa_handler != SIG_IGN)
            ::sigaction (signal, &action, nullptr);
    }
}

QuitSignalWatcher::~QuitSignalWatcher()
{
    if (readFd < 0)
        return;

    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset (&action.sa_mask);

    for (const int signal : quitSignals)
    {
        struct sigaction current {};
        ::sigaction (signal, nullptr, &current);
        if (current.sa_handler == onQuitSignalReceived)
            ::sigaction (signal, &action, nullptr);
    }

    signalPipeWriteFd = -1;
    juce::LinuxEventLoop::unregisterFdCallback (readFd);
    ::close (readFd);
    ::close (writeFd);
}

void QuitSignalWatcher::drainAndNotify()
{
    char buffer[64];
    bool received = false;

    while (::read (readFd, buffer, sizeof (buffer)) > 0)
        received = true;

    if (received && onQuitSignal)
        onQuitSignal();
}
} // namespace cmn
