/*
 * Drives the editor's update check from the menu command to the window or dialog it ends in, with
 * a test server or a closed port standing in for the network. Each test points the adapter's
 * settings at its own addresses, opens an editor through the fixture, calls initialiseEditor() and
 * then checkForLatestUpdate(). The results arrive through the message loop, so the tests pump it
 * until a condition holds or a time limit passes. Locals are destroyed in reverse order: the
 * editor closes first, then the addresses are removed, and a server goes last.
 */
#include "app/services/AppAdapter.h"
#include "app/services/SettingsFile.h"
#include "controls/FullClientDialog.h"
#include "editor/UpdateCheckCommand.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/editor/VersionTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{
using namespace versiontest;

/** Points the adapter's version folder and probe sites at the given addresses (settings
    attributes, as a user would), and takes them away again. */
struct ScopedAddresses
{
    ScopedAddresses (const juce::String& versionBase, const juce::StringArray& probes)
    {
        auto& tree = cmn::IAppAdapter::getInstance()->settingsFile->tree;
        tree.setProperty (cmn::addressSettings::versionDocumentBaseUrl, versionBase, nullptr);
        // Writes only as many slots as there are addresses: with one probe, index 0 is set and
        // higher indices keep what they had.
        for (int i = 0; i < probes.size(); ++i)
            tree.setProperty (cmn::addressSettings::probeUrl (i), probes[i], nullptr);
    }

    // Removes the properties instead of putting earlier values back, and clears every probe slot,
    // including those the constructor did not write. Removing an absent property does nothing.
    ~ScopedAddresses()
    {
        auto& tree = cmn::IAppAdapter::getInstance()->settingsFile->tree;
        tree.removeProperty (cmn::addressSettings::versionDocumentBaseUrl, nullptr);
        for (int i = 0; i < cmn::AppAddresses::numProbeUrls; ++i)
            tree.removeProperty (cmn::addressSettings::probeUrl (i), nullptr);
    }
};
} // namespace

TEST (EditorVersionCheck, TheMenuCommandProbesChecksAndOpensTheNewVersionWindow)
{
    Server server ([] (const juce::String& path) {
        if (path == "/v/Velunor-Brimtor.json")
            return documentWithLinuxVersion ("1.0.1");
        return Server::Response(); // the probe site
    });
    ScopedAddresses addresses (server.url ("/v"), { server.url ("/probe") });

    editortest::EditorFixture fixture;
    auto& editor = fixture.open<editortest::LayoutEditor> (400, 300);
    // The checker does not exist until initialiseEditor() has run, so that call has to come before
    // any check.
    EXPECT_EQ (editor.getVersionChecker(), nullptr);
    editor.initialiseEditor();

    auto* checker = editor.getVersionChecker();
    ASSERT_NE (checker, nullptr);
    EXPECT_EQ (checker->getDocumentUrl(), server.url ("/v/Velunor-Brimtor.json")); // joined with one "/"
    EXPECT_TRUE (checker->isIdle());
    editor.initialiseEditor(); // made once
    EXPECT_EQ (editor.getVersionChecker(), checker);

    editor.checkForLatestUpdate();
    ASSERT_TRUE (testutil::runMessageLoopUntil ([] { return ! openDialogWindows().isEmpty(); }, 20000));
    // Compares the whole list in order: one probe first, then one document request, and nothing
    // else.
    EXPECT_EQ (server.getPaths(), juce::StringArray ({ "/probe", "/v/Velunor-Brimtor.json" }));

    auto windows = openDialogWindows();
    ASSERT_EQ (windows.size(), 1);
    EXPECT_EQ (windows[0]->getName(), "A new version of 'Velunor-Brimtor' is available");

    // Closing the editor dismisses the modal window with it.
    juce::Component::SafePointer<juce::DialogWindow> window (windows[0]);
    // The editor reference dangles from here on. The window may go only once the message loop runs
    // again, so the SafePointer is polled until it reads null.
    fixture.closeEditor();
    EXPECT_TRUE (testutil::runMessageLoopUntil ([&] { return window == nullptr; }, 5000));
}

TEST (EditorVersionCheck, AClickWhileTheProbeRunsDoesNothing)
{
    Server hanging ([] (const juce::String&) { Server::Response r; r.hang = true; return r; });
    ScopedAddresses addresses (hanging.url ("/v"), { hanging.url ("/probe") });

    editortest::EditorFixture fixture;
    auto& editor = fixture.open<editortest::LayoutEditor> (400, 300);
    editor.initialiseEditor();

    editor.checkForLatestUpdate();
    // Waits until the probe has reached the server, so that the second call below lands while the
    // probe is still unanswered.
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return hanging.getRequestCount() == 1; }, 10000));
    ASSERT_NE (editor.getUpdateCheckCommand(), nullptr);
    EXPECT_TRUE (editor.getUpdateCheckCommand()->isProbing());
    editor.checkForLatestUpdate();
    // Gives a second request, were one started, time to arrive before the count is read again.
    testutil::runMessageLoopFor (200);
    EXPECT_EQ (hanging.getRequestCount(), 1);

    // Closing the editor during the probe ends it promptly.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    fixture.closeEditor();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 2000.0);
}

namespace
{
// Returns a pointer into the editor's own entries, so it must not outlive the editor. The search
// goes by text, not by shownText(), which changes during a check. If nothing matches, the result
// is null and row equals the number of entries.
cmn::PluginEditor::MainMenuEntry* updateEntryOf (cmn::PluginEditor& editor, int& row)
{
    auto& entries = editor.getMainMenuEntries();
    for (row = 0; row < (int) entries.size(); ++row)
        if (entries[(size_t) row].text == "Check for latest update...")
            return &entries[(size_t) row];
    return nullptr;
}

// Looks at direct children only and skips hidden dialogs, so one that was dismissed but not yet
// deleted counts as none.
cmn::FullClientDialog* dialogOver (juce::Component& editor)
{
    for (auto* child : editor.getChildren())
        if (auto* dialog = dynamic_cast<cmn::FullClientDialog*> (child); dialog != nullptr && dialog->isVisible())
            return dialog;
    return nullptr;
}
} // namespace

TEST (EditorVersionCheck, TheMenuEntryReadsCheckingAndTakesNoClickWhileTheCheckRuns)
{
    // The version document is answered only once the test lets it go: a slow site.
    std::atomic<bool> answerDocument { false };
    Server server ([&] (const juce::String& path) {
        if (path != "/v/Velunor-Brimtor.json")
            return Server::Response(); // the probe site
        while (! answerDocument.load())
            juce::Thread::sleep (5);
        // This version ends in a dialog over the editor, whereas 1.0.1 in the first test opens a
        // separate window.
        return documentWithLinuxVersion ("1.0.0");
    });
    // Whatever happens below, the server's handler is let go before the server is stopped.
    struct Release
    {
        std::atomic<bool>& flag;
        // A failed ASSERT returns early, and without this the handler would loop forever. The
        // fixture is declared later, so on that path the editor closes while the document is still
        // held back.
        ~Release() { flag = true; }
    } release { answerDocument };
    ScopedAddresses addresses (server.url ("/v"), { server.url ("/probe") });

    editortest::EditorFixture fixture;
    auto& editor = fixture.open<editortest::LayoutEditor> (400, 300);
    editor.initialiseEditor();

    int row = -1;
    auto* entry = updateEntryOf (editor, row);
    ASSERT_NE (entry, nullptr);
    EXPECT_FALSE (entry->busy());
    EXPECT_EQ (entry->shownText(), "Check for latest update...");
    EXPECT_EQ (editor.getMouseCursorForRow (row), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));

    editor.checkForLatestUpdate();
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return entry->busy(); }, 5000)) << "busy from the probe on";
    // Two requests mean the probe was answered and the document request is now held in the
    // handler, so the busy state cannot end during the checks below.
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return server.getRequestCount() == 2; }, 10000));
    EXPECT_TRUE (entry->busy()) << "and through the check";
    EXPECT_EQ (entry->shownText(), "Checking...");
    EXPECT_EQ (editor.getMouseCursorForRow (row), juce::MouseCursor (juce::MouseCursor::NormalCursor));

    // A click on the busy row starts nothing.
    editor.selectedRowsChanged (row);
    testutil::runMessageLoopFor (300);
    EXPECT_EQ (server.getRequestCount(), 2);
    EXPECT_EQ (dialogOver (editor), nullptr);

    answerDocument = true;
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return dialogOver (editor) != nullptr; }, 20000));
    EXPECT_FALSE (entry->busy()) << "the result is shown: the entry works again";
    EXPECT_EQ (entry->shownText(), "Check for latest update...");
}

TEST (EditorVersionCheck, TheNoConnectionMessageClosesOnEscapeLikeTheOthers)
{
    const auto closed = "http://127.0.0.1:" + juce::String (Server::closedPort()) + "/";
    // The base already ends in a slash, so adding "v" gives a path of "/v". All four probe
    // addresses refuse connections, which leads to the message instead of a document request.
    ScopedAddresses addresses (closed + "v", { closed, closed, closed, closed });
    const auto previousDelay = cmn::FullClientDialog::outsideClickDelayMs;
    cmn::FullClientDialog::outsideClickDelayMs = 0;

    {
        // The inner scope destroys the editor and its dialog before the shared delay is put back.
        editortest::EditorFixture fixture;
        auto& editor = fixture.open<editortest::LayoutEditor> (400, 300);
        editor.initialiseEditor();

        editor.checkForLatestUpdate();
        ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return dialogOver (editor) != nullptr; }, 20000));
        auto* dialog = dialogOver (editor);
        auto* box = dynamic_cast<cmn::FullClientDialog::MessageBox*> (dialog->getContent());
        ASSERT_NE (box, nullptr);
        EXPECT_TRUE (box->textLayout.getNumLines() > 0);
        ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return dialog->isClosableFromOutside(); }, 5000));
        EXPECT_FALSE (editor.getUpdateCheckCommand()->isRunning());

        juce::Component::SafePointer<cmn::FullClientDialog> safeDialog (dialog);
        EXPECT_TRUE (dialog->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
        // Accepts either outcome of Escape, a deleted dialog or one that is only hidden; the
        // SafePointer makes the check valid in both cases.
        EXPECT_TRUE (testutil::runMessageLoopUntil ([&] { return safeDialog == nullptr || ! safeDialog->isVisible(); }, 5000));
    }
    cmn::FullClientDialog::outsideClickDelayMs = previousDelay;
}
