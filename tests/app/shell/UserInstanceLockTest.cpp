// The per-user instance lock and its come-forward socket, in one process: flock() conflicts
// between two open file descriptions, so two locks here behave like two processes.
#include "app/shell/UserInstanceLock.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <vector>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
using State = cmn::UserInstanceLock::State;
constexpr const char* name = "Velunor-Brimtor";

/** Asks from another thread (the ask waits for an answer that the message loop gives). */
bool askWhilePumping (const cmn::UserInstanceLock& second, int timeoutMs = 3000)
{
    auto answer = std::async (std::launch::async, [&] { return second.askRunningInstanceToComeForward (timeoutMs); });
    testutil::runMessageLoopUntil ([&] { return answer.wait_for (std::chrono::seconds (0)) == std::future_status::ready; },
                                   timeoutMs + 2000);
    return answer.get();
}

/** A socket as a run that ended without removing it leaves it: bound, nobody listening. */
bool leaveSocketBehind (const juce::File& socketFile)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const auto path = socketFile.getFullPathName().toStdString();
    std::memcpy (address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
    const bool bound = ::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0;
    ::close (fd);
    return bound;
}

mode_t modeOf (const juce::File& f)
{
    struct stat info {};
    return ::lstat (f.getFullPathName().toRawUTF8(), &info) == 0 ? info.st_mode : 0;
}
} // namespace

TEST (UserInstanceLock, OneHolderPerFolderAndTheLockEndsWithIt)
{
    const auto folder = testutil::makeTempFolder ("lock").getChildFile ("Velunor"); // made by the lock
    const auto otherFolder = testutil::makeTempFolder ("lock-other");
    {
        cmn::UserInstanceLock first (folder, name);
        ASSERT_EQ (first.getState(), State::running) << first.getProblem();
        EXPECT_EQ (modeOf (first.getLockFile()) & 0777, 0600u);

        cmn::UserInstanceLock second (folder, name);
        EXPECT_EQ (second.getState(), State::anotherIsRunning);

        cmn::UserInstanceLock elsewhere (otherFolder, name);
        EXPECT_EQ (elsewhere.getState(), State::running);
    }
    cmn::UserInstanceLock afterwards (folder, name);
    EXPECT_EQ (afterwards.getState(), State::running);
}

TEST (UserInstanceLock, ASecondStartAsksTheHolderToComeForward)
{
    // A folder path longer than a socket address holds goes through the folder's descriptor.
    for (const auto& folder : { testutil::makeTempFolder ("lock"),
                                testutil::makeTempFolder ("lock").getChildFile (juce::String::repeatedString ("long", 30)) })
    {
        SCOPED_TRACE (folder.getFullPathName().length());
        cmn::UserInstanceLock first (folder, name);
        ASSERT_EQ (first.getState(), State::running) << first.getProblem();
        int calls = 0;
        ASSERT_TRUE (first.listen ([&] { ++calls; return true; })) << first.getProblem();
        const auto socket = first.getSocketFile();
        EXPECT_TRUE (S_ISSOCK (modeOf (socket)));
        EXPECT_EQ (modeOf (socket) & 0777, 0600u);

        cmn::UserInstanceLock second (folder, name);
        ASSERT_EQ (second.getState(), State::anotherIsRunning);
        EXPECT_TRUE (askWhilePumping (second));
        EXPECT_TRUE (askWhilePumping (second));
        EXPECT_EQ (calls, 2);
        EXPECT_FALSE (first.askRunningInstanceToComeForward (100)); // the holder asks no one
    }
}

TEST (UserInstanceLock, NoAnswerWithoutAListenerARaisedWindowOrFromASocketOthersCouldReach)
{
    const auto folder = testutil::makeTempFolder ("lock");
    cmn::UserInstanceLock first (folder, name);
    cmn::UserInstanceLock second (folder, name);
    EXPECT_FALSE (askWhilePumping (second, 300)); // not listening within the time: no socket

    // A holder with no window to raise does not claim it came forward.
    int calls = 0;
    bool raised = false;
    ASSERT_TRUE (first.listen ([&] { ++calls; return raised; }));
    EXPECT_FALSE (askWhilePumping (second, 1000));
    EXPECT_EQ (calls, 1);
    raised = true;
    EXPECT_TRUE (askWhilePumping (second, 1000));

    ASSERT_EQ (::chmod (first.getSocketFile().getFullPathName().toRawUTF8(), 0666), 0);
    EXPECT_FALSE (askWhilePumping (second, 300));
    EXPECT_EQ (calls, 2);
}

// A holder that is still starting holds the lock before it listens (its window comes first). A
// second start used to end at once, saying that the window could not be reached; it waits for
// the holder to listen, also where a crashed run left its socket (which refuses), and stops
// waiting as soon as the holder ends without listening.
TEST (UserInstanceLock, ASecondStartWaitsForAHolderThatListensOnlyLater)
{
    constexpr int listenAfterMs = 600;
    constexpr int timeoutMs = 5000;
    for (const bool leftSocket : { false, true })
    {
        SCOPED_TRACE (leftSocket ? "a socket left by a crashed run" : "no socket yet");
        const auto folder = testutil::makeTempFolder ("lock");
        cmn::UserInstanceLock first (folder, name);
        ASSERT_EQ (first.getState(), State::running);
        if (leftSocket)
        {
            ASSERT_TRUE (leaveSocketBehind (first.getSocketFile()));
            ASSERT_EQ (::chmod (first.getSocketFile().getFullPathName().toRawUTF8(), 0600), 0);
        }

        cmn::UserInstanceLock second (folder, name);
        ASSERT_EQ (second.getState(), State::anotherIsRunning);
        const auto askedAt = juce::Time::getMillisecondCounter();
        auto answer = std::async (std::launch::async, [&] { return second.askRunningInstanceToComeForward (timeoutMs); });
        const auto answered = [&] { return answer.wait_for (std::chrono::seconds (0)) == std::future_status::ready; };

        testutil::runMessageLoopUntil ([&] { return answered() || juce::Time::getMillisecondCounter() - askedAt >= listenAfterMs; },
                                       listenAfterMs + 2000);
        ASSERT_FALSE (answered()) << "gave up before the holder listened";
        int calls = 0;
        ASSERT_TRUE (first.listen ([&] { ++calls; return true; })) << first.getProblem();
        testutil::runMessageLoopUntil (answered, timeoutMs + 5000);
        EXPECT_TRUE (answer.get());
        EXPECT_EQ (calls, 1);
    }

    // A holder that ends without listening (its start failed): the wait ends with it.
    const auto folder = testutil::makeTempFolder ("lock");
    auto first = std::make_unique<cmn::UserInstanceLock> (folder, name);
    cmn::UserInstanceLock second (folder, name);
    ASSERT_EQ (second.getState(), State::anotherIsRunning);
    auto answer = std::async (std::launch::async, [&] { return second.askRunningInstanceToComeForward (60000); });
    juce::Thread::sleep (200);
    first.reset();
    ASSERT_EQ (answer.wait_for (std::chrono::seconds (20)), std::future_status::ready) << "still waiting for a holder that ended";
    EXPECT_FALSE (answer.get());
    cmn::UserInstanceLock third (folder, name);
    EXPECT_EQ (third.getState(), State::running) << "the asking start kept the lock";
}

// A holder that takes no connection (stopped, or busy) fills its queue of waiting connections;
// starts beyond it must still give up within their time-out instead of waiting in connect().
TEST (UserInstanceLock, EveryAskEndsWithinItsTimeOutWhileTheHolderTakesNoConnection)
{
    constexpr int asks = 14; // more than the holder's queue takes
    constexpr int timeoutMs = 300;
    const auto folder = testutil::makeTempFolder ("lock");
    auto first = std::make_unique<cmn::UserInstanceLock> (folder, name);
    ASSERT_TRUE (first->listen ([] { return true; })) << first->getProblem();
    cmn::UserInstanceLock second (folder, name);
    ASSERT_EQ (second.getState(), State::anotherIsRunning);

    // The message loop is not run here, so the holder accepts nothing.
    std::vector<std::future<bool>> answers;
    for (int i = 0; i < asks; ++i)
        answers.push_back (std::async (std::launch::async, [&] { return second.askRunningInstanceToComeForward (timeoutMs); }));

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs + 4000);
    int ended = 0;
    for (auto& a : answers)
        if (a.wait_until (deadline) == std::future_status::ready)
            ++ended;
    EXPECT_EQ (ended, asks) << "asks still waiting to connect";

    first.reset(); // closing the socket frees any ask still waiting, so the test itself ends
    for (auto& a : answers)
        EXPECT_FALSE (a.get());
}

TEST (UserInstanceLock, LeftoversAndLinksAreHandledWithoutFollowingThem)
{
    const auto folder = testutil::makeTempFolder ("lock");
    const auto target = testutil::makeTempFolder ("lock-target").getChildFile ("precious");
    ASSERT_TRUE (target.replaceWithText ("keep"));

    // A link where the lock file goes: never followed, no lock.
    ASSERT_TRUE (target.createSymbolicLink (folder.getChildFile (juce::String (name) + ".lock"), true));
    {
        cmn::UserInstanceLock lock (folder, name);
        EXPECT_EQ (lock.getState(), State::unavailable);
        EXPECT_TRUE (lock.getProblem().isNotEmpty());
    }
    EXPECT_EQ (target.loadFileAsString(), "keep");
    ASSERT_TRUE (folder.getChildFile (juce::String (name) + ".lock").deleteFile());

    // A link, or a socket left by a run that ended without removing it: replaced.
    const auto socketFile = folder.getChildFile (juce::String (name) + ".socket");
    for (int leftover = 0; leftover < 2; ++leftover)
    {
        SCOPED_TRACE (leftover == 0 ? "link" : "socket");
        ASSERT_TRUE (leftover == 0 ? target.createSymbolicLink (socketFile, true) : leaveSocketBehind (socketFile));
        {
            cmn::UserInstanceLock lock (folder, name);
            ASSERT_TRUE (lock.listen ([] { return true; })) << lock.getProblem();
            EXPECT_TRUE (S_ISSOCK (modeOf (lock.getSocketFile())));
            cmn::UserInstanceLock second (folder, name);
            EXPECT_TRUE (askWhilePumping (second));
        }
        EXPECT_EQ (target.loadFileAsString(), "keep");
        EXPECT_FALSE (socketFile.exists()); // the holder removed its own
    }

    // Anything else in the socket's place is left alone (and the lock still holds).
    ASSERT_TRUE (folder.getChildFile (juce::String (name) + ".socket").replaceWithText ("not ours to remove"));
    cmn::UserInstanceLock lock (folder, name);
    EXPECT_EQ (lock.getState(), State::running);
    EXPECT_FALSE (lock.listen ([] { return true; }));
    EXPECT_EQ (folder.getChildFile (juce::String (name) + ".socket").loadFileAsString(), "not ours to remove");
}
