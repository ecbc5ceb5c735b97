// The toolbar: its layout table, the A/B and sync commands through the undo history, undo and
// redo with their lines on standard error, and the preset buttons.
#include "controls/FullClientDialog.h"
#include "editor/PluginToolbar.h"
#include "presets/PluginPresetCombo.h"
#include "presets/PluginPresetManager.h"
#include "presets/PresetDialogs.h"
#include "tests/common/TestSupport.h"
#include "tests/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

using editortest::EditorFixture;
using editortest::LayoutEditor;

namespace
{
cmn::PluginToolbar& toolbarOf (EditorFixture& f)
{
    auto& editor = f.open<LayoutEditor> (1000, 500);
    editor.setBounds (0, 0, 1024, 800);
    editor.initialiseEditor();
    editortest::runMessageLoop (30);
    return *editor.getToolbar();
}

int undoSteps (cmn::PluginProcessor& p)
{
    return p.getUndoManager().getUndoDescriptions().size();
}

/** The content of an open dialog over the editor, of the given type, or null. */
template <typename Content>
Content* openDialogContent (juce::Component& editor)
{
    for (auto* child : editor.getChildren())
        if (auto* dialog = dynamic_cast<cmn::FullClientDialog*> (child); dialog != nullptr && dialog->isVisible())
            if (auto* content = dynamic_cast<Content*> (dialog->getContent()))
                return content;
    return nullptr;
}
} // namespace

TEST (Toolbar, LayoutTableAtTwoWidths)
{
    struct Row
    {
        int width;
        juce::Rectangle<int> menu, undo, redo, a, b, sync, previous, next, combo;
    };
    const Row rows[] = {
        { 1024, { 0, 0, 37, 32 }, { 89, 0, 37, 32 }, { 135, 0, 37, 32 }, { 181, 0, 37, 32 }, { 227, 0, 37, 32 },
          { 273, 0, 37, 32 }, { 362, 0, 32, 32 }, { 790, 0, 32, 32 }, { 394, 2, 396, 28 } },
        { 865, { 0, 0, 37, 32 }, { 49, 0, 37, 32 }, { 95, 0, 37, 32 }, { 141, 0, 37, 32 }, { 187, 0, 37, 32 },
          { 233, 0, 37, 32 }, { 282, 0, 32, 32 }, { 710, 0, 32, 32 }, { 314, 2, 396, 28 } },
    };

    EditorFixture f;
    auto& toolbar = toolbarOf (f);
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.width);
        toolbar.setSize (row.width, 32);
        EXPECT_EQ (toolbar.getMainMenuButton().getBounds(), row.menu);
        EXPECT_EQ (toolbar.getUndoButton().getBounds(), row.undo);
        EXPECT_EQ (toolbar.getRedoButton().getBounds(), row.redo);
        EXPECT_EQ (toolbar.getStateAButton().getBounds(), row.a);
        EXPECT_EQ (toolbar.getStateBButton().getBounds(), row.b);
        EXPECT_EQ (toolbar.getSyncAButton().getBounds(), row.sync);
        EXPECT_EQ (toolbar.getSyncBButton().getBounds(), row.sync);
        EXPECT_EQ (toolbar.getPreviousPresetButton().getBounds(), row.previous);
        EXPECT_EQ (toolbar.getNextPresetButton().getBounds(), row.next);
        EXPECT_EQ (toolbar.getPresetCombo().getBounds(), row.combo);
    }

    EXPECT_EQ (toolbar.getMainMenuButton().getTooltip(), "Main menu");
    EXPECT_EQ (toolbar.getUndoButton().getTooltip(), "Undo");
    EXPECT_EQ (toolbar.getRedoButton().getTooltip(), "Redo");
    EXPECT_EQ (toolbar.getSyncBButton().getTooltip(), "Sync settings between two plug-in states");
    EXPECT_FALSE (toolbar.getInputMutedButton().isVisible());
}

TEST (Toolbar, StateButtonsAddOneStepOnlyWhenTheySwitch)
{
    EditorFixture f;
    auto& toolbar = toolbarOf (f);
    auto& p = f.processor;
    ASSERT_FALSE (p.bState);
    EXPECT_TRUE (toolbar.getStateAButton().getToggleState());
    EXPECT_TRUE (toolbar.getSyncAButton().isVisible());
    EXPECT_FALSE (toolbar.getSyncBButton().isVisible());
    const int before = undoSteps (p);

    toolbar.getStateAButton().triggerClick();
    editortest::runMessageLoop (30);
    EXPECT_EQ (undoSteps (p), before);
    EXPECT_TRUE (toolbar.getStateAButton().getToggleState()); // a click never toggles it

    toolbar.getStateBButton().triggerClick();
    editortest::runMessageLoop (30);
    EXPECT_EQ (undoSteps (p), before + 1);
    EXPECT_EQ (p.getUndoManager().getUndoDescription(), "b_state");
    EXPECT_TRUE (p.bState);
    EXPECT_TRUE (toolbar.getStateBButton().getToggleState());
    EXPECT_FALSE (toolbar.getStateAButton().getToggleState());
    EXPECT_TRUE (toolbar.getSyncBButton().isVisible());
    EXPECT_FALSE (toolbar.getSyncAButton().isVisible());

    p.getUndoManager().undo();
    editortest::runMessageLoop (30);
    EXPECT_FALSE (p.bState);
    EXPECT_TRUE (toolbar.getStateAButton().getToggleState());
}

TEST (Toolbar, SyncOfSlotsThatDifferOnlyInAttributeOrderAddsNoStep)
{
    EditorFixture f;
    auto& toolbar = toolbarOf (f);
    auto& p = f.processor;

    // Both slots hold the current parameters, the second with its attributes reversed (after the
    // processor has written its pending parameter changes into the active slot).
    editortest::runMessageLoop (100);
    p.storeParametersToTree (p.abStates[0]);
    juce::XmlElement reversed (p.abStates[0].getTagName());
    for (int i = p.abStates[0].getNumAttributes(); --i >= 0;)
        reversed.setAttribute (p.abStates[0].getAttributeName (i), p.abStates[0].getAttributeValue (i));
    p.abStates[1] = reversed;
    ASSERT_FALSE (p.abStates[0].isEquivalentTo (&p.abStates[1], false));

    const int before = undoSteps (p);
    toolbar.getSyncAButton().triggerClick();
    editortest::runMessageLoop (30);
    EXPECT_EQ (undoSteps (p), before) << p.getUndoManager().getUndoDescriptions().joinIntoString (",");

    p.abStates[1].setAttribute ("amp_gain", 0.125);
    toolbar.getSyncAButton().triggerClick();
    editortest::runMessageLoop (30);
    EXPECT_EQ (undoSteps (p), before + 1);
    EXPECT_EQ (p.getUndoManager().getUndoDescription(), "sync_state");
}

TEST (Toolbar, EachUndoAndRedoClickWritesOneLineBeforeItsStep)
{
    EditorFixture f;
    auto& toolbar = toolbarOf (f);
    auto& p = f.processor;
    toolbar.getStateBButton().triggerClick();
    editortest::runMessageLoop (30);
    ASSERT_TRUE (p.bState);

    editortest::StderrCapture capture;
    toolbar.getUndoButton().triggerClick();
    EXPECT_TRUE (p.bState); // posted: nothing happens inside the click
    editortest::runMessageLoop (50);
    EXPECT_FALSE (p.bState);
    EXPECT_EQ (capture.text(), "Undo started\n");

    toolbar.getRedoButton().triggerClick();
    editortest::runMessageLoop (50);
    EXPECT_TRUE (p.bState);
    EXPECT_EQ (capture.text(), "Undo started\nRedo started\n");

    // An editor that is gone before the posted step runs: no line, no step.
    toolbar.getUndoButton().triggerClick();
    f.closeEditor();
    editortest::runMessageLoop (50);
    EXPECT_TRUE (p.bState);
    EXPECT_EQ (capture.text(), "Undo started\nRedo started\n");
}

TEST (Toolbar, PresetButtonsFollowThePlaceOfTheCurrentPreset)
{
    EditorFixture f;
    auto& toolbar = toolbarOf (f);
    auto& editor = *f.editor;
    auto* manager = editor.getPresetManager();
    ASSERT_NE (manager, nullptr);
    const int count = manager->numPresets;
    ASSERT_GE (count, 3);

    auto uidOf = [manager] (int itemId)
    {
        cmn::PluginPresetManager::PresetInfo info;
        return manager->findPresetByItemId (itemId, info) ? info.uid : juce::String();
    };

    struct Row
    {
        juce::String uid;
        bool previous, next;
    };
    const Row rows[] = { { uidOf (1), false, true }, { uidOf (2), true, true }, { uidOf (count), true, false },
                         { "{not-a-preset}", false, false } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.uid);
        f.processor.currentPresetUid = row.uid;
        toolbar.refreshButtonStates();
        EXPECT_EQ (toolbar.getPreviousPresetButton().isEnabled(), row.previous);
        EXPECT_EQ (toolbar.getNextPresetButton().isEnabled(), row.next);
    }

    // Next from the first preset (loaded, so without changes) selects the second.
    ASSERT_TRUE (manager->loadPresetByItemId (1));
    editortest::runMessageLoop (100);
    ASSERT_EQ (f.processor.currentPresetUid, uidOf (1));
    {
        cmn::PluginPresetManager::PresetInfo info;
        ASSERT_TRUE (manager->findPresetByUid (uidOf (1), info));
        ASSERT_FALSE (info.hasChanges);
        ASSERT_EQ (toolbar.getPresetCombo().getSelectedId(), 1);
    }
    toolbar.refreshButtonStates();
    toolbar.getNextPresetButton().triggerClick();
    editortest::runMessageLoop (100);
    EXPECT_EQ (f.processor.currentPresetUid, uidOf (2));

    toolbar.getPreviousPresetButton().triggerClick();
    editortest::runMessageLoop (100);
    EXPECT_EQ (f.processor.currentPresetUid, uidOf (1));
}

// The place of the current preset in the stepping order changes with every save as, import and
// delete (the items are numbered anew): the buttons follow it, and stepping goes on from there.
TEST (Toolbar, PresetButtonsFollowSaveAsImportAndDelete)
{
    EditorFixture f;
    auto& toolbar = toolbarOf (f);
    auto& editor = *f.editor;
    auto& p = f.processor;
    auto* manager = editor.getPresetManager();
    ASSERT_NE (manager, nullptr);
    auto& previous = toolbar.getPreviousPresetButton();
    auto& next = toolbar.getNextPresetButton();

    const auto current = [&]
    {
        cmn::PluginPresetManager::PresetInfo info;
        manager->findPresetByUid (p.currentPresetUid, info);
        return info;
    };
    // The buttons' states once the posted refreshes have run, against the current item's place.
    const auto expectButtonsFollow = [&] (const char* when, bool previousEnabled, bool nextEnabled)
    {
        SCOPED_TRACE (when);
        editortest::runMessageLoop (100);
        const auto info = current();
        ASSERT_GT (info.itemId, 0);
        EXPECT_EQ (previous.isEnabled(), previousEnabled) << info.name << " item " << info.itemId << " of " << manager->numPresets;
        EXPECT_EQ (next.isEnabled(), nextEnabled) << info.name << " item " << info.itemId << " of " << manager->numPresets;
    };
    const auto step = [&] (cmn::MainToolbarButton& button, const juce::String& expectedName)
    {
        SCOPED_TRACE ("step to " + expectedName);
        const int before = current().itemId;
        button.triggerClick();
        EXPECT_TRUE (testutil::runMessageLoopUntil ([&] { return current().name == expectedName; }))
            << "still on " << current().name;
        EXPECT_EQ (current().itemId, before + (&button == &next ? 1 : -1));
    };
    const auto saveAs = [&] (const juce::String& typedName)
    {
        manager->actionToolbar->saveAsButton.triggerClick();
        cmn::PluginPresetManager::AskUserAboutPresetName* name = nullptr;
        ASSERT_TRUE (testutil::runMessageLoopUntil ([&] {
            return (name = openDialogContent<cmn::PluginPresetManager::AskUserAboutPresetName> (editor)) != nullptr;
        }));
        if (typedName.isNotEmpty())
            name->nameEditor.setText (typedName, false);
        const auto before = p.currentPresetUid;
        EXPECT_TRUE (name->nameEditor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
        ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return p.currentPresetUid != before; }));
    };

    // A first start: the default preset, first in the order, the factory presets after it.
    const int firstCount = manager->numPresets;
    ASSERT_GE (firstCount, 3);
    ASSERT_EQ (current().itemId, 1);
    expectButtonsFollow ("default", false, true);

    // RED flipped and saved as (Return takes the proposed name): the new user preset comes after
    // every factory preset.
    auto* red = p.getParameterTree().getParameter ("amp_red");
    ASSERT_NE (red, nullptr);
    red->setValueNotifyingHost (red->getValue() < 0.5f ? 1.0f : 0.0f);
    editortest::runMessageLoop (50);
    saveAs ({});
    ASSERT_EQ (current().name, "default(1)");
    EXPECT_EQ (current().itemId, firstCount + 1);
    expectButtonsFollow ("after save as default(1)", true, false);
    step (previous, [&] { cmn::PluginPresetManager::PresetInfo i; manager->findPresetByItemId (firstCount, i); return i.name; }());
    expectButtonsFollow ("the last factory preset", true, true);
    step (next, "default(1)");

    // "Zeta" sorts before "default(1)" in the user folder (capitals first).
    saveAs ("Zeta");
    ASSERT_EQ (current().name, "Zeta");
    EXPECT_EQ (current().itemId, firstCount + 1);
    expectButtonsFollow ("after save as Zeta", true, true);
    step (next, "default(1)");
    expectButtonsFollow ("default(1) after Zeta", true, false);

    // Deleting the last preset loads the one before it, which is then last.
    manager->actionToolbar->deleteButton.triggerClick();
    cmn::FullClientDialog::MessageBox* box = nullptr;
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] {
        return (box = openDialogContent<cmn::FullClientDialog::MessageBox> (editor)) != nullptr;
    }));
    ASSERT_EQ (box->buttons.size(), 2);
    box->buttons[1]->triggerClick(); // "Okay"
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return current().name == "Zeta"; }));
    EXPECT_EQ (manager->numPresets, firstCount + 1);
    expectButtonsFollow ("Zeta after the delete", true, false);

    // An imported preset named to sort before "Zeta" is selected and has Zeta after it.
    const auto dropped = testutil::makeTempFolder ("dropped").getChildFile ("Alpha.bt_preset");
    {
        cmn::PluginPresetManager::PresetInfo zeta = current();
        ASSERT_TRUE (zeta.file.copyFileTo (dropped));
        auto xml = juce::parseXML (dropped);
        ASSERT_NE (xml, nullptr);
        xml->setAttribute ("preset_name", "Alpha");
        ASSERT_TRUE (xml->writeTo (dropped));
    }
    editor.filesDropped ({ dropped.getFullPathName() }, 10, 10);
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return current().name == "Alpha"; }));
    expectButtonsFollow ("Alpha after the import", true, true);
    step (next, "Zeta");
    step (previous, "Alpha");
}

// A preset load, from the arrows, the menu or a dropped file, is one undo step: its undo brings
// back the preset loaded before it, with its name and its unsaved-changes mark as they were,
// its redo the preset it loaded, and the arrows step on from the preset shown without asking
// about changes there are none of.
TEST (Toolbar, UndoOfAPresetLoadBringsBackThePresetLoadedBeforeIt)
{
    EditorFixture f;
    auto& toolbar = toolbarOf (f);
    auto& editor = *f.editor;
    auto& p = f.processor;
    auto* manager = editor.getPresetManager();
    ASSERT_NE (manager, nullptr);
    ASSERT_GE (manager->numPresets, 5);
    auto& combo = toolbar.getPresetCombo();

    const auto uidOf = [manager] (int itemId)
    {
        cmn::PluginPresetManager::PresetInfo info;
        return manager->findPresetByItemId (itemId, info) ? info.uid : juce::String();
    };
    const auto question = [&] { return openDialogContent<cmn::PluginPresetManager::AskUserAboutSaveChanges> (editor); };

    // The box shows the preset of that uid, marked or not, and the processor has it as its current
    // one; unmarked, every parameter holds that preset's value.
    const auto expectShown = [&] (const char* when, const juce::String& uid, bool marked)
    {
        SCOPED_TRACE (when);
        cmn::PluginPresetManager::PresetInfo info;
        ASSERT_TRUE (manager->findPresetByUid (uid, info));
        const bool shown = testutil::runMessageLoopUntil ([&]
        {
            return combo.getSelectedId() == info.itemId && combo.hasChangesMark == marked && p.currentPresetUid == uid;
        });
        cmn::PluginPresetManager::PresetInfo current;
        manager->findPresetByUid (p.currentPresetUid, current);
        EXPECT_TRUE (shown) << "wanted " << (marked ? "* " : "") << info.name << "; the box shows "
                            << (combo.hasChangesMark ? "* " : "") << combo.getText() << ", the processor has "
                            << current.name;
        ASSERT_TRUE (manager->findPresetByUid (uid, info));
        EXPECT_EQ (info.hasChanges, marked);
        EXPECT_EQ (toolbar.getPreviousPresetButton().isEnabled(), info.itemId >= 2);
        EXPECT_EQ (toolbar.getNextPresetButton().isEnabled(), info.itemId < manager->numPresets);
        EXPECT_EQ (question(), nullptr);
    };
    const auto click = [] (cmn::MainToolbarButton& button)
    {
        button.triggerClick();
        editortest::runMessageLoop (50);
    };

    // A first start on the default preset: next, next, undo, as in play.
    expectShown ("first start", uidOf (1), false);
    click (toolbar.getNextPresetButton());
    expectShown ("next", uidOf (2), false);
    click (toolbar.getNextPresetButton());
    expectShown ("next again", uidOf (3), false);
    click (toolbar.getUndoButton());
    expectShown ("undo", uidOf (2), false);
    click (toolbar.getRedoButton());
    expectShown ("redo", uidOf (3), false);
    click (toolbar.getUndoButton());
    expectShown ("undo after the redo", uidOf (2), false);
    click (toolbar.getNextPresetButton());
    expectShown ("next from the preset the undo brought back", uidOf (3), false);
    click (toolbar.getPreviousPresetButton());
    expectShown ("previous", uidOf (2), false);
    click (toolbar.getUndoButton());
    expectShown ("undo of previous", uidOf (3), false);

    // A pick in the box's menu.
    cmn::PluginPresetCombo::presetMenuFinished (5, &combo);
    expectShown ("picked in the menu", uidOf (5), false);
    click (toolbar.getUndoButton());
    expectShown ("undo of the pick", uidOf (3), false);
    click (toolbar.getRedoButton());
    expectShown ("redo of the pick", uidOf (5), false);

    // A preset with unsaved changes, left through the question's "Don't save": the undo brings it
    // back changed and marked; undone further, the change itself goes.
    auto* level = p.getParameterTree().getParameter ("amp_level");
    ASSERT_NE (level, nullptr);
    const float levelBefore = level->getValue();
    const float changed = levelBefore < 0.5f ? levelBefore + 0.25f : levelBefore - 0.25f;
    p.getUndoManager().beginNewTransaction(); // a knob's gesture
    level->setValueNotifyingHost (changed);
    expectShown ("changed", uidOf (5), true);
    cmn::PluginPresetCombo::presetMenuFinished (2, &combo);
    cmn::PluginPresetManager::AskUserAboutSaveChanges* asked = nullptr;
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return (asked = question()) != nullptr; }));
    asked->getDontSaveButton().triggerClick();
    expectShown ("changes not saved", uidOf (2), false);
    click (toolbar.getUndoButton());
    expectShown ("undo to the changed preset", uidOf (5), true);
    EXPECT_FLOAT_EQ (level->getValue(), changed);
    click (toolbar.getUndoButton());
    expectShown ("undo of the change", uidOf (5), false);
    EXPECT_FLOAT_EQ (level->getValue(), levelBefore);
    click (toolbar.getRedoButton());
    expectShown ("redo of the change", uidOf (5), true);
    click (toolbar.getRedoButton());
    expectShown ("redo of the load", uidOf (2), false);

    // A dropped preset file: imported, loaded, and its undo goes back to the preset before it.
    const auto dropped = testutil::makeTempFolder ("dropped").getChildFile ("Dropped.bt_preset");
    {
        cmn::PluginPresetManager::PresetInfo fourth;
        ASSERT_TRUE (manager->findPresetByItemId (4, fourth));
        ASSERT_TRUE (fourth.file.copyFileTo (dropped));
        auto xml = juce::parseXML (dropped);
        ASSERT_NE (xml, nullptr);
        xml->setAttribute ("preset_name", "Dropped");
        ASSERT_TRUE (xml->writeTo (dropped));
    }
    const auto secondUid = uidOf (2);
    editor.filesDropped ({ dropped.getFullPathName() }, 10, 10);
    cmn::PluginPresetManager::PresetInfo imported;
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&]
    {
        return manager->findPresetByUid (p.currentPresetUid, imported) && imported.name == "Dropped";
    }));
    expectShown ("dropped", imported.uid, false);
    click (toolbar.getUndoButton());
    expectShown ("undo of the drop", secondUid, false);
    click (toolbar.getRedoButton());
    expectShown ("redo of the drop", imported.uid, false);
}
