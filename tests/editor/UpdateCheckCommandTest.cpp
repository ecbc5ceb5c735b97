/*
 * Drives the update command against loopback servers and follows one run from click to outcome. A
 * run probes the given addresses on a worker thread; if one answers, the checker fetches the
 * version document and the listener is called, otherwise the presenter gets the no-connection
 * message. How far a run got is read from the servers' request counts. Results arrive through the
 * message loop, so the tests pump it to let a run proceed and just sleep when a result has to stay
 * queued.
 */
#include "app/services/WebAccess.h"
#include "editor/UpdateCheckCommand.h"
#include "tests/editor/VersionTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace versiontest;

// Nothing is expected to listen on this port, so a probe of the address fails without leaving the
// machine.
juce::String closedAddress()
{
    return "http://127.0.0.1:" + juce::String (Server::closedPort()) + "/";
}

/** An editor stand-in with its checker and command, as the editor owns them. */
struct EditorWithCommand
{
    // The command's function keeps its own copy of the addresses, so the caller's list may be a
    // temporary.
    explicit EditorWithCommand (const juce::String& documentUrl, juce::StringArray probeAddresses)
        : checker (documentUrl, "1.0.0"),
          command (editor, [this] { return &checker; }, listener, presenter.presenter(),
                   [probeAddresses] { return probeAddresses; })
    {
    }

    // Members are built in this order, whatever the initialiser list says, and destroyed in
    // reverse. The command refers to the other four, so it has to stay last: built once they exist
    // and gone before them.
    juce::Component editor;
    RecordingListener listener;
    RecordingPresenter presenter;
    cmn::PluginLatestVersionChecker checker;
    cmn::UpdateCheckCommand command;
};
} // namespace

TEST (UpdateCheckCommand, NoAddressOpensShowsTheNoConnectionMessageAndStartsNoCheck)
{
    Server documentServer ([] (const juce::String&) { return documentWithLinuxVersion ("2.0.0"); });
    // The document offers 2.0.0 against the running 1.0.0, so a check started by mistake would
    // show up as a request and a listener call.
    EditorWithCommand e (documentServer.url ("/doc.json"), { closedAddress(), closedAddress(), closedAddress(), closedAddress() });

    ASSERT_TRUE (e.command.run());
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return ! e.presenter.messages.empty(); }, 20000));

    ASSERT_EQ (e.presenter.messages.size(), 1u);
    EXPECT_EQ (e.presenter.messages[0].message,
               "No internet sites seem to be accessible from your computer. Before trying again, please check that your "
               "network is working correctly, and make sure that any firewall/security software installed on your "
               "machine isn't blocking your web connection.");
    EXPECT_FALSE (e.command.isProbing());
    // Pumping on after the message gives a wrongly started check time to reach the server; without
    // it the zero counts below could pass too early.
    testutil::runMessageLoopFor (1200);
    EXPECT_TRUE (e.checker.isIdle());
    EXPECT_EQ (documentServer.getRequestCount(), 0);
    EXPECT_EQ (e.listener.calls, 0);
}

TEST (UpdateCheckCommand, TheFirstOpenAddressStartsTheCheckAndAClickWhileBusyDoesNothing)
{
    Server documentServer ([] (const juce::String&) { return documentWithLinuxVersion ("2.0.0"); });
    Server site ([] (const juce::String&) { Server::Response r; r.status = 404; return r; }); // any answer opens
    Server later ([] (const juce::String&) { return Server::Response(); });
    // The order matters: the first address fails, the second answers and ends the probe, and the
    // third is there to prove that nothing after the hit is asked.
    EditorWithCommand e (documentServer.url ("/doc.json"), { closedAddress(), site.url ("/probe"), later.url(), closedAddress() });

    ASSERT_TRUE (e.command.run());
    EXPECT_FALSE (e.command.run()); // during the probe
    // The document request marks the step from probe to check, so the next click meets the second
    // kind of busy state.
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return documentServer.getRequestCount() == 1; }, 20000));
    EXPECT_FALSE (e.command.run()); // during the check
    EXPECT_FALSE (e.checker.isIdle());

    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return e.listener.calls == 1 && e.checker.isIdle(); }, 20000));
    EXPECT_TRUE (e.checker.isUpdateAvailable());
    EXPECT_EQ (site.getPaths(), juce::StringArray ("/probe"));
    EXPECT_EQ (later.getRequestCount(), 0); // the probe stops at the first that opens
    EXPECT_TRUE (e.presenter.messages.empty());
    // Still one request: neither refused click was queued up for later.
    EXPECT_EQ (documentServer.getRequestCount(), 1);
}

TEST (UpdateCheckCommand, WithoutACheckerNothingHappens)
{
    juce::Component editor;
    RecordingListener listener;
    RecordingPresenter presenter;
    cmn::UpdateCheckCommand command (editor, [] { return nullptr; }, listener, presenter.presenter(),
                                     [] { return juce::StringArray (closedAddress()); });
    EXPECT_FALSE (command.run());
    EXPECT_FALSE (command.isProbing());
}

TEST (UpdateCheckCommand, AResultPostedForAnEditorThatIsGoneIsDropped)
{
    // The editor (with its command and checker) goes after the probe has posted its result.
    {
        Server documentServer ([] (const juce::String&) { return documentWithLinuxVersion ("2.0.0"); });
        Server site ([] (const juce::String&) { return Server::Response(); });
        auto e = std::make_unique<EditorWithCommand> (documentServer.url ("/doc.json"), juce::StringArray (site.url()));
        ASSERT_TRUE (e->command.run());

        // Waits up to 500 x 20 ms = 10 s with plain sleeps. Pumping the message loop here would
        // deliver the result before the editor is gone, and the case would test nothing.
        for (int i = 0; i < 500 && site.getRequestCount() == 0; ++i)
            juce::Thread::sleep (20);
        juce::Thread::sleep (500); // the worker posts; the message loop does not run meanwhile
        // Command, checker and editor all go while the result is still queued; the loop run below
        // then delivers it with its targets destroyed.
        e.reset();

        testutil::runMessageLoopFor (1500);
        EXPECT_EQ (documentServer.getRequestCount(), 0);
    }

    // Only the editor component goes: the posted no-connection message is not shown.
    {
        // The component is owned apart from the command, so it can go first while the command,
        // checker and presenter live on.
        auto editor = std::make_unique<juce::Component>();
        RecordingListener listener;
        RecordingPresenter presenter;
        cmn::PluginLatestVersionChecker checker ("http://127.0.0.1:1/doc.json", "1.0.0");
        cmn::UpdateCheckCommand command (*editor, [&] { return &checker; }, listener, presenter.presenter(),
                                         [] { return juce::StringArray (closedAddress()); });
        ASSERT_TRUE (command.run());
        juce::Thread::sleep (500);
        editor.reset();

        testutil::runMessageLoopFor (1000);
        EXPECT_TRUE (presenter.messages.empty());
        // Dropping the result must still end the probing state, or the command would count as busy
        // from then on.
        EXPECT_FALSE (command.isProbing());
        EXPECT_TRUE (checker.isIdle());
    }
}

TEST (UpdateCheckCommand, EndingDuringAHangingProbeIsPrompt)
{
    Server hanging ([] (const juce::String&) { Server::Response r; r.hang = true; return r; });
    auto e = std::make_unique<EditorWithCommand> ("http://127.0.0.1:1/doc.json", juce::StringArray (hanging.url()));
    ASSERT_TRUE (e->command.run());
    // Waits until the request has arrived, so the destruction below really meets a worker in the
    // middle of a probe.
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return hanging.getRequestCount() == 1; }, 10000));
    EXPECT_FALSE (e->command.run());

    // A destructor that waited for the hanging answer would exceed the 2000 ms limit.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    e.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 2000.0);
}
