// The main menu while a version check runs, for review by eye (version-checking.png at 100 %,
// version-checking-200.png at 200 %): the update entry reads "Checking..." and is dimmed.
#include "app/services/AppAdapter.h"
#include "app/services/SettingsFile.h"
#include "editor/MainMenu.h"
#include "editor/PluginSidePanel.h"
#include "editor/PluginToolbar.h"
#include "processor/BrimtorProcessor.h"
#include "tests/common/Screenshots.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/editor/VersionTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace versiontest;

namespace
{
/** The brightest pixel of an area: the row's text. */
float brightestIn (const juce::Image& image, juce::Rectangle<int> area)
{
    // Starting at zero means that an area lying wholly outside the image gives 0 and not an error.
    float best = 0.0f;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            best = juce::jmax (best, image.getPixelAt (x, y).getBrightness());
    return best;
}
} // namespace

TEST (VersionCheckScreenshots, TheMenuWhileTheCheckRuns)
{
    // Set by the test and read in the server's handler while the test goes on, hence atomic.
    std::atomic<bool> answerDocument { false };
    Server server ([&] (const juce::String& path) {
        // Paths other than the document's are answered at once, so the probe succeeds; the
        // document is held back until the flag is set, which keeps the check running while the
        // menu is drawn.
        if (path != "/v/Velunor-Brimtor.json")
            return Server::Response(); // the probe site
        while (! answerDocument.load())
            juce::Thread::sleep (5);
        return documentWithLinuxVersion ("1.0.0");
    });
    // Whatever happens below, the server's handler is let go before the server is stopped.
    struct Release
    {
        // Declared after the server and therefore destroyed before it, also when an ASSERT leaves
        // the test early. Otherwise the handler would loop on while the server is being stopped.
        std::atomic<bool>& flag;
        ~Release() { flag = true; }
    } release { answerDocument };

    auto& tree = cmn::IAppAdapter::getInstance()->settingsFile->tree;
    // Both addresses have to be in the settings before the check starts. One probe address is
    // enough, since the probe ends at the first site that answers.
    tree.setProperty (cmn::addressSettings::versionDocumentBaseUrl, server.url ("/v"), nullptr);
    tree.setProperty (cmn::addressSettings::probeUrl (0), server.url ("/probe"), nullptr);

    editortest::EditorFixture f;
    editortest::ScopedWrapperType standalone (cmn::IAppAdapter::wrapperTypeStandalone);
    auto* product = dynamic_cast<BrimtorProcessor*> (&f.processor);
    ASSERT_NE (product, nullptr);
    f.processor.viewScale = 1.0f;
    f.processor.editorWidth = f.processor.editorHeight = -1;
    auto* editor = dynamic_cast<cmn::PluginEditor*> (product->createEditorIfNeeded());
    f.editor.reset (editor);
    ASSERT_NE (editor, nullptr);
    editortest::runMessageLoop (100);

    editor->checkForLatestUpdate();
    // The first request is the probe and the second is the document, which is now being held: from
    // here on the check stays busy.
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return server.getRequestCount() == 2; }, 10000)) << "the check runs";

    auto& panel = *editor->getSidePanel();
    // Without the animation the panel is in its final place when the pictures are taken.
    panel.animated = false;
    editor->getToolbar()->getMainMenuButton().triggerClick();
    editortest::runMessageLoop (100);
    ASSERT_TRUE (panel.isPanelShown());

    auto* content = dynamic_cast<cmn::PluginEditor::MainMenuContent*> (panel.getContent());
    ASSERT_NE (content, nullptr);
    auto& list = content->getList();
    const auto& entries = editor->getMainMenuEntries();
    // -1 stands for not found. The index of an entry is also used as its row number in the list
    // further down.
    int checkRow = -1, aboutRow = -1;
    for (int row = 0; row < (int) entries.size(); ++row)
    {
        // The entry keeps its normal text while busy and only shownText() changes, so the search
        // works during the check.
        if (entries[(size_t) row].text == "Check for latest update...")
            checkRow = row;
        if (entries[(size_t) row].text == "About...")
            aboutRow = row;
    }
    ASSERT_GE (checkRow, 0);
    ASSERT_GE (aboutRow, 0);
    EXPECT_EQ (entries[(size_t) checkRow].shownText(), "Checking...");

    const auto at100 = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    const auto at200 = editor->createComponentSnapshot (editor->getLocalBounds(), true, 2.0f);
    testutil::saveScreenshot (at100, "version-checking.png");
    testutil::saveScreenshot (at200, "version-checking-200.png");

    // The busy row's text is drawn at half strength: dimmer than the row of an idle entry.
    const auto rowArea = [&] (int row) { return editor->getLocalArea (&list, list.getRowPosition (row, true)); };
    // Row areas are in the editor's own units, which match pixels only in the 100 % picture; that
    // is why the 200 % one is saved but not measured.
    const auto busy = brightestIn (at100, rowArea (checkRow)), idle = brightestIn (at100, rowArea (aboutRow));
    // The margin keeps small drawing differences from passing: with an idle row at 0.90 the busy
    // one must stay below 0.75.
    EXPECT_LT (busy, idle - 0.15f) << busy << " vs " << idle;
    // The last 8 pixels of the idle row serve as background without text. With a background of
    // 0.10 the busy text must be brighter than 0.20.
    EXPECT_GT (busy, brightestIn (at100, rowArea (aboutRow).withX (rowArea (aboutRow).getRight() - 8).withWidth (8)) + 0.1f)
        << "but still written";

    // The settings tree belongs to the application's shared instance and outlives this test, so
    // the loopback addresses are taken out again.
    tree.removeProperty (cmn::addressSettings::versionDocumentBaseUrl, nullptr);
    tree.removeProperty (cmn::addressSettings::probeUrl (0), nullptr);
}
