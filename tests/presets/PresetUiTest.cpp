// The preset UI over a test editor: save-changes and save-as dialogs, the name table, failing
// writes and deletes, the action toolbar and the combo's drawing and menu.
#include "app/services/AppAdapter.h"
#include "app/services/SafeFileWriter.h"
#include "look/EditorLook.h"
#include "presets/PresetDialogs.h"
#include "tests/presets/PresetUiTestSupport.h"

#include <gtest/gtest.h>


using namespace presettest;

namespace
{
// Gives -1 both for a file that cannot be read and for a missing attribute. No gain used in these
// tests is negative, so either case fails the comparison instead of crashing.
float gainIn (const juce::File& file)
{
    auto xml = cmn::readPresetXml (file);
    return xml != nullptr ? (float) xml->getDoubleAttribute ("amp_gain", -1.0) : -1.0f;
}

// Lives outside the callback so it can still be read after the callback has been deleted. The
// starting result of -100 differs from both real outcomes, 0 and 1.
struct Probe
{
    int calls = 0, result = -100;
    bool deleted = false;
};
// Handed over with new, so the receiver has to delete it, and the destructor records that this
// happened. It keeps a reference, so the Probe must outlive it.
struct ProbeCallback : juce::ModalComponentManager::Callback
{
    explicit ProbeCallback (Probe& p) : probe (p) {}
    ~ProbeCallback() override { probe.deleted = true; }
    void modalStateFinished (int r) override
    {
        ++probe.calls;
        probe.result = r;
    }
    Probe& probe;
};

} // namespace

//==============================================================================
TEST_F (UiFixture, OkayOnAUserPresetSavesThenSelectsTheTarget)
{
    // Leaves A loaded with amp_gain at 0.9 in the processor while its file still holds 0.25, so
    // the value in the file tells whether a save took place.
    loadAndChange ("A");
    auto* ask = askToSelect ("B");
    ASSERT_NE (ask, nullptr);
    EXPECT_FALSE (ask->saveAsNew);
    auto* dialog = dialogsOf (*editor)[0];
    EXPECT_EQ (dialog->getName(), "Preset has changes");
    EXPECT_FLOAT_EQ (dialog->getDimAlpha(), 0.25f);
    EXPECT_NE (dialog->getDismissButton(), nullptr);

    // triggerClick only posts a message, so nothing has happened when it returns. The message loop
    // has to run until the expected state appears.
    ask->getOkayButton().triggerClick();
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return processor->currentPresetUid == uidFor ("B"); }));
    // A's file has the edited 0.9 while the processor already has B's 0.75. The save therefore
    // took its values before the target was loaded.
    EXPECT_NEAR (gainIn (user.getChildFile ("A.bt_preset")), 0.9f, 1e-4);
    EXPECT_NEAR (processor->get ("amp_gain"), 0.75f, 1e-4);
    EXPECT_TRUE (waitForNoDialogs());
}

TEST_F (UiFixture, OkayOnTheCurrentUserPresetSavesAndLoadsNothingNew)
{
    loadAndChange ("A");
    auto* ask = askToSelect ("A");
    ASSERT_NE (ask, nullptr);
    ask->getOkayButton().triggerClick();
    ASSERT_TRUE (waitForNoDialogs());
    // There is no positive event to wait for when nothing should happen, so pending messages get
    // time to run before the values are checked.
    settle();
    EXPECT_NEAR (gainIn (user.getChildFile ("A.bt_preset")), 0.9f, 1e-4);
    EXPECT_NEAR (processor->get ("amp_gain"), 0.9f, 1e-4);
    // The gain of 0.9 alone would also hold without a save. The cleared mark shows that the
    // manager regards the current state as saved.
    EXPECT_FALSE (editor->combo.hasChangesMark);
}

TEST_F (UiFixture, OkayOnAFactoryPresetAsksForANameThenSelectsTheTargetByUid)
{
    loadAndChange ("F");
    auto* ask = askToSelect ("B");
    ASSERT_NE (ask, nullptr);
    EXPECT_TRUE (ask->saveAsNew);
    EXPECT_EQ (ask->questionFor (true), "Do you want to save changes as a new preset?");
    ask->getOkayButton().triggerClick();

    Manager::AskUserAboutPresetName* name = nullptr;
    // The name dialog only opens once the posted click has been handled, so the test polls for it
    // and stores the pointer as a side effect of the condition.
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return (name = openContent<Manager::AskUserAboutPresetName> (*editor)) != nullptr; }));
    EXPECT_EQ (dialogsOf (*editor)[0]->getName(), "Save Preset As");
    // A factory preset cannot be overwritten, so its name is proposed with a number added.
    EXPECT_EQ (name->nameEditor.getText(), "F(1)");
    name->nameEditor.setText ("Rock/Lead");
    name->okButton.triggerClick();

    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return processor->currentPresetUid == uidFor ("B"); }));
    // The slash in the typed name splits it: "Rock" becomes a folder inside User and "Lead" is
    // both the file name and the stored preset name.
    const auto written = user.getChildFile ("Rock").getChildFile ("Lead.bt_preset");
    ASSERT_TRUE (written.existsAsFile());
    EXPECT_NEAR (gainIn (written), 0.9f, 1e-4);
    auto xml = cmn::readPresetXml (written);
    EXPECT_EQ (xml->getStringAttribute ("preset_name"), "Lead");
    EXPECT_EQ (xml->getStringAttribute ("is_user"), "1");
    // The uid of a newly saved preset is derived from its full path, so the test can compute the
    // expected value from the file it finds.
    EXPECT_EQ (xml->getStringAttribute ("uid"), cmn::makePresetUid (written.getFullPathName()));
    EXPECT_NEAR (gainIn (presetsFolder().getChildFile ("Factory/F.bt_preset")), 0.5f, 1e-4) << "factory untouched";
}

// Escape in the name field is "Cancel", at once (the dialog's own Escape would wait out its
// outside-click delay, and the field used to swallow the key).
TEST_F (UiFixture, CancellingTheNameKeepsTheChangesAndSelectsNothing)
{
    loadAndChange ("F");
    // The second pass relies on the first: nothing is reloaded in between, so the question only
    // appears again if the cancelled attempt kept the unsaved changes.
    for (const auto* way : { "Cancel", "Escape" })
    {
        SCOPED_TRACE (way);
        askToSelect ("B")->getOkayButton().triggerClick();
        Manager::AskUserAboutPresetName* name = nullptr;
        ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return (name = openContent<Manager::AskUserAboutPresetName> (*editor)) != nullptr; }));
        if (juce::String (way) == "Cancel")
            name->cancelButton.triggerClick();
        else
            EXPECT_TRUE (name->nameEditor.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
        ASSERT_TRUE (waitForNoDialogs());
        settle();
        EXPECT_EQ (processor->currentPresetUid, uidFor ("F"));
        EXPECT_NEAR (processor->get ("amp_gain"), 0.9f, 1e-4);
        // The two files are A and B. The search is recursive, so a preset saved into a new
        // sub-folder would be counted as well.
        EXPECT_EQ (user.findChildFiles (juce::File::findFiles, true, "*.bt_preset").size(), 2);
    }
}

TEST_F (UiFixture, DontSaveReloadsEvenTheCurrentPresetAndCancelChangesNothing)
{
    loadAndChange ("A");
    // The target is the current preset itself. Without the unsaved change there would be nothing
    // to ask about, and Cancel must leave that change in place for the second question below.
    askToSelect ("A")->getCancelButton().triggerClick();
    ASSERT_TRUE (waitForNoDialogs());
    settle();
    EXPECT_NEAR (processor->get ("amp_gain"), 0.9f, 1e-4);
    EXPECT_EQ (processor->currentPresetUid, uidFor ("A"));

    askToSelect ("A")->getDontSaveButton().triggerClick();
    // Waits for 0.25, the value in A's file. The uid would be no use as a signal because it is A
    // before and after the reload.
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return std::abs (processor->get ("amp_gain") - 0.25f) < 1e-4; }));
    EXPECT_NEAR (gainIn (user.getChildFile ("A.bt_preset")), 0.25f, 1e-4) << "nothing saved";
    EXPECT_TRUE (waitForNoDialogs());
}

TEST_F (UiFixture, TypedNamesStayInsideUser)
{
    // One typed name with its expected outcome. An empty path means a refusal, and the name field
    // then holds the title of the dialog that has to appear.
    struct Case
    {
        juce::String typed;
        juce::String expectedPath; // relative to User; empty = refused
        juce::String expectedName; // "-" = no preset_name; else when refused, the message's title
    };
    // Each "é" takes two bytes in UTF-8, so the 200 characters make 400 bytes, well over the 255
    // that a file name may have.
    const juce::String e200 = juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 200);
    // The order matters because all rows save into the same User folder. "Lead(5)" typed three
    // times counts up to (6) and (7), and a repeated "Same" goes on with (2) and (3), while the
    // stored preset name stays as typed. Quotes keep a slash from making a folder: 'a/b' is stored
    // in full, but its file is called 'ab'.
    const Case cases[] = {
        { "Rock/Lead", "Rock/Lead.bt_preset", "Lead" },
        { "Rock\\Lead2", "Rock/Lead2.bt_preset", "Lead2" },
        { "Rock//Lead3", "Rock/Lead3.bt_preset", "Lead3" },
        { "  /Rock/ /Lead4", "Rock/Lead4.bt_preset", "Lead4" },
        { "'a/b'", "'ab'.bt_preset", "'a/b'" },
        { "Clean?", "Clean.bt_preset", "Clean?" },
        { "", "", "Save Preset As" },
        { "/ /", "", "Save Preset As" },
        { "   ", "", "Save Preset As" },
        { "Rock/..", "", "Save Preset As" },
        { ".hidden", "hidden.bt_preset", ".hidden" },
        { "Lead(5)", "Lead(5).bt_preset", "Lead(5)" },
        { "Lead(5)", "Lead(6).bt_preset", "Lead(5)" },
        { "Lead(5)", "Lead(7).bt_preset", "Lead(5)" },
        { "~/x", "~/x.bt_preset", "x" },
        { "~root/x", "~root/x.bt_preset", "x" },
        { "../x", "", "Save Preset As" },
        { "../../x", "", "Save Preset As" },
        { "./x", "", "Save Preset As" },
        { "Same", "Same.bt_preset", "Same" },
        { "Same", "Same(2).bt_preset", "Same" },
        { "Same", "Same(3).bt_preset", "Same" },
    };

    const auto homeFolder = home.getHome();
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("typed: " + c.typed);
        // Covers the whole home folder rather than just User, so a file that lands outside User
        // shows up as an addition too.
        const auto before = snapshot (homeFolder);
        Probe probe;
        // The outcome is checked right after the call without running the message loop, so the
        // callback has to be called and deleted before savePresetAsNamed returns.
        const bool written = manager().savePresetAsNamed (c.typed, new ProbeCallback (probe));
        EXPECT_EQ (written, c.expectedPath.isNotEmpty());
        EXPECT_EQ (probe.result, written ? 1 : 0) << "the after-save callback hears the outcome";
        EXPECT_TRUE (probe.deleted);

        const auto after = snapshot (homeFolder);
        std::vector<juce::String> added;
        for (const auto& [path, bytes] : after)
            if (before.count (path) == 0)
                added.push_back (path);

        // A refusal must add no file and open exactly one dialog. It is closed before the next
        // row, whose own count of dialogs would otherwise be wrong.
        if (! written)
        {
            EXPECT_TRUE (added.empty());
            auto dialogs = dialogsOf (*editor);
            ASSERT_EQ (dialogs.size(), 1);
            EXPECT_EQ (dialogs[0]->getName(), c.expectedName);
            dialogs[0]->postCommandMessage (cmn::closeDialogCommand);
            waitForNoDialogs();
            continue;
        }

        // Exactly one new file also rules out a leftover temporary from the writer.
        ASSERT_EQ (added.size(), 1u);
        const juce::File file (added[0]);
        EXPECT_TRUE (file.isAChildOf (user));
        EXPECT_EQ (file.getRelativePathFrom (user), c.expectedPath);
        auto xml = cmn::readPresetXml (file);
        ASSERT_NE (xml, nullptr);
        if (c.expectedName == "-")
            EXPECT_FALSE (xml->hasAttribute ("preset_name"));
        else
            EXPECT_EQ (xml->getStringAttribute ("preset_name"), c.expectedName);
        // Saving under a new name also makes that preset the current one, identified by the uid in
        // the file just written.
        EXPECT_EQ (processor->currentPresetUid, xml->getStringAttribute ("uid"));
    }

    // 200 x "é": one file in User, its name within 255 bytes, and no shorter than it must be:
    // nothing is kept back for the writer's temporary (at most the room for a number in brackets).
    const auto before = user.findChildFiles (juce::File::findFiles, false, "*");
    EXPECT_TRUE (manager().savePresetAsNamed (e200, nullptr));
    const auto files = user.findChildFiles (juce::File::findFiles, false, "*");
    ASSERT_EQ (files.size(), before.size() + 1);
    for (const auto& f : files)
    {
        EXPECT_LE (f.getFileName().getNumBytesAsUTF8(), 255u);
        // Only the new file has to be long. The extension takes 10 of the 255 bytes, which leaves
        // 245, or 122 two-byte characters; the bound of 240 allows for a bracketed number.
        if (! before.contains (f))
        {
            EXPECT_GE (f.getFileName().getNumBytesAsUTF8(), 240u) << f.getFileName();
        }
    }
}

// A name with folders that are not allowed says what is wrong with it; it is no disk fault.
TEST_F (UiFixture, ARefusedTypedNameSaysWhatIsWrongWithIt)
{
    // A plain file stands where the typed name "plain/x" needs a folder. It is made before the
    // snapshot, so it belongs to the expected state.
    ASSERT_TRUE (user.getChildFile ("plain").replaceWithText ("a file"));
    const struct { const char* typed; const char* message; } cases[] = {
        { "../../esc", "'..' cannot be used as a folder name: presets are saved in the folder 'User' (a name before a '/' makes a folder inside it)." },
        { "./x", "'.' cannot be used as a folder name: presets are saved in the folder 'User' (a name before a '/' makes a folder inside it)." },
        { "plain/x", "'plain' is not a folder: choose another folder name." },
    };
    const auto before = snapshot (home.getHome());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        EXPECT_FALSE (manager().savePresetAsNamed (c.typed, nullptr));
        // The box is looked up straight after the call, so a refusal has to open it without
        // waiting for a posted message.
        auto* box = openContent<FullClientDialog::MessageBox> (*editor);
        ASSERT_NE (box, nullptr);
        EXPECT_EQ (dialogsOf (*editor)[0]->getName(), "Save Preset As");
        EXPECT_EQ (box->message, c.message);
        dialogsOf (*editor)[0]->postCommandMessage (cmn::closeDialogCommand);
        ASSERT_TRUE (waitForNoDialogs());
    }
    // Compares contents as well as paths, so an existing file that was rewritten would be noticed,
    // not just an added one.
    EXPECT_EQ (snapshot (home.getHome()), before) << "nothing written";
}

TEST_F (UiFixture, SaveAsMakesNoFolderThroughALinkOutOfUser)
{
    // "User/out" leads to a folder beside the presets: nothing may be made there.
    const auto outside = home.getHome().getChildFile ("outside");
    ASSERT_TRUE (outside.createDirectory().wasOk());
    // The object the method is called on is the link's target and the argument is the link to
    // make, so "User/out" points at the outside folder.
    ASSERT_TRUE (outside.createSymbolicLink (user.getChildFile ("out"), false));
    // The target "nowhere" is never created, so this link leads to nothing. Saving through it must
    // not bring the target into being either.
    ASSERT_TRUE (home.getHome().getChildFile ("nowhere").createSymbolicLink (user.getChildFile ("dangling"), false));

    const struct { const char* typed; const char* message; } cases[] = {
        { "out/escaped_dir/x", "The folder 'out' leads outside the folder 'User': choose another folder name." },
        { "out/x", "The folder 'out' leads outside the folder 'User': choose another folder name." },
        { "dangling/x", "'dangling' is not a folder: choose another folder name." },
        { "dangling/deeper/x", "'dangling' is not a folder: choose another folder name." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        EXPECT_FALSE (manager().savePresetAsNamed (c.typed, nullptr));
        auto dialogs = dialogsOf (*editor);
        ASSERT_EQ (dialogs.size(), 1);
        EXPECT_EQ (dialogs[0]->getName(), "Save Preset As");
        if (auto* box = dynamic_cast<FullClientDialog::MessageBox*> (dialogs[0]->getContent()))
        {
            EXPECT_EQ (box->message, c.message);
        }
        dialogs[0]->postCommandMessage (cmn::closeDialogCommand);
        ASSERT_TRUE (waitForNoDialogs());
    }
    // Folders are counted along with files, because "out/escaped_dir/x" could leave an empty
    // folder behind even when the preset itself is refused.
    EXPECT_EQ (outside.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_FALSE (home.getHome().getChildFile ("nowhere").exists());

    // A link that stays inside User is followed.
    ASSERT_TRUE (user.getChildFile ("Real").createDirectory().wasOk());
    ASSERT_TRUE (user.getChildFile ("Real").createSymbolicLink (user.getChildFile ("Alias"), false));
    // "inner" does not exist yet, so this also shows that folders can still be made behind a link
    // whose target lies inside User.
    EXPECT_TRUE (manager().savePresetAsNamed ("Alias/inner/y", nullptr));
    EXPECT_TRUE (user.getChildFile ("Real/inner/y.bt_preset").existsAsFile());
}

TEST_F (UiFixture, ToolbarSaveThatFailsShowsTheWriteError)
{
    loadAndChange ("A");
    auto& bar = *manager().actionToolbar;
    bar.setSize (216, 32);
    {
        // Writes fail for every user, root included: the one writer's own failure, where the
        // system would refuse to make the temporary.
        cmn::SafeFileWriter::ScopedFailure failure (cmn::SafeFileWriter::Step::open, EACCES, user.getFullPathName());
        // Takes whatever the failing write prints to stderr out of the test output. Only one
        // capture can be active at a time, so it has to be ended before another one starts.
        testing::internal::CaptureStderr();
        bar.saveButton.triggerClick();
        FullClientDialog::MessageBox* box = nullptr;
        ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return (box = openContent<FullClientDialog::MessageBox> (*editor)) != nullptr; }));
        testing::internal::GetCapturedStderr();
        EXPECT_EQ (dialogsOf (*editor)[0]->getName(), "Write error!");
        EXPECT_EQ (box->message, "Unable to write file 'A.bt_preset'");
        EXPECT_EQ (box->buttons[0]->getButtonText(), "OK");
        EXPECT_TRUE (editor->combo.hasChangesMark) << "the changes are still unsaved";
        EXPECT_NEAR (gainIn (user.getChildFile ("A.bt_preset")), 0.25f, 1e-4);
        box->buttons[0]->triggerClick();
        // The box must be gone before the second save, since the test ends by checking that a
        // successful save opens no dialog.
        ASSERT_TRUE (waitForNoDialogs());
    }

    // Once writes work the same click saves quietly.
    bar.saveButton.triggerClick();
    // The mark disappears only when the save succeeds, which makes it the signal to wait for. The
    // file is read after that.
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return ! editor->combo.hasChangesMark; }));
    EXPECT_NEAR (gainIn (user.getChildFile ("A.bt_preset")), 0.9f, 1e-4);
    EXPECT_TRUE (dialogsOf (*editor).isEmpty());
}

// Return in the name field is "Ok".
TEST_F (UiFixture, ProposesMyPresetWhenTheCurrentPresetIsUnknownAndReturnSavesIt)
{
    processor->currentPresetUid = "{00000000-0000-0000-0000-000000000000}";
    // With a current uid that belongs to no listed preset there is no name to build on, so the
    // field falls back to a fixed proposal.
    manager().saveCurrentPresetAs (nullptr);
    auto* name = openContent<Manager::AskUserAboutPresetName> (*editor);
    ASSERT_NE (name, nullptr);
    EXPECT_EQ (name->nameEditor.getText(), "My preset");

    EXPECT_TRUE (name->nameEditor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    ASSERT_TRUE (waitForNoDialogs());
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return user.getChildFile ("My preset.bt_preset").existsAsFile(); }));
    EXPECT_EQ (processor->currentPresetUid, cmn::makePresetUid (user.getChildFile ("My preset.bt_preset").getFullPathName()));
}

TEST_F (UiFixture, AFailingWriteShowsTheWriteErrorAndKeepsTheChanges)
{
    // Stays in force until the end of the test, so both the save under a new name and the plain
    // save below fail. Loading is unaffected, as only writes are made to fail.
    cmn::SafeFileWriter::ScopedFailure failure (cmn::SafeFileWriter::Step::open, EACCES, user.getFullPathName());
    testing::internal::CaptureStderr();

    // Save as from a factory preset.
    loadAndChange ("F");
    askToSelect ("B")->getOkayButton().triggerClick();
    Manager::AskUserAboutPresetName* name = nullptr;
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return (name = openContent<Manager::AskUserAboutPresetName> (*editor)) != nullptr; }));
    name->okButton.triggerClick();
    FullClientDialog::MessageBox* box = nullptr;
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return (box = openContent<FullClientDialog::MessageBox> (*editor)) != nullptr; }));
    EXPECT_EQ (dialogsOf (*editor)[0]->getName(), "Write error!");
    EXPECT_EQ (box->buttons[0]->getButtonText(), "OK");
    // Lets any pending switch to B run before checking that there was none. A save that failed
    // must not go on to load the target, or the changes would be lost.
    settle();
    EXPECT_EQ (processor->currentPresetUid, uidFor ("F")) << "no switch";
    EXPECT_NEAR (processor->get ("amp_gain"), 0.9f, 1e-4);
    box->buttons[0]->triggerClick();
    ASSERT_TRUE (waitForNoDialogs());

    // "Okay" on a user preset whose save fails: the box names the file, the preset stays.
    manager().loadPresetByItemId (itemOf ("A"));
    // A is loaded by its item id without answering a question about F's changes. The new edit then
    // creates the unsaved state that the second half needs.
    processor->set ("amp_gain", 0.9f);
    settle();
    auto* ask = askToSelect ("B");
    ASSERT_NE (ask, nullptr);
    ask->getOkayButton().triggerClick();
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&]
    {
        // The save question can itself be found as a message box while it is still open, so the
        // wait goes on until the box on show is not that question.
        box = openContent<FullClientDialog::MessageBox> (*editor);
        return box != nullptr && dynamic_cast<Manager::AskUserAboutSaveChanges*> (box) == nullptr;
    }));
    EXPECT_EQ (dialogsOf (*editor)[0]->getName(), "Write error!");
    EXPECT_EQ (box->message, "Unable to write file 'A.bt_preset'");
    settle();
    EXPECT_EQ (processor->currentPresetUid, uidFor ("A"));
    EXPECT_NEAR (processor->get ("amp_gain"), 0.9f, 1e-4);
    // The file still has its old 0.25, so the failed write neither changed nor truncated the
    // existing preset.
    EXPECT_NEAR (gainIn (user.getChildFile ("A.bt_preset")), 0.25f, 1e-4);
    testing::internal::GetCapturedStderr();
}

//==============================================================================
TEST_F (UiFixture, Layouts)
{
    // The contents are built directly, without a dialog around them, so the layout depends only on
    // the size set here.
    Manager::AskUserAboutPresetName name (manager(), "x", nullptr);
    name.setSize (400, 180);
    // A margin of 10 on both sides turns the width of 400 into 380 for the label and the field.
    // The buttons end at 146 + 24 = 170, again 10 above the lower edge.
    EXPECT_EQ (name.promptLabel.getBounds(), juce::Rectangle<int> (10, 29, 380, 30));
    EXPECT_EQ (name.nameEditor.getBounds(), juce::Rectangle<int> (10, 74, 380, 30));
    EXPECT_EQ (name.okButton.getBounds(), juce::Rectangle<int> (86, 146, 114, 24));
    EXPECT_EQ (name.cancelButton.getBounds(), juce::Rectangle<int> (238, 146, 114, 24));

    Manager::AskUserAboutSaveChanges ask (manager(), 2, false);
    EXPECT_EQ (ask.getWidth(), 270);
    // The text height depends on the font in use, so the expected height is the fixed 262 plus
    // whatever the laid-out text takes, cut to whole pixels.
    EXPECT_EQ (ask.getHeight(), 262 + (int) ask.textLayout.getHeight());
    EXPECT_EQ (ask.getOkayButton().getButtonText(), "Okay");
    EXPECT_LT (ask.getOkayButton().getY(), ask.getDontSaveButton().getY());
    EXPECT_LT (ask.getDontSaveButton().getY(), ask.getCancelButton().getY());
    EXPECT_EQ (ask.getCancelButton().getBottom(), ask.getHeight() - 16);

    auto& bar = *manager().actionToolbar;
    bar.setSize (240, 32);
    const juce::Component* row[] = { &bar.resetButton, &bar.saveButton, &bar.saveAsButton, &bar.openFolderButton, &bar.deleteButton };
    // The gaps between the 32 pixel buttons are uneven: 16, 8, 16 and 24. The last button ends at
    // 196 + 32 = 228, which is 12 short of the right edge.
    const int xs[] = { 4, 52, 92, 140, 196 };
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (row[i]->getX(), xs[i]) << i;
        EXPECT_EQ (row[i]->getWidth(), 32) << i;
    }
    bar.setSize (216, 32);
    // With 24 pixels less, the delete button moves 16 to the left and loses 8 in width. It ends at
    // 204, so the margin of 12 on the right is kept.
    EXPECT_EQ (bar.deleteButton.getX(), 180);
    EXPECT_EQ (bar.deleteButton.getWidth(), 24);
    EXPECT_FLOAT_EQ (bar.saveButton.textScale, 1.5f);
    EXPECT_EQ (bar.openFolderButton.getTooltip(), "Open preset folder");
}

TEST_F (UiFixture, SaveAndDeleteFollowTheCurrentPresetEachTimeTheMenuShows)
{
    auto& bar = *manager().actionToolbar;
    bar.setSize (216, 32);
    manager().selectPreset (itemOf ("A"));
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return processor->currentPresetUid == uidFor ("A"); }));

    // The row goes into a (stand-in) menu item, then the preset changes while it is closed.
    juce::Component holder;
    // Becoming visible inside a parent is what happens when a menu shows the row, and this is the
    // moment at which the buttons must pick up the current preset.
    holder.addAndMakeVisible (bar);
    EXPECT_TRUE (bar.saveButton.isEnabled());
    EXPECT_TRUE (bar.deleteButton.isEnabled());
    holder.removeChildComponent (&bar);

    manager().selectPreset (itemOf ("F"));
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return processor->currentPresetUid == uidFor ("F"); }));
    holder.addAndMakeVisible (bar); // same size: no layout, yet the enablement is fresh
    EXPECT_FALSE (bar.saveButton.isEnabled());
    EXPECT_FALSE (bar.deleteButton.isEnabled());
    // A factory preset cannot be saved over or deleted, but going back to the default preset stays
    // possible.
    EXPECT_TRUE (bar.resetButton.isEnabled());
    holder.removeChildComponent (&bar);

    // Save never writes a factory file, whatever is clicked.
    processor->set ("amp_gain", 0.9f);
    // Enabling the button by force gets past the first barrier, so the click tests that the save
    // itself refuses to write a factory preset.
    bar.saveButton.setEnabled (true);
    bar.saveButton.triggerClick();
    settle();
    EXPECT_NEAR (gainIn (presetsFolder().getChildFile ("Factory/F.bt_preset")), 0.5f, 1e-4);
}

TEST_F (UiFixture, DeleteLoadsTheNeighbourAndAFailedDeleteKeepsThePreset)
{
    // Items: 1 default, F in Factory, then A and B in User (B last).
    EXPECT_EQ (itemOf ("B"), manager().numPresets);
    manager().selectPreset (itemOf ("B"));
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return processor->currentPresetUid == uidFor ("B"); }));

    manager().actionToolbar->updateEnablement(); // as when the menu shows the row
    manager().actionToolbar->deleteButton.triggerClick();
    FullClientDialog::MessageBox* box = nullptr;
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return (box = openContent<FullClientDialog::MessageBox> (*editor)) != nullptr; }));
    EXPECT_EQ (box->glyph, "H");
    ASSERT_EQ (box->buttons.size(), 2);
    EXPECT_EQ (box->buttons[1]->getButtonText(), "Okay");
    // Button 0 is the one that declines and button 1 confirms, hence the check of the label at
    // index 1 before it is clicked.
    box->buttons[1]->triggerClick();
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return processor->currentPresetUid == uidFor ("A"); })) << "the previous one";
    EXPECT_FALSE (user.getChildFile ("B.bt_preset").exists());

    // Any other item loads the next one.
    writePreset (*processor, user.getChildFile ("C.bt_preset"), uidFor ("C"), "C", true, 0.6f);
    manager().rescanPresets();
    // Calls the handler for the answer directly, with 1 for yes, and skips the dialog. B is
    // already gone, so the item after A is the C just added, and C is loaded.
    Manager::deletePresetAnswered (1, &manager(), uidFor ("A"));
    EXPECT_EQ (processor->currentPresetUid, uidFor ("C"));

    // A failed delete: a box naming the file, the preset kept and still listed.
    manager().selectPreset (itemOf ("C"));
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return processor->currentPresetUid == uidFor ("C"); }));
    const auto file = user.getChildFile ("C.bt_preset");
    file.deleteFile();
    // Creating the inner file also makes the missing parent, so the preset's path now names a
    // folder that is not empty.
    file.getChildFile ("inside").create(); // a folder with something in it cannot be deleted as a file
    Manager::deletePresetAnswered (1, &manager(), uidFor ("C"));
    EXPECT_EQ (processor->currentPresetUid, uidFor ("C"));
    // The id 0 stands for a name that is not listed, so this shows that the failed delete left C
    // in the list.
    EXPECT_NE (itemOf ("C"), 0);
    auto* problem = openContent<FullClientDialog::MessageBox> (*editor);
    ASSERT_NE (problem, nullptr);
    // A single button marks this as a message rather than another question.
    EXPECT_EQ (problem->buttons.size(), 1);

    // Cancel and non-user presets do nothing.
    Manager::deletePresetAnswered (0, &manager(), uidFor ("C"));
    Manager::deletePresetAnswered (1, &manager(), uidFor ("F"));
    // The answer was yes, yet the factory file is still there: the handler checks the kind of
    // preset itself and does not rely on the disabled button.
    EXPECT_TRUE (presetsFolder().getChildFile ("Factory/F.bt_preset").existsAsFile());
}

TEST_F (UiFixture, DeleteQuestionTexts)
{
    EXPECT_EQ (cmn::deleteQuestionFor ("A"), "Do you want to delete preset 'A'?");
    // An empty name drops the quotes as well, so the question does not show an empty pair.
    EXPECT_EQ (cmn::deleteQuestionFor (""), "Do you want to delete preset?");

    manager().selectPreset (itemOf ("A"));
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return processor->currentPresetUid == uidFor ("A"); }));
    manager().showDeleteQuestion();
    auto dialogs = dialogsOf (*editor);
    ASSERT_EQ (dialogs.size(), 1);
    EXPECT_EQ (dialogs[0]->getName(), cmn::IAppAdapter::getInstance()->getProductName());
    EXPECT_FLOAT_EQ (dialogs[0]->getDimAlpha(), 0.5f);
    dialogs[0]->getDismissButton()->triggerClick(); // closed without an answer: nothing deleted
    ASSERT_TRUE (waitForNoDialogs());
    EXPECT_TRUE (user.getChildFile ("A.bt_preset").existsAsFile());
}

TEST_F (UiFixture, ResetWithChangesAsksFirstAndOpenFolderRecreatesIt)
{
    loadAndChange ("A");
    manager().actionToolbar->resetButton.triggerClick();
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return openContent<Manager::AskUserAboutSaveChanges> (*editor) != nullptr; }));
    // Reset is handled as selecting item 1, the default preset, and so goes through the same
    // question as any other change of preset.
    EXPECT_EQ (openContent<Manager::AskUserAboutSaveChanges> (*editor)->targetItemId, 1);
    openContent<Manager::AskUserAboutSaveChanges> (*editor)->getCancelButton().triggerClick();
    ASSERT_TRUE (waitForNoDialogs());

    juce::Array<juce::File> opened;
    // The opener is shared by the whole class and the replacement refers to the local list, so the
    // previous one has to be back in place before that list goes away.
    auto previous = Manager::folderOpener();
    Manager::folderOpener() = [&] (const juce::File& f) { opened.add (f); return true; };
    presetsFolder().deleteRecursively();
    // Earlier steps may already have installed presets, so the count is taken here and compared as
    // a difference of one.
    const auto installs = processor->installCalls;
    manager().actionToolbar->openFolderButton.triggerClick();
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return opened.size() == 1; }));
    Manager::folderOpener() = previous;
    EXPECT_EQ (opened[0], presetsFolder());
    EXPECT_TRUE (presetsFolder().isDirectory());
    EXPECT_EQ (processor->installCalls, installs + 1);
}

// "Open preset folder" without a program that opens folders: a message names the folder
// (the click used to do nothing visible), and the attempt leaves no child process behind.
TEST_F (UiFixture, OpenFolderWithoutAnOpenerSaysWhereThePresetsAre)
{
    // Child processes that exist before the test are noted first, so only those started by the
    // button count as left behind.
    const auto before = testutil::childProcessesOfThisProcess();
    for (const auto program : { testutil::ScopedFakeXdgOpen::Program::installed, testutil::ScopedFakeXdgOpen::Program::missing })
    {
        const bool installed = program == testutil::ScopedFakeXdgOpen::Program::installed;
        SCOPED_TRACE (installed ? "xdg-open installed" : "no xdg-open");
        testutil::ScopedFakeXdgOpen fake (program);
        manager().actionToolbar->openFolderButton.triggerClick();
        if (installed)
        {
            ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return fake.openedArguments().size() == 1; }));
            EXPECT_EQ (fake.openedArguments()[0], presetsFolder().getFullPathName());
            // Gives a wrongly opened message time to appear before the test states that there is
            // none.
            settle();
            EXPECT_TRUE (dialogsOf (*editor).isEmpty());
        }
        else
        {
            FullClientDialog::MessageBox* box = nullptr;
            ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return (box = openContent<FullClientDialog::MessageBox> (*editor)) != nullptr; }));
            EXPECT_EQ (dialogsOf (*editor)[0]->getName(), "Open preset folder");
            const auto text = Manager::folderNotOpenedText (presetsFolder());
            // The path follows the first line break and may itself be broken over several lines.
            // Removing those breaks must give back the complete path.
            EXPECT_EQ (text.fromFirstOccurrenceOf ("\n", false, false).removeCharacters ("\n"), presetsFolder().getFullPathName());
            const auto& layout = box->textLayout;
            // The last laid-out line must end at the last character of the text. An earlier end
            // would mean that part of the path is cut off in the box.
            EXPECT_EQ (layout.getLine (layout.getNumLines() - 1).stringRange.getEnd(), text.length()) << "the box shows it";
            box->buttons[0]->triggerClick();
            ASSERT_TRUE (waitForNoDialogs());
        }
        // Checked in both passes, since a failed attempt to start the program could leave a child
        // behind just as a successful one could.
        EXPECT_TRUE (testutil::childProcessesNotIn (before).isEmpty());
    }
}

TEST_F (UiFixture, ManagerOrComboGoneWhileADialogOrTheMenuIsOpen)
{
    loadAndChange ("A");
    auto* ask = askToSelect ("B");
    ASSERT_NE (ask, nullptr);
    // Destroys the manager while its question is still open. The dialog stays usable, so the click
    // below reaches an answer that no longer has a manager to act on it.
    editor->manager.reset();
    ask->getOkayButton().triggerClick();
    settle();
    EXPECT_EQ (processor->currentPresetUid, uidFor ("A"));
    EXPECT_NEAR (gainIn (user.getChildFile ("A.bt_preset")), 0.25f, 1e-4) << "nothing saved";
    waitForNoDialogs();

    // The menu open, then the whole editor (combo and manager) goes.
    editor->manager = std::make_unique<Manager> (*processor, &editor->combo);
    editor->combo.showPopup();
    testutil::deliverPostedMessages (1); // the combo opens its menu from a posted message
    editor.reset();
    // The menu leaves the modal state at once; its window is deleted from a message posted then.
    EXPECT_TRUE (testutil::runMessageLoopUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }));
    testutil::deliverPostedMessages();
    // The call returns true only if it found a menu to close, so false confirms that no menu
    // window outlived the editor.
    EXPECT_EQ (juce::PopupMenu::dismissAllActiveMenus(), false);
}

//==============================================================================
TEST_F (UiFixture, ComboDrawingProbes)
{
    auto& combo = editor->combo;
    combo.setBounds (10, 10, 240, 32);
    const auto base = combo.findColour (0).contrasting (0.05f);
    auto shot = [&] { return combo.createComponentSnapshot (combo.getLocalBounds(), true); };
    // Counts the pixels whose brightness differs from the background by more than 0.15. The margin
    // keeps faint shading and soft edges from counting as drawing.
    auto inkIn = [] (const juce::Image& img, juce::Rectangle<int> r, juce::Colour bg)
    {
        int n = 0;
        for (int y = r.getY(); y < r.getBottom(); ++y)
            for (int x = r.getX(); x < r.getRight(); ++x)
                if (std::abs (img.getPixelAt (x, y).getBrightness() - bg.getBrightness()) > 0.15f)
                    ++n;
        return n;
    };

    combo.hasChangesMark = false;
    auto plain = shot();
    // The strip covers x 3 to 18, just left of the name, which starts at 20. The changes mark is
    // drawn there, so it can come and go without shifting the text.
    EXPECT_EQ (inkIn (plain, { 3, 4, 16, 24 }, base), 0) << "no mark: the strip stays empty";
    EXPECT_GT (inkIn (plain, { 20, 4, 60, 24 }, base), 0) << "the name from x 20";
    combo.hasChangesMark = true;
    auto marked = shot();
    EXPECT_GT (inkIn (marked, { 3, 4, 16, 24 }, base), 0) << "the mark";
    EXPECT_EQ (inkIn (marked, { 20, 4, 60, 24 }, base), inkIn (plain, { 20, 4, 60, 24 }, base)) << "the name does not move";

    // A disabled parent dims only the arrow.
    const juce::Rectangle<int> arrowArea (240 - 28, 10, 16, 10);
    // The enabled arrow is measured in the first picture, which was taken without a mark. The mark
    // is switched off again below so that both pictures differ only in enablement.
    const auto arrowInkEnabled = inkIn (plain, arrowArea, base);
    combo.hasChangesMark = false;
    editor->setEnabled (false);
    auto dimmed = shot();
    editor->setEnabled (true);
    EXPECT_EQ (inkIn (dimmed, { 20, 4, 60, 24 }, base), inkIn (plain, { 20, 4, 60, 24 }, base));
    // Dimming brings the arrow closer to the background, so fewer pixels pass the brightness
    // threshold. The count for the name must stay exactly the same.
    EXPECT_LT (inkIn (dimmed, arrowArea, base), arrowInkEnabled);
}

TEST_F (UiFixture, MenuTicksAndPicks)
{
    writePreset (*processor, user.getChildFile ("Rock/Lead.bt_preset"), uidFor ("Lead"), "Lead", true, 0.3f);
    // A file written behind the manager's back becomes an item only after a rescan, and itemOf
    // needs that item.
    manager().rescanPresets();
    manager().selectPreset (itemOf ("Lead"));
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return processor->currentPresetUid == uidFor ("Lead"); }));

    auto menu = editor->combo.makePopupMenu();
    juce::StringArray ticked;
    // A std::function is used because the lambda calls itself for sub-menus, so ticks at every
    // depth are collected.
    std::function<void (const juce::PopupMenu&)> walk = [&] (const juce::PopupMenu& m)
    {
        juce::PopupMenu::MenuItemIterator it (m, false);
        while (it.next())
        {
            if (it.getItem().isTicked)
                ticked.add (it.getItem().text);
            if (it.getItem().subMenu != nullptr)
                walk (*it.getItem().subMenu);
        }
    };
    walk (menu);
    // User's presets sit in the top level after the separator; Rock is a sub-menu.
    EXPECT_TRUE (ticked.contains ("Rock"));
    // Both the preset and the sub-menu that contains it are ticked, so the current preset can be
    // found from the top level.
    EXPECT_TRUE (ticked.contains ("Lead"));
    EXPECT_FALSE (ticked.contains ("A"));
    ticked.clear();
    walk (editor->combo.presetMenu);
    EXPECT_TRUE (ticked.isEmpty()) << "the manager's menu keeps no ticks";

    // Dismissed: nothing changes. A pick goes through the manager.
    cmn::PluginPresetCombo::presetMenuFinished (0, &editor->combo);
    // Result 0 means the menu was closed without a pick. Any other result is the id of the item,
    // which is passed on for loading.
    settle();
    EXPECT_EQ (processor->currentPresetUid, uidFor ("Lead"));
    cmn::PluginPresetCombo::presetMenuFinished (itemOf ("A"), &editor->combo);
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return processor->currentPresetUid == uidFor ("A"); }));
    cmn::PluginPresetCombo::presetMenuFinished (itemOf ("B"), nullptr); // combo gone: dropped
}

TEST_F (UiFixture, AThemeChangeRebuildsTheComboLook)
{
    auto* before = &editor->combo.getLookAndFeel();
    // The colour is copied before the theme changes, because the old look object may be gone
    // afterwards and must not be read through the pointer then.
    const auto colourBefore = before->findColour (0);
    juce::String light ("Light");
    editor->look.applyTheme (light, false);
    auto* after = &editor->combo.getLookAndFeel();
    EXPECT_NE (dynamic_cast<cmn::PluginPresetCombo::ComboLnF*> (after), nullptr);
    EXPECT_NE (after->findColour (0), colourBefore) << "the next popup takes the new colours";
}

TEST_F (UiFixture, AskingWriterUsesTheEditorsMessageBoxes)
{
    const auto target = user.getChildFile ("A.bt_preset");
    juce::XmlElement element (cmn::presetRootTag());
    // The element carries a different uid and a gain of 0.6, while the file has A's uid and 0.25.
    // The file's contents therefore show what was taken over.
    cmn::PluginPresetManager::createPresetXml (element, *processor, uidFor ("new"), "A");
    element.setAttribute ("amp_gain", 0.6);

    // The order matters: declining first must leave the file at 0.25, and only the second pass
    // replaces it. The other way round, the check after declining would find 0.6.
    for (const int answer : { 0, 1 })
    {
        SCOPED_TRACE (answer);
        // Starts at -1, so the wait can tell "not answered yet" from both outcomes, and the
        // callback has to run for a declined replacement too.
        int done = -1;
        cmn::writePresetFileAsking (element, target, editor.get(), [&] (bool written) { done = written ? 1 : 0; });
        auto* box = openContent<FullClientDialog::MessageBox> (*editor);
        ASSERT_NE (box, nullptr);
        EXPECT_EQ (dialogsOf (*editor)[0]->getName(), "'A.bt_preset'already exists. Do you want to replace it?");
        ASSERT_EQ (box->buttons.size(), 2);
        box->buttons[answer == 1 ? 1 : 0]->triggerClick(); // buttons: Cancel, then OK above it
        ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return done >= 0; }));
        EXPECT_EQ (done, answer);
        EXPECT_NEAR (gainIn (target), answer == 1 ? 0.6f : 0.25f, 1e-4);
        EXPECT_EQ (cmn::readPresetXml (target)->getStringAttribute ("uid"), uidFor ("A")) << "a replaced preset keeps its uid";
        waitForNoDialogs();
    }

    // A write that fails: the "Write error!" box over the editor.
    user.getChildFile ("plain").create();
    // "plain" is a file, so no preset can be written below it. The target does not exist either,
    // so the failure comes without a question about replacing.
    int done = -1;
    cmn::writePresetFileAsking (element, user.getChildFile ("plain/x.bt_preset"), editor.get(),
                                [&] (bool written) { done = written ? 1 : 0; });
    // The callback must report a failed write as well, or code that waits for the outcome would
    // never go on.
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return done >= 0; }));
    EXPECT_EQ (done, 0);
    auto dialogs = dialogsOf (*editor);
    ASSERT_EQ (dialogs.size(), 1);
    EXPECT_EQ (dialogs[0]->getName(), "Write error!");
}
