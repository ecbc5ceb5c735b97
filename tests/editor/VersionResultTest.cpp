/*
 * Runs real checks against a loopback server and verifies what the user gets to see for each
 * outcome. A finished checker is handed to the result function, which either opens the new-version
 * window or sends one message to the presenter, and returns the view it chose. The tests compare
 * that return value with what actually appeared, so the two cannot drift apart.
 */
#include "editor/PluginLatestVersionUserDialog.h"
#include "editor/UpdateCheckCommand.h"
#include "look/IconGlyphs.h"
#include "tests/editor/VersionTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace versiontest;
using View = cmn::VersionResultView;
} // namespace

TEST (VersionResult, EachCheckShowsItsOwnResult)
{
    const juce::String upToDate = "The current version of \"Velunor-Brimtor\" is up to date.";
    const juce::String failed = "The latest version of \"Velunor-Brimtor\" could not be checked. Please try again later.";

    // A document with no Linux entry counts as up to date, even though it lists 9.9.9 for another
    // system. A newer version whose download address is a file: URL counts as a failed check and
    // is not offered. The first case has no message because it ends in a window.
    const struct { const char* name; std::function<Server::Response()> answer; View view; juce::String message; } cases[] = {
        { "newer", [] { return documentWithLinuxVersion ("1.0.1"); }, View::newVersionDialog, {} },
        { "equal", [] { return documentWithLinuxVersion ("1.0.0"); }, View::upToDateMessage, upToDate },
        { "no member for Linux", [] { Server::Response r; r.body = R"({ "OSX": { "version": "9.9.9", "url": "https://h/" } })"; return r; }, View::upToDateMessage, upToDate },
        { "404", [] { Server::Response r; r.status = 404; return r; }, View::couldNotCheckMessage, failed },
        { "bad download address", [] { auto r = documentWithLinuxVersion ("1.0.1"); r.body = r.body.replace ("https://h/linux.tar.gz", "file:///etc/passwd"); return r; }, View::couldNotCheckMessage, failed },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Server server ([&] (const juce::String&) { return c.answer(); });
        cmn::PluginLatestVersionChecker checker (server.url ("/doc.json"), "1.0.0");
        ASSERT_TRUE (runCheckToEnd (checker));

        juce::Component editor;
        RecordingPresenter presenter;
        EXPECT_EQ (cmn::showVersionCheckResult (editor, checker, presenter.presenter()), c.view);

        const auto windows = openDialogWindows();
        if (c.view == View::newVersionDialog)
        {
            EXPECT_TRUE (presenter.messages.empty());
            ASSERT_EQ (windows.size(), 1);
            EXPECT_EQ (windows[0]->getName(), "A new version of 'Velunor-Brimtor' is available");
            // Dismissal is finished by the message loop, so the window still exists when the safe
            // pointer is taken in the next line. It has to be gone before the next case, which
            // counts the open windows.
            windows[0]->exitModalState (0);
            juce::Component::SafePointer<juce::DialogWindow> window (windows[0]);
            EXPECT_TRUE (testutil::runMessageLoopUntil ([&] { return window == nullptr; }, 5000));
        }
        else
        {
            EXPECT_TRUE (windows.isEmpty());
            ASSERT_EQ (presenter.messages.size(), 1u);
            EXPECT_EQ (presenter.messages[0].message, c.message);
            EXPECT_EQ (presenter.messages[0].glyph, cmn::IconGlyphs::get().info);
        }
    }
}

TEST (VersionResult, ACheckThatNeverRanCountsAsNotChecked)
{
    // The check is never started, so this address is not contacted. Having no result must not be
    // mistaken for being up to date.
    cmn::PluginLatestVersionChecker checker ("http://127.0.0.1:1/doc.json", "1.0.0");
    EXPECT_EQ (cmn::chooseVersionResultView (checker), View::couldNotCheckMessage);
}
