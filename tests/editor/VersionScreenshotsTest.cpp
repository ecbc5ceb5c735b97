#include "app/services/AppAdapter.h"
#include "app/services/SettingsFile.h"
#include "editor/PluginLatestVersionUserDialog.h"
#include "editor/UpdateCheckCommand.h"
#include "tests/common/Screenshots.h"
#include "tests/common/XCapture.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/editor/VersionTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace versiontest;

/** The editor on the Xvfb screen, centred (where the new-version window is centred too), with
    its version folder and probe sites pointed at loopback addresses through the settings. */
struct ShownEditor
{
    ShownEditor (const juce::String& versionBase, const juce::StringArray& probes)
    {
        auto& tree = cmn::IAppAdapter::getInstance()->settingsFile->tree;
        tree.setProperty (cmn::addressSettings::versionDocumentBaseUrl, versionBase, nullptr);
        for (int i = 0; i < cmn::AppAddresses::numProbeUrls; ++i)
            tree.setProperty (cmn::addressSettings::probeUrl (i), probes[i], nullptr);

        editor = &fixture.open<editortest::LayoutEditor> (700, 500);
        editor->setSize (1024, 800);
        editor->initialiseEditor();
        editor->setCentrePosition (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea.getCentre());
        editor->addToDesktop (0);
        editor->setVisible (true);
    }

    ~ShownEditor()
    {
        fixture.closeEditor();
        auto& tree = cmn::IAppAdapter::getInstance()->settingsFile->tree;
        tree.removeProperty (cmn::addressSettings::versionDocumentBaseUrl, nullptr);
        for (int i = 0; i < cmn::AppAddresses::numProbeUrls; ++i)
            tree.removeProperty (cmn::addressSettings::probeUrl (i), nullptr);
    }

    editortest::EditorFixture fixture;
    cmn::PluginEditor* editor = nullptr;
};

juce::String closedAddress() { return "http://127.0.0.1:" + juce::String (Server::closedPort()) + "/"; }

/** The full-window dialog over the editor: the modal child of the editor. (This file sees the
    controls' dialog only through the framework, as the editor's stand-ins share its names.) */
juce::Component* openDialogOf (juce::Component& editor)
{
    auto* modal = juce::Component::getCurrentlyModalComponent();
    return modal != nullptr && modal->getParentComponent() == &editor ? modal : nullptr;
}

juce::StringArray buttonTextsIn (juce::Component& c)
{
    juce::StringArray texts;
    if (auto* b = dynamic_cast<juce::TextButton*> (&c))
        texts.add (b->getButtonText());
    for (auto* child : c.getChildren())
        texts.addArray (buttonTextsIn (*child));
    return texts;
}

/** Runs the menu command and waits for the message box over the editor; saves the editor's
    screen area as fileName and checks the dimmed editor and the box's panel. */
void captureMessage (ShownEditor& shown, const juce::String& fileName)
{
    auto& editor = *shown.editor;
    const juce::Point<int> cornerPoint (3, editor.getHeight() - 3), centrePoint (editor.getWidth() / 2, editor.getHeight() / 2);
    // The editor as drawn on the screen, not the window before its first paint has landed.
    const auto undimmed = testutil::captureComponentFromScreenUntil (editor, [&] (const juce::Image& now) {
        return testutil::showsOwnPainting (editor, now, { cornerPoint, centrePoint });
    });
    ASSERT_TRUE (testutil::showsOwnPainting (editor, undimmed, { cornerPoint, centrePoint }));
    const auto before = undimmed.getPixelAt (cornerPoint.x, cornerPoint.y);

    editor.checkForLatestUpdate();
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return openDialogOf (editor) != nullptr; }, 20000));
    auto* dialog = openDialogOf (editor);
    EXPECT_TRUE (buttonTextsIn (*dialog).contains ("Okay"));

    // The corner is the editor under the veil: darker than without it. The frame's centre is
    // the box's panel, not the veil. The page waits until the screen shows both.
    const auto dimmedWithBox = [&] (const juce::Image& now) {
        const auto corner = now.getPixelAt (cornerPoint.x, cornerPoint.y);
        return corner.getBrightness() < before.getBrightness() && now.getPixelAt (centrePoint.x, centrePoint.y) != corner;
    };
    const auto shot = testutil::captureComponentFromScreenUntil (editor, dimmedWithBox);
    ASSERT_TRUE (shot.isValid());
    testutil::saveScreenshot (shot, fileName);

    const auto corner = shot.getPixelAt (cornerPoint.x, cornerPoint.y);
    EXPECT_LT (corner.getBrightness(), before.getBrightness());
    EXPECT_NE (shot.getPixelAt (centrePoint.x, centrePoint.y), corner);
    // Closing the editor (end of the case) dismisses the box.
}
} // namespace

TEST (VersionScreenshots, NewerVersionDialog)
{
    if (! testutil::hasXDisplay())
        GTEST_SKIP() << "no X display";

    Server server ([] (const juce::String& path) {
        if (path != "/v/Velunor-Brimtor.json")
            return Server::Response();
        return documentWithLinuxVersion ("1.1.0", "Tighter low end on the red channel.\nCabinet view redraws faster.\n"
                                                  "Presets keep their names when imported twice.");
    });
    ShownEditor shown (server.url ("/v/"), { server.url ("/probe"), closedAddress(), closedAddress(), closedAddress() });
    auto& editor = *shown.editor;

    editor.checkForLatestUpdate();
    ASSERT_TRUE (testutil::runMessageLoopUntil ([] { return ! openDialogWindows().isEmpty(); }, 20000));
    const auto windows = openDialogWindows();
    ASSERT_EQ (windows.size(), 1);
    juce::Component::SafePointer<juce::DialogWindow> window (windows[0]);
    auto* dialog = window->getContentComponent();
    ASSERT_NE (dialog, nullptr);

    // The dialog window is centred on the screen, over the editor's window: read both from the
    // X display.
    const auto dialogArea = dialog->getScreenBounds();
    const auto dialogBackground = dialog->findColour (cmn::PluginLatestVersionUserDialog::dialogBackgroundColourId);
    const auto area = editor.getScreenBounds().getUnion (dialogArea);
    const auto inDialog = dialogArea.getPosition() - area.getPosition();
    const auto at = [&] (const juce::Image& image, int x, int y) { return image.getPixelAt (inDialog.x + x, inDialog.y + y); };
    const auto shot = testutil::captureScreenAreaUntil (area, [&] (const juce::Image& now) {
        return at (now, 10, 260) == dialogBackground && at (now, 30, 49).getBlue() > at (now, 30, 49).getRed() + 40;
    });
    ASSERT_TRUE (shot.isValid());
    testutil::saveScreenshot (shot, "version-newer.png");

    EXPECT_EQ (at (shot, 10, 260), dialogBackground);          // dialog background (theme colour 23)
    const auto iconDisc = at (shot, 30, 49);                    // the blue disc of the update picture
    EXPECT_GT (iconDisc.getBlue(), iconDisc.getRed() + 40);
    EXPECT_NE (at (shot, 24 + 10, 112 + 10), dialogBackground); // the notes box
    EXPECT_NE (shot.getPixelAt (3, 3), dialogBackground); // the editor around it

    window->exitModalState (0);
    EXPECT_TRUE (testutil::runMessageLoopUntil ([&] { return window == nullptr; }, 5000));
}

TEST (VersionScreenshots, UpToDateCouldNotCheckAndNoConnectionMessages)
{
    if (! testutil::hasXDisplay())
        GTEST_SKIP() << "no X display";

    // (The texts themselves are checked through a recording presenter in VersionResultTest.)
    const struct { const char* file; bool sitesOpen; int status; const char* version; } cases[] = {
        { "version-uptodate.png", true, 200, "1.0.0" },
        { "version-failed.png", true, 404, "2.0.0" },
        { "version-noconnection.png", false, 200, "2.0.0" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        Server server ([&] (const juce::String& path) {
            if (path != "/v/Velunor-Brimtor.json")
                return Server::Response();
            auto r = documentWithLinuxVersion (c.version);
            r.status = c.status;
            return r;
        });
        const auto site = c.sitesOpen ? server.url ("/probe") : closedAddress();
        ShownEditor shown (server.url ("/v/"), { site, closedAddress(), closedAddress(), closedAddress() });
        captureMessage (shown, c.file);
    }
}
