#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testutil
{
/** Makes a FIFO at path (mode 0600); true when it was made. */
inline bool makeFifo (const std::string& path)
{
    return ::mkfifo (path.c_str(), 0600) == 0;
}

/** Keeps a test that opens FIFOs from hanging: once the time limit has passed it opens each FIFO
    for writing (without blocking, which succeeds only while a reader waits) and closes it again,
    so a reader stuck in open() goes on and reads an empty file. The test asks fired() and fails
    instead of waiting for ever. Stops and joins when it goes. */
class FifoWatchdog
{
public:
    explicit FifoWatchdog (std::vector<std::string> fifoPaths,
                           std::chrono::milliseconds timeLimit = std::chrono::seconds (20))
        : paths (std::move (fifoPaths)), limit (timeLimit), thread ([this] { watch(); })
    {
    }

    ~FifoWatchdog()
    {
        {
            std::lock_guard<std::mutex> lock (mutex);
            stopping = true;
        }
        wake.notify_all();
        thread.join();
    }

    FifoWatchdog (const FifoWatchdog&) = delete;
    FifoWatchdog& operator= (const FifoWatchdog&) = delete;

    /** True when the time limit passed while the watchdog was still on duty. */
    bool fired() const { return hasFired.load(); }

private:
    void watch()
    {
        std::unique_lock<std::mutex> lock (mutex);
        if (wake.wait_for (lock, limit, [this] { return stopping; }))
            return;

        hasFired = true;
        while (! stopping)
        {
            for (const auto& path : paths)
                if (const int fd = ::open (path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0)
                    ::close (fd);
            wake.wait_for (lock, std::chrono::milliseconds (10), [this] { return stopping; });
        }
    }

    std::vector<std::string> paths;
    std::chrono::milliseconds limit;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::atomic<bool> hasFired { false };
    std::thread thread;
};
} // namespace testutil
