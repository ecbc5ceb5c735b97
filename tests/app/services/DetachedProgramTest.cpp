#include "app/services/DetachedProgram.h"
#include "app/services/WebAccess.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace
{
using testutil::ScopedFakeXdgOpen;

/** Waits for the fake opener's log to hold a number of lines (it runs on its own). */
bool waitForOpened (const ScopedFakeXdgOpen& fake, int lines)
{
    return testutil::runMessageLoopUntil ([&] { return fake.openedArguments().size() >= lines; });
}
} // namespace

// The program gets each argument as it is (no shell reads it), the call says whether the
// program could be started, and no child of ours is left behind either way: xdg-open used to be
// left defunct, and a missing xdg-open was reported as started.
TEST (DetachedProgram, StartsWithoutAShellReportsAMissingProgramAndLeavesNoChild)
{
    const auto before = testutil::childProcessesOfThisProcess();
    {
        ScopedFakeXdgOpen fake (ScopedFakeXdgOpen::Program::installed);
        const juce::StringArray arguments { "/a folder/with 'quotes'", "$HOME; touch x", "--help" };
        juce::StringArray commandLine ("xdg-open");
        commandLine.addArray (arguments);

        EXPECT_TRUE (cmn::startDetachedProgram (commandLine));
        EXPECT_TRUE (testutil::childProcessesNotIn (before).isEmpty()) << "the middle process is reaped at once";
        ASSERT_TRUE (waitForOpened (fake, 3));
        EXPECT_EQ (fake.openedArguments(), arguments);
        EXPECT_FALSE (fake.getFolder().getChildFile ("x").exists());

        // Found but not runnable.
        fake.getFolder().getChildFile ("xdg-open").setExecutePermission (false);
        EXPECT_FALSE (cmn::startDetachedProgram ({ "xdg-open", "/tmp" }));
    }
    {
        ScopedFakeXdgOpen none (ScopedFakeXdgOpen::Program::missing);
        EXPECT_FALSE (cmn::startDetachedProgram ({ "xdg-open", "/tmp" }));
        EXPECT_FALSE (cmn::startDetachedProgram ({}));
        EXPECT_FALSE (cmn::startDetachedProgram ({ "" }));
    }
    EXPECT_TRUE (testutil::childProcessesNotIn (before).isEmpty());
}

// The default web-link opener starts xdg-open the same way once the process may reach the
// network, and reports false when there is none.
TEST (DetachedProgram, TheDefaultWebLinkOpenerSaysWhetherXdgOpenStarted)
{
    testutil::ScopedEnvironment network (cmn::loopbackOnlyVariable, "0");
    {
        ScopedFakeXdgOpen fake (ScopedFakeXdgOpen::Program::installed);
        EXPECT_TRUE (cmn::openWebLink ("https://h.test/x?a=1&b=2"));
        ASSERT_TRUE (waitForOpened (fake, 1));
        EXPECT_EQ (fake.openedArguments(), juce::StringArray ("https://h.test/x?a=1&b=2"));
    }
    ScopedFakeXdgOpen none (ScopedFakeXdgOpen::Program::missing);
    EXPECT_FALSE (cmn::openWebLink ("https://h.test/x"));
}

// A browser or file manager outlives the application: a descriptor opened without close-on-exec
// (as the framework's X connection is) must not reach it, or it stays open after we quit.
TEST (DetachedProgram, TheProgramGetsNoDescriptorButTheStandardThree)
{
    constexpr int leakyFd = 213;
    const int opened = ::open ("/dev/null", O_RDONLY);
    ASSERT_GE (opened, 0);
    ASSERT_EQ (::dup2 (opened, leakyFd), leakyFd);
    ::close (opened);

    ScopedFakeXdgOpen fake (ScopedFakeXdgOpen::Program::installed);
    EXPECT_TRUE (cmn::startDetachedProgram ({ "xdg-open", "x" }));
    ASSERT_TRUE (waitForOpened (fake, 1));
    const auto held = fake.lastDescriptors();
    ::close (leakyFd);

    EXPECT_TRUE (held.contains ("0") && held.contains ("2")) << held.joinIntoString (" ");
    EXPECT_FALSE (held.contains (juce::String (leakyFd))) << held.joinIntoString (" ");
}

// The program is nobody's child here and leads a session of its own (a Ctrl+C in the terminal
// the application was started from does not reach a browser); a signal the calling thread
// blocks or the process ignores does not pass on to it.
TEST (DetachedProgram, TheProgramLeadsItsOwnSessionWithDefaultSignals)
{
    ScopedFakeXdgOpen fake (ScopedFakeXdgOpen::Program::missing);
    const auto log = fake.getFolder().getChildFile ("status.txt");
    const auto script = fake.getFolder().getChildFile ("probe");
    // Shell built-ins only: PATH holds nothing else.
    ASSERT_TRUE (script.replaceWithText ("#!/bin/sh\n"
                                         "read -r stat < /proc/$$/stat\n"
                                         "{ printf 'stat %s\\n' \"$stat\"\n"
                                         "  while read -r key value; do case \"$key\" in SigBlk:|SigIgn:) printf '%s %s\\n' \"$key\" \"$value\";; esac; done < /proc/$$/status\n"
                                         "} > '" + log.getFullPathName() + "'\n",
                                         false, false, "\n"));
    ASSERT_TRUE (script.setExecutePermission (true));

    sigset_t blocked, previous;
    sigemptyset (&blocked);
    sigaddset (&blocked, SIGUSR1);
    ASSERT_EQ (::pthread_sigmask (SIG_BLOCK, &blocked, &previous), 0);
    const auto previousAction = ::signal (SIGUSR2, SIG_IGN);
    const auto before = testutil::childProcessesOfThisProcess();

    const bool started = cmn::startDetachedProgram ({ "probe" });

    ::signal (SIGUSR2, previousAction);
    ::pthread_sigmask (SIG_SETMASK, &previous, nullptr);
    ASSERT_TRUE (started);
    EXPECT_TRUE (testutil::childProcessesNotIn (before).isEmpty());

    // SigIgn is the last line written.
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return log.loadFileAsString().contains ("SigIgn"); }, 20000));
    juce::StringArray lines;
    lines.addLines (log.loadFileAsString());

    // "pid (comm) state ppid pgrp session ...": the program is the leader of its session.
    const auto stat = juce::StringArray::fromTokens (lines[0].fromFirstOccurrenceOf (") ", false, false), " ", "");
    EXPECT_EQ (stat[3], lines[0].fromFirstOccurrenceOf ("stat ", false, false).upToFirstOccurrenceOf (" ", false, false))
        << lines[0];
    const auto maskOf = [&lines] (const char* key)
    {
        for (const auto& l : lines)
            if (l.startsWith (key))
                return (juce::uint64) l.fromFirstOccurrenceOf (" ", false, false).getHexValue64();
        return ~(juce::uint64) 0;
    };
    EXPECT_EQ (maskOf ("SigBlk:") & (1ull << (SIGUSR1 - 1)), 0u) << lines.joinIntoString ("\n");
    EXPECT_EQ (maskOf ("SigIgn:") & (1ull << (SIGUSR2 - 1)), 0u) << lines.joinIntoString ("\n");
}
