// The status bar's "No audio device" notice: shown whenever the standalone's device manager runs
// no device, hidden once one runs, and a click on it opens the settings.
#include "app/services/AppAdapter.h"
#include "controls/FullClientDialog.h"
#include "editor/NoAudioDeviceNotice.h"
#include "editor/PluginStatusBar.h"
#include "editor/SettingsDialog.h"
#include "tests/common/TestSupport.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/editor/FakeAudioDevices.h"

#include <gtest/gtest.h>

using editortest::bits;
using editortest::ScopedStandaloneDeviceManager;

namespace
{
// The tests open the device by this name; the other fields of the offer keep their defaults.
editortest::FakeDeviceOffer card()
{
    editortest::FakeDeviceOffer offer;
    offer.name = "Card";
    return offer;
}

// Looks at the editor's direct children only and returns the first dialog found, visible or not.
// Null means none is there yet, so a wait can poll it.
cmn::FullClientDialog* dialogOver (juce::Component& editor)
{
    for (auto* child : editor.getChildren())
        if (auto* dialog = dynamic_cast<cmn::FullClientDialog*> (child))
            return dialog;
    return nullptr;
}
} // namespace

TEST (NoAudioDeviceNotice, ShowsWhileNoDeviceRunsAndOnlyInTheStandalone)
{
    editortest::EditorFixture f;
    auto& editor = f.open<editortest::LayoutEditor> (1000, 500);
    editor.setBounds (0, 0, 1024, 800);
    editor.initialiseEditor();
    auto& bar = *editor.getStatusBar();
    auto& notice = bar.getNoDeviceNotice();
    // Polls for up to three seconds and returns as soon as the visibility matches. A call made
    // when the notice is already in the wanted state passes at once, so the changes of state in
    // between are what test it.
    const auto shown = [&] (bool wanted) {
        return testutil::runMessageLoopUntil ([&] { return notice.isVisible() == wanted; }, 3000);
    };

    // No device manager (a plug-in host): no device to speak of.
    ASSERT_EQ (cmn::IAppAdapter::getInstance()->standaloneDeviceManager, nullptr);
    EXPECT_TRUE (shown (false));

    editortest::FakeDeviceManager manager ({ { "Fake", { card() } } });
    // JUCE's device manager builds its list of types when first asked, so this comes before the
    // editor can see the manager.
    manager.getAvailableDeviceTypes();
    {
        // The manager is destroyed before the editor, which was declared earlier, so this inner
        // scope has to end the publication first.
        ScopedStandaloneDeviceManager published (&manager);
        EXPECT_TRUE (shown (true));
        EXPECT_EQ (notice.getButtonText(), "No audio device");
        // Between the input mode and the output fader, clear of both.
        EXPECT_GT (notice.getWidth(), 0);
        EXPECT_GE (notice.getX(), bar.getInputModeBox().getRight());
        EXPECT_LE (notice.getRight(), bar.getOutputFader().getX());

        // An empty string means the device opened; otherwise the text is the error.
        ASSERT_EQ (manager.openDevice ("Card", bits ({ 0, 1 }), bits ({ 0, 1 })), "");
        EXPECT_TRUE (shown (false));

        // A device that stops under the manager (a server that quits) counts as none.
        manager.getCurrentAudioDevice()->close();
        // The close went to the device and not to the manager, which still holds the object. A
        // null check on the current device would therefore miss this case.
        EXPECT_TRUE (shown (true));

        manager.closeAudioDevice();
        EXPECT_TRUE (shown (true));
        ASSERT_EQ (manager.openDevice ("Card", bits ({ 0, 1 }), bits ({ 0, 1 })), "");
        EXPECT_TRUE (shown (false));
        manager.closeAudioDevice();
    }
    EXPECT_TRUE (shown (false));
}

TEST (NoAudioDeviceNotice, AClickOpensTheSettings)
{
    editortest::FakeDeviceManager manager ({ { "Fake", { card() } } });
    manager.getAvailableDeviceTypes();
    // Declared before the fixture, so the editor is destroyed while the manager is still alive and
    // published.
    ScopedStandaloneDeviceManager published (&manager);

    editortest::EditorFixture f;
    auto& editor = f.open<editortest::LayoutEditor> (1000, 500);
    editor.setBounds (0, 0, 1024, 800);
    editor.initialiseEditor();
    auto& notice = editor.getStatusBar()->getNoDeviceNotice();
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return notice.isVisible(); }, 3000));

    // The delay is static and outlives this test, so its old value is put back at the end.
    const auto previousDelay = cmn::FullClientDialog::outsideClickDelayMs;
    cmn::FullClientDialog::outsideClickDelayMs = 0;
    // triggerClick only posts the click; the dialog can appear once the message loop runs.
    notice.triggerClick();
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return dialogOver (editor) != nullptr; }, 3000));
    auto* dialog = dialogOver (editor);
    EXPECT_NE (dynamic_cast<cmn::SettingsDialog*> (dialog->getContent()), nullptr);

    // The close command is posted too, so the loop has to run before the fixture goes.
    dialog->postCommandMessage (cmn::closeDialogCommand);
    testutil::runMessageLoopFor (100);
    cmn::FullClientDialog::outsideClickDelayMs = previousDelay;
}
