#include "app/services/MessageThreadWake.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace cmn
{
// The message loop may already hold a copy of the callback when the owner goes (the loop copies
// the callbacks of every ready descriptor before calling the first, and an earlier one may
// destroy the owner): the copy finds the object gone and does nothing.
struct MessageThreadWake::Shared
{
    std::function<void()> function;
    int fd = -1;
    bool alive = true;   // message thread only
};

MessageThreadWake::MessageThreadWake (std::function<void()> onMessageThread) : shared (std::make_shared<Shared>())
{
    shared->function = std::move (onMessageThread);
    fd = ::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0)
        return;

    shared->fd = fd;
    juce::LinuxEventLoop::registerFdCallback (fd, [s = shared] (int) {
        if (! s->alive)
            return;

        // One read takes the whole count: every signal so far becomes this one call.
        std::uint64_t count = 0;
        [[maybe_unused]] const auto bytes = ::read (s->fd, &count, sizeof (count));

        if (s->function)
            s->function();
    });
}

MessageThreadWake::~MessageThreadWake()
{
    shared->alive = false;
    if (fd >= 0)
    {
        juce::LinuxEventLoop::unregisterFdCallback (fd);
        ::close (fd);
    }
}

void MessageThreadWake::signal() noexcept
{
    if (fd < 0)
        return;

    // Non-blocking: a full counter (never reached) only loses a signal that is already pending.
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto bytes = ::write (fd, &one, sizeof (one));
}
} // namespace cmn
