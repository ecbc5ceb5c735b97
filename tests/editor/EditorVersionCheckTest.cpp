#include "app/services/AppAdapter.h"
#include "app/services/SettingsFile.h"
#include "editor/UpdateCheckCommand.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/editor/VersionTestSupport.h"

#include <gtest/gtest.h>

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
        for (int i = 0; i < probes.size(); ++i)
            tree.setProperty (cmn::addressSettings::probeUrl (i), probes[i], nullptr);
    }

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
    EXPECT_EQ (server.getPaths(), juce::StringArray ({ "/probe", "/v/Velunor-Brimtor.json" }));

    auto windows = openDialogWindows();
    ASSERT_EQ (windows.size(), 1);
    EXPECT_EQ (windows[0]->getName(), "A new version of 'Velunor-Brimtor' is available");

    // Closing the editor dismisses the modal window with it.
    juce::Component::SafePointer<juce::DialogWindow> window (windows[0]);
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
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return hanging.getRequestCount() == 1; }, 10000));
    ASSERT_NE (editor.getUpdateCheckCommand(), nullptr);
    EXPECT_TRUE (editor.getUpdateCheckCommand()->isProbing());
    editor.checkForLatestUpdate();
    testutil::runMessageLoopFor (200);
    EXPECT_EQ (hanging.getRequestCount(), 1);

    // Closing the editor during the probe ends it promptly.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    fixture.closeEditor();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 2000.0);
}
