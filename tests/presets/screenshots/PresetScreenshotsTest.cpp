// The preset UI's pages of `make screenshots`, read back from the X display as a user sees them:
// for each built-in theme the preset menu open with its toolbar row, folders, user presets after
// the separator and ticks; the save-changes, save-as, delete, import-refusal, import-not-written,
// save-as-refused and folder-not-opened dialogs over the dimmed editor.
// A few pixels per page are probed, so a blank page, a closed menu or the wrong theme fails.
#include "app/services/SafeFileWriter.h"
#include "presets/PresetDialogs.h"
#include "tests/common/Screenshots.h"
#include "tests/common/XCapture.h"
#include "tests/presets/PresetUiTestSupport.h"

#include <gtest/gtest.h>

#include <iostream>
#include <set>

using namespace presettest;

namespace
{
constexpr int panelBackgroundId = 30;
constexpr int popupMenuBackgroundId = 36;
/** A pointer position off the editor, where it hovers nothing. */
const juce::Point<float> pointerOffPage { 1500.0f, 1000.0f };

int distinctColours (const juce::Image& image, juce::Rectangle<int> area)
{
    std::set<juce::uint32> seen;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            seen.insert (image.getPixelAt (x, y).getARGB());
    return (int) seen.size();
}

struct PresetScreenshots : UiFixture
{
    /** The editor as a window of its own in the screen's corner (so editor and screen
        coordinates agree), holding the input focus: the framework closes the open menu of a
        process that is not in front. */
    bool showOnScreen()
    {
        juce::Desktop::getInstance().getMainMouseSource().setScreenPosition (pointerOffPage);
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
        editor->setWantsKeyboardFocus (true);
        return testutil::runMessageLoopUntil (
            [&]
            {
                if (! juce::Process::isForegroundProcess() && editor->isShowing())
                    editor->grabKeyboardFocus();
                return juce::Process::isForegroundProcess() && juce::Component::getCurrentlyFocusedComponent() != nullptr;
            },
            5000);
    }

    /** The menu windows open inside the editor: children it did not have before. */
    juce::Array<juce::Component*> menusBeyond (const juce::Array<juce::Component*>& before) const
    {
        juce::Array<juce::Component*> menus;
        for (auto* child : editor->getChildren())
            if (! before.contains (child) && child->isVisible())
                menus.add (child);
        return menus;
    }

    void menuPage (const juce::String& prefix)
    {
        const auto before = editor->getChildren();
        editor->combo.showPopup();
        ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return menusBeyond (before).size() == 1; }, 5000)) << "the menu did not open";
        auto* menu = menusBeyond (before).getFirst();
        ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return menu->getNumChildComponents() > 0; }, 5000));
        const auto menuArea = menu->getBounds();
        // The right end of the last row (a preset: no sub-menu arrow, no text there) shows the
        // menu body.
        juce::Component* lastRow = nullptr;
        for (auto* row : menu->getChildren())
            if (row->isVisible() && (lastRow == nullptr || row->getY() > lastRow->getY()))
                lastRow = row;
        const auto lastRowArea = editor->getLocalArea (menu, lastRow->getBounds());
        const juce::Point<int> bodyProbe (lastRowArea.getRight() - 30, lastRowArea.getCentreY());
        const auto body = menu->findColour (popupMenuBackgroundId);
        const auto showsMenu = [&] (const juce::Image& shot)
        { return testutil::isNearColour (shot.getPixelAt (bodyProbe.x, bodyProbe.y), body) && distinctColours (shot, menuArea) > 20; };

        auto shot = testutil::captureScreenAreaUntil (editor->getScreenBounds(), showsMenu);
        if (! shot.isValid() || ! showsMenu (shot) || menusBeyond (before).size() != 1)
        {
            // The framework's menu timer closes a menu whose process loses the input focus;
            // on a server of our own it should not, but a lost page must not hide the drawing.
            std::cout << "[ NOTE ] " << prefix << "menu.png is an editor snapshot: the menu did not show on the X display\n";
            ASSERT_EQ (menusBeyond (before).size(), 1) << "the menu closed";
            shot = editor->createComponentSnapshot (editor->getLocalBounds(), true);
        }
        EXPECT_TRUE (testutil::isNearColour (shot.getPixelAt (bodyProbe.x, bodyProbe.y), body))
            << "menu body " << shot.getPixelAt (bodyProbe.x, bodyProbe.y).toString() << " instead of " << body.toString();
        EXPECT_GT (distinctColours (shot, menuArea), 20) << "menu rows with text";
        testutil::saveScreenshot (shot, prefix + "menu.png");

        juce::PopupMenu::dismissAllActiveMenus();
        ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return menusBeyond (before).isEmpty(); }, 5000));
    }

    void dialogPage (const juce::String& prefix, const juce::String& name)
    {
        auto dialogs = dialogsOf (*editor);
        ASSERT_EQ (dialogs.size(), 1);
        const auto box = dialogs[0]->getContent()->getBounds();
        const auto background = editor->findColour (panelBackgroundId);
        const auto showsDialog = [&] (const juce::Image& shot)
        { return ! testutil::isNearColour (shot.getPixelAt (5, 300), background) && distinctColours (shot, box) > 20; };

        const auto shot = testutil::captureScreenAreaUntil (editor->getScreenBounds(), showsDialog);
        ASSERT_TRUE (shot.isValid());
        EXPECT_GT (distinctColours (shot, box), 20) << name;
        EXPECT_FALSE (testutil::isNearColour (shot.getPixelAt (5, 300), background)) << "dimmed";
        testutil::saveScreenshot (shot, prefix + name + ".png");

        dialogs[0]->postCommandMessage (cmn::closeDialogCommand);
        ASSERT_TRUE (waitForNoDialogs());
    }
};
} // namespace

TEST_F (PresetScreenshots, MenuAndDialogsInEveryTheme)
{
    if (! testutil::hasXDisplay())
        GTEST_SKIP() << "no X display";

    const auto factory = presetsFolder().getChildFile ("Factory");
    writePreset (*processor, factory.getChildFile ("Clean Crunch.bt_preset"), uidFor ("CC"), "Clean Crunch", false, 0.4f);
    writePreset (*processor, factory.getChildFile ("Metal/Heavy Lead.bt_preset"), uidFor ("HL"), "Heavy Lead", false, 0.6f);
    writePreset (*processor, user.getChildFile ("Rock/Lead.bt_preset"), uidFor ("Lead"), "Lead", true, 0.3f);
    manager().rescanPresets();
    editor->combo.setBounds (380, 10, 240, 32);
    manager().selectPreset (itemOf ("Lead"));
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return processor->currentPresetUid == uidFor ("Lead"); }));
    processor->set ("amp_gain", 0.9f);
    settle();
    ASSERT_TRUE (showOnScreen()) << "the editor did not get the input focus";

    // Damaged files dropped together: one message names them (five, then how many more).
    juce::StringArray damaged;
    const auto drop = home.getHome().getChildFile ("drop");
    ASSERT_TRUE (drop.createDirectory().wasOk());
    for (const auto* name : { "Truncated Lead", "Broken Clean", "Old Crunch", "Empty", "Not XML", "Doctype", "Deep" })
    {
        const auto f = drop.getChildFile (juce::String (name) + ".bt_preset");
        ASSERT_TRUE (f.replaceWithText ("<Velunor-Brimtor amp_gain=\"0.5\" preset_name=\"" + juce::String (name)));
        damaged.add (f.getFullPathName());
    }

    // A good preset dropped with a damaged one while nothing can be written: one message says both.
    const auto unwritable = drop.getChildFile ("Warm Lead.bt_preset");
    writePreset (*processor, unwritable, uidFor ("WL"), "Warm Lead", false, 0.5f);
    const juce::StringArray mixedDrop { damaged[0], unwritable.getFullPathName() };

    for (const auto* themeName : { "Default", "Dark", "Light" })
    {
        SCOPED_TRACE (themeName);
        juce::String theme (themeName);
        editor->look.applyTheme (theme, true);
        // The new theme's background on screen before anything opens over it.
        const auto background = editor->findColour (panelBackgroundId);
        const auto themed = testutil::captureScreenAreaUntil (editor->getScreenBounds(), [&] (const juce::Image& shot)
                                                              { return testutil::isNearColour (shot.getPixelAt (5, 300), background); });
        ASSERT_TRUE (testutil::isNearColour (themed.getPixelAt (5, 300), background)) << "the editor did not take the theme";

        const auto prefix = "presets-" + juce::String (themeName) + "-";
        {
            SCOPED_TRACE ("menu");
            menuPage (prefix);
        }
        manager().showSaveChangesQuestion (itemOf ("A"), false);
        dialogPage (prefix, "save-changes");
        manager().saveCurrentPresetAs (nullptr);
        dialogPage (prefix, "save-as");
        manager().showDeleteQuestion();
        dialogPage (prefix, "delete");
        manager().importDroppedPresets (damaged);
        dialogPage (prefix, "import-refused");
        {
            cmn::SafeFileWriter::ScopedFailure full (cmn::SafeFileWriter::Step::write, ENOSPC, user.getFullPathName());
            testing::internal::CaptureStderr();
            manager().importDroppedPresets (mixedDrop);
            testing::internal::GetCapturedStderr();
        }
        dialogPage (prefix, "import-not-written");
        EXPECT_FALSE (manager().savePresetAsNamed ("../../esc", nullptr));
        dialogPage (prefix, "save-as-refused");
        {
            // "Open preset folder" with no program to open it: the box gives the folder.
            testutil::ScopedFakeXdgOpen none (testutil::ScopedFakeXdgOpen::Program::missing);
            manager().actionToolbar->openFolderButton.triggerClick();
            ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return dialogsOf (*editor).size() == 1; }));
            testutil::runMessageLoopFor (50);
            testutil::saveScreenshot (editor->createComponentSnapshot (editor->getLocalBounds(), true, 2.0f),
                                      prefix + "folder-not-opened-200.png");
            dialogPage (prefix, "folder-not-opened");
        }
    }
    editor->removeFromDesktop();
}

// The Factory folder's menu with one of its last presets current. It opens at its row, moved up
// only as far as it must to fit inside the editor, with every entry showing: it used to scroll
// the current preset level with the row, so the menu ended there, ran off the editor's top and
// showed four entries behind a scroll arrow. A short folder opens with its top at its row.
TEST_F (PresetScreenshots, AFolderMenuOpensWithAllItsEntriesInsideTheEditor)
{
    if (! testutil::hasXDisplay())
        GTEST_SKIP() << "no X display";

    const auto factory = presetsFolder().getChildFile ("Factory");
    for (int i = 2; i <= 20; ++i) // F is the first
        writePreset (*processor, factory.getChildFile ("P" + juce::String (i).paddedLeft ('0', 2) + ".bt_preset"),
                     uidFor ("P" + juce::String (i)), "Preset " + juce::String (i), false, 0.5f);
    manager().rescanPresets();
    editor->combo.setBounds (380, 10, 240, 32);
    ASSERT_TRUE (showOnScreen()) << "the editor did not get the input focus";

    const auto factoryMenu = [&]
    {
        juce::PopupMenu::MenuItemIterator it (editor->combo.presetMenu, false);
        while (it.next())
            if (it.getItem().text == "Factory")
                return it.getItem().subMenu.get();
        return static_cast<juce::PopupMenu*> (nullptr);
    };
    ASSERT_NE (factoryMenu(), nullptr);
    ASSERT_EQ (factoryMenu()->getNumItems(), 20);
    const auto factoryItemId = [&] (int index)
    {
        juce::PopupMenu::MenuItemIterator it (*factoryMenu(), false);
        for (int i = 0; it.next(); ++i)
            if (i == index)
                return it.getItem().itemID;
        return 0;
    };

    const struct { const char* name; int editorHeight; int currentIndex; bool movedUp; } cases[] = {
        { "fits below its row", 620, 18, false },
        { "moved up to fit", 520, 18, true },
        { "first preset current", 520, 0, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        editor->setSize (1000, c.editorHeight);
        manager().selectPreset (factoryItemId (c.currentIndex));
        ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return editor->combo.getSelectedId() == factoryItemId (c.currentIndex); }));

        const auto before = editor->getChildren();
        editor->combo.showPopup();
        ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return menusBeyond (before).size() == 1; }, 5000)) << "the menu did not open";
        juce::Component::SafePointer<juce::Component> root (menusBeyond (before).getFirst());
        ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return root->getNumChildComponents() > 0; }, 5000));

        // The rows are the menu's children in item order: the action toolbar (not selectable),
        // "default", then Factory. Down twice to it, then Right opens its menu, as a user would
        // with the keys.
        ASSERT_GE (root->getNumChildComponents(), 3);
        juce::Component::SafePointer<juce::Component> factoryRow (root->getChildComponent (2));
        const auto withRoot = editor->getChildren();
        root->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
        root->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
        root->keyPressed (juce::KeyPress (juce::KeyPress::rightKey));
        ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return menusBeyond (withRoot).size() == 1; })) << "the Factory menu did not open";
        juce::Component::SafePointer<juce::Component> folder (menusBeyond (withRoot).getFirst());
        testutil::runMessageLoopFor (50);
        ASSERT_TRUE (folder != nullptr && factoryRow != nullptr) << "the menu closed";
        ASSERT_EQ (folder->getNumChildComponents(), 20);

        ASSERT_EQ (factoryRow->getHeight(), folder->getChildComponent (0)->getHeight());
        const auto rowArea = editor->getLocalArea (root, factoryRow->getBounds());
        const auto firstEntry = editor->getLocalArea (folder, folder->getChildComponent (0)->getBounds());

        EXPECT_TRUE (editor->getLocalBounds().contains (folder->getBounds())) << folder->getBounds().toString();
        for (auto* entry : folder->getChildren())
            EXPECT_TRUE (folder->getLocalBounds().contains (entry->getBounds())) << "entry " << entry->getBounds().toString() << " hidden";
        if (c.movedUp)
        {
            EXPECT_LT (firstEntry.getY(), rowArea.getY());
            EXPECT_GE (folder->getBottom(), editor->getHeight() - 24) << "moved up further than needed";
        }
        else
        {
            EXPECT_EQ (firstEntry.getY(), rowArea.getY()) << "the top entry lies level with its row";
        }

        EXPECT_EQ (editor->combo.getSelectedId(), factoryItemId (c.currentIndex)) << "the keys picked nothing";

        if (c.currentIndex == 18)
        {
            const auto name = juce::String ("presets-folder-menu-") + (c.movedUp ? "moved" : "below");
            testutil::saveScreenshot (editor->createComponentSnapshot (editor->getLocalBounds(), true), name + ".png");
            testutil::saveScreenshot (editor->createComponentSnapshot (editor->getLocalBounds(), true, 2.0f), name + "-200.png");
        }

        // Hidden at once, the menu answers the combo a turn later: the next one waits for that.
        juce::PopupMenu::dismissAllActiveMenus();
        ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return ! editor->combo.isMenuShowing(); }, 5000));
    }
    editor->removeFromDesktop();
}
