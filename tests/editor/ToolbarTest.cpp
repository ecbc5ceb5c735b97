// The toolbar: its layout table, the A/B and sync commands through the undo history, undo and
// redo with their lines on standard error, and the preset buttons.
#include "editor/PluginToolbar.h"
#include "presets/PluginPresetCombo.h"
#include "presets/PluginPresetManager.h"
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
