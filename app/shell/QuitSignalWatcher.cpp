#include "app/shell/QuitSignalWatcher.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <fcntl.h>
#include <semaphore.h>
#include <unistd.h>

namespace cmn
{
struct QuitSignalWatcher::WatchdogState
{
    WatchdogState() { ::sem_init (&wake, 0, 0); }
    ~WatchdogState() { ::sem_destroy (&wake); }

    enum Stage
    {
        running,
        quitStarted,
        saved
    };

    sem_t wake;                        // posted by the signal handler and by every stage change
    std::atomic<bool> stopping { false }, signalled { false }, heartbeatPending { false };
    std::atomic<int> stage { running };
};

namespace
{
// A signal handler receives no context, so the pipe's write end has to be reachable from a
// process-wide variable; it is set while a watcher lives and -1 otherwise. The same for the
// watchdog, while there is one.
std::atomic<int> signalPipeWriteFd { -1 };
std::atomic<QuitSignalWatcher::WatchdogState*> signalWatchdog { nullptr };

extern "C" void onQuitSignalReceived (int)
{
    const int savedErrno = errno;
    const int fd = signalPipeWriteFd.load();

    if (fd >= 0)
    {
        const char byte = 1;
        [[maybe_unused]] const auto written = ::write (fd, &byte, 1);
    }

    // Lock-free stores and sem_post are async-signal-safe.
    if (auto* watchdog = signalWatchdog.load())
    {
        watchdog->signalled = true;
        ::sem_post (&watchdog->wake);
    }

    errno = savedErrno;
}

[[noreturn]] void endNow (int status, const char* why)
{
    const std::string line = std::string ("Velunor-Brimtor: ") + why + "\n";
    [[maybe_unused]] const auto written = ::write (STDERR_FILENO, line.data(), line.size());
    ::_exit (status);
}

/** The watchdog thread: idle until a quit signal or a saved state, then it watches the quit. */
void watchQuit (const std::shared_ptr<QuitSignalWatcher::WatchdogState>& state)
{
    using State = QuitSignalWatcher::WatchdogState;
    using Clock = std::chrono::steady_clock;

    while (! state->stopping && ! state->signalled && state->stage.load() != State::saved)
        while (::sem_wait (&state->wake) != 0 && errno == EINTR)
        {
        }

    std::optional<Clock::time_point> savedAt, heartbeatPostedAt;
    constexpr auto pollInterval = std::chrono::milliseconds (50);
    while (! state->stopping)
    {
        const auto now = Clock::now();
        const int stage = state->stage.load();

        if (stage == State::saved)
        {
            if (! savedAt.has_value())
                savedAt = now;
            else if (now - *savedAt >= std::chrono::milliseconds (QuitSignalWatcher::endAfterSaveLimitMs))
                endNow (0, "the state is saved, but the quit did not finish in time (a call into an audio library "
                           "does not return, as it does while a JACK server does not answer); ending now.");
        }
        else if (stage == State::running)
        {
            // A message thread that takes this message is not held; one that does not take it
            // for the whole limit never takes the quit request either.
            if (! state->heartbeatPending.exchange (true))
            {
                heartbeatPostedAt = now;
                if (! juce::MessageManager::callAsync ([state] { state->heartbeatPending = false; }))
                    state->heartbeatPending = false; // the loop is ending: the shutdown is near
            }
            else if (heartbeatPostedAt.has_value() && now - *heartbeatPostedAt >= std::chrono::milliseconds (QuitSignalWatcher::stuckLimitMs))
            {
                endNow (1, "the quit could not be taken in time (the application is held by a call that does not "
                           "return, as it is while a JACK server does not answer); ending now without saving.");
            }
        }

        std::this_thread::sleep_for (pollInterval);
    }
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

QuitSignalWatcher::QuitSignalWatcher (std::function<void()> callback, EndIfStuck endIfStuck)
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

    if (endIfStuck == EndIfStuck::yes)
        startWatchdog();
}

void QuitSignalWatcher::startWatchdog()
{
    watchdog = std::make_shared<WatchdogState>();
    signalWatchdog = watchdog.get();
    watchdogThread = std::thread ([state = watchdog] { watchQuit (state); });
}

void QuitSignalWatcher::stopWatchdog()
{
    if (watchdog == nullptr)
        return;
    signalWatchdog = nullptr;
    watchdog->stopping = true;
    ::sem_post (&watchdog->wake);
    if (watchdogThread.joinable())
        watchdogThread.join();
}

void QuitSignalWatcher::quitStarted()
{
    if (watchdog != nullptr && watchdog->stage.load() == WatchdogState::running)
    {
        watchdog->stage = WatchdogState::quitStarted;
        ::sem_post (&watchdog->wake);
    }
}

void QuitSignalWatcher::stateSaved()
{
    if (watchdog != nullptr)
    {
        watchdog->stage = WatchdogState::saved;
        ::sem_post (&watchdog->wake);
    }
}

QuitSignalWatcher::~QuitSignalWatcher()
{
    if (readFd < 0)
        return;

    stopWatchdog();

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
