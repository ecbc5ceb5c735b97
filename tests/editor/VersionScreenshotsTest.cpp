#include "editor/PluginLatestVersionUserDialog.h"
#include "editor/UpdateCheckCommand.h"
#include "look/EditorLook.h"
#include "tests/common/Screenshots.h"
#include "tests/common/XCapture.h"
#include "tests/editor/VersionTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace versiontest;

/** A plain stand-in for the editor: the editor's look and theme, filled with the toolbar colour,
    in a top-level window in the middle of the screen (where the dialog window is centred). */
struct StandInEditor : juce::Component
{
    StandInEditor()
    {
        look.applyInitialTheme();
        setOpaque (true);
        setSize (1024, 800);
        setCentrePosition (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea.getCentre());
        addToDesktop (0);
        setVisible (true);
    }

    void paint (juce::Graphics& g) override { g.fillAll (findColour (0)); }

    cmn::EditorLook look { *this };
};

juce::Image captureWhenShowing (juce::Rectangle<int> area, const std::function<bool (const juce::Image&)>& ready)
{
    juce::Image shot;
    for (int attempt = 0; attempt < 40; ++attempt)
    {
        testutil::flushScreen (50);
        shot = testutil::captureScreenArea (area);
        if (shot.isValid() && ready (shot))
            break;
    }
    return shot;
}
} // namespace

TEST (VersionScreenshots, NewerVersionDialog)
{
    if (! testutil::hasXDisplay())
        GTEST_SKIP() << "no X display";

    Server server ([] (const juce::String&) {
        return documentWithLinuxVersion ("1.1.0", "Tighter low end on the red channel.\nCabinet view redraws faster.\n"
                                                  "Presets keep their names when imported twice.");
    });
    StandInEditor editor;
    cmn::PluginLatestVersionChecker checker (server.url ("/versions/Velunor-Brimtor.json"), "1.0.0");
    ASSERT_TRUE (runCheckToEnd (checker));

    RecordingPresenter presenter;
    ASSERT_EQ (cmn::showVersionCheckResult (editor, checker, presenter.presenter()), cmn::VersionResultView::newVersionDialog);
    const auto windows = openDialogWindows();
    ASSERT_EQ (windows.size(), 1);
    juce::Component::SafePointer<juce::DialogWindow> window (windows[0]);
    auto* dialog = window->getContentComponent();
    ASSERT_NE (dialog, nullptr);

    // The dialog window is centred on the screen, over the editor's window.
    const auto dialogArea = dialog->getScreenBounds();
    const auto dialogBackground = dialog->findColour (cmn::PluginLatestVersionUserDialog::dialogBackgroundColourId);
    const auto area = editor.getScreenBounds().getUnion (dialogArea);
    const auto inDialog = dialogArea.getPosition() - area.getPosition();
    const auto shot = captureWhenShowing (area, [&] (const juce::Image& s) {
        return s.getPixelAt (inDialog.x + 10, inDialog.y + 260) == dialogBackground;
    });
    ASSERT_TRUE (shot.isValid());
    testutil::saveScreenshot (shot, "version-newer.png");

    const auto at = [&] (int x, int y) { return shot.getPixelAt (inDialog.x + x, inDialog.y + y); };
    EXPECT_EQ (at (10, 260), dialogBackground);               // dialog background (theme colour 23)
    EXPECT_EQ (shot.getPixelAt (5, 5), editor.findColour (0)); // the editor around it
    const auto iconCentre = at (30, 49);                       // the blue disc of the update picture
    EXPECT_GT (iconCentre.getBlue(), iconCentre.getRed() + 40);
    EXPECT_NE (at (24 + 10, 112 + 10), dialogBackground);      // the notes box

    window->exitModalState (0);
    EXPECT_TRUE (testutil::runMessageLoopUntil ([&] { return window == nullptr; }, 5000));
}
