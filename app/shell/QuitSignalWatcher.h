#pragma once

#include <functional>
#include <memory>
#include <thread>

namespace cmn
{
/** Turns SIGTERM, SIGINT and SIGHUP into a call on the message thread, so that `kill -TERM`,
    Ctrl-C or closing the terminal the application was started from quits it the same way a
    system quit request does (the state is saved).

    The handler only writes one byte into a pipe (async-signal-safe); the read end is watched by
    the framework's Linux event loop, which runs the callback on the message thread. While the
    object lives it owns the three signals' dispositions, except one that was ignored when it was
    made (SIGHUP under nohup), which stays ignored; the destructor restores the defaults of those
    it took. Only one watcher may exist at a time. [message thread]

    With EndIfStuck::yes it also makes sure that a quit ends the process, whatever a call into a
    library (an audio server that never answers) does to the message thread. A thread of its own
    then watches every quit: after a quit signal, a message thread that does not take a message
    for stuckLimitMs has its process ended (status 1, nothing saved: what was saved last stays
    whole, as every save writes a temporary and renames it); and once the owner says the state
    is saved (stateSaved), a process that has not ended endAfterSaveLimitMs later is ended
    (status 0). Between quitStarted and stateSaved (the owner's save) nothing is cut short. Each
    forced end says so in one line on standard error. */
class QuitSignalWatcher
{
public:
    enum class EndIfStuck
    {
        no,
        yes
    };

    explicit QuitSignalWatcher (std::function<void()> onQuitSignal, EndIfStuck endIfStuck = EndIfStuck::no);
    ~QuitSignalWatcher();

    /** The application's shutdown has begun: its save comes next. */
    void quitStarted();
    /** The shutdown has saved what it saves; what follows (closing devices) is given
        endAfterSaveLimitMs. */
    void stateSaved();

    static constexpr int stuckLimitMs = 4000;
    static constexpr int endAfterSaveLimitMs = 4000;

    /** What the watchdog thread shares with the signal handler and this object (defined in the
        source file). */
    struct WatchdogState;

    /** False when the pipe or the handlers could not be installed (the signals then keep their
        default behaviour). */
    bool isActive() const noexcept { return readFd >= 0; }

private:
    void drainAndNotify();
    void startWatchdog();
    void stopWatchdog();

    std::function<void()> onQuitSignal;
    int readFd = -1;
    int writeFd = -1;
    std::shared_ptr<WatchdogState> watchdog; // null without EndIfStuck::yes
    std::thread watchdogThread;

    QuitSignalWatcher (const QuitSignalWatcher&) = delete;
    QuitSignalWatcher& operator= (const QuitSignalWatcher&) = delete;
};
} // namespace cmn
