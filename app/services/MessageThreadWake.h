#pragma once

#include <functional>
#include <memory>

namespace cmn
{
/** Has a function called on the message thread when another thread, the audio thread included,
    asks for it: signal() is one write to an eventfd, which neither locks, nor allocates, nor
    blocks; the message loop watches the eventfd and calls the function. The framework's own ways
    to post to the message thread lock and allocate.

    For components that stop their timers while nothing changes and must start them again when
    the audio thread has something new for them. Signals given before the call coalesce into
    one call. Without an eventfd (the system refused one) isValid() is false and signal() does
    nothing: the owner then keeps its timer running.

    Made and destroyed on the message thread; signal() from any thread while it lives. */
class MessageThreadWake
{
public:
    explicit MessageThreadWake (std::function<void()> onMessageThread);
    ~MessageThreadWake();

    bool isValid() const noexcept { return fd >= 0; }

    /** [any thread] */
    void signal() noexcept;

private:
    struct Shared;
    std::shared_ptr<Shared> shared;
    int fd = -1;

    MessageThreadWake (const MessageThreadWake&) = delete;
    MessageThreadWake& operator= (const MessageThreadWake&) = delete;
};
} // namespace cmn
