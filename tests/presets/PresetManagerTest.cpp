/*
 * Checks the preset manager against real preset trees: scanning and sorting, the combo and menu it
 * fills, lookups, unique names, loading, and saving when links or failing writes are involved. The
 * tests outside the fixture build a manager directly on a processor, with or without a combo, and
 * mostly read its presetTree. Those on ActionFixture work through an editor and run the message
 * loop, since combo loads, change marks and load broadcasts arrive in later callbacks. Files
 * changed behind the manager's back are followed by rescanPresets() before the test relies on the
 * list. The home folder is declared ahead of the processor throughout, so it outlives whatever
 * uses it.
 */
#include <gtest/gtest.h>

#include "tests/common/FifoWatchdog.h"
#include "app/services/SafeFileWriter.h"
#include "tests/common/FullDisk.h"
#include "tests/common/HostileXml.h"
#include "tests/presets/PresetTestSupport.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>
#include <thread>

using namespace presettest;

namespace
{
// Flattens the tree into file path and item id. A node with a uid is a preset; any other node is
// taken for a folder and walked in turn. The default has no file, so it ends up under the empty
// key, which callers have to skip.
std::map<juce::String, int> itemIdsByFile (const cmn::PluginPresetManager& m)
{
    std::map<juce::String, int> ids;
    // A std::function and not a plain lambda, because the walk has to call itself by name.
    std::function<void (const juce::XmlElement&)> walk = [&] (const juce::XmlElement& parent)
    {
        for (auto* c : parent.getChildIterator())
        {
            if (c->hasAttribute ("uid"))
                ids[c->getStringAttribute ("preset_file")] = c->getIntAttribute ("itemId");
            else
                walk (*c);
        }
    };
    walk (m.presetTree);
    return ids;
}

/** The fixture tree of the sort and menu checks, written in the given order of files. */
void writeFixtureTree (cmn::PluginProcessor& processor, bool reversed)
{
    const auto root = presetsFolder();
    struct Entry { const char* path; const char* name; };
    // The entries cover a folder whose ids pass from one digit to two, an extension in capitals, a
    // lower-case "user" folder and a sub-folder inside it.
    std::vector<Entry> entries = {
        { "0Many/m01.bt_preset", "m01" }, { "0Many/m02.bt_preset", "m02" }, { "0Many/m03.bt_preset", "m03" },
        { "0Many/m04.bt_preset", "m04" }, { "0Many/m05.bt_preset", "m05" }, { "0Many/m06.bt_preset", "m06" },
        { "0Many/m07.bt_preset", "m07" }, { "0Many/m08.bt_preset", "m08" }, { "0Many/m09.bt_preset", "m09" },
        { "0Many/m10.bt_preset", "m10" }, { "0Many/m11.bt_preset", "m11" },
        { "Alpha/a1.bt_preset", "Alpha one" },
        { "user/Sub/s1.bt_preset", "Sub one" },
        { "user/u1.bt_preset", "User one" },
        { "Zed.BT_PRESET", "Loose" },
    };
    // Changes only the order in which the files are created. Paths, names and uids stay the same,
    // so both runs describe the same tree.
    if (reversed)
        std::reverse (entries.begin(), entries.end());

    for (const auto& e : entries)
        writePreset (processor, root.getChildFile (e.path), uidFor (e.path), e.name);

    root.getChildFile ("Alpha/notes.txt").replaceWithText ("not a preset");
    // Has the preset extension, so it is still listed, as an unnamed preset; notes.txt above is
    // not listed at all.
    root.getChildFile ("Broken.bt_preset").replaceWithText ("this is not xml");
    root.getChildFile ("Empty").createDirectory();
    // "Shell" holds nothing but empty folders, which the combo and the menu treat differently: a
    // heading in one, nothing in the other.
    root.getChildFile ("Shell/Inner1").createDirectory();
    root.getChildFile ("Shell/Inner2").createDirectory();
}
} // namespace

//==============================================================================
TEST (PresetManager, FirstRescanInstallsFactoryPresetsAndASecondWritesNothing)
{
    testutil::ScopedFreshHome home;
    const auto folder = presetsFolder();
    ASSERT_FALSE (folder.exists());

    TestProcessor processor; // makes the folder and posts its own rescan task; not run here
    // Removes what the processor's constructor made, so that it is the manager that meets a
    // missing folder and has to create it.
    folder.deleteRecursively();
    ASSERT_FALSE (folder.exists());

    // The constructor scans at once, so the tree can be read straight away. A null combo is
    // allowed: the tree is built all the same.
    cmn::PluginPresetManager manager (processor, nullptr);
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_EQ (processor.factoryWrites, 20);
    EXPECT_EQ (manager.numPresets, 21);

    // Item 1 is the processor's built-in state and not a file, hence no preset_file attribute and
    // no user mark.
    auto* first = manager.presetTree.getFirstChildElement();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->getTagName(), juce::String ("preset1"));
    EXPECT_EQ (first->getStringAttribute ("uid"), juce::String (cmn::PluginProcessor::defaultPresetUid));
    EXPECT_EQ (first->getStringAttribute ("preset_name"), juce::String ("default"));
    EXPECT_EQ (first->getStringAttribute ("is_user"), juce::String ("0"));
    EXPECT_FALSE (first->hasAttribute ("preset_file"));

    auto* factory = manager.presetTree.getChildByName ("Factory");
    ASSERT_NE (factory, nullptr);
    EXPECT_EQ (factory->getNumChildElements(), 20);

    // The snapshot maps paths to contents, so a file rewritten by the second rescan with other
    // bytes would show as well as a new one.
    const auto before = snapshot (folder);
    manager.rescanPresets();
    EXPECT_EQ (processor.factoryWrites, 20) << "the second rescan writes nothing";
    EXPECT_EQ (snapshot (folder), before);
    EXPECT_EQ (manager.numPresets, 21);
}

TEST (PresetManager, UncreatableFolderLeavesOnlyTheDefault)
{
    testutil::ScopedFreshHome home;
    // A plain file where the documents folder must be: nothing below it can be made, even as root.
    ASSERT_TRUE (home.getHome().getChildFile ("Documents").replaceWithText ("in the way"));

    TestProcessor processor;
    cmn::PluginPresetCombo combo;
    cmn::PluginPresetManager manager (processor, &combo);

    // With no folder to scan, the list falls back to the default alone, and the manager does not
    // even try to write factory presets.
    EXPECT_EQ (manager.numPresets, 1);
    EXPECT_EQ (manager.presetTree.getNumChildElements(), 1);
    EXPECT_EQ (processor.factoryWrites, 0);
    EXPECT_EQ (comboListing (combo), juce::StringArray ("default"));
    EXPECT_EQ (combo.getSelectedId(), 1);
}

TEST (PresetManager, ProcessorRescanTaskRescansTheOpenEditorsManager)
{
    testutil::ScopedFreshHome home;
    TestProcessor processor; // the folder is missing: it is made and a rescan task is posted
    ASSERT_TRUE (presetsFolder().isDirectory());

    // createEditorIfNeeded hands ownership of the editor to the caller, which is why it goes into
    // a unique_ptr.
    std::unique_ptr<juce::AudioProcessorEditor> editorHolder (processor.createEditorIfNeeded());
    auto* editor = dynamic_cast<TestEditor*> (editorHolder.get());
    ASSERT_NE (editor, nullptr);
    // The processor's rescan task is still waiting at this point, since no message loop has run
    // yet. The count therefore comes from the editor's own first scan.
    const int listed = editor->manager->numPresets;

    // A preset that appears after the editor scanned is listed once the task has run.
    writePreset (processor, presetsFolder().getChildFile ("User/Late.bt_preset"), uidFor ("late"), "Late");
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return editor->rescans > 0; }));
    EXPECT_EQ (editor->manager->numPresets, listed + 1);

    // The editor is deleted before the processor, as the host does.
    editorHolder.reset();
}

//==============================================================================
TEST (PresetManager, FixtureTreeSortComboAndMenu)
{
    testutil::ScopedFreshHome home;
    TestProcessor processor;
    processor.installFactory = false;
    writeFixtureTree (processor, false);

    // The combo is declared before the manager, which is given a pointer to it, so the manager is
    // destroyed first.
    cmn::PluginPresetCombo combo;
    cmn::PluginPresetManager manager (processor, &combo);
    EXPECT_EQ (manager.numPresets, 17); // default, 15 named, 1 broken

    // Sort: the default first, folders before presets, "user" last, presets by their number
    // ("preset10" after "preset9").
    EXPECT_EQ (tagsOf (manager.presetTree),
               juce::StringArray ({ "preset1", "0Many", "Alpha", "Shell", "Empty", "preset14", "preset15", "user" }));
    // Ids follow the sorted tree from top to bottom, going into each folder as it is reached:
    // "0Many" takes 2 to 12, "Alpha one" 13, the broken file 14, "Loose" 15, "Sub one" 16 and
    // "User one" 17.
    EXPECT_EQ (tagsOf (*manager.presetTree.getChildByName ("0Many")),
               juce::StringArray ({ "preset2", "preset3", "preset4", "preset5", "preset6", "preset7", "preset8",
                                    "preset9", "preset10", "preset11", "preset12" }));
    EXPECT_EQ (tagsOf (*manager.presetTree.getChildByName ("user")), juce::StringArray ({ "Sub", "preset17" }));

    // The combo: flat, a heading per non-empty folder (a folder of empty folders too).
    EXPECT_EQ (comboListing (combo),
               juce::StringArray ({ "default", "#0Many", "m01", "m02", "m03", "m04", "m05", "m06", "m07", "m08",
                                    "m09", "m10", "m11", "#Alpha", "Alpha one", "#Shell", "(Unnamed preset)", "Loose",
                                    "#user", "#Sub", "Sub one", "User one" }));

    // The menu: the toolbar row, folders as sub-menus, "user" after one separator in this level,
    // its sub-folder still a sub-menu; the empty folder and the folder of empty folders add nothing.
    EXPECT_EQ (menuListing (combo.presetMenu),
               "[toolbar],default,0Many{m01,m02,m03,m04,m05,m06,m07,m08,m09,m10,m11},Alpha{Alpha one},"
               "(Unnamed preset),Loose,-,Sub{Sub one},User one");

    // The second argument keeps the iterator on the top level, so the first item is the toolbar
    // row whatever the sub-menus hold.
    juce::PopupMenu::MenuItemIterator it (combo.presetMenu, false);
    ASSERT_TRUE (it.next());
    const auto& toolbarRow = it.getItem();
    // Presets use ids from 1 upwards, so -1 cannot be mistaken for one.
    EXPECT_EQ (toolbarRow.itemID, -1);
    ASSERT_NE (toolbarRow.customComponent, nullptr);
    int w = 0, h = 0;
    toolbarRow.customComponent->getIdealSize (w, h);
    EXPECT_EQ (w, 216);
    EXPECT_EQ (h, 32);
    // A click inside the row must not count as choosing it, as that would close the menu before
    // the row's own controls could act.
    EXPECT_FALSE (toolbarRow.customComponent->isTriggeredAutomatically());

    // The current preset (the default) is selected.
    EXPECT_EQ (combo.getSelectedId(), 1);
    EXPECT_EQ (combo.getText(), juce::String ("default"));
}

TEST (PresetManager, MenuOrderStaysInNameOrderPastAHundredPresets)
{
    // Item ids 2..121: as text "preset100" would sort before "preset22" and P98 before P00.
    testutil::ScopedFreshHome home;
    TestProcessor processor;
    processor.installFactory = false;
    juce::StringArray names;
    // With 120 presets the ids pass from two digits to three. The names are padded to three
    // digits, P000 to P119, so that their text order is also their number order and the expected
    // list is just the names as made.
    for (int i = 0; i < 120; ++i)
    {
        names.add ("P" + juce::String (i).paddedLeft ('0', 3));
        writePreset (processor, presetsFolder().getChildFile ("User/" + names[i] + ".bt_preset"), {}, names[i]);
    }

    cmn::PluginPresetCombo combo;
    cmn::PluginPresetManager manager (processor, &combo);
    EXPECT_EQ (menuListing (combo.presetMenu), "[toolbar],default,-," + names.joinIntoString (","));
    auto listing = comboListing (combo);
    // Drops the two leading rows so that only the presets are left to compare.
    listing.removeRange (0, 2); // "default", "#User"
    EXPECT_EQ (listing, names);
}

TEST (PresetManager, AFifoNamedLikeAPresetIsSkippedWithoutWaiting)
{
    testutil::ScopedFreshHome home;
    TestProcessor processor;
    processor.installFactory = false;
    writePreset (processor, presetsFolder().getChildFile ("User/Real.bt_preset"), uidFor ("real"), "Real");
    const auto fifo = presetsFolder().getChildFile ("User/x.bt_preset");
    ASSERT_TRUE (testutil::makeFifo (fifo.getFullPathName().toStdString()));
    // createSymbolicLink is called on the target and takes the place of the link as its argument.
    // The link leads to a device, so it has a preset's name but no regular file behind it.
    ASSERT_TRUE (juce::File ("/dev/null").createSymbolicLink (presetsFolder().getChildFile ("dev.bt_preset"), false));

    // Started before the manager is built, as the constructor already scans; the explicit rescan
    // is then covered by the same ten seconds.
    testutil::FifoWatchdog watchdog ({ fifo.getFullPathName().toStdString() }, std::chrono::seconds (10));
    cmn::PluginPresetCombo combo;
    cmn::PluginPresetManager manager (processor, &combo);
    manager.rescanPresets();
    EXPECT_FALSE (watchdog.fired()) << "the scan waited on the FIFO";

    EXPECT_EQ (manager.numPresets, 2) << "the default and the one real preset";
    EXPECT_EQ (menuListing (combo.presetMenu), "[toolbar],default,-,Real");
}

TEST (PresetManager, ItemIdsDoNotDependOnFileCreationOrder)
{
    std::map<juce::String, int> first, second;
    // Each round gets a home folder and a manager of its own, so nothing but the order of creation
    // can differ between the two.
    for (bool reversed : { false, true })
    {
        testutil::ScopedFreshHome home;
        TestProcessor processor;
        processor.installFactory = false;
        writeFixtureTree (processor, reversed);
        cmn::PluginPresetManager manager (processor, nullptr);

        std::map<juce::String, int> ids;
        // Skips the default, which has no file, and makes the paths relative, because the presets
        // folder may lie elsewhere in each round.
        for (const auto& [path, id] : itemIdsByFile (manager))
            if (path.isNotEmpty())
                ids[juce::File (path).getRelativePathFrom (presetsFolder())] = id;
        (reversed ? second : first) = ids;
    }
    // Fifteen named presets and the broken one. The size is checked on its own so that two empty
    // maps could not pass as equal.
    EXPECT_EQ (first.size(), 16u);
    EXPECT_EQ (first, second);
}

TEST (PresetManager, CompareIsSafeForAnyPairAndSortIsRepeatable)
{
    // Two "User" folders (a case-sensitive file system) and two default uids answer "first goes
    // after" both ways round; the sort still ends, keeps every entry and repeats its order.
    testutil::ScopedFreshHome home;
    TestProcessor processor;
    processor.installFactory = false;
    const auto root = presetsFolder();
    writePreset (processor, root.getChildFile ("User/a.bt_preset"), uidFor ("a"), "a");
    writePreset (processor, root.getChildFile ("user/b.bt_preset"), uidFor ("b"), "b");
    writePreset (processor, root.getChildFile ("USER/c.bt_preset"), uidFor ("c"), "c");
    writePreset (processor, root.getChildFile ("x.bt_preset"), cmn::PluginProcessor::defaultPresetUid, "hand-made default");

    // The names differ only in case, so each of them counts as the "user" folder that goes last,
    // and the answer is 1 whichever is passed first.
    juce::XmlElement a ("User"), b ("user");
    a.createNewChildElement ("x");
    b.createNewChildElement ("y");
    EXPECT_EQ (cmn::PluginPresetManager::comparePresetNodes (&a, &b), 1);
    EXPECT_EQ (cmn::PluginPresetManager::comparePresetNodes (&b, &a), 1);
    // A null node compares as equal instead of being read.
    EXPECT_EQ (cmn::PluginPresetManager::comparePresetNodes (nullptr, &a), 0);

    cmn::PluginPresetManager manager (processor, nullptr);
    const auto order = tagsOf (manager.presetTree);
    // The default, the three spellings of "User" and the loose file: no entry is lost, though the
    // comparison contradicts itself.
    EXPECT_EQ (order.size(), 5);
    EXPECT_EQ (order[0], juce::String ("preset1"));
    manager.rescanPresets();
    EXPECT_EQ (tagsOf (manager.presetTree), order);

    // A file claiming the default's uid is listed under a uid of its own path: item 1 stays the
    // only default.
    cmn::PluginPresetManager::PresetInfo info;
    // The hand-made file can still be found by its path, although the uid it carries is not the
    // one it is listed under.
    ASSERT_TRUE (manager.findPresetByFile (root.getChildFile ("x.bt_preset"), info));
    EXPECT_EQ (info.uid, cmn::makePresetUid (root.getChildFile ("x.bt_preset").getFullPathName()));
}

TEST (PresetManager, ALinkLoopEnds)
{
    testutil::ScopedFreshHome home;
    TestProcessor processor;
    processor.installFactory = false;
    const auto root = presetsFolder();
    writePreset (processor, root.getChildFile ("Loop/inner.bt_preset"), uidFor ("inner"), "Inner");
    // One link leads back to the presets folder and the next to its own parent, so a scan that
    // simply followed them would find the same folders under ever longer paths.
    ASSERT_TRUE (root.createSymbolicLink (root.getChildFile ("Loop/back"), true));
    ASSERT_TRUE (root.getChildFile ("Loop").createSymbolicLink (root.getChildFile ("Loop/self"), true));

    cmn::PluginPresetManager manager (processor, nullptr);
    // The default and "Inner" once: a preset that can be reached again through a link is not
    // listed a second time.
    EXPECT_EQ (manager.numPresets, 2);
}

TEST (PresetManager, LookupsAndUnnamedPreset)
{
    testutil::ScopedFreshHome home;
    TestProcessor processor;
    processor.installFactory = false;
    const auto root = presetsFolder();
    const auto clean = root.getChildFile ("User/Clean.bt_preset");
    writePreset (processor, clean, uidFor ("clean"), "Clean");
    const auto noUid = root.getChildFile ("User/NoUid.bt_preset");
    writePreset (processor, noUid, {}, "No uid");

    cmn::PluginPresetManager manager (processor, nullptr);
    cmn::PluginPresetManager::PresetInfo info;

    ASSERT_TRUE (manager.findPresetByUid (uidFor ("clean"), info));
    EXPECT_EQ (info.name, juce::String ("Clean"));
    EXPECT_EQ (info.file, clean);
    EXPECT_TRUE (info.isUser);
    EXPECT_FALSE (info.hasChanges) << "not the current preset";

    ASSERT_TRUE (manager.findPresetByFile (noUid, info));
    // A file without a uid is given one made from its full path, so the same file gets the same
    // uid at each scan.
    EXPECT_EQ (info.uid, cmn::makePresetUid (noUid.getFullPathName()));
    EXPECT_FALSE (noUid.loadFileAsString().contains ("uid=")) << "the made uid stays in memory";

    ASSERT_TRUE (manager.findPresetByItemId (1, info));
    // The default is a valid item with an empty File, so a successful lookup does not imply that
    // there is a file on disk.
    EXPECT_EQ (info.file, juce::File());
    // Valid ids are 1 to numPresets. The failing lookups here test both ends of that range, an
    // empty uid, a folder and a file that does not exist.
    EXPECT_FALSE (manager.findPresetByItemId (0, info));
    EXPECT_FALSE (manager.findPresetByItemId (manager.numPresets + 1, info));
    EXPECT_FALSE (manager.findPresetByUid ({}, info));
    EXPECT_FALSE (manager.findPresetByFile (root.getChildFile ("User"), info));
    EXPECT_FALSE (manager.findPresetByFile (root.getChildFile ("User/missing.bt_preset"), info));

    // One matching path is enough, and the case of the extension does not matter.
    EXPECT_TRUE (cmn::PluginPresetManager::isPresetFile ({ "/a/b.txt", "/a/c.BT_Preset" }));
    EXPECT_FALSE (cmn::PluginPresetManager::isPresetFile ({ "/a/b.txt", "" }));
    EXPECT_FALSE (cmn::PluginPresetManager::isPresetFile ({}));
}

//==============================================================================
TEST (PresetManager, UniqueNames)
{
    testutil::ScopedFreshHome home;
    TestProcessor processor;
    processor.installFactory = false;
    const auto user = presetsFolder().getChildFile ("User");
    // The file names are cut from a hash-like uid and have nothing to do with the preset names, so
    // only the name stored inside a preset can decide whether it is taken.
    for (const auto* name : { "Clean", "Clean (9)", "Clean (10)", "Clean ()", "Clean(x)", "(4)",
                              "Clean(99999999999999999999)", "Lead(1)" })
        writePreset (processor, user.getChildFile (cmn::makePresetUid (name).substring (1, 9) + ".bt_preset"), uidFor (name), name);

    cmn::PluginPresetManager manager (processor, nullptr);

    // A number in brackets is counted up until the name is free: "Clean (9)" finds 10 taken as
    // well and becomes "Clean (11)", with its space kept. Empty brackets are filled with 1.
    // Brackets holding letters, or with nothing before them, are part of the name and get a new
    // "(1)". The last row has twenty nines, more than a 64-bit integer holds, and still goes up by
    // exactly one.
    const struct { const char* in; const char* out; } cases[] = {
        { "Fresh", "Fresh" },
        { "Clean", "Clean(1)" },
        { "clean", "clean(1)" },
        { "Default", "Default(1)" },
        { "Clean (9)", "Clean (11)" },
        { "Clean ()", "Clean (1)" },
        { "Clean(x)", "Clean(x)(1)" },
        { "(4)", "(4)(1)" },
        { "", "My Preset" },
        { "Lead(1)", "Lead(2)" },
        { "Clean(99999999999999999999)", "Clean(100000000000000000000)" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.in);
        EXPECT_EQ (manager.makeUniquePresetName (c.in), juce::String (c.out));
    }

    writePreset (processor, user.getChildFile ("MyPreset.bt_preset"), uidFor ("my"), "my preset");
    manager.rescanPresets();
    // The stored "my preset" differs from the fallback name only in case, and that is enough to
    // make it taken.
    EXPECT_EQ (manager.makeUniquePresetName (""), juce::String ("My Preset(1)"));
    EXPECT_TRUE (manager.presetNameExists ("DEFAULT"));
}

//==============================================================================
namespace
{
// Gives each test two user presets and a factory one with the gains 0.25, 0.75 and 0.5, so
// amp_gain alone tells which is loaded. The loads counter hears the manager's change messages,
// which are sent after a load and after a save.
struct ActionFixture : ::testing::Test
{
    void SetUp() override
    {
        processor = std::make_unique<TestProcessor>();
        processor->installFactory = false;
        const auto user = presetsFolder().getChildFile ("User");
        writePreset (*processor, user.getChildFile ("A.bt_preset"), uidFor ("A"), "A", true, 0.25f);
        writePreset (*processor, user.getChildFile ("B.bt_preset"), uidFor ("B"), "B", true, 0.75f);
        writePreset (*processor, presetsFolder().getChildFile ("Factory/F.bt_preset"), uidFor ("F"), "F", false, 0.5f);

        editor = std::make_unique<TestEditor> (*processor);
        manager().addChangeListener (&loads);
        testutil::runMessageLoopFor (20);
        // Messages left over from building the editor have been delivered by now and are dropped,
        // so each test counts from zero.
        loads.count = 0;
    }
    void TearDown() override
    {
        // A test may have destroyed the editor's manager to put its own in place, and then there
        // is nothing to unregister from.
        if (editor->manager != nullptr)
            manager().removeChangeListener (&loads);
        editor.reset();
        processor.reset();
    }

    cmn::PluginPresetManager& manager() { return *editor->manager; }
    // Finds the item id through the uid made from the label. An unknown label gives 0, an id that
    // no preset has, so selecting it would do nothing.
    int itemOf (const char* label)
    {
        cmn::PluginPresetManager::PresetInfo info;
        return manager().findPresetByUid (uidFor (label), info) ? info.itemId : 0;
    }
    // Runs pending messages for a fixed time. Tests that expect something not to happen need this,
    // since there is no condition they could wait for.
    void settle() { testutil::runMessageLoopFor (30); }

    testutil::ScopedFreshHome home;
    std::unique_ptr<TestProcessor> processor;
    std::unique_ptr<TestEditor> editor;
    ChangeCounter loads;
};

/** Counts the manager's asynchronous updates: each one is one syncCombo. */
struct CountingManager : cmn::PluginPresetManager
{
    using cmn::PluginPresetManager::PluginPresetManager;
    // Several triggers before the message loop gets to run end in a single call, so this counts
    // the syncs that really happen and not the changes that asked for them.
    void handleAsyncUpdate() override
    {
        ++updates;
        cmn::PluginPresetManager::handleAsyncUpdate();
    }
    std::atomic<int> updates { 0 };
};
} // namespace

TEST_F (ActionFixture, SelectLoadsThroughTheComboAndIgnoresItemsOutOfRange)
{
    // The ids just outside the valid range on both sides, and a negative one: none may load
    // anything or move the current preset.
    for (int bad : { 0, -1, manager().numPresets + 1 })
    {
        SCOPED_TRACE (bad);
        manager().selectPreset (bad);
        settle();
        EXPECT_EQ (loads.count, 0);
        EXPECT_EQ (processor->currentPresetUid, juce::String (cmn::PluginProcessor::defaultPresetUid));
    }

    manager().selectPreset (itemOf ("B"));
    EXPECT_EQ (loads.count, 0) << "the combo loads in a later callback";
    settle();
    EXPECT_EQ (loads.count, 1);
    EXPECT_EQ (processor->currentPresetUid, uidFor ("B"));
    EXPECT_FLOAT_EQ (processor->get ("amp_gain"), 0.75f);
    EXPECT_EQ (editor->combo.getSelectedId(), itemOf ("B"));
    EXPECT_FALSE (editor->combo.hasChangesMark);

    // The same preset again without changes loads nothing and asks nothing.
    manager().selectPreset (itemOf ("B"));
    // Choosing the preset that is already loaded and unchanged has no effect, so the load count
    // stays at one.
    settle();
    EXPECT_EQ (loads.count, 1);
    EXPECT_TRUE (editor->asked.empty());

    // With changes it asks (save as new only for a preset that is not the user's) and loads nothing.
    processor->set ("amp_gain", 0.1f);
    settle();
    EXPECT_TRUE (editor->combo.hasChangesMark);
    manager().selectPreset (itemOf ("B"));
    manager().selectPreset (itemOf ("A"));
    settle();
    EXPECT_EQ (loads.count, 1);
    ASSERT_EQ (editor->asked.size(), 2u);
    // Each entry holds the item asked for and whether saving as a new preset is the only choice.
    // The flag follows the current preset, here B, which belongs to the user, and not the one
    // being selected.
    EXPECT_EQ (editor->asked[0], std::make_pair (itemOf ("B"), false));
    EXPECT_EQ (editor->asked[1], std::make_pair (itemOf ("A"), false));

    // Loading by item id does not ask, so the unsaved change made above is simply replaced by F.
    manager().loadPresetByItemId (itemOf ("F"));
    processor->set ("amp_gain", 0.2f);
    settle();
    manager().selectPreset (itemOf ("A"));
    // Checked without running the loop first: the question is put within selectPreset itself. The
    // flag is now true, since F is a factory preset and cannot be saved over.
    ASSERT_EQ (editor->asked.size(), 3u);
    EXPECT_EQ (editor->asked[2], std::make_pair (itemOf ("A"), true));
}

TEST_F (ActionFixture, WithoutAnEditorAroundTheComboNothingIsAsked)
{
    // This combo is in no editor window, so there is nowhere to show a question.
    cmn::PluginPresetCombo looseCombo;
    cmn::PluginPresetManager loose (*processor, &looseCombo);
    // Fails the test if it is ever called, which is how the silence is checked.
    loose.askAboutChanges = [] (int, bool) { FAIL() << "no editor holds this combo"; };
    loose.loadPresetByItemId (2);
    processor->set ("amp_gain", 0.1f);
    settle();
    const auto uid = processor->currentPresetUid;
    // The current preset has changes and nobody can be asked about them, so the call has to leave
    // it alone instead of discarding them.
    loose.selectPreset (1);
    settle();
    EXPECT_EQ (processor->currentPresetUid, uid);
}

TEST_F (ActionFixture, ResetLoadsTheProcessorsDefaultsEvenAfterTheDefaultEntryWasRefreshed)
{
    const float defaultGain = processor->get ("amp_gain");
    processor->set ("amp_gain", 0.9f);
    ASSERT_TRUE (manager().refreshCurrentPresetEntry()); // the tree's default entry now holds 0.9
    EXPECT_FLOAT_EQ ((float) manager().presetTree.getFirstChildElement()->getDoubleAttribute ("amp_gain"), 0.9f);

    manager().loadPresetByItemId (itemOf ("A"));
    // Item 1 takes its values from the processor's defaults and not from its tree entry. That
    // entry holds 0.9 at this point, so loading from it would give the wrong gain.
    ASSERT_TRUE (manager().loadPresetByItemId (1));
    EXPECT_FLOAT_EQ (processor->get ("amp_gain"), defaultGain);
    EXPECT_EQ (processor->currentPresetUid, juce::String (cmn::PluginProcessor::defaultPresetUid));
    EXPECT_EQ (loads.count, 0) << "broadcast asynchronously";
    settle();
    EXPECT_EQ (loads.count, 1) << "the two loads' messages coalesce";
}

// A preset load is an undo step of its own, whatever step was open before it (a knob move's
// stays the knob's); a load that changes no parameter adds none.
TEST_F (ActionFixture, ALoadIsAnUndoStepOfItsOwn)
{
    auto& undo = processor->getUndoManager();
    const float defaultGain = processor->get ("amp_gain");
    // Starts from an empty history, so the step counts below come from this test only.
    undo.clearUndoHistory();
    undo.beginNewTransaction(); // a knob's gesture, recorded on the tree's timer
    processor->set ("amp_bass", 0.3f);
    // Gives the parameter tree's timer time to record the move before the preset is loaded;
    // recorded later, it would fall into the preset's step.
    settle();

    ASSERT_TRUE (manager().loadPresetByItemId (itemOf ("A")));
    EXPECT_EQ (undo.getUndoDescription(), juce::String ("preset"));
    const auto steps = undo.getUndoDescriptions().size();
    // The second load of A finds the values already in place, so the number of undo steps must not
    // grow.
    ASSERT_TRUE (manager().loadPresetByItemId (itemOf ("A")));
    settle();
    EXPECT_EQ (undo.getUndoDescriptions().size(), steps);

    // One undo takes back the whole load and nothing else: the gain returns to its default while
    // the bass stays at the knob's 0.3.
    ASSERT_TRUE (undo.undo());
    EXPECT_FLOAT_EQ (processor->get ("amp_gain"), defaultGain);
    EXPECT_FLOAT_EQ (processor->get ("amp_bass"), 0.3f) << "the knob move is undone on its own";
    ASSERT_TRUE (undo.redo());
    EXPECT_FLOAT_EQ (processor->get ("amp_gain"), 0.25f);
}

TEST_F (ActionFixture, ABSwitchSelectsTheOtherStatesPresetWithoutLoading)
{
    // Slot B still holds the default preset; slot A gets preset A.
    const float defaultGain = processor->get ("amp_gain");
    manager().selectPreset (itemOf ("A"));
    settle();
    ASSERT_EQ (processor->currentPresetUid, uidFor ("A"));
    loads.count = 0;

    // The states are numbered from 0, so 1 is slot B and the 0 further down is slot A.
    ASSERT_TRUE (processor->selectABState (1));
    settle();
    EXPECT_EQ (processor->currentPresetUid, juce::String (cmn::PluginProcessor::defaultPresetUid));
    EXPECT_EQ (editor->combo.getSelectedId(), 1);
    EXPECT_FLOAT_EQ (processor->get ("amp_gain"), defaultGain);
    EXPECT_FALSE (editor->combo.hasChangesMark);

    ASSERT_TRUE (processor->selectABState (0));
    settle();
    // Coming back to slot A brings back its preset's item in the combo as well as its gain of
    // 0.25.
    EXPECT_EQ (editor->combo.getSelectedId(), itemOf ("A"));
    EXPECT_FLOAT_EQ (processor->get ("amp_gain"), 0.25f);
    EXPECT_EQ (loads.count, 0) << "the switch loads; the manager only shows";
}

TEST_F (ActionFixture, HundredChangesFromAnotherThreadGiveOneSyncConcurrency)
{
    // Takes the editor's manager away first, so that the counting one is the only manager filling
    // this combo.
    editor->manager.reset();
    auto counting = std::make_unique<CountingManager> (*processor, &editor->combo);
    // Only the parameters' own notifications are counted here: the parameter tree's later write
    // into its state also reaches the manager through the undo manager, as one more resync.
    processor->getUndoManager().removeChangeListener (counting.get());
    testutil::runMessageLoopFor (30);
    // The first sync after construction has run by now and is not counted.
    counting->updates = 0;

    std::thread other ([this]
    {
        // Spreads the hundred changes over the first ten parameters with seven different values,
        // all sent from outside the message thread.
        for (int i = 0; i < 100; ++i)
            processor->getParameters()[i % 10]->setValueNotifyingHost ((float) (i % 7) / 7.0f);
    });
    other.join();
    // The thread has finished but the message loop has not run since, so a count above zero would
    // mean that a sync ran on the other thread.
    EXPECT_EQ (counting->updates.load(), 0);
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return counting->updates.load() > 0; }));
    // Keeps the loop going after the first sync, so that a second one would still be counted.
    testutil::runMessageLoopFor (50);
    EXPECT_EQ (counting->updates.load(), 1);
    // Destroyed while the editor's combo, which it points to, still exists.
    counting.reset();
}

TEST_F (ActionFixture, SaveKeepsUidAndNameMarksUserAndClearsTheMark)
{
    const auto file = presetsFolder().getChildFile ("User/A.bt_preset");
    manager().loadPresetByItemId (itemOf ("A"));
    processor->set ("amp_gain", 0.6f);
    settle();
    ASSERT_TRUE (editor->combo.hasChangesMark);
    loads.count = 0;

    ASSERT_TRUE (manager().saveCurrentPreset());
    settle();
    // The tree's entry now matches the processor again, so the mark goes without a rescan.
    EXPECT_FALSE (editor->combo.hasChangesMark);
    // A save sends the same change message as a load.
    EXPECT_EQ (loads.count, 1);

    auto saved = cmn::readPresetXml (file);
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getTagName(), cmn::presetRootTag());
    EXPECT_EQ (saved->getStringAttribute ("uid"), uidFor ("A"));
    EXPECT_EQ (saved->getStringAttribute ("preset_name"), juce::String ("A"));
    EXPECT_EQ (saved->getStringAttribute ("is_user"), juce::String ("1"));
    // Compared with a tolerance, because the value has been through text in the file and back to a
    // float.
    EXPECT_NEAR (saved->getDoubleAttribute ("amp_gain"), 0.6, 1e-6);
    EXPECT_EQ (presetsFolder().findChildFiles (juce::File::findFiles, true, "*.tmp").size(), 0);
}

TEST_F (ActionFixture, SaveRefusesTheDefaultAndFactoryPresetsAndSurvivesFailures)
{
    const auto before = snapshot (presetsFolder());

    // The default (no file) and a factory preset: nothing written, no temporary file.
    processor->set ("amp_gain", 0.6f);
    // The default has no file to write to, so even with changes there is nothing a save could
    // replace.
    EXPECT_FALSE (manager().saveCurrentPreset());
    manager().loadPresetByItemId (itemOf ("F"));
    processor->set ("amp_gain", 0.6f);
    EXPECT_FALSE (manager().saveCurrentPreset());
    EXPECT_EQ (snapshot (presetsFolder()), before);

    // A write that breaks off half way (the writer's own failure, where the disk would refuse
    // the rest): false, the preset's file as it was, no temporary file.
    manager().loadPresetByItemId (itemOf ("A"));
    processor->set ("amp_gain", 0.6f);
    {
        // Breaks the writer at its write step while this object lives; saving works normally again
        // after the block.
        cmn::SafeFileWriter::ScopedFailure failure (cmn::SafeFileWriter::Step::write);
        testing::internal::CaptureStderr();
        EXPECT_FALSE (manager().saveCurrentPreset());
        testing::internal::GetCapturedStderr();
        // Shows that the save really got as far as the writer. Without this, an earlier refusal
        // would return false too and pass unnoticed.
        EXPECT_EQ (failure.getNumFailures(), 1);
    }
    EXPECT_EQ (snapshot (presetsFolder()), before);

    // A folder now stands where the file was: refused, the folder as it was, no temporary file.
    const auto fileA = presetsFolder().getChildFile ("User/A.bt_preset");
    ASSERT_TRUE (fileA.deleteFile());
    ASSERT_TRUE (fileA.createDirectory().wasOk());
    // Gives the folder some content, so that removing it to make way for the preset would be
    // noticed.
    ASSERT_TRUE (fileA.getChildFile ("keep").replaceWithText ("x"));
    // The preset is still current and changed, so the only obstacle to the save is the folder at
    // its path.
    EXPECT_FALSE (manager().saveCurrentPreset());
    EXPECT_TRUE (fileA.getChildFile ("keep").existsAsFile());
    EXPECT_EQ (presetsFolder().findChildFiles (juce::File::findFiles, true, "*.tmp").size(), 0);
}

namespace
{
// Follows links, so for a linked preset this is the mode of the file behind it. The mask drops the
// file type and keeps the permission bits; a failed call gives 0, which cannot equal the expected
// 0600.
mode_t permissionsOf (const juce::File& f)
{
    struct stat info {};
    return ::stat (f.getFullPathName().toRawUTF8(), &info) == 0 ? info.st_mode & 07777 : 0;
}
} // namespace

// A saved preset is written in place by the one writer: a preset that is a link stays a link and
// the file it names gets the new values, and a private preset (mode 600) stays private. The
// save used to write a temporary "temp.tmp" and rename it over the link.
TEST_F (ActionFixture, SaveWritesThroughALinkAndKeepsThePermissions)
{
    const auto user = presetsFolder().getChildFile ("User");
    // Lies outside the presets folder, so the manager can reach this file only through the link
    // made below.
    const auto elsewhere = home.getHome().getChildFile ("elsewhere/Linked.bt_preset");
    writePreset (*processor, elsewhere, uidFor ("Linked"), "Linked", true, 0.1f);
    ASSERT_EQ (::chmod (elsewhere.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (elsewhere.createSymbolicLink (user.getChildFile ("Linked.bt_preset"), false));
    ASSERT_EQ (::chmod (user.getChildFile ("A.bt_preset").getFullPathName().toRawUTF8(), 0600), 0);
    manager().rescanPresets();

    // An empty link marks the plain preset, for which the link checks are left out. The written
    // column is the real file that has to change in either case.
    const struct { const char* label; juce::File link; juce::File written; } cases[] = {
        { "Linked", user.getChildFile ("Linked.bt_preset"), elsewhere },
        { "A", juce::File(), user.getChildFile ("A.bt_preset") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        ASSERT_TRUE (manager().loadPresetByItemId (itemOf (c.label)));
        processor->set ("amp_gain", 0.6f);
        ASSERT_TRUE (manager().saveCurrentPreset());

        EXPECT_NEAR (cmn::readPresetXml (c.written)->getDoubleAttribute ("amp_gain"), 0.6, 1e-6);
        EXPECT_EQ (permissionsOf (c.written), (mode_t) 0600);
        if (c.link != juce::File())
        {
            EXPECT_TRUE (c.link.isSymbolicLink());
            EXPECT_EQ (c.link.getLinkedTarget(), c.written);
        }
    }
    // The pattern has no fixed ending, so a temporary of any name containing "tmp" is found.
    EXPECT_EQ (user.findChildFiles (juce::File::findFiles, true, "*tmp*").size(), 0);
    // The linked file is still alone in its folder, so nothing is left beside the target either.
    EXPECT_EQ (elsewhere.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, "*"), 1);

    // With "User" itself a link to another file system (a memory file system when there is
    // one): the temporary goes beside the file the link leads to, so the rename never crosses.
    const juce::File shm ("/dev/shm");
    // Compares device numbers: a rename works only within one file system, so the rest of the test
    // makes sense only if /dev/shm is a different one from the presets folder. Otherwise it ends
    // here.
    struct stat here {}, there {};
    if (! shm.isDirectory() || ::stat (presetsFolder().getFullPathName().toRawUTF8(), &here) != 0
        || ::stat ("/dev/shm", &there) != 0 || here.st_dev == there.st_dev)
        return;

    // Picks a name not yet in use, since /dev/shm is shared with other programs.
    const auto otherDisk = shm.getNonexistentChildFile ("brimtor-user", {}, false);
    ASSERT_TRUE (otherDisk.createDirectory().wasOk());
    ASSERT_TRUE (user.getChildFile ("B.bt_preset").copyFileTo (otherDisk.getChildFile ("B.bt_preset")));
    // The real folder has to be removed before a link can take its place; B was copied out of it
    // beforehand.
    ASSERT_TRUE (user.deleteRecursively());
    ASSERT_TRUE (otherDisk.createSymbolicLink (user, false));
    manager().rescanPresets();

    manager().loadPresetByItemId (itemOf ("B"));
    processor->set ("amp_gain", 0.4f);
    // The results are collected first and checked only after the folder in /dev/shm is removed,
    // since that folder lies outside the test's home and is not cleaned up with it.
    const bool saved = manager().saveCurrentPreset();
    const auto gain = cmn::readPresetXml (otherDisk.getChildFile ("B.bt_preset"))->getDoubleAttribute ("amp_gain");
    const auto leftovers = otherDisk.getNumberOfChildFiles (juce::File::findFiles, "*");
    otherDisk.deleteRecursively();
    EXPECT_TRUE (saved);
    EXPECT_NEAR (gain, 0.4, 1e-6);
    EXPECT_EQ (leftovers, 1);
}

// A preset whose file name takes nearly all of the 255 bytes a name may have is saved like any
// other: the writer's temporary has a short name of its own. (Its name was the target's and
// some 16 bytes more.)
TEST_F (ActionFixture, APresetWithTheLongestFileNamesIsSaved)
{
    const auto user = presetsFolder().getChildFile ("User");
    const auto extension = juce::String (".bt_preset");
    juce::StringArray labels;
    // The sizes are those of the complete file name. With ten bytes for the extension, the base
    // names are 230, 240 and 245 letters long, and a temporary named after the target would pass
    // 255 in at least the last case.
    for (const int bytes : { 240, 250, 255 })
    {
        const auto base = juce::String::repeatedString ("n", bytes - extension.length());
        // Written directly: the framework's own text writer names its temporary after the file.
        const auto written = user.getChildFile ("short.bt_preset");
        writePreset (*processor, written, uidFor (base), base, true, 0.25f);
        // A rename gives the file its long name without a write under that name.
        ASSERT_TRUE (written.moveFileTo (user.getChildFile (base + extension))) << bytes;
        labels.add (base);
    }
    manager().rescanPresets();

    for (const auto& base : labels)
    {
        SCOPED_TRACE ((int) base.length() + extension.length());
        ASSERT_TRUE (manager().loadPresetByItemId (itemOf (base.toRawUTF8())));
        processor->set ("amp_gain", 0.6f);
        testing::internal::CaptureStderr();
        EXPECT_TRUE (manager().saveCurrentPreset());
        // The save must also be silent: a complaint on standard error would mean that some step
        // had trouble with the long name.
        EXPECT_EQ (testing::internal::GetCapturedStderr(), "");
        EXPECT_NEAR (cmn::readPresetXml (user.getChildFile (base + extension))->getDoubleAttribute ("amp_gain"), 0.6, 1e-6);
    }
}

// Saving over a user preset on a full disk, wherever the write breaks off: the preset keeps
// every byte, no temporary file is left and the save says it failed.
TEST_F (ActionFixture, SaveOnAFullDiskKeepsThePresetWhole)
{
    using Step = cmn::SafeFileWriter::Step;
    manager().loadPresetByItemId (itemOf ("A"));
    processor->set ("amp_gain", 0.6f);
    // The unsaved change is only in memory at this point, so the snapshot holds A as it was first
    // written.
    const auto before = snapshot (presetsFolder());

    // Breaks the save at each stage in turn, from opening the temporary to renaming it. A fresh
    // ScopedFailure is made per round, so the stages do not add up.
    for (const auto step : { Step::open, Step::write, Step::sync, Step::close, Step::rename })
    {
        cmn::SafeFileWriter::ScopedFailure failure (step);
        testing::internal::CaptureStderr();
        EXPECT_FALSE (manager().saveCurrentPreset());
        const auto lines = testutil::nonEmptyLines (testing::internal::GetCapturedStderr());
        EXPECT_EQ (snapshot (presetsFolder()), before);
        // One line for each failed save: neither silent nor reported twice.
        EXPECT_EQ (lines.size(), 1) << lines.joinIntoString ("\n");
    }

    // With no failure set, the same save goes through, so the failed attempts lost neither the
    // current preset nor its unsaved change.
    ASSERT_TRUE (manager().saveCurrentPreset());
    EXPECT_NEAR (cmn::readPresetXml (presetsFolder().getChildFile ("User/A.bt_preset"))->getDoubleAttribute ("amp_gain"), 0.6, 1e-6);
}

TEST_F (ActionFixture, DamagedValuesTakeTheDefaultOrTheNearestAndShowNoChangeMark)
{
    // Every preset here sets every parameter; the damaged ones are read as their default (not
    // a number) or the nearest legal value (out of range, between a switch's steps).
    auto* gain = processor->getParameterTree().getParameter ("amp_gain");
    auto* bass = processor->getParameterTree().getParameter ("amp_bass");
    ASSERT_NE (gain, nullptr);
    ASSERT_NE (bass, nullptr);
    juce::AudioProcessorParameter* stepped = nullptr;
    // Looks for a choice parameter with at least three steps, as only then is there a middle step
    // to round to. If several qualify, the last one is used.
    for (auto* p : processor->getParameters())
        if (dynamic_cast<juce::AudioParameterChoice*> (p) != nullptr && p->getNumSteps() >= 3)
            stepped = p;
    ASSERT_NE (stepped, nullptr);
    const auto steppedId = dynamic_cast<juce::AudioProcessorParameterWithID*> (stepped)->getParameterID();
    // With three steps, at 0, 0.5 and 1, this gives 0.26: between two steps and slightly nearer to
    // the middle one. Stored unrounded it would differ from what the parameter reports, and a
    // change mark would appear.
    const float between = 0.5f / (float) (stepped->getNumSteps() - 1) + 0.01f; // just past half a step

    // Text that gives no finite number leads to the default, and that includes 1e999, which is too
    // large for a double. Finite values out of range go to the nearer end: 7.5 becomes 1 and -3
    // becomes 0.
    const struct { const char* label; juce::String gainText; float gainExpected; juce::String bassText; float bassExpected; } cases[] = {
        { "nan", "nan", gain->getDefaultValue(), "-nan", bass->getDefaultValue() },
        { "inf", "inf", gain->getDefaultValue(), "-inf", bass->getDefaultValue() },
        { "huge", "1e999", gain->getDefaultValue(), "abc", bass->getDefaultValue() },
        { "range", "7.5", 1.0f, "-3", 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto file = presetsFolder().getChildFile ("User/damaged-" + juce::String (c.label) + ".bt_preset");
        // Writes a complete valid preset first and then damages three attributes, so every other
        // parameter is still present and cannot cause a change mark.
        writePreset (*processor, file, uidFor (c.label), c.label);
        auto xml = cmn::readPresetXml (file);
        xml->setAttribute ("amp_gain", c.gainText);
        xml->setAttribute ("amp_bass", c.bassText);
        xml->setAttribute (steppedId, between);
        ASSERT_TRUE (file.replaceWithText (xml->toString()));
    }
    manager().rescanPresets();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Another preset first, with values far from the defaults: none may stay behind.
        manager().loadPresetByItemId (itemOf ("B"));
        processor->set ("amp_gain", 0.93f);
        processor->set ("amp_bass", 0.07f);
        // Takes the changed values into the current entry, so that no change is pending. Otherwise
        // the selection below would ask a question instead of loading.
        manager().refreshCurrentPresetEntry();

        manager().selectPreset (itemOf (c.label));
        ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return processor->currentPresetUid == uidFor (c.label); }));
        EXPECT_NEAR (gain->getValue(), c.gainExpected, 1e-6);
        EXPECT_NEAR (bass->getValue(), c.bassExpected, 1e-6);

        // No change mark after the load, nor after a later rescan reads the file again.
        for (int pass = 0; pass < 2; ++pass)
        {
            // The first pass looks at the state after the load, the second after the rescan at the
            // end of the first. Both must read the damaged text as the same values the parameters
            // now have.
            settle();
            cmn::PluginPresetManager::PresetInfo info;
            ASSERT_TRUE (manager().findPresetByUid (uidFor (c.label), info));
            EXPECT_FALSE (info.hasChanges) << "pass " << pass;
            EXPECT_FALSE (editor->combo.hasChangesMark) << "pass " << pass;
            manager().rescanPresets();
        }
    }
}

TEST (PresetManager, DuplicateUidsGetTheirOwnAndSavingOneLeavesTheOther)
{
    testutil::ScopedFreshHome home;
    TestProcessor processor;
    processor.installFactory = false;
    const auto user = presetsFolder().getChildFile ("User");
    const auto original = user.getChildFile ("Clean.bt_preset");
    const auto copy = user.getChildFile ("Clean copy.bt_preset");
    // Both files carry the same uid and the same name, as a copy made in a file browser would;
    // only the gain differs.
    writePreset (processor, original, uidFor ("clean"), "Clean", true, 0.25f);
    writePreset (processor, copy, uidFor ("clean"), "Clean", true, 0.5f);

    // Each file is saved in turn by a new manager, so it does not matter which of the two keeps
    // the shared uid: the other file has to stay untouched in both rounds.
    for (const auto& target : { copy, original })
    {
        SCOPED_TRACE (target.getFileName());
        cmn::PluginPresetManager manager (processor, nullptr);
        cmn::PluginPresetManager::PresetInfo a, b;
        ASSERT_TRUE (manager.findPresetByFile (original, a));
        ASSERT_TRUE (manager.findPresetByFile (copy, b));
        // A save finds its file through the uid of the current preset, so two entries with one uid
        // could lead it to the wrong file.
        EXPECT_NE (a.uid, b.uid);

        const auto& other = target == copy ? original : copy;
        juce::MemoryBlock otherBytes;
        // The whole content is kept, so any rewrite that changes a byte is seen, not just another
        // gain.
        other.loadFileAsData (otherBytes);

        cmn::PluginPresetManager::PresetInfo t;
        ASSERT_TRUE (manager.findPresetByFile (target, t));
        ASSERT_TRUE (manager.loadPresetByItemId (t.itemId));
        processor.set ("amp_gain", 0.9f);
        ASSERT_TRUE (manager.saveCurrentPreset());

        juce::MemoryBlock after;
        other.loadFileAsData (after);
        EXPECT_EQ (after, otherBytes);
        EXPECT_NEAR (cmn::readPresetXml (target)->getDoubleAttribute ("amp_gain"), 0.9, 1e-6);
    }
}

TEST (PresetManager, DestroyedWithAnUpdatePendingGivesNoCall)
{
    testutil::ScopedFreshHome home;
    TestProcessor processor;
    processor.installFactory = false;
    {
        CountingManager manager (processor, nullptr);
        // Lets the update from construction run, so that the one left pending at the end of the
        // block is the one caused by the change below.
        testutil::runMessageLoopFor (20);
        manager.updates = 0;
        // Requests an update that cannot run yet, as the block ends and destroys the manager
        // before the message loop gets another turn.
        processor.set ("amp_gain", 0.3f);
    }
    testutil::runMessageLoopFor (30); // nothing reaches the destroyed manager (ASan would say)
    processor.set ("amp_gain", 0.4f);  // and it is no longer a listener
    // There is no value to compare; the test passes by getting here without a call into the
    // destroyed manager.
    SUCCEED();
}

// The framework cannot name a file whose name is not UTF-8 (a Latin-1 "é" from another system,
// say): such a preset used to be left out of the list without a word. The scan names each one
// in a line, with the bytes it cannot read shown as U+FFFD, and never touches it.
TEST (PresetManager, APresetWhoseNameIsNotUtf8IsNamedAtTheScan)
{
    testutil::ScopedFreshHome home;
    TestProcessor processor;
    processor.installFactory = false;
    writePreset (processor, presetsFolder().getChildFile ("User/Real.bt_preset"), uidFor ("real"), "Real");
    // All the oddly named files get this valid content, so only their names can keep them out of
    // the list.
    const auto presetText = presetsFolder().getChildFile ("User/Real.bt_preset").loadFileAsString().toStdString();

    const auto user = presetsFolder().getChildFile ("User").getFullPathName().toStdString();
    // A lone byte such as E9 or F6 announces a longer UTF-8 sequence that does not follow, and FF
    // never occurs in UTF-8. The literal for "R\xf6ck" is split because c is a hex digit and would
    // be taken into the escape.
    const struct
    {
        const char* rawName;
        bool folder;
        const char* shownAs; // null: not a preset, not named
    } entries[] {
        { "Caf\xe9.bt_preset", false, "Caf\xef\xbf\xbd.bt_preset" },
        { "Loud\xff.BT_PRESET", false, "Loud\xef\xbf\xbd.BT_PRESET" },
        { "R\xf6" "ck", true, "R\xef\xbf\xbd" "ck" },
        { "notes\xe9.txt", false, nullptr },
    };
    for (const auto& e : entries)
    {
        // Built as raw bytes, since a juce::File could not carry these names. The check after the
        // scan uses the same kind of path.
        const auto path = user + "/" + e.rawName;
        if (e.folder)
            ASSERT_EQ (::mkdir (path.c_str(), 0755), 0);
        else
            ASSERT_TRUE (testutil::writeWholeFile (path.c_str(), presetText));
    }

    // Capturing starts before the manager is built, because the scan in its constructor is what
    // prints the lines.
    testing::internal::CaptureStderr();
    cmn::PluginPresetCombo combo;
    cmn::PluginPresetManager manager (processor, &combo);
    const auto lines = juce::StringArray::fromLines (juce::String::fromUTF8 (testing::internal::GetCapturedStderr().c_str()));

    for (const auto& e : entries)
    {
        SCOPED_TRACE (juce::String::fromUTF8 (e.shownAs != nullptr ? e.shownAs : "notes.txt"));
        int naming = 0;
        // A line counts only if it shows the name, says the entry is not listed and gives the
        // reason. Exactly one such line is expected per preset or folder; for the text file no
        // line is counted.
        for (const auto& line : lines)
            naming += e.shownAs != nullptr && line.contains (juce::String::fromUTF8 (e.shownAs))
                              && line.contains ("is not listed") && line.contains ("not valid UTF-8")
                          ? 1
                          : 0;
        EXPECT_EQ (naming, e.shownAs != nullptr ? 1 : 0) << lines.joinIntoString ("\n");

        struct stat info {};
        // Uses lstat on the raw path, so the entry itself is looked up under its unchanged bytes.
        ASSERT_EQ (::lstat ((user + "/" + e.rawName).c_str(), &info), 0) << "it is never removed";
        if (! e.folder)
        {
            std::ifstream in (user + "/" + e.rawName, std::ios::binary);
            const std::string bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
            EXPECT_EQ (bytes, presetText) << "it is never rewritten";
        }
    }
    EXPECT_EQ (menuListing (combo.presetMenu), "[toolbar],default,-,Real");
}

TEST (PresetFiles, UnreadableBytesAreShownAsReplacementCharacters)
{
    // The replacement goes byte by byte, not once per broken sequence: the two bytes of a cut
    // sequence give two marks and the four bytes above U+10FFFF give four. C0 AF is a slash
    // written in more bytes than needed, and ED A0 80 encodes half of a surrogate pair; both are
    // invalid in UTF-8.
    const struct
    {
        const char* name;
        std::string bytes;
        const char* shown;
    } cases[] {
        { "plain", "Lead", "Lead" },
        { "valid UTF-8 kept", "Caf\xc3\xa9", "Caf\xc3\xa9" },
        { "Latin-1", "Caf\xe9", "Caf\xef\xbf\xbd" },
        { "overlong slash", "a\xc0\xaf" "b", "a\xef\xbf\xbd\xef\xbf\xbd" "b" },
        { "surrogate", "\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" },
        { "cut sequence at the end", "x\xe2\x82", "x\xef\xbf\xbd\xef\xbf\xbd" },
        { "above U+10FFFF", "\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" },
        { "four-byte sequence kept", "\xf0\x9f\x8e\xb8", "\xf0\x9f\x8e\xb8" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The length is passed along with the pointer, so the input is described by its size.
        EXPECT_EQ (cmn::withUnreadableBytesReplaced (c.bytes.data(), c.bytes.size()), juce::String::fromUTF8 (c.shown));
    }
}
