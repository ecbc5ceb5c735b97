#include <gtest/gtest.h>

#include "presets/PresetXmlReader.h"
#include "tests/presets/PresetTestSupport.h"

using namespace presettest;

namespace
{
struct ImportFixture : ::testing::Test
{
    void SetUp() override
    {
        processor = std::make_unique<TestProcessor>();
        processor->installFactory = false;
        writePreset (*processor, presetsFolder().getChildFile ("User/Clean.bt_preset"), uidFor ("clean"), "Clean");
        editor = std::make_unique<TestEditor> (*processor);
        testutil::runMessageLoopFor (20);
    }
    void TearDown() override
    {
        editor.reset();
        processor.reset();
    }

    cmn::PluginPresetManager& manager() { return *editor->manager; }
    juce::File dropFolder() { return home.getHome().getChildFile ("drop"); }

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
        for (const auto& f : presetsFolder().getChildFile ("User").findChildFiles (juce::File::findFiles, false, "*"))
            out[f.getFileName()] = cmn::readPresetXml (f);
        return out;
    }

    juce::String currentName()
    {
        cmn::PluginPresetManager::PresetInfo info;
        return manager().findPresetByUid (processor->currentPresetUid, info) ? info.name : juce::String();
    }

    testutil::ScopedFreshHome home;
    std::unique_ptr<TestProcessor> processor;
    std::unique_ptr<TestEditor> editor;
};
} // namespace

TEST_F (ImportFixture, TwoFilesAreImportedAndTheSecondSelected)
{
    const auto a = dropped ("one.bt_preset", uidFor ("one"), "One", 0.3f);
    const auto b = dropped ("two.bt_preset", uidFor ("two"), "Two", 0.7f);
    const auto other = dropFolder().getChildFile ("readme.txt");
    ASSERT_TRUE (other.replaceWithText ("hello"));

    const juce::StringArray drag { a.getFullPathName(), other.getFullPathName(), b.getFullPathName() };
    EXPECT_TRUE (cmn::PluginPresetManager::isPresetFile (drag)) << "a mixed drag is accepted";
    EXPECT_FALSE (cmn::PluginPresetManager::isPresetFile ({ other.getFullPathName() }));
    EXPECT_FALSE (cmn::PluginPresetManager::isPresetFile ({}));

    manager().importDroppedPresets (drag);
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return processor->currentPresetUid == uidFor ("two"); }));
    EXPECT_FLOAT_EQ (processor->get ("amp_gain"), 0.7f);

    const auto files = userFiles();
    EXPECT_EQ (files.size(), 3u) << "only the preset files";
    ASSERT_TRUE (files.count ("One.bt_preset") && files.count ("Two.bt_preset"));
    EXPECT_EQ (files.at ("One.bt_preset")->getStringAttribute ("uid"), uidFor ("one"));
    EXPECT_EQ (manager().numPresets, 4);
    EXPECT_EQ (editor->combo.getText(), juce::String ("Two"));
}

TEST_F (ImportFixture, NamesAndUidsAreMadeUnique)
{
    // "Clean" is taken: the copy is "Clean(1)" and, with the uid taken too, gets its own.
    const auto clash = dropped ("clash.bt_preset", uidFor ("clean"), "Clean");
    // No name: "dropped_preset".
    const auto unnamed = dropped ("unnamed.bt_preset", uidFor ("unnamed"), {});
    // The same file twice in one drop: two files, two uids.
    const auto twice = dropped ("twice.bt_preset", uidFor ("twice"), "Twice");

    manager().importDroppedPresets ({ clash.getFullPathName(), unnamed.getFullPathName(), twice.getFullPathName(),
                                      twice.getFullPathName() });
    testutil::runMessageLoopFor (50);

    const auto files = userFiles();
    ASSERT_TRUE (files.count ("Clean(1).bt_preset"));
    const auto& copy = files.at ("Clean(1).bt_preset");
    EXPECT_EQ (copy->getStringAttribute ("preset_name"), juce::String ("Clean(1)"));
    EXPECT_EQ (copy->getStringAttribute ("uid"),
               cmn::makePresetUid (presetsFolder().getChildFile ("User/Clean(1).bt_preset").getFullPathName()));

    ASSERT_TRUE (files.count ("dropped_preset.bt_preset"));
    EXPECT_EQ (files.at ("dropped_preset.bt_preset")->getStringAttribute ("uid"), uidFor ("unnamed"));

    ASSERT_TRUE (files.count ("Twice.bt_preset"));
    ASSERT_TRUE (files.count ("Twice(2).bt_preset"));
    EXPECT_EQ (files.at ("Twice.bt_preset")->getStringAttribute ("uid"), uidFor ("twice"));
    EXPECT_NE (files.at ("Twice(2).bt_preset")->getStringAttribute ("uid"), uidFor ("twice"));

    // Every uid in the tree is distinct, and the last file written is the current one.
    juce::StringArray uids;
    for (int id = 1; id <= manager().numPresets; ++id)
    {
        cmn::PluginPresetManager::PresetInfo info;
        ASSERT_TRUE (manager().findPresetByItemId (id, info));
        EXPECT_FALSE (uids.contains (info.uid)) << info.name;
        uids.add (info.uid);
    }
    EXPECT_EQ (manager().numPresets, 6);
    EXPECT_EQ (processor->currentPresetUid, files.at ("Twice(2).bt_preset")->getStringAttribute ("uid"));
}

TEST_F (ImportFixture, AUidWhosePathUidIsTakenTooEnds)
{
    // A stale entry already holds the uid the destination path would give: a salted one is used.
    const auto destination = presetsFolder().getChildFile ("User/Clean(1).bt_preset");
    writePreset (*processor, presetsFolder().getChildFile ("User/Stale.bt_preset"),
                 cmn::makePresetUid (destination.getFullPathName()), "Stale");
    manager().rescanPresets();

    const auto clash = dropped ("clash.bt_preset", uidFor ("clean"), "Clean");
    manager().importDroppedPresets ({ clash.getFullPathName() });
    testutil::runMessageLoopFor (50);

    auto written = cmn::readPresetXml (destination);
    ASSERT_NE (written, nullptr);
    const auto uid = written->getStringAttribute ("uid");
    EXPECT_TRUE (cmn::isWellFormedPresetUid (uid));
    EXPECT_NE (uid, uidFor ("clean"));
    EXPECT_NE (uid, cmn::makePresetUid (destination.getFullPathName()));
}

TEST_F (ImportFixture, HostileNamesLandInUser)
{
    const juce::String longName = juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 200);
    const juce::StringArray names { "~", "~root", "~/x", "..", longName };

    juce::StringArray paths;
    for (int i = 0; i < names.size(); ++i)
        paths.add (dropped ("hostile" + juce::String (i) + ".bt_preset", {}, names[i]).getFullPathName());

    const auto outsideBefore = snapshot (home.getHome());
    manager().importDroppedPresets (paths);
    testutil::runMessageLoopFor (50);

    const auto user = presetsFolder().getChildFile ("User");
    const auto files = user.findChildFiles (juce::File::findFiles, false, "*");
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
        EXPECT_LE (f.getFileName().getNumBytesAsUTF8(), 255u);
        EXPECT_NE (cmn::readPresetXml (f), nullptr);
    }

    // The long name was cut at a character boundary: still valid text, still all "é".
    bool sawLong = false;
    for (const auto& f : files)
        if (f.getFileName().startsWith (juce::String::fromUTF8 ("\xc3\xa9")))
            sawLong = f.getFileNameWithoutExtension().containsOnly (juce::String::fromUTF8 ("\xc3\xa9"));
    EXPECT_TRUE (sawLong);
}

TEST_F (ImportFixture, ADoctypeNamingAMarkerFileImportsWithoutTheMarker)
{
    const auto marker = home.getHome().getChildFile ("marker.txt");
    ASSERT_TRUE (marker.replaceWithText ("MARKER-7f3a"));

    const auto hostile = dropFolder().getChildFile ("entity.bt_preset");
    ASSERT_TRUE (hostile.getParentDirectory().createDirectory());
    ASSERT_TRUE (hostile.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                          "<!DOCTYPE Velunor-Brimtor [<!ENTITY leak SYSTEM \"" + marker.getFullPathName()
                                          + "\">]>\n<Velunor-Brimtor preset_name=\"&leak;\" uid=\"" + uidFor ("entity")
                                          + "\" is_user=\"1\">&leak;</Velunor-Brimtor>\n"));

    manager().importDroppedPresets ({ hostile.getFullPathName() });
    testutil::runMessageLoopFor (50);

    const auto files = userFiles();
    ASSERT_TRUE (files.count ("dropped_preset.bt_preset")) << "read as a file that does not parse";
    for (const auto& f : presetsFolder().findChildFiles (juce::File::findFiles, true, "*"))
        EXPECT_FALSE (f.loadFileAsString().contains ("MARKER-7f3a")) << f.getFullPathName();
}

TEST_F (ImportFixture, NothingWrittenMeansNoRescanAndNoSelection)
{
    // "User" cannot be made: a plain file stands there.
    const auto user = presetsFolder().getChildFile ("User");
    ASSERT_TRUE (user.deleteRecursively());
    ASSERT_TRUE (user.replaceWithText ("in the way"));
    manager().rescanPresets();
    const int listed = manager().numPresets;

    const auto a = dropped ("one.bt_preset", uidFor ("one"), "One");
    manager().importDroppedPresets ({ a.getFullPathName() });
    manager().importDroppedPresets ({});
    testutil::runMessageLoopFor (50);

    EXPECT_EQ (manager().numPresets, listed);
    EXPECT_EQ (processor->currentPresetUid, juce::String (cmn::PluginProcessor::defaultPresetUid));
    EXPECT_EQ (user.loadFileAsString(), juce::String ("in the way"));
}
