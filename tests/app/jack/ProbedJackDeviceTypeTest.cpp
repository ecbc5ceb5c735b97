// The application's JACK device type on a server that answers, on one that never answers (a
// socket nobody reads, a server stopped with SIGSTOP) and on none: its scan never holds the
// caller, a server that does not answer lists nothing and opens nothing, and one that answers
// again is listed and opened again.
#include "app/shell/ProbedJackDeviceType.h"
#include "tests/app/jack/support/JackApp.h"
#include "tests/app/jack/support/JackSession.h"
#include "tests/app/jack/support/SilentServerSocket.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using namespace jacktest;
using Kind = cmn::JackServerAnswer::Kind;

namespace
{
std::unique_ptr<cmn::ProbedJackDeviceType> makeType()
{
    return std::make_unique<cmn::ProbedJackDeviceType> (
        std::unique_ptr<juce::AudioIODeviceType> (juce::AudioIODeviceType::createAudioIODeviceType_JACK()));
}

/** Scans (which returns at once, the question in flight) and runs the message loop until the
    answer is in; false when none came within 20 s. */
bool scanAndWait (cmn::ProbedJackDeviceType& type)
{
    type.scanForDevices();
    if (! type.isAsking())
        return false;
    return testutil::runMessageLoopUntil ([&] { return ! type.isAsking(); }, 20000);
}

void expectNothingListedOrOpened (cmn::ProbedJackDeviceType& type)
{
    EXPECT_TRUE (type.getDeviceNames (false).isEmpty());
    EXPECT_TRUE (type.getDeviceNames (true).isEmpty());
    std::unique_ptr<juce::AudioIODevice> device (type.createDevice ("system", "system"));
    EXPECT_EQ (device, nullptr);
    // The refused opening asked again; that question is let finish before the next step.
    EXPECT_TRUE (testutil::runMessageLoopUntil ([&] { return ! type.isAsking(); }, 20000));
}
} // namespace

TEST (ProbedJackDeviceType, AServerThatNeverAnswersListsNothingAndHoldsNoCaller)
{
    const auto name = DummyServer::uniqueName ("brimtor-probe-silent");
    ScopedEnvironment defaultServer ("JACK_DEFAULT_SERVER", name);
    ScopedEnvironment noStart ("JACK_NO_START_SERVER", "1");

    auto type = makeType();
    {
        SCOPED_TRACE ("no server");
        ASSERT_TRUE (scanAndWait (*type));
        EXPECT_EQ (type->getLastAnswer().kind, Kind::noServer);
        expectNothingListedOrOpened (*type);
    }

    SilentServerSocket socket (name);
    ASSERT_TRUE (socket.isListening());
    for (const bool fromTheWorker : { true, false })
    {
        SCOPED_TRACE (fromTheWorker ? "silent socket, asked from the worker" : "silent socket, asked now (the start)");
        juce::Thread::sleep (fromTheWorker ? cmn::ProbedJackDeviceType::questionIntervalWithoutServerMs
                                           : cmn::ProbedJackDeviceType::minQuestionIntervalMs);
        if (fromTheWorker)
            ASSERT_TRUE (scanAndWait (*type));
        else
            type->askNow();
        EXPECT_EQ (type->getLastAnswer().kind, Kind::noAnswer);
        expectNothingListedOrOpened (*type);
    }

    // A question in flight on the silent socket ends with the type, at once.
    juce::Thread::sleep (cmn::ProbedJackDeviceType::minQuestionIntervalMs);
    type->scanForDevices();
    ASSERT_TRUE (type->isAsking());
    type.reset();
}

TEST (ProbedJackDeviceType, AServerIsListedAndOpenedWhileItAnswersAndNotWhileItIsStopped)
{
    if (! isJackdInstalled())
        GTEST_SKIP() << "jackd is not installed";

    testutil::ScopedFreshHome home;
    const auto name = DummyServer::uniqueName ("brimtor-probe");
    ScopedEnvironment defaultServer ("JACK_DEFAULT_SERVER", name);
    ScopedEnvironment noStart ("JACK_NO_START_SERVER", "1");
    DummyServer server (name, rateHz, periodFrames, home.getHome().getChildFile ("jackd.log"));
    ASSERT_TRUE (server.waitUntilReady (30000)) << server.logText();

    auto type = makeType();
    const auto expectListedAndOpened = [&] {
        EXPECT_EQ (type->getLastAnswer().kind, Kind::listed);
        EXPECT_TRUE (type->getDeviceNames (false).contains ("system")) << type->getDeviceNames (false).joinIntoString (", ");
        EXPECT_TRUE (type->getDeviceNames (true).contains ("system")) << type->getDeviceNames (true).joinIntoString (", ");
        std::unique_ptr<juce::AudioIODevice> device (type->createDevice ("system", "system"));
        ASSERT_NE (device, nullptr);
        EXPECT_EQ (type->getIndexOfDevice (device.get(), false), type->getDeviceNames (false).indexOf ("system"));
        EXPECT_EQ (device->open ({}, juce::BigInteger (3), rateHz, periodFrames), juce::String());
        EXPECT_EQ ((int) device->getCurrentSampleRate(), rateHz);
        device->close();
    };

    type->askNow();
    expectListedAndOpened();

    {
        StoppedProcess stopped (server.getPid());
        juce::Thread::sleep (cmn::ProbedJackDeviceType::minQuestionIntervalMs);
        ASSERT_TRUE (scanAndWait (*type));
        EXPECT_EQ (type->getLastAnswer().kind, Kind::noAnswer);
        expectNothingListedOrOpened (*type);
    }

    juce::Thread::sleep (cmn::ProbedJackDeviceType::minQuestionIntervalMs);
    ASSERT_TRUE (scanAndWait (*type));
    expectListedAndOpened();
}
