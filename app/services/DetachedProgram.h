#pragma once

#include <juce_core/juce_core.h>

namespace cmn
{
/** Starts a program that lives on its own (a file manager or browser through xdg-open): the
    first entry of commandLine is the program, looked up on PATH, the others are its arguments,
    each passed as it is (no shell). Its standard input and output are /dev/null; standard error
    is this process's; no other descriptor of this process reaches it.

    The program leads a session of its own, with no signal blocked and every signal's action the
    default.

    Returns true once the program is running, false when it could not be started (not found, not
    executable, no process left to make). It never waits for the program: the program is started
    by a short-lived process in between (this executable started afresh, which ends at once and
    is reaped here before returning), so it belongs to the system, and no child of this process
    is left behind, running or defunct. Nothing is forked from this process. [any thread] */
[[nodiscard]] bool startDetachedProgram (const juce::StringArray& commandLine);

/** A close-on-exec pipe whose write end a child started with posix_spawn receives as childFd
    (through posix_spawn_file_actions_adddup2). The write end is never childFd itself: a dup2 onto
    the same number would leave it close-on-exec, and the child would start without it. fds[0]
    is the read end, fds[1] the write end; false (nothing left open) when no pipe could be made. */
[[nodiscard]] bool makePipeForChildDescriptor (int (&fds)[2], int childFd);
} // namespace cmn
