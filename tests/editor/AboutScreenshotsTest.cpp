// The About dialog as the main menu opens it over the editor, and its licence page.
#include "app/services/WebAccess.h"
#include "controls/FullClientDialog.h"
#include "editor/AboutPanel.h"
#include "tests/common/Screenshots.h"
#include "tests/common/TestSupport.h"
#include "tests/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

namespace
{
cmn::FullClientDialog* openDialogOf (juce::Component& editor)
{
    auto* modal = dynamic_cast<cmn::FullClientDialog*> (juce::Component::getCurrentlyModalComponent());
    return modal != nullptr && modal->getParentComponent() == &editor ? modal : nullptr;
}

/** Probes allow the renderer's rounding of blended edges. */
bool isNear (juce::Colour a, juce::Colour b, int tolerance = 8) { return testutil::isNearColour (a, b, tolerance); }
} // namespace

TEST (AboutScreenshots, AboutDialogAndLicensePage)
{
    // The outside click closes only after this delay; none here, so the option shows at once.
    const auto previousDelay = cmn::FullClientDialog::outsideClickDelayMs;
    cmn::FullClientDialog::outsideClickDelayMs = 0;
    editortest::EditorFixture fixture;
    auto& editor = fixture.open<editortest::LayoutEditor> (700, 500);
    editor.setSize (1024, 800);
    editor.initialiseEditor();
    editor.addToDesktop (0);
    editor.setVisible (true);

    const auto before = editor.createComponentSnapshot (editor.getLocalBounds());

    // The menu's action posts the dialog; it arrives a message-loop turn later.
    editor.showAboutPanel();
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return openDialogOf (editor) != nullptr; }, 5000));
    auto* dialog = openDialogOf (editor);
    auto* panel = dynamic_cast<cmn::AboutPanel*> (dialog->getContent());
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (dialog->getName(), "About");
    EXPECT_EQ (panel->getWidth(), 360);
    EXPECT_EQ (panel->getHeight(), 420);
    EXPECT_NE (dialog->getDismissButton(), nullptr);
    EXPECT_FLOAT_EQ (dialog->getDimAlpha(), 0.5f);
    testutil::runMessageLoopFor (50);
    EXPECT_TRUE (dialog->isClosableFromOutside());

    const auto shot = editor.createComponentSnapshot (editor.getLocalBounds());
    testutil::saveScreenshot (shot, "about.png");

    // The panel alone on a display of twice the density: text and logo drawn at that density.
    testutil::saveScreenshot (panel->createComponentSnapshot (panel->getLocalBounds(), true, 2.0f), "about-200.png");

    const auto at = [&] (juce::Point<int> p) { return shot.getPixelAt (p.x, p.y); };
    const auto inPanel = [&] (int x, int y) { return editor.getLocalPoint (panel, juce::Point<int> (x, y)); };
    const auto background = panel->findColour (cmn::AboutPanel::dialogBackgroundColourId);
    const auto corner = juce::Point<int> (3, editor.getHeight() - 3);

    // The editor is dimmed around the panel; the panel shows its background, the version badge
    // and the stacked links.
    EXPECT_LT (at (corner).getBrightness(), before.getPixelAt (corner.x, corner.y).getBrightness());
    EXPECT_TRUE (isNear (at (inPanel (10, 200)), background));
    EXPECT_TRUE (isNear (at (inPanel (150, 178)), panel->findColour (cmn::AboutPanel::toolbarActiveTextColourId), 24));
    EXPECT_TRUE (isNear (at (inPanel (200, 237)), panel->findColour (cmn::AboutPanel::panelForegroundColourId)));
    // The logo (resource 18) is drawn: its square is not plain background.
    int logoInk = 0;
    for (int y = 18; y < 102; y += 4)
        for (int x = 138; x < 222; x += 4)
            logoInk += isNear (at (inPanel (x, y)), background) ? 0 : 1;
    EXPECT_GT (logoInk, 50);

    // "License" covers the panel with the agreement and shows the close button.
    panel->getLicenseButton().triggerClick();
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return panel->getLicensePanel().isVisible(); }, 5000));
    testutil::runMessageLoopFor (50);
    const auto license = editor.createComponentSnapshot (editor.getLocalBounds());
    testutil::saveScreenshot (license, "about-license.png");

    const auto inLicense = [&] (int x, int y) { return license.getPixelAt (inPanel (x, y).x, inPanel (x, y).y); };
    // Where the badge was, the licence page is now.
    EXPECT_FALSE (isNear (inLicense (150, 178), panel->findColour (cmn::AboutPanel::toolbarActiveTextColourId), 24));
    int textInk = 0;
    for (int y = 44; y < 200; y += 2)
        for (int x = 20; x < 340; x += 2)
            textInk += isNear (inLicense (x, y), background, 24) ? 0 : 1;
    EXPECT_GT (textInk, 200);
    EXPECT_FALSE (isNear (inLicense (22, 20), background)); // the close glyph

    // The close button brings the panel back.
    panel->getCloseLicenseButton().triggerClick();
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return ! panel->getLicensePanel().isVisible(); }, 5000));

    // A link that nothing could open: a message box over the About dialog gives the address.
    {
        cmn::ScopedWebLinkOpener opener ([] (const juce::String&) { return false; });
        panel->getCommunityButton().triggerClick();
        ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { auto* d = openDialogOf (editor); return d != nullptr && d != dialog; }, 5000));
    }
    auto* boxDialog = openDialogOf (editor);
    auto* box = dynamic_cast<cmn::FullClientDialog::MessageBox*> (boxDialog->getContent());
    ASSERT_NE (box, nullptr);
    testutil::runMessageLoopFor (50);
    const auto notOpened = editor.createComponentSnapshot (editor.getLocalBounds());
    testutil::saveScreenshot (notOpened, "about-link-not-opened.png");
    testutil::saveScreenshot (editor.createComponentSnapshot (editor.getLocalBounds(), true, 2.0f), "about-link-not-opened-200.png");
    // The box's text lies inside the box: its ink is there, and the box's right margin is clear.
    const auto textArea = editor.getLocalArea (box, box->textArea.toNearestInt());
    int boxInk = 0;
    for (int y = textArea.getY(); y < textArea.getBottom(); y += 2)
        for (int x = textArea.getX(); x < textArea.getRight(); x += 2)
            boxInk += isNear (notOpened.getPixelAt (x, y), box->findColour (cmn::AboutPanel::dialogBackgroundColourId), 24) ? 0 : 1;
    EXPECT_GT (boxInk, 100);
    for (int i = 0; i < box->textLayout.getNumLines(); ++i)
        EXPECT_LE (box->textLayout.getLine (i).getLineBoundsX().getLength(), cmn::FullClientDialog::MessageBox::textWidth);
    box->buttons[0]->triggerClick();
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return openDialogOf (editor) == dialog; }, 5000));

    dialog->postCommandMessage (cmn::closeDialogCommand);
    EXPECT_TRUE (testutil::runMessageLoopUntil ([&] { return openDialogOf (editor) == nullptr; }, 5000));
    cmn::FullClientDialog::outsideClickDelayMs = previousDelay;
}
