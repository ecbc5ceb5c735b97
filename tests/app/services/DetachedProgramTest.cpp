#include "app/services/DetachedProgram.h"
#include "app/services/WebAccess.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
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
