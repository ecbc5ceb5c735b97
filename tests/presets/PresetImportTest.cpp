/*
 * Drops preset files onto the plugin's preset manager, with real files on disk and a running
 * message loop. Each test writes its source files into a drop folder outside the preset tree and
 * passes their paths to importDroppedPresets. It then runs the message loop, because the loading
 * of the selected preset and the error dialogs are waited for there. Results are read from three
 * sides: the files in the User folder parsed back, the processor's current uid and values, and the
 * dialogs held by the editor.
 */
#include <gtest/gtest.h>

#include "presets/PresetDialogs.h"
#include "presets/PresetXmlReader.h"
#include "tests/common/FifoWatchdog.h"
#include "tests/common/FullDisk.h"
#include "tests/common/HostileXml.h"
#include "tests/presets/PresetTestSupport.h"
#include "tests/presets/PresetUiTestSupport.h"

using namespace presettest;

namespace
{
// Starts each test with a User folder holding one preset, "Clean", and an open editor whose
// manager has listed it. The list therefore begins with two items, the built-in default and
// "Clean", and the counts expected in the tests build on that.
struct ImportFixture : ::testing::Test
{
    void SetUp() override
    {
        processor = std::make_unique<TestProcessor>();
        // Has to be off before the editor's manager makes its first scan, or that scan would add
        // factory presets and every expected count would shift.
        processor->installFactory = false;
        writePreset (*processor, presetsFolder().getChildFile ("User/Clean.bt_preset"), uidFor ("clean"), "Clean");
        // Built after "Clean" is on disk, so that the manager's first scan already finds it.
        editor = std::make_unique<TestEditor> (*processor);
        // Lets messages posted during construction, such as the processor's own rescan task, run
        // now and not in the middle of a test.
        testutil::runMessageLoopFor (20);
    }
    void TearDown() override
    {
        // The editor is built on the processor, so it has to go first. The home folder is a member
        // and outlives both.
        editor.reset();
        processor.reset();
    }

    cmn::PluginPresetManager& manager() { return *editor->manager; }
    juce::File dropFolder() { return home.getHome().getChildFile ("drop"); }

    // Writes a source preset whose file name and stored name are independent: the import names its
    // copy after the stored name, so "one.bt_preset" holding "One" arrives as "One.bt_preset". An
    // empty uid or name gives a preset without one.
    juce::File dropped (const juce::String& fileName, const juce::String& uid, const juce::String& name, float gain = 0.5f)
    {
        const auto f = dropFolder().getChildFile (fileName);
        writePreset (*processor, f, uid, name, false, gain);
        return f;
    }

    /** The user folder's presets by file name, read back. */
    std::map<juce::String, std::unique_ptr<juce::XmlElement>> userFiles()
    {
        std::map<juce::String, std::unique_ptr<juce::XmlElement>> out;
        // The pattern takes every file, not just presets, so a stray copy or a leftover temporary
        // changes the size of the map. A file that cannot be parsed may still have an entry, with
        // a null pointer.
        for (const auto& f : presetsFolder().getChildFile ("User").findChildFiles (juce::File::findFiles, false, "*"))
            out[f.getFileName()] = cmn::readPresetXml (f);
        return out;
    }

    // Looks the current uid up in the manager's list, so the result stays empty while the list
    // does not hold that uid.
    juce::String currentName()
    {
        cmn::PluginPresetManager::PresetInfo info;
        return manager().findPresetByUid (processor->currentPresetUid, info) ? info.name : juce::String();
    }

    // Declared first so that it is set up before the processor looks for its presets folder, and
    // is destroyed last.
    testutil::ScopedFreshHome home;
    std::unique_ptr<TestProcessor> processor;
    std::unique_ptr<TestEditor> editor;
};
} // namespace

TEST_F (ImportFixture, TwoFilesAreImportedAndTheSecondSelected)
{
    // The two gains differ, so the value of amp_gain later shows which of the two presets was
    // loaded.
    const auto a = dropped ("one.bt_preset", uidFor ("one"), "One", 0.3f);
    const auto b = dropped ("two.bt_preset", uidFor ("two"), "Two", 0.7f);
    const auto other = dropFolder().getChildFile ("readme.txt");
    ASSERT_TRUE (other.replaceWithText ("hello"));

    // The text file sits between the presets: skipping it must not end the import before the
    // second preset.
    const juce::StringArray drag { a.getFullPathName(), other.getFullPathName(), b.getFullPathName() };
    EXPECT_TRUE (cmn::PluginPresetManager::isPresetFile (drag)) << "a mixed drag is accepted";
    EXPECT_FALSE (cmn::PluginPresetManager::isPresetFile ({ other.getFullPathName() }));
    EXPECT_FALSE (cmn::PluginPresetManager::isPresetFile ({}));

    manager().importDroppedPresets (drag);
    // The last preset of the drop is the one selected. Its load comes through the message loop, so
    // the test polls for the uid instead of checking straight after the call.
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return processor->currentPresetUid == uidFor ("two"); }));
    EXPECT_FLOAT_EQ (processor->get ("amp_gain"), 0.7f);

    const auto files = userFiles();
    // Three files are "Clean", "One" and "Two"; a copied readme.txt would make a fourth.
    EXPECT_EQ (files.size(), 3u) << "only the preset files";
    ASSERT_TRUE (files.count ("One.bt_preset") && files.count ("Two.bt_preset"));
    EXPECT_EQ (files.at ("One.bt_preset")->getStringAttribute ("uid"), uidFor ("one"));
    // The list also counts the built-in default, hence one more than the files.
    EXPECT_EQ (manager().numPresets, 4);
    EXPECT_EQ (editor->combo.getText(), juce::String ("Two"));
}

TEST_F (ImportFixture, NamesAndUidsAreMadeUnique)
{
    // "Clean" is taken: the copy is "Clean(1)" and, with the uid taken too, gets its own.
    const auto clash = dropped ("clash.bt_preset", uidFor ("clean"), "Clean");
    // No name: "dropped_preset".
    const auto unnamed = dropped ("unnamed.bt_preset", uidFor ("unnamed"), {});
    // The same file twice in one drop: two files, two names, two uids.
    const auto twice = dropped ("twice.bt_preset", uidFor ("twice"), "Twice");

    manager().importDroppedPresets ({ clash.getFullPathName(), unnamed.getFullPathName(), twice.getFullPathName(),
                                      twice.getFullPathName() });
    // The uid of the last copy is made during the import, so the test runs the loop for a fixed
    // time instead of waiting for a known value.
    testutil::runMessageLoopFor (50);

    const auto files = userFiles();
    ASSERT_TRUE (files.count ("Clean(1).bt_preset"));
    const auto& copy = files.at ("Clean(1).bt_preset");
    EXPECT_EQ (copy->getStringAttribute ("preset_name"), juce::String ("Clean(1)"));
    // A replacement uid is derived from the full path of the new file, which is why the test can
    // compute the same value again.
    EXPECT_EQ (copy->getStringAttribute ("uid"),
               cmn::makePresetUid (presetsFolder().getChildFile ("User/Clean(1).bt_preset").getFullPathName()));

    ASSERT_TRUE (files.count ("dropped_preset.bt_preset"));
    // Making up a name does not touch the uid: one that nothing else uses is kept.
    EXPECT_EQ (files.at ("dropped_preset.bt_preset")->getStringAttribute ("uid"), uidFor ("unnamed"));

    ASSERT_TRUE (files.count ("Twice.bt_preset"));
    ASSERT_TRUE (files.count ("Twice(1).bt_preset"));
    EXPECT_EQ (files.at ("Twice.bt_preset")->getStringAttribute ("uid"), uidFor ("twice"));
    EXPECT_EQ (files.at ("Twice(1).bt_preset")->getStringAttribute ("preset_name"), "Twice(1)");
    // Only the first of the two copies can keep the uid stored in the file, since by the second
    // one it is taken.
    EXPECT_NE (files.at ("Twice(1).bt_preset")->getStringAttribute ("uid"), uidFor ("twice"));

    // Every uid in the tree is distinct, and the last file written is the current one.
    juce::StringArray uids;
    // Item ids run from 1 to numPresets without a gap, so this loop visits every listed preset,
    // the default included.
    for (int id = 1; id <= manager().numPresets; ++id)
    {
        cmn::PluginPresetManager::PresetInfo info;
        ASSERT_TRUE (manager().findPresetByItemId (id, info));
        EXPECT_FALSE (uids.contains (info.uid)) << info.name;
        uids.add (info.uid);
    }
    // The six are the default, "Clean", "Clean(1)", "dropped_preset", "Twice" and "Twice(1)".
    EXPECT_EQ (manager().numPresets, 6);
    EXPECT_EQ (processor->currentPresetUid, files.at ("Twice(1).bt_preset")->getStringAttribute ("uid"));
}

TEST_F (ImportFixture, AUidWhosePathUidIsTakenTooEnds)
{
    // A stale entry already holds the uid the destination path would give: a salted one is used.
    const auto destination = presetsFolder().getChildFile ("User/Clean(1).bt_preset");
    // The stale preset sits in a file of another name, so "Clean(1).bt_preset" itself is still
    // free and stays the destination of the import.
    writePreset (*processor, presetsFolder().getChildFile ("User/Stale.bt_preset"),
                 cmn::makePresetUid (destination.getFullPathName()), "Stale");
    // The manager has to list the stale preset first, or it would not know that the path's uid is
    // in use.
    manager().rescanPresets();

    const auto clash = dropped ("clash.bt_preset", uidFor ("clean"), "Clean");
    manager().importDroppedPresets ({ clash.getFullPathName() });
    testutil::runMessageLoopFor (50);

    auto written = cmn::readPresetXml (destination);
    ASSERT_NE (written, nullptr);
    const auto uid = written->getStringAttribute ("uid");
    // The exact salted value is not pinned down. The uid has to be well formed and differ from
    // both taken ones, the file's own and the one made from its path.
    EXPECT_TRUE (cmn::isWellFormedPresetUid (uid));
    EXPECT_NE (uid, uidFor ("clean"));
    EXPECT_NE (uid, cmn::makePresetUid (destination.getFullPathName()));
}

TEST_F (ImportFixture, HostileNamesLandInUser)
{
    // "é" takes two bytes in UTF-8, so 200 of them make 400 bytes, well over the 255 a file name
    // may have, and a cut counted in bytes could fall inside a character.
    const juce::String longName = juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 200);
    const juce::StringArray names { "~", "~root", "~/x", "..", longName };

    juce::StringArray paths;
    // The source files have harmless names; the difficult text is only in the stored preset name,
    // which the import turns into a file name.
    for (int i = 0; i < names.size(); ++i)
        paths.add (dropped ("hostile" + juce::String (i) + ".bt_preset", {}, names[i]).getFullPathName());

    // Taken after the source files are written, so that they count as already there and only what
    // the import adds is looked at.
    const auto outsideBefore = snapshot (home.getHome());
    manager().importDroppedPresets (paths);
    testutil::runMessageLoopFor (50);

    const auto user = presetsFolder().getChildFile ("User");
    const auto files = user.findChildFiles (juce::File::findFiles, false, "*");
    // "Clean" plus one file for each of the five names: none is dropped, and none overwrites
    // another.
    EXPECT_EQ (files.size(), 1 + names.size());

    // Nothing appeared anywhere but in "User". Desktop libraries may drop their own cache files
    // (dconf) under ~/.cache while the test runs; those are not the import's.
    const auto desktopCache = home.getHome().getChildFile (".cache");
    for (const auto& [path, bytes] : snapshot (home.getHome()))
    {
        if (! outsideBefore.count (path) && ! juce::File (path).isAChildOf (desktopCache))
        {
            EXPECT_EQ (juce::File (path).getParentDirectory(), user) << path;
        }
    }

    for (const auto& f : files)
    {
        SCOPED_TRACE (f.getFileName());
        // The limit is in bytes, not characters, so the UTF-8 length is what counts.
        EXPECT_LE (f.getFileName().getNumBytesAsUTF8(), 255u);
        EXPECT_NE (cmn::readPresetXml (f), nullptr);
    }

    // The long name was cut at a character boundary: still valid text, still all "é".
    bool sawLong = false;
    // The test holds for the whole name without its extension, so a half character or a
    // replacement mark anywhere in it would fail.
    for (const auto& f : files)
        if (f.getFileName().startsWith (juce::String::fromUTF8 ("\xc3\xa9")))
            sawLong = f.getFileNameWithoutExtension().containsOnly (juce::String::fromUTF8 ("\xc3\xa9"));
    EXPECT_TRUE (sawLong);
}

TEST_F (ImportFixture, ADoctypeNamingAMarkerFileIsRefusedAndNothingLeaks)
{
    const auto marker = home.getHome().getChildFile ("marker.txt");
    // A text that occurs nowhere else, so that finding it in any preset file can only mean the
    // marker file was read.
    ASSERT_TRUE (marker.replaceWithText ("MARKER-7f3a"));

    const auto hostile = dropFolder().getChildFile ("entity.bt_preset");
    ASSERT_TRUE (hostile.getParentDirectory().createDirectory());
    // The entity is used in an attribute and in the element's text, so expansion in either place
    // would show.
    ASSERT_TRUE (hostile.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                          "<!DOCTYPE Velunor-Brimtor [<!ENTITY leak SYSTEM \"" + marker.getFullPathName()
                                          + "\">]>\n<Velunor-Brimtor preset_name=\"&leak;\" uid=\"" + uidFor ("entity")
                                          + "\" is_user=\"1\">&leak;</Velunor-Brimtor>\n"));

    const auto before = userFiles().size();
    manager().importDroppedPresets ({ hostile.getFullPathName() });
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return dialogsOf (*editor).size() == 1; }));
    EXPECT_EQ (dialogsOf (*editor)[0]->getName(), "Import error!");

    EXPECT_EQ (userFiles().size(), before) << "a file that does not parse is not imported";
    // Searches all files below the presets folder, so a temporary or oddly named leftover holding
    // the marker is found as well.
    for (const auto& f : presetsFolder().findChildFiles (juce::File::findFiles, true, "*"))
        EXPECT_FALSE (f.loadFileAsString().contains ("MARKER-7f3a")) << f.getFullPathName();
}

// Damaged files, XML that is no preset and a FIFO, dropped together with one good preset: the
// good one is imported and selected, the others are refused in one message naming them, and
// nothing waits on the FIFO.
TEST_F (ImportFixture, DamagedFilesAreRefusedInOneMessage)
{
    ASSERT_TRUE (dropFolder().createDirectory());
    juce::StringArray paths, refusedNames;
    // Keeps paths and refusedNames in the same order, as the message lists the refused files by
    // name. An ASSERT in here ends only the lambda, not the test.
    const auto add = [&] (const juce::String& fileName, const std::string& bytes)
    {
        const auto f = dropFolder().getChildFile (fileName);
        ASSERT_TRUE (testutil::writeWholeFile (f.getFullPathName().toRawUTF8(), bytes));
        paths.add (f.getFullPathName());
        refusedNames.add (fileName);
    };

    int n = 0;
    for (const auto& c : testutil::hostileXmlCases())
        add ("hostile" + juce::String (n++) + ".bt_preset", c.bytes);

    // A good preset cut short, one with invalid UTF-8 in a value, and well-formed XML that names no parameter.
    const auto good = dropped ("good.bt_preset", uidFor ("good"), "Good", 0.6f);
    const auto goodText = good.loadFileAsString().toStdString();
    // Half of the text ends before the root element is closed, so it cannot be well-formed XML.
    add ("truncated.bt_preset", goodText.substr (0, goodText.size() / 2));
    auto badUtf8 = goodText;
    // The byte F0 opens a four-byte UTF-8 sequence, but 28 is a plain "(" and no continuation
    // byte. The literal is split before "d", because d is a hex digit and would be read as part of
    // the escape.
    badUtf8.replace (badUtf8.find ("Good"), 4, "G\xf0\x28" "d");
    add ("badutf8.bt_preset", badUtf8);
    add ("nothing.bt_preset", "<Velunor-Brimtor preset_name=\"Nothing\" colour=\"red\"/>");

    const auto fifo = dropFolder().getChildFile ("pipe.bt_preset");
    // Opening a FIFO for reading normally blocks until something opens it for writing, so a plain
    // open in the import would hang here.
    ASSERT_TRUE (testutil::makeFifo (fifo.getFullPathName().toStdString()));
    paths.add (fifo.getFullPathName());
    refusedNames.add (fifo.getFileName());

    // Puts the good preset between refused files, so that the import has to carry on both after a
    // refusal and after a success.
    paths.insert (3, good.getFullPathName());

    const auto userBefore = userFiles().size();
    {
        // The inner block limits the watchdog to the import call; the time spent in the message
        // loop below does not count against it.
        testutil::FifoWatchdog watchdog ({ fifo.getFullPathName().toStdString() }, std::chrono::seconds (10));
        manager().importDroppedPresets (paths);
        EXPECT_FALSE (watchdog.fired()) << "the import waited on the FIFO";
    }

    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return processor->currentPresetUid == uidFor ("good"); }));
    const auto files = userFiles();
    EXPECT_EQ (files.size(), userBefore + 1) << "only the good preset";
    EXPECT_TRUE (files.count ("Good.bt_preset"));

    const auto dialogs = dialogsOf (*editor);
    ASSERT_EQ (dialogs.size(), 1) << "one message for every refused file";
    EXPECT_EQ (dialogs[0]->getName(), "Import error!");

    // The message names five files at most and sums up the rest: nine refused files would end in "
    // and 4 more".
    const auto text = cmn::PluginPresetManager::importRefusalText (refusedNames);
    EXPECT_TRUE (text.contains ("'hostile0.bt_preset', 'hostile1.bt_preset'")) << text;
    EXPECT_TRUE (text.endsWith (" and " + juce::String (refusedNames.size() - 5) + " more")) << text;
    // A line break in a file name is removed, so such a name cannot split the message into
    // separate lines.
    EXPECT_EQ (cmn::PluginPresetManager::importRefusalText ({ "a\nb.bt_preset" }),
               "This file is damaged or not a preset and was not imported: 'ab.bt_preset'");
}

TEST_F (ImportFixture, NamesAreCleanedUniqueWithinTheDropAndTheCopiesAreUserPresets)
{
    struct Case { const char* file; juce::String name; const char* expectedName; const char* expectedFile; };
    // The order of the rows matters. "Twin(1)" comes from making the second preset name unique.
    // The (2) in the last row is added to the file name alone, since the ".." row has already
    // taken "dropped_preset.bt_preset".
    const Case cases[] = {
        { "twin1.bt_preset", "Twin", "Twin", "Twin.bt_preset" },
        { "twin2.bt_preset", "Twin", "Twin(1)", "Twin(1).bt_preset" },
        { "newline.bt_preset", "Line\none\ttab", "Lineonetab", "Lineonetab.bt_preset" },
        { "dots.bt_preset", "..", "dropped_preset", "dropped_preset.bt_preset" },
        { "hidden.bt_preset", ".hidden", "hidden", "hidden.bt_preset" },
        { "marks.bt_preset", "???", "???", "dropped_preset(2).bt_preset" },
    };

    juce::StringArray paths;
    for (const auto& c : cases)
    {
        const auto f = dropped (c.file, {}, c.name);
        // Attributes only the tree may set, and a factory mark, as a hand-edited file may carry.
        auto xml = cmn::readPresetXml (f);
        xml->setAttribute ("preset_file", "/etc/passwd");
        xml->setAttribute ("itemId", 1);
        xml->setAttribute ("is_user", "0");
        ASSERT_TRUE (f.replaceWithText (xml->toString()));
        paths.add (f.getFullPathName());
    }

    manager().importDroppedPresets (paths);
    // The sources have no uid, so the test waits for the name of the last one to become current.
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return currentName() == "???"; }));

    const auto files = userFiles();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        ASSERT_TRUE (files.count (c.expectedFile));
        const auto& xml = files.at (c.expectedFile);
        EXPECT_EQ (xml->getStringAttribute ("preset_name"), juce::String (c.expectedName));
        EXPECT_EQ (xml->getStringAttribute ("is_user"), "1");
        EXPECT_FALSE (xml->hasAttribute ("preset_file"));
        EXPECT_FALSE (xml->hasAttribute ("itemId"));
    }
    for (const auto& [name, xml] : files)
        EXPECT_FALSE (name.startsWithChar ('.')) << name;

    // The last one is current: a user preset that can be saved over and deleted.
    cmn::PluginPresetManager::PresetInfo info;
    ASSERT_TRUE (manager().findPresetByUid (processor->currentPresetUid, info));
    EXPECT_TRUE (info.isUser);
    EXPECT_EQ (info.file.getFileName(), "dropped_preset(2).bt_preset");
    processor->set ("amp_gain", 0.9f);
    // Success here shows that the copy counts as the user's own, as saving over a factory preset
    // is refused.
    EXPECT_TRUE (manager().saveCurrentPreset());
    // Passes the confirming answer directly, in place of a dialog; the file then has to be gone.
    cmn::PluginPresetManager::deletePresetAnswered (1, &manager(), info.uid);
    EXPECT_FALSE (info.file.exists());
}

TEST_F (ImportFixture, ATakenFileNameEndingInANumberGoesOnFromIt)
{
    // The file "Lead(5)" holds another preset, so the name "Lead(5)" is free but its file is not.
    writePreset (*processor, presetsFolder().getChildFile ("User/Lead(5).bt_preset"), uidFor ("other"), "Other");
    manager().rescanPresets();

    // The stored name stays "Lead(5)" since no listed preset has it; only the file name moves on,
    // from 5 to 6.
    const auto lead = dropped ("lead.bt_preset", uidFor ("lead"), "Lead(5)");
    manager().importDroppedPresets ({ lead.getFullPathName() });
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return processor->currentPresetUid == uidFor ("lead"); }));

    const auto files = userFiles();
    ASSERT_TRUE (files.count ("Lead(6).bt_preset"));
    EXPECT_EQ (files.at ("Lead(6).bt_preset")->getStringAttribute ("preset_name"), "Lead(5)");
}

TEST_F (ImportFixture, NothingWrittenMeansNoRescanAndNoSelection)
{
    // "User" cannot be made: a plain file stands there.
    const auto user = presetsFolder().getChildFile ("User");
    ASSERT_TRUE (user.deleteRecursively());
    ASSERT_TRUE (user.replaceWithText ("in the way"));
    // Brings the list in line with the missing folder, so that the count taken next is a proper
    // baseline.
    manager().rescanPresets();
    const int listed = manager().numPresets;

    const auto a = dropped ("one.bt_preset", uidFor ("one"), "One");
    // The failed write also reports to standard error; the text is caught here to keep the test
    // output quiet and is not checked.
    testing::internal::CaptureStderr();
    manager().importDroppedPresets ({ a.getFullPathName() });
    testing::internal::GetCapturedStderr();
    // An empty drop must do nothing at all: the single dialog expected below has to come from the
    // call before it.
    manager().importDroppedPresets ({});
    testutil::runMessageLoopFor (50);

    EXPECT_EQ (manager().numPresets, listed);
    EXPECT_EQ (processor->currentPresetUid, juce::String (cmn::PluginProcessor::defaultPresetUid));
    EXPECT_EQ (user.loadFileAsString(), juce::String ("in the way"));

    // The drop did not vanish without a word: the window says which file was not imported.
    const auto dialogs = dialogsOf (*editor);
    ASSERT_EQ (dialogs.size(), 1);
    EXPECT_EQ (dialogs[0]->getName(), "Write error!");
    auto* box = dynamic_cast<FullClientDialog::MessageBox*> (dialogs[0]->getContent());
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->message, "Unable to write this preset into the User folder; it was not imported: 'one.bt_preset'");
}

// A preset dropped while the disk is full is not imported, and the window says so (it used to
// say nothing: only standard error named the file). Dropped together with a damaged file, one
// message names both. Once there is room the same drop goes through.
TEST_F (ImportFixture, OnAFullDiskADroppedPresetIsNotImportedAndTheWindowSaysSo)
{
    const auto user = presetsFolder().getChildFile ("User");
    testutil::ScopedTmpfs tmpfs (user, 64 * 1024);
    if (! tmpfs.isMounted())
        GTEST_SKIP() << "no tmpfs to fill: " << tmpfs.getProblem();
    // The mount covers what "User" held before, so the list is rebuilt before the baseline count
    // is taken.
    manager().rescanPresets();
    const int listed = manager().numPresets;
    // Uses up the remaining room. The file is kept in hand, since deleting it at the end is what
    // makes space again.
    const auto filler = tmpfs.fill();
    const auto before = testutil::snapshotFiles (user);

    const auto one = dropped ("one.bt_preset", uidFor ("one"), "One");
    const auto broken = dropFolder().getChildFile ("broken.bt_preset");
    ASSERT_TRUE (broken.replaceWithText ("not xml"));

    // When both kinds of failure occur, the damaged files come first and give the title, and a
    // blank line separates the two paragraphs of the one message.
    const struct { juce::StringArray paths; const char* title; juce::String message; } cases[] = {
        { { one.getFullPathName() }, "Write error!",
          "Unable to write this preset into the User folder; it was not imported: 'one.bt_preset'" },
        { { broken.getFullPathName(), one.getFullPathName() }, "Import error!",
          "This file is damaged or not a preset and was not imported: 'broken.bt_preset'\n\n"
          "Unable to write this preset into the User folder; it was not imported: 'one.bt_preset'" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.title);
        testing::internal::CaptureStderr();
        manager().importDroppedPresets (c.paths);
        const auto lines = testutil::nonEmptyLines (testing::internal::GetCapturedStderr());
        // Standard error names the destination in "User", not the source file, and does so exactly
        // once per drop.
        EXPECT_EQ (testutil::countLinesNaming (lines, user.getChildFile ("One.bt_preset")), 1) << lines.joinIntoString ("\n");

        const auto dialogs = dialogsOf (*editor);
        ASSERT_EQ (dialogs.size(), 1);
        EXPECT_EQ (dialogs[0]->getName(), c.title);
        auto* box = dynamic_cast<FullClientDialog::MessageBox*> (dialogs[0]->getContent());
        ASSERT_NE (box, nullptr);
        EXPECT_EQ (box->message, c.message);
        // The close command is only posted, so the loop has to run until the dialog is gone;
        // otherwise the next round would find two.
        dialogs[0]->postCommandMessage (cmn::closeDialogCommand);
        ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return dialogsOf (*editor).isEmpty(); }));

        EXPECT_EQ (testutil::snapshotFiles (user), before) << "no cut preset, no temporary";
        EXPECT_EQ (manager().numPresets, listed);
        EXPECT_EQ (processor->currentPresetUid, juce::String (cmn::PluginProcessor::defaultPresetUid));
    }

    ASSERT_TRUE (filler.deleteFile());
    // The same source file is used again, which shows that the failed attempts left it usable.
    manager().importDroppedPresets ({ one.getFullPathName() });
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return processor->currentPresetUid == uidFor ("one"); }));
    EXPECT_TRUE (user.getChildFile ("One.bt_preset").existsAsFile());
    EXPECT_TRUE (dialogsOf (*editor).isEmpty());
}
