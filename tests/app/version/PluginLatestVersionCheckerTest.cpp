/*
 * Checks a version checker from its request to the call on its listener, in several tests against
 * a loopback HTTP server whose lambda supplies the answer. Such a test builds the server first and
 * points the checker at it; runCheck() then adds the listener, starts the check and runs the
 * message loop until the call has come. The concurrency tests instead destroy a checker while its
 * request is still running, and watch a static count of finished requests to learn when that
 * request has ended.
 */
#include "app/version/PluginLatestVersionChecker.h"
#include "tests/common/LoopbackHttpServer.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <future>

namespace
{
using Outcome = cmn::VersionCheckOutcome;
using Server = testutil::LoopbackHttpServer;

// Copies the checker's answers inside the callback, so a test can compare what a listener sees at
// that moment with what the checker says afterwards. The count reveals missing or repeated calls;
// the other fields hold the latest call only.
struct RecordingListener : cmn::PluginLatestVersionChecker::Listener
{
    void showVersionCheckResult (cmn::PluginLatestVersionChecker& checker) override
    {
        ++calls;
        timeMs = juce::Time::getMillisecondCounterHiRes();
        outcome = checker.getOutcome();
        requestDone = checker.isRequestDone();
        updateAvailable = checker.isUpdateAvailable();
    }

    int calls = 0;
    double timeMs = 0;
    Outcome outcome = Outcome::notChecked;
    bool requestDone = false, updateAvailable = false;
};

// The OSX member is deliberately newer than any Linux version used here: reading the wrong member
// would turn the "equal" and "older" cases into updates. The size is sent as a JSON string, which
// the checker has to turn into the number 4242.
Server::Response documentWithLinuxVersion (const juce::String& version)
{
    Server::Response r;
    r.body = R"({ "OSX": { "version": "9.0.0", "url": "https://h/mac" },
                  "Linux": { "version": ")" + version + R"(", "url": "https://h/linux.tar.gz",
                             "notes": "Better tone.", "size": "4242" } })";
    return r;
}

juce::var parseJson (const juce::String& text) { return cmn::parseVersionDocument (text); }

/** Runs one check to its end: true when the listener was told within the time-out. */
bool runCheck (cmn::PluginLatestVersionChecker& checker, RecordingListener& listener)
{
    // Counting from the present value lets one listener serve several runs: on a second run it
    // stands at 1 and the wait is for 2.
    const int before = listener.calls;
    checker.addListener (&listener);
    if (! checker.startCheck())
        return false;
    // Both conditions are needed. A checker that is not idle refuses startCheck(), so returning on
    // the call alone could make a following check fail to start.
    return testutil::runMessageLoopUntil ([&] { return listener.calls > before && checker.isIdle(); }, 20000);
}
} // namespace

TEST (VersionChecker, ANewerLinuxVersionIsAnUpdateWithItsNotesAndSize)
{
    Server server ([] (const juce::String&) { return documentWithLinuxVersion ("1.0.1"); });
    ASSERT_TRUE (server.isRunning());

    cmn::PluginLatestVersionChecker checker (server.url ("/versions/Velunor-Brimtor.json"), "1.0.0");
    EXPECT_TRUE (checker.isIdle());

    RecordingListener listener;
    ASSERT_TRUE (runCheck (checker, listener));

    EXPECT_EQ (server.getPaths(), juce::StringArray ("/versions/Velunor-Brimtor.json"));
    EXPECT_EQ (listener.calls, 1);
    EXPECT_EQ (listener.outcome, Outcome::updateAvailable);
    EXPECT_TRUE (listener.requestDone);
    EXPECT_TRUE (listener.updateAvailable);
    EXPECT_EQ (checker.getStatusCode(), 200);
    EXPECT_EQ (checker.getDownloadUrl(), "https://h/linux.tar.gz");
    EXPECT_EQ (checker.getReleaseNotes(), "Better tone.");
    EXPECT_EQ (checker.getDownloadSize(), 4242);
    EXPECT_EQ (checker.getLatestVersion(), (cmn::VersionNumbers { 1, 0, 1 }));

    // Told about 1 s after the request reached the server.
    EXPECT_GE (listener.timeMs - server.getLastRequestTimeMs(), 900.0);
}

TEST (VersionChecker, EachAnswerGivesItsOutcome)
{
    // The 404 body holds a valid 2.0.0 document, so a checker that ignored the status would report
    // an update instead of couldNotCheck.
    const struct { const char* name; std::function<Server::Response()> answer; Outcome outcome; } cases[] = {
        { "equal", [] { return documentWithLinuxVersion ("1.0.0"); }, Outcome::upToDate },
        { "older", [] { return documentWithLinuxVersion ("0.9.9"); }, Outcome::upToDate },
        { "404", [] { Server::Response r; r.status = 404; r.body = documentWithLinuxVersion ("2.0.0").body; return r; }, Outcome::couldNotCheck },
        { "not JSON", [] { Server::Response r; r.body = "<html>moved</html>"; return r; }, Outcome::couldNotCheck },
        { "oversized, announced", [] { Server::Response r; r.body = Server::bodyOfSize (cmn::maxVersionDocumentBytes + 1); return r; }, Outcome::couldNotCheck },
        { "oversized, streamed", [] {
              // A readable, newer document whose notes are blown up to the size limit, so the
              // whole body exceeds it. Without an announced length the excess can only be noticed
              // while reading.
              auto r = documentWithLinuxVersion ("2.0.0");
              r.body = r.body.replace ("Better tone.", Server::bodyOfSize (cmn::maxVersionDocumentBytes));
              r.announceLength = false;
              return r; }, Outcome::couldNotCheck },
        { "redirect is not followed", [] { Server::Response r; r.status = 302; r.headers.add ("Location: /other"); return r; }, Outcome::couldNotCheck },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Any path but /doc.json offers 3.0.0. A followed redirect to /other would therefore show
        // up twice: as an update and as a second path in getPaths().
        Server server ([&] (const juce::String& path) {
            return path == "/doc.json" ? c.answer() : documentWithLinuxVersion ("3.0.0");
        });
        cmn::PluginLatestVersionChecker checker (server.url ("/doc.json"), "1.0.0");
        RecordingListener listener;
        ASSERT_TRUE (runCheck (checker, listener));

        EXPECT_EQ (listener.calls, 1);
        EXPECT_EQ (listener.outcome, c.outcome);
        EXPECT_FALSE (checker.isUpdateAvailable());
        // The "equal" and "older" documents do carry an address; it must not be handed out unless
        // there is an update.
        EXPECT_TRUE (checker.getDownloadUrl().isEmpty());
        EXPECT_EQ (server.getPaths(), juce::StringArray ("/doc.json"));
    }
}

TEST (VersionChecker, AClosedPortCannotBeChecked)
{
    cmn::PluginLatestVersionChecker checker ("http://127.0.0.1:" + juce::String (Server::closedPort()) + "/doc.json", "1.0.0");
    RecordingListener listener;
    ASSERT_TRUE (runCheck (checker, listener));

    EXPECT_EQ (listener.outcome, Outcome::couldNotCheck);
    EXPECT_FALSE (listener.updateAvailable);
    // No HTTP answer arrived at all, which reads as -1 and so differs from any real status such as
    // 404.
    EXPECT_EQ (checker.getStatusCode(), -1);
}

TEST (VersionChecker, AListenerHearsAboutOneCheckOnly)
{
    Server server ([] (const juce::String&) { return documentWithLinuxVersion ("1.0.0"); });
    cmn::PluginLatestVersionChecker checker (server.url ("/doc.json"), "1.0.0");

    RecordingListener first, second;
    checker.addListener (&first);
    checker.addListener (&first); // listed once
    ASSERT_TRUE (runCheck (checker, second));
    EXPECT_EQ (first.calls, 1);
    EXPECT_EQ (second.calls, 1);

    // A later check tells only who was added again.
    ASSERT_TRUE (runCheck (checker, second));
    EXPECT_EQ (first.calls, 1);
    EXPECT_EQ (second.calls, 2);
    EXPECT_EQ (server.getRequestCount(), 2);
}

TEST (VersionChecker, NoSecondCheckStartsWhileOneIsBusy)
{
    Server server ([] (const juce::String&) { return documentWithLinuxVersion ("1.0.0"); });
    cmn::PluginLatestVersionChecker checker (server.url ("/doc.json"), "1.0.0");
    RecordingListener listener;
    checker.addListener (&listener);

    ASSERT_TRUE (checker.startCheck());
    EXPECT_FALSE (checker.isIdle());
    EXPECT_FALSE (checker.startCheck());

    // Still busy while the evaluation waits for its second.
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return checker.isRequestDone(); }, 20000));
    EXPECT_FALSE (checker.isIdle());
    EXPECT_FALSE (checker.startCheck());

    // The two refused calls must not have queued anything: one listener call and one request in
    // total.
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return listener.calls == 1 && checker.isIdle(); }, 20000));
    EXPECT_EQ (server.getRequestCount(), 1);
}

TEST (VersionCheckerConcurrency, DestroyingItDuringAHangingRequestEndsTheRequestPromptly)
{
    Server server ([] (const juce::String&) { Server::Response r; r.hang = true; return r; });
    RecordingListener listener;
    // The count is static and includes requests of earlier tests, so only its growth from here
    // says anything.
    const int finishedBefore = cmn::PluginLatestVersionChecker::getFinishedRequestCount();

    double destroyMs = 0;
    {
        auto checker = std::make_unique<cmn::PluginLatestVersionChecker> (server.url ("/doc.json"), "1.0.0");
        checker->addListener (&listener);
        ASSERT_TRUE (checker->startCheck());
        // Destroying the checker before the request has reached the server would not exercise the
        // cancelling of an open connection.
        ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return server.getRequestCount() == 1; }, 10000));

        const auto start = juce::Time::getMillisecondCounterHiRes();
        checker.reset();
        destroyMs = juce::Time::getMillisecondCounterHiRes() - start;
    }

    // The request's own time-out is 10 s; cancelled, it returns at once. The request body ran
    // to its end (the thread was not killed) and the server saw the connection go.
    EXPECT_LT (destroyMs, 2000.0);
    EXPECT_EQ (cmn::PluginLatestVersionChecker::getFinishedRequestCount(), finishedBefore + 1);
    EXPECT_TRUE (testutil::runMessageLoopUntil ([&] { return server.getClientsGoneDuringHang() == 1; }, 5000));

    // Longer than the delay of about one second between request and listener call, so a call left
    // pending by the destroyed checker would have come by now.
    testutil::runMessageLoopFor (1200);
    EXPECT_EQ (listener.calls, 0);
}

TEST (VersionCheckerConcurrency, DestructionWaitsForARequestThatIgnoresTheStopOnlyUpToItsLimit)
{
    // A request stuck where cancelling cannot reach it (a name lookup, say): the checker's end
    // gives up waiting after its limit, and the request, once it does end, neither touches the
    // destroyed checker nor tells anyone.
    std::promise<void> release;
    // Shared because the lambda below is copied into the checker, and a plain future cannot be
    // copied.
    const auto released = release.get_future().share();
    std::atomic<bool> entered { false };
    std::atomic<bool> sawStop { false };
    juce::String threadName;
    // Takes the place of the network request and makes no connection. It writes to locals of this
    // test by reference, so the test must not return before the request has ended.
    auto stuck = [&, released] (const juce::String&, const std::function<bool()>& shouldStop) {
        char name[32] = {};
        pthread_getname_np (pthread_self(), name, sizeof (name));
        // Stored before entered is set. The test reads the name only after it has seen entered
        // become true, which orders the two accesses between the threads.
        threadName = name;
        entered = true;
        released.wait();
        // Asked after the release, when the checker is already gone: shouldStop must still work
        // then, and must say true.
        sawStop = shouldStop();
        // An answer that would count as an update, so a listener call would follow if the result
        // were still used.
        return cmn::PluginLatestVersionChecker::Answer { 200, parseJson (documentWithLinuxVersion ("2.0.0").body) };
    };

    RecordingListener listener;
    const int finishedBefore = cmn::PluginLatestVersionChecker::getFinishedRequestCount();
    constexpr int stopWaitMs = 300;
    double destroyMs = 0;
    {
        auto checker = std::make_unique<cmn::PluginLatestVersionChecker> ("http://127.0.0.1:1/doc.json", "1.0.0", stuck, stopWaitMs);
        checker->addListener (&listener);
        ASSERT_TRUE (checker->startCheck());
        EXPECT_FALSE (checker->isIdle());
        if (! testutil::runMessageLoopUntil ([&] { return entered.load(); }, 10000))
        {
            // Lets a request that starts late run through its wait, instead of holding up the
            // checker's destruction as FAIL returns.
            release.set_value();
            FAIL() << "the request never started";
        }

        const auto start = juce::Time::getMillisecondCounterHiRes();
        checker.reset();
        destroyMs = juce::Time::getMillisecondCounterHiRes() - start;
    }

    // The 50 ms allow for timer inaccuracy: with a limit of 300 ms, destruction must take at least
    // 250 ms, which proves that it did wait.
    EXPECT_GE (destroyMs, stopWaitMs - 50.0);
    EXPECT_LT (destroyMs, 10000.0) << "the wait is bounded";
    EXPECT_EQ (cmn::PluginLatestVersionChecker::getFinishedRequestCount(), finishedBefore) << "the request still runs";

    release.set_value();
    // Besides the count, this wait protects the locals that the request thread still uses.
    ASSERT_TRUE (testutil::runMessageLoopUntil (
        [&] { return cmn::PluginLatestVersionChecker::getFinishedRequestCount() == finishedBefore + 1; }, 10000));
    EXPECT_TRUE (sawStop.load());
    EXPECT_EQ (threadName, cmn::PluginLatestVersionChecker::requestThreadName);
    // Pins the exact spelling. Its 13 characters fit the 15 that Linux allows for a thread name,
    // so the name read back above is not cut short.
    EXPECT_EQ (juce::String (cmn::PluginLatestVersionChecker::requestThreadName), "VersionCheker");

    testutil::runMessageLoopFor (1200);
    EXPECT_EQ (listener.calls, 0);
}

TEST (VersionChecker, TheCurrentVersionDefaultsToTheApplications)
{
    cmn::PluginLatestVersionChecker checker ("http://127.0.0.1:1/x.json");
    // Tied to the default version: when that changes, these numbers must follow. Before any check
    // the latest version simply equals the current one.
    EXPECT_EQ (checker.getCurrentVersion(), (cmn::VersionNumbers { 1, 0, 0 }));
    EXPECT_EQ (checker.getLatestVersion(), checker.getCurrentVersion());
}
