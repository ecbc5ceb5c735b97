#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace cmn
{
/** One running application per user: an exclusive lock on "<name>.lock" in the user's own
    settings folder (so another user, or a run with another HOME, never collides), and beside it
    a Unix domain socket "<name>.socket" through which a second start asks the running one to
    bring its window to the front.

    Safety: the folder must belong to the user; the lock file is opened without following a link
    and must be a regular file of the user's; the socket is made with mode 0600, and a second
    start talks to it only when it is a socket of the user's with no access for group or others
    and the process behind it runs as the same user (both sides check the peer's credentials).
    The lock is released by the kernel when the process ends, however it ends; a socket left
    behind by a crash is replaced by the next holder of the lock.

    The listening side is served on the message thread through the framework's Linux event loop.
    [message thread] */
class UserInstanceLock
{
public:
    enum class State
    {
        /** This process holds the lock. */
        running,
        /** Another process of the user holds it. */
        anotherIsRunning,
        /** No lock could be taken (folder or lock file missing, foreign or unusable): the
            application runs without one. */
        unavailable
    };

    /** Takes the lock in folder (created when missing) at once. */
    UserInstanceLock (const juce::File& folder, const juce::String& name);
    ~UserInstanceLock();

    State getState() const noexcept { return state; }
    /** Why the lock is unavailable, or why the socket could not be made; empty otherwise. */
    const juce::String& getProblem() const noexcept { return problem; }

    /** Holder only: serves the socket; every request of a second start calls onComeForward on
        the message thread, and the request is answered "came forward" only when it returns true
        (a window was raised). False when the socket could not be made. */
    bool listen (std::function<bool()> onComeForward);

    /** For a second start: asks the holder to come to the front. A holder that is still starting
        (it listens only once its window is up) is waited for. timeoutMs bounds the whole
        exchange, the wait and the connection included (a holder that is stopped, or one whose
        queue of waiting connections is full, never takes it). True when the holder answered
        that it came forward; false at once when the holder ends without listening. */
    bool askRunningInstanceToComeForward (int timeoutMs) const;

    juce::File getLockFile() const { return folder.getChildFile (name + ".lock"); }
    juce::File getSocketFile() const { return folder.getChildFile (name + ".socket"); }

    static constexpr const char* comeForwardRequest = "come-forward\n";
    static constexpr const char* cameForwardAnswer = "came-forward\n";

private:
    enum class Ask
    {
        cameForward,
        /** No socket of the user's to talk to, or nobody listening on it yet. */
        notListening,
        /** Connected but no "came forward" (no window raised, a foreign peer), or it cannot be
            tried at all. */
        refused
    };
    Ask askOnce (juce::uint32 endMs) const;
    bool holderIsGone() const;
    void serveOneRequest();
    void stopListening();

    juce::File folder;
    juce::String name;
    State state = State::unavailable;
    juce::String problem;
    int folderFd = -1;
    int lockFd = -1;
    int listenFd = -1;
    unsigned long long socketInode = 0;
    std::function<bool()> onComeForward;

    JUCE_DECLARE_NON_COPYABLE (UserInstanceLock)
};
} // namespace cmn
