#pragma once

#include <functional>

namespace cmn
{
/** Turns SIGTERM, SIGINT and SIGHUP into a call on the message thread, so that `kill -TERM`,
    Ctrl-C or closing the terminal the application was started from quits it the same way a
    system quit request does (the state is saved).

    The handler only writes one byte into a pipe (async-signal-safe); the read end is watched by
    the framework's Linux event loop, which runs the callback on the message thread. While the
    object lives it owns the three signals' dispositions, except one that was ignored when it was
    made (SIGHUP under nohup), which stays ignored; the destructor restores the defaults of those
    it took. Only one watcher may exist at a time. [message thread] */
class QuitSignalWatcher
{
public:
    explicit QuitSignalWatcher (std::function<void()> onQuitSignal);
    ~QuitSignalWatcher();

    /** False when the pipe or the handlers could not be installed (the signals then keep their
        default behaviour). */
    bool isActive() const noexcept { return readFd >= 0; }

private:
    void drainAndNotify();

    std::function<void()> onQuitSignal;
    int readFd = -1;
    int writeFd = -1;

    QuitSignalWatcher (const QuitSignalWatcher&) = delete;
    QuitSignalWatcher& operator= (const QuitSignalWatcher&) = delete;
};
} // namespace cmn
