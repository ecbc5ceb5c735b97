#include "app/services/SafeFileWriter.h"
#include "app/services/SettingsFile.h"
#include "tests/common/FifoWatchdog.h"
#include "tests/common/HostileXml.h"
#include "tests/common/FullDisk.h"
#include "tests/common/TestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace
{
// Each test runs in its own fresh HOME, so every getInstance() there is a "start" of the
// program against that home's settings folder. The desktop scale goes to a recorder.
class SettingsFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        cmn::SettingsFile::setScaleApplier ([this] (float scale) { appliedScales.push_back (scale); });
    }

    void TearDown() override
    {
        cmn::SettingsFile::setScaleApplier (nullptr);
        cmn::SettingsFile::setThemeRepair (nullptr);
    }

    juce::File folder() const { return home.getHome().getChildFile ("Velunor"); }
    juce::File settingsPath() const { return folder().getChildFile ("Velunor-Brimtor_plugin.config"); }
    juce::File backupPath() const { return folder().getChildFile ("Velunor-Brimtor_plugin.config_bak"); }

    void writeSettings (const juce::String& text) const
    {
        ASSERT_TRUE (folder().createDirectory());
        ASSERT_TRUE (settingsPath().replaceWithText (text));
    }

    // One complete start: load, then let go of the store.
    void startOnce() const { cmn::SettingsFile::getInstance(); }

    std::unique_ptr<juce::XmlElement> readBack (const juce::File& file) const { return juce::parseXML (file); }
    /** The root's attribute in file, or "(none)" when the file is missing or not XML. */
    juce::String attributeIn (const juce::File& file, const char* name) const
    {
        const auto xml = readBack (file);
        return xml != nullptr ? xml->getStringAttribute (name) : juce::String ("(none)");
    }

    testutil::ScopedFreshHome home;
    std::vector<float> appliedScales;
};

const char* validFile (const juce::String& rootAttributes = {}, const juce::String& colours = {})
{
    static juce::String text;
    text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<GlobalSettings " + rootAttributes
           + "><RecentPaths/><Colours>" + colours + "</Colours><ActiveThemes first=\"Default\" second=\"Dark\"/></GlobalSettings>";
    return text.toRawUTF8();
}

struct CountingListener : cmn::SettingsFile::Listener
{
    void settingChanged (const juce::Identifier& name, const juce::var&) override { names.add (name.toString()); }
    juce::StringArray names;
};

} // namespace

TEST_F (SettingsFileTest, FirstStartCreatesTheFolderAndACompleteFileWithoutBackup)
{
    ASSERT_FALSE (folder().exists());
    auto store = cmn::SettingsFile::getInstance();

    EXPECT_EQ (store->getLocation(), settingsPath());
    ASSERT_TRUE (settingsPath().existsAsFile());
    EXPECT_FALSE (backupPath().exists());

    const auto text = settingsPath().loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    EXPECT_EQ (text.replace ("\r\n", "").indexOfAnyOf ("\r\n"), -1) << "every line ends with CR LF";

    const auto xml = readBack (settingsPath());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "GlobalSettings");
    EXPECT_TRUE (cmn::SettingsFile::isValidSettingsXml (xml.get(), { "RecentPaths", "Colours", "ActiveThemes" }));
    EXPECT_EQ (xml->getStringAttribute ("view_mode"), "0");
    EXPECT_DOUBLE_EQ (xml->getDoubleAttribute ("view_scale"), 1.0);
    EXPECT_EQ (xml->getStringAttribute ("theme_name"), "Default");
    EXPECT_EQ (xml->getStringAttribute ("default_font"), "Inter");
    EXPECT_TRUE (xml->getBoolAttribute ("show_all_audio_device_rates"));
    EXPECT_FALSE (xml->hasAttribute ("global_scale"));

    const auto* active = xml->getChildByName ("ActiveThemes");
    ASSERT_NE (active, nullptr);
    EXPECT_EQ (active->getStringAttribute ("first"), "Default");
    EXPECT_EQ (active->getStringAttribute ("second"), "Dark");

    // The themes themselves come from the look's repair (none installed here).
    const auto* colours = xml->getChildByName ("Colours");
    ASSERT_NE (colours, nullptr);
    EXPECT_EQ (colours->getNumChildElements(), 0);

    EXPECT_EQ (appliedScales, std::vector<float> { 1.0f });
}

TEST_F (SettingsFileTest, SecondStartValidatesTheFileAndCopiesItToTheBackup)
{
    startOnce();
    const auto firstContent = settingsPath().loadFileAsString();
    startOnce();

    ASSERT_TRUE (backupPath().existsAsFile());
    EXPECT_EQ (backupPath().loadFileAsString(), firstContent);
    EXPECT_FALSE (folder().getChildFile (".settings_damaged").exists());
}

TEST_F (SettingsFileTest, GarbageIsSetAsideAndTheBackupRestored)
{
    {
        auto store = cmn::SettingsFile::getInstance();
        store->tree.setProperty ("view_mode", 3, nullptr);
    }   // the pending save is written as the store goes
    startOnce();   // backup now holds view_mode 3
    const auto backupBefore = backupPath().loadFileAsString();

    writeSettings ("garbage");
    auto store = cmn::SettingsFile::getInstance();

    const auto damaged = folder().getChildFile (".settings_damaged");
    ASSERT_TRUE (damaged.existsAsFile());
    EXPECT_EQ (damaged.loadFileAsString(), "garbage");
    EXPECT_EQ (store->tree["view_mode"].toString(), "3");
    EXPECT_EQ (readBack (settingsPath())->getStringAttribute ("view_mode"), "3") << "the file is rewritten from the backup";
    EXPECT_EQ (backupPath().loadFileAsString(), backupBefore) << "the backup is not refreshed on that start";
}

TEST_F (SettingsFileTest, HostileTextIsHandledAsDamagedWithOneLineAndTheBackupRestored)
{
    {
        auto store = cmn::SettingsFile::getInstance();
        store->tree.setProperty ("view_mode", 3, nullptr);
    }
    startOnce();   // backup now holds view_mode 3
    const auto backupBefore = backupPath().loadFileAsString();

    auto cases = testutil::hostileXmlCases();
    // An empty file is no damage but a first start that did not get through: its own test.
    cases.erase (std::remove_if (cases.begin(), cases.end(), [] (const auto& c) { return c.bytes.empty(); }), cases.end());
    // A file that is otherwise complete but holds broken UTF-8 must not become the backup.
    std::string brokenUtf8 = validFile ("theme_name=\"Default\"");
    brokenUtf8.replace (brokenUtf8.find ("Default"), 7, "D\xe9" "fault");
    cases.push_back ({ "broken UTF-8 in a complete file", brokenUtf8 });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        folder().getChildFile (".settings_damaged").deleteFile();
        ASSERT_TRUE (testutil::writeWholeFile (settingsPath().getFullPathName().toRawUTF8(), c.bytes));

        testing::internal::CaptureStderr();
        {
            auto store = cmn::SettingsFile::getInstance();
            EXPECT_EQ (store->tree["view_mode"].toString(), "3");
        }
        const auto errors = testing::internal::GetCapturedStderr();

        const auto damaged = folder().getChildFile (".settings_damaged");
        ASSERT_TRUE (damaged.existsAsFile());
        EXPECT_EQ (damaged.getSize(), (juce::int64) c.bytes.size());
        EXPECT_EQ (backupPath().loadFileAsString(), backupBefore) << "damaged text never becomes the backup";
        EXPECT_EQ (std::count (errors.begin(), errors.end(), '\n'), 1) << errors;
        EXPECT_NE (errors.find ("restored from the backup"), std::string::npos) << errors;
    }
}

// Whatever stands at the file's place without being a regular file (a folder, a FIFO, a link to
// a FIFO or to /dev/zero, a link loop, a link to nothing) is left as it is, never opened,
// followed or moved, and the run plays with the backup's settings and saves nothing, saying so
// in one line. A folder used to give defaults for the whole run; a FIFO or a link to /dev/zero
// was moved aside; a link loop already read the backup.
TEST_F (SettingsFileTest, WhateverIsNotARegularFileIsLeftAndTheBackupRead)
{
    enum class InTheWay { folder, fifo, linkToFifo, linkToDevZero, linkLoop, linkToNothing };
    const struct
    {
        const char* name;
        InTheWay kind;
    } cases[] {
        { "a folder", InTheWay::folder },           { "a FIFO", InTheWay::fifo },
        { "a link to a FIFO", InTheWay::linkToFifo }, { "a link to /dev/zero", InTheWay::linkToDevZero },
        { "a link loop", InTheWay::linkLoop },       { "a link to nothing", InTheWay::linkToNothing },
    };

    {
        auto store = cmn::SettingsFile::getInstance();
        store->tree.setProperty ("view_mode", 3, nullptr);
    }
    startOnce(); // the backup now holds view_mode 3
    const auto backupBytes = backupPath().loadFileAsString();
    ASSERT_TRUE (backupBytes.contains ("view_mode=\"3\""));

    const auto path = settingsPath().getFullPathName().toStdString();
    const auto elsewhere = folder().getChildFile ("elsewhere").getFullPathName().toStdString();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (settingsPath().deleteRecursively (false));
        ::unlink (path.c_str());
        ::unlink (elsewhere.c_str());

        std::vector<std::string> fifos;
        bool made = false;
        switch (c.kind)
        {
            case InTheWay::folder: made = settingsPath().getChildFile ("inside").create().wasOk(); break;
            case InTheWay::fifo: made = testutil::makeFifo (path); fifos.push_back (path); break;
            case InTheWay::linkToFifo: made = testutil::makeFifo (elsewhere) && ::symlink (elsewhere.c_str(), path.c_str()) == 0; fifos.push_back (elsewhere); break;
            case InTheWay::linkToDevZero: made = ::symlink ("/dev/zero", path.c_str()) == 0; break;
            case InTheWay::linkLoop: made = ::symlink (path.c_str(), path.c_str()) == 0; break;
            case InTheWay::linkToNothing: made = ::symlink (elsewhere.c_str(), path.c_str()) == 0; break;
        }
        ASSERT_TRUE (made);
        struct stat before {};
        ASSERT_EQ (::lstat (path.c_str(), &before), 0);
        testutil::FifoWatchdog watchdog (fifos, std::chrono::seconds (10));

        testing::internal::CaptureStderr();
        {
            auto store = cmn::SettingsFile::getInstance();
            EXPECT_EQ (store->tree["view_mode"].toString(), "3") << "the backup's settings are used";
            store->tree.setProperty ("view_mode", 1, nullptr);
            EXPECT_FALSE (store->save());
        }
        const auto errors = juce::StringArray::fromLines (juce::String (testing::internal::GetCapturedStderr()));
        EXPECT_FALSE (watchdog.fired()) << "start-up waited on a FIFO";

        EXPECT_TRUE (errors[0].contains ("not a regular file") && errors[0].contains ("taken from the backup")) << errors[0];
        int startLines = 0;
        for (const auto& line : errors)
            startLines += line.contains ("left as it is") ? 1 : 0;
        EXPECT_EQ (startLines, 1) << errors.joinIntoString ("\n");

        struct stat after {};
        ASSERT_EQ (::lstat (path.c_str(), &after), 0);
        EXPECT_EQ (after.st_ino, before.st_ino) << "the entry in the way is as it was";
        EXPECT_EQ ((after.st_mode & S_IFMT), (before.st_mode & S_IFMT));
        EXPECT_FALSE (folder().getChildFile (".settings_damaged").exists());
        EXPECT_EQ (backupPath().loadFileAsString(), backupBytes) << "the backup is never written over";
    }
}

TEST_F (SettingsFileTest, DamagedFileWithoutBackupStartsWithDefaultsAndKeepsTheDamagedCopy)
{
    writeSettings ("<GlobalSettings><Colours/></GlobalSettings>");
    auto store = cmn::SettingsFile::getInstance();

    EXPECT_EQ (folder().getChildFile (".settings_damaged").loadFileAsString(), "<GlobalSettings><Colours/></GlobalSettings>");
    EXPECT_TRUE (store->getColoursTree().isValid());
    EXPECT_EQ (store->tree["theme_name"].toString(), "Default");
    EXPECT_TRUE (cmn::SettingsFile::isValidSettingsXml (readBack (settingsPath()).get(), { "RecentPaths", "Colours", "ActiveThemes" }));
}

TEST_F (SettingsFileTest, WithTwoDamagedNamesTakenTheNextIsNumberTwo)
{
    writeSettings ("garbage");
    ASSERT_TRUE (folder().getChildFile (".settings_damaged").replaceWithText ("old 0"));
    ASSERT_TRUE (folder().getChildFile (".settings_damaged_1").replaceWithText ("old 1"));

    startOnce();

    EXPECT_EQ (folder().getChildFile (".settings_damaged").loadFileAsString(), "old 0");
    EXPECT_EQ (folder().getChildFile (".settings_damaged_1").loadFileAsString(), "old 1");
    EXPECT_EQ (folder().getChildFile (".settings_damaged_2").loadFileAsString(), "garbage");
}

TEST_F (SettingsFileTest, DamagedFileThatCannotBeSetAsideIsNeverOverwritten)
{
    // Folder permissions do not stop root, so as root the scenario runs in a child process that
    // has given up its privileges.
    // Returns what the store reported on standard error.
    const auto scenario = [this] (const std::function<void()>& startCapture, const std::function<std::string()>& stopCapture)
    {
        writeSettings ("garbage");
        EXPECT_TRUE (folder().setReadOnly (true));   // no new names can be made in the folder

        startCapture();
        {
            auto store = cmn::SettingsFile::getInstance();
            store->tree.setProperty ("view_mode", 2, nullptr);
            EXPECT_FALSE (store->save());
        }
        const auto errors = stopCapture();
        folder().setReadOnly (false);

        EXPECT_EQ (settingsPath().loadFileAsString(), "garbage");
        EXPECT_NE (errors.find ("damaged"), std::string::npos) << errors;
    };

    if (::geteuid() != 0)
    {
        scenario ([] { testing::internal::CaptureStderr(); }, [] { return testing::internal::GetCapturedStderr(); });
        return;
    }

    // The unprivileged child needs to reach the temporary home.
    ASSERT_EQ (::chmod (home.getHome().getFullPathName().toRawUTF8(), 0777), 0);
    EXPECT_EXIT (
        {
            if (::setgid (65534) != 0 || ::setuid (65534) != 0)
                std::_Exit (2);
            // The death test owns the stderr capture here: send stderr to a file instead.
            const auto errorsFile = home.getHome().getChildFile ("stderr.txt").getFullPathName().toStdString();
            scenario ([&] { std::fflush (stderr); std::freopen (errorsFile.c_str(), "w", stderr); },
                      [&] { std::fflush (stderr); return juce::File (errorsFile).loadFileAsString().toStdString(); });
            std::_Exit (::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode (0), "");
}

TEST_F (SettingsFileTest, FiftyChangesInOneMessageLoopTurnGiveOneWrite)
{
    auto store = cmn::SettingsFile::getInstance();
    CountingListener listener;
    store->addListener (&listener);
    const auto writesAfterLoad = store->getWriteCount();
    EXPECT_EQ (writesAfterLoad, 1);

    for (int i = 0; i < 50; ++i)
        store->tree.setProperty ("view_mode", i + 1, nullptr);

    EXPECT_EQ (listener.names.size(), 50);
    EXPECT_EQ (store->getWriteCount(), writesAfterLoad) << "nothing is written before the message loop runs";
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return store->getWriteCount() > writesAfterLoad; }));
    testutil::runMessageLoopFor (50);

    EXPECT_EQ (store->getWriteCount(), writesAfterLoad + 1);
    EXPECT_EQ (readBack (settingsPath())->getStringAttribute ("view_mode"), "50");

    const juce::ScopedLock sl (store->listenerLock);
    store->removeListener (&listener);
}

TEST_F (SettingsFileTest, PendingSaveIsWrittenWhenTheLastOwnerLetsGo)
{
    {
        auto store = cmn::SettingsFile::getInstance();
        store->tree.setProperty ("theme_name", "Dark", nullptr);
        store->tree.getChildWithName ("RecentPaths").setProperty ("last", "/tmp/x", nullptr);
    }
    const auto xml = readBack (settingsPath());
    EXPECT_EQ (xml->getStringAttribute ("theme_name"), "Dark");
    EXPECT_EQ (xml->getChildByName ("RecentPaths")->getStringAttribute ("last"), "/tmp/x");
}

TEST_F (SettingsFileTest, FlushPendingSaveWritesAtOnce)
{
    auto store = cmn::SettingsFile::getInstance();
    store->tree.setProperty ("view_scale", 1.5, nullptr);
    store->flushPendingSave();
    EXPECT_DOUBLE_EQ (readBack (settingsPath())->getDoubleAttribute ("view_scale"), 1.5);
}

TEST_F (SettingsFileTest, ValidityTable)
{
    struct Case { const char* name; const char* xml; bool valid; };
    const Case cases[] {
        { "expected children", "<GlobalSettings><RecentPaths/><Colours/><ActiveThemes/></GlobalSettings>", true },
        { "AdvState between children", "<GlobalSettings><RecentPaths/><AdvState/><Colours/><ActiveThemes/></GlobalSettings>", true },
        { "AdvState first and last", "<GlobalSettings><AdvState/><RecentPaths/><Colours/><ActiveThemes/><AdvState a=\"1\"/></GlobalSettings>", true },
        { "reordered", "<GlobalSettings><Colours/><RecentPaths/><ActiveThemes/></GlobalSettings>", false },
        { "missing child", "<GlobalSettings><RecentPaths/><Colours/></GlobalSettings>", false },
        { "extra child", "<GlobalSettings><RecentPaths/><Colours/><ActiveThemes/><Other/></GlobalSettings>", false },
        { "no children", "<GlobalSettings/>", false },
        { "wrong root", "<Settings><RecentPaths/><Colours/><ActiveThemes/></Settings>", false },
        { "root case differs", "<globalsettings><RecentPaths/><Colours/><ActiveThemes/></globalsettings>", false },
        { "child case differs", "<GlobalSettings><recentpaths/><Colours/><ActiveThemes/></GlobalSettings>", false },
        { "empty file", "", false },
        { "not XML", "garbage", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto xml = juce::parseXML (juce::String (c.xml));
        EXPECT_EQ (cmn::SettingsFile::isValidSettingsXml (xml.get(), { "RecentPaths", "Colours", "ActiveThemes" }), c.valid);
    }
    EXPECT_FALSE (cmn::SettingsFile::isValidSettingsXml (nullptr, { "RecentPaths" }));
}

TEST_F (SettingsFileTest, LoadedFilesFollowTheValidityTable)
{
    // A file the table calls valid is kept (AdvState stays untouched); one it calls damaged is
    // set aside.
    writeSettings ("<GlobalSettings view_mode=\"4\"><RecentPaths/><AdvState x=\"7\"/><Colours/><ActiveThemes/></GlobalSettings>");
    {
        auto store = cmn::SettingsFile::getInstance();
        EXPECT_EQ (store->tree["view_mode"].toString(), "4");
        EXPECT_EQ (store->tree.getChildWithName ("AdvState")["x"].toString(), "7");
    }
    EXPECT_FALSE (folder().getChildFile (".settings_damaged").exists());

    writeSettings ("<GlobalSettings view_mode=\"5\"><Colours/><RecentPaths/><ActiveThemes/></GlobalSettings>");
    {
        auto store = cmn::SettingsFile::getInstance();
        EXPECT_EQ (store->tree["view_mode"].toString(), "4") << "restored from the backup";
    }
    EXPECT_TRUE (folder().getChildFile (".settings_damaged").existsAsFile());
}

TEST_F (SettingsFileTest, GlobalScaleIsAppliedOnlyWhenFiniteAndWithinHalfToFour)
{
    struct Case { const char* text; float applied; };
    const Case cases[] { { "1.25", 1.25f }, { "0.5", 0.5f }, { "4", 4.0f }, { "0.4", 1.0f }, { "4.5", 1.0f },
                         { "0", 1.0f }, { "-2", 1.0f }, { "abc", 1.0f }, { "nan", 1.0f }, { "inf", 1.0f }, { "", 1.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        testutil::ScopedFreshHome caseHome;
        appliedScales.clear();
        const auto file = caseHome.getHome().getChildFile ("Velunor/Velunor-Brimtor_plugin.config");
        ASSERT_TRUE (file.create());
        ASSERT_TRUE (file.replaceWithText (validFile ("global_scale=\"" + juce::String (c.text) + "\"")));

        testing::internal::CaptureStderr();
        auto store = cmn::SettingsFile::getInstance();
        testing::internal::GetCapturedStderr();

        EXPECT_EQ (appliedScales, std::vector<float> { c.applied });
        EXPECT_EQ (store->tree["global_scale"].toString(), c.text) << "the stored text itself is kept";
    }
}

TEST_F (SettingsFileTest, ThemeNameIsCorrectedToTheActivePair)
{
    struct Case { const char* name; const char* themeName; const char* first; const char* second; const char* expected; };
    const Case cases[] {
        { "Light is not active", "Light", "Default", "Dark", "Default" },
        { "Dark is active", "Dark", "Default", "Dark", "Dark" },
        { "case differs", "dark", "Default", "Dark", "Default" },
        { "empty text gets the default", "", "Default", "Dark", "Default" },
        { "pair Dark/Light", "Default", "Dark", "Light", "Dark" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        testutil::ScopedFreshHome caseHome;
        const auto file = caseHome.getHome().getChildFile ("Velunor/Velunor-Brimtor_plugin.config");
        ASSERT_TRUE (file.create());
        ASSERT_TRUE (file.replaceWithText ("<GlobalSettings theme_name=\"" + juce::String (c.themeName)
                                           + "\"><RecentPaths/><Colours/><ActiveThemes first=\"" + c.first
                                           + "\" second=\"" + c.second + "\"/></GlobalSettings>"));

        auto store = cmn::SettingsFile::getInstance();
        EXPECT_EQ (store->tree["theme_name"].toString(), c.expected);
    }
}

TEST_F (SettingsFileTest, TheThemeRepairRunsInsideTheLoadAndAtOnceOnALoadedStore)
{
    // What the repair saw, and whether the file on disk already held its work when it ran.
    struct Seen
    {
        juce::String themeName;
        bool fileHadMark = false;
    };
    std::vector<Seen> seen;
    const auto repair = [&] (juce::ValueTree& tree) {
        seen.push_back ({ tree["theme_name"].toString(), settingsPath().loadFileAsString().contains ("repaired") });
        tree.getChildWithName ("Colours").setProperty ("repaired", true, nullptr);
    };

    // Installed on a loaded store: it runs at once, and its change is saved like any other.
    writeSettings (validFile ("theme_name=\"Light\""));
    auto store = cmn::SettingsFile::getInstance();
    const auto writes = store->getWriteCount();
    cmn::SettingsFile::setThemeRepair (repair);
    ASSERT_EQ (seen.size(), 1u);
    EXPECT_EQ (seen[0].themeName, "Default") << "after the defaults: the active pair is in place";
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return store->getWriteCount() > writes; }));
    EXPECT_TRUE (settingsPath().loadFileAsString().contains ("repaired"));
    store.reset();

    // Installed before: it runs inside the load, before the completed file is written.
    writeSettings (validFile());
    store = cmn::SettingsFile::getInstance();
    ASSERT_EQ (seen.size(), 2u);
    EXPECT_FALSE (seen[1].fileHadMark);
    EXPECT_TRUE (settingsPath().loadFileAsString().contains ("repaired"));
    EXPECT_EQ (store->getWriteCount(), 1);
}

// A start, a settings change, its save and the end of the run, all on a disk that takes no
// more bytes: the settings file and its backup keep every byte, nothing is left beside them, and
// every failed write is one line naming its file. The file the test leaves before the start
// differs from its backup and names a theme the load corrects, so the start wants to write both.
// Before, the framework's replace-with-text renamed an empty temporary over the file and the
// backup copy was cut short.
TEST_F (SettingsFileTest, OnAFullDiskTheFileAndItsBackupKeepEveryByte)
{
    using Step = cmn::SafeFileWriter::Step;
    const struct
    {
        const char* name;
        Step step;
    } steps[] { { "open", Step::open }, { "write", Step::write }, { "sync", Step::sync }, { "close", Step::close },
                { "rename", Step::rename } };

    startOnce();
    startOnce();
    ASSERT_TRUE (backupPath().existsAsFile());
    const auto edited = settingsPath().loadFileAsString().replace ("theme_name=\"Default\"", "theme_name=\"Light\"");
    ASSERT_TRUE (edited.contains ("theme_name=\"Light\""));
    ASSERT_TRUE (settingsPath().replaceWithText (edited));
    const auto before = testutil::snapshotFiles (folder());

    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.name);
        cmn::SafeFileWriter::ScopedFailure failure (s.step);
        testing::internal::CaptureStderr();
        {
            auto store = cmn::SettingsFile::getInstance();
            store->tree.setProperty ("view_mode", 7, nullptr);
            EXPECT_FALSE (store->save());
            store->tree.setProperty ("view_scale", 1.5, nullptr);
        }   // the pending save is tried as the store goes
        const auto lines = testutil::nonEmptyLines (testing::internal::GetCapturedStderr());

        EXPECT_EQ (testutil::snapshotFiles (folder()), before);
        // The backup copy at the load, the load's own save, the explicit save, the last one.
        EXPECT_EQ (failure.getNumFailures(), 4);
        EXPECT_EQ (lines.size(), 4) << lines.joinIntoString ("\n");
        EXPECT_EQ (testutil::countLinesNaming (lines, backupPath()), 1) << lines.joinIntoString ("\n");
        EXPECT_EQ (testutil::countLinesNaming (lines, settingsPath()), 3) << lines.joinIntoString ("\n");
    }

    // With room again, the next start writes both.
    startOnce();
    EXPECT_EQ (backupPath().loadFileAsString(), edited);
    EXPECT_EQ (cmn::SettingsFile::getInstance()->tree["theme_name"].toString(), "Default");
}

TEST_F (SettingsFileTest, OnARealFullFileSystemAStartKeepsTheFileAndItsBackup)
{
    testutil::ScopedTmpfs tmpfs (folder(), 512 * 1024);
    if (! tmpfs.isMounted())
        GTEST_SKIP() << "no tmpfs to fill: " << tmpfs.getProblem();

    startOnce();
    startOnce();
    auto text = settingsPath().loadFileAsString();
    ASSERT_TRUE (settingsPath().replaceWithText (text.replace ("theme_name=\"Default\"", "theme_name=\"Light\"")));
    tmpfs.fill();
    const auto before = testutil::snapshotFiles (folder());

    testing::internal::CaptureStderr();
    {
        auto store = cmn::SettingsFile::getInstance();
        store->tree.setProperty ("view_mode", 7, nullptr);
    }
    const auto lines = testutil::nonEmptyLines (testing::internal::GetCapturedStderr());

    EXPECT_EQ (testutil::snapshotFiles (folder()), before);
    EXPECT_EQ (testutil::countLinesNaming (lines, backupPath()), 1) << lines.joinIntoString ("\n");
}

// A missing main file, or an empty one, with the last good copy beside it: the settings come
// from the backup and the file is written back from it; nothing is set aside. Before, the start
// took it for a first start and wrote defaults, and the start after copied them over the backup.
TEST_F (SettingsFileTest, AMissingOrEmptyFileBesideAGoodBackupTakesTheBackup)
{
    for (const bool empty : { false, true })
    {
        SCOPED_TRACE (empty ? "empty" : "missing");
        {
            auto store = cmn::SettingsFile::getInstance();
            store->tree.setProperty ("view_mode", 3, nullptr);
        }
        startOnce();   // backup now holds view_mode 3
        const auto backupBefore = backupPath().loadFileAsString();

        ASSERT_TRUE (empty ? settingsPath().replaceWithText ({}) : settingsPath().deleteFile());
        testing::internal::CaptureStderr();
        EXPECT_EQ (cmn::SettingsFile::getInstance()->tree["view_mode"].toString(), "3");
        const auto lines = testutil::nonEmptyLines (testing::internal::GetCapturedStderr());

        EXPECT_EQ (attributeIn (settingsPath(), "view_mode"), "3") << "written back from the backup";
        EXPECT_EQ (backupPath().loadFileAsString(), backupBefore);
        EXPECT_FALSE (folder().getChildFile (".settings_damaged").exists());
        ASSERT_EQ (lines.size(), 1) << lines.joinIntoString ("\n");
        EXPECT_TRUE (lines[0].contains ("taken from the backup") && ! lines[0].contains ("damaged")) << lines[0];

        startOnce();
        EXPECT_EQ (attributeIn (backupPath(), "view_mode"), "3");
    }
}

// A first start whose write does not get through (a full disk; a start killed in its first
// write leaves an empty file) is a first start again next time: nothing set aside, no word of
// damage. Before, the first start left an empty file and every later one set aside another
// ".settings_damaged_N" and said the file was damaged (empty).
TEST_F (SettingsFileTest, AFirstStartThatCouldNotWriteIsAFirstStartAgain)
{
    {
        cmn::SafeFileWriter::ScopedFailure failure (cmn::SafeFileWriter::Step::write);
        testing::internal::CaptureStderr();
        startOnce();
        testing::internal::GetCapturedStderr();
    }
    EXPECT_FALSE (settingsPath().exists()) << "no empty file is made ahead of the write";

    for (const bool leaveEmptyFile : { false, true })
    {
        SCOPED_TRACE (leaveEmptyFile ? "empty file" : "no file");
        if (leaveEmptyFile)
            writeSettings ({});

        testing::internal::CaptureStderr();
        startOnce();
        const auto errors = testing::internal::GetCapturedStderr();

        EXPECT_TRUE (errors.empty()) << errors;
        EXPECT_TRUE (folder().findChildFiles (juce::File::findFiles, false, ".settings_damaged*").isEmpty());
        EXPECT_TRUE (cmn::SettingsFile::isValidSettingsXml (readBack (settingsPath()).get(), { "RecentPaths", "Colours", "ActiveThemes" }));
        ASSERT_TRUE (settingsPath().deleteFile());
    }
}

// The whole road on a real full disk: two good starts (the backup holds the user's settings),
// random bytes in the file, a start on the full disk, then two starts with room. Before, the
// full start left no file, the next wrote defaults and the one after copied them over the
// backup: the settings were gone everywhere.
TEST_F (SettingsFileTest, OnARealFullFileSystemADamagedFileLosesNoSettingsOverTheNextStarts)
{
    testutil::ScopedTmpfs tmpfs (folder(), 512 * 1024);
    if (! tmpfs.isMounted())
        GTEST_SKIP() << "no tmpfs to fill: " << tmpfs.getProblem();

    {
        auto store = cmn::SettingsFile::getInstance();
        store->tree.setProperty ("theme_name", "Dark", nullptr);
    }
    startOnce();
    ASSERT_EQ (attributeIn (backupPath(), "theme_name"), "Dark");

    juce::Random random (47);
    juce::MemoryBlock noise (4096);
    random.fillBitsRandomly (noise.getData(), noise.getSize());
    ASSERT_TRUE (settingsPath().replaceWithData (noise.getData(), noise.getSize()));
    const auto filler = tmpfs.fill();

    testing::internal::CaptureStderr();
    EXPECT_EQ (cmn::SettingsFile::getInstance()->tree["theme_name"].toString(), "Dark");
    const auto full = testing::internal::GetCapturedStderr();
    EXPECT_EQ (full.find ("starting from defaults"), std::string::npos) << full;
    EXPECT_TRUE (folder().getChildFile (".settings_damaged").existsAsFile());

    ASSERT_TRUE (filler.deleteFile());
    for (const auto* run : { "first start with room", "the start after" })
    {
        SCOPED_TRACE (run);
        testing::internal::CaptureStderr();
        EXPECT_EQ (cmn::SettingsFile::getInstance()->tree["theme_name"].toString(), "Dark");
        testing::internal::GetCapturedStderr();
        EXPECT_EQ (attributeIn (settingsPath(), "theme_name"), "Dark");
        EXPECT_EQ (attributeIn (backupPath(), "theme_name"), "Dark");
    }
}

TEST_F (SettingsFileTest, LoadDoesNotDeadlockWhenItsScaleCallbackAsksForTheStore)
{
    std::shared_ptr<cmn::SettingsFile> seenFromCallback;
    cmn::SettingsFile::setScaleApplier ([&] (float) { seenFromCallback = cmn::SettingsFile::getInstance(); });

    auto store = cmn::SettingsFile::getInstance();
    EXPECT_EQ (seenFromCallback, store) << "the callback gets the store being loaded";
    EXPECT_EQ (store->getWriteCount(), 1) << "and does not load it again";
    seenFromCallback.reset();
}

TEST_F (SettingsFileTest, SharedWhileHeldAndRebuiltAfterTheLastOwnerLetsGo)
{
    auto first = cmn::SettingsFile::getInstance();
    EXPECT_EQ (cmn::SettingsFile::getInstance(), first);
    EXPECT_EQ (appliedScales.size(), 1u) << "loaded once";

    const auto* address = first.get();
    first.reset();
    auto second = cmn::SettingsFile::getInstance();
    EXPECT_TRUE (second->isLoaded());
    EXPECT_EQ (appliedScales.size(), 2u);
    juce::ignoreUnused (address);
}

TEST_F (SettingsFileTest, ListenersMayRemoveThemselvesDuringANotification)
{
    auto store = cmn::SettingsFile::getInstance();

    struct SelfRemoving : cmn::SettingsFile::Listener
    {
        explicit SelfRemoving (cmn::SettingsFile& s) : store (s) {}
        void settingChanged (const juce::Identifier&, const juce::var&) override
        {
            ++calls;
            const juce::ScopedLock sl (store.listenerLock);
            store.removeListener (this);
        }
        cmn::SettingsFile& store;
        int calls = 0;
    };

    SelfRemoving first (*store);
    CountingListener second;
    store->addListener (&first);
    store->addListener (&first);     // listed once
    store->addListener (nullptr);    // ignored
    store->addListener (&second);

    store->tree.setProperty ("view_mode", 1, nullptr);
    store->tree.setProperty ("view_mode", 2, nullptr);

    EXPECT_EQ (first.calls, 1);
    EXPECT_EQ (second.names.size(), 2) << "the remaining listener is neither skipped nor repeated";

    const juce::ScopedLock sl (store->listenerLock);
    store->removeListener (&second);
}

TEST_F (SettingsFileTest, GlobalScaleReachesTheDesktop)
{
    cmn::SettingsFile::setScaleApplier (nullptr);   // the real desktop this time
    writeSettings (validFile ("global_scale=\"1.25\""));
    {
        auto store = cmn::SettingsFile::getInstance();
        EXPECT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.25f);

        store->tree.setProperty ("global_scale", 2.0, nullptr);
        EXPECT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.25f) << "applied at load only";
    }
    juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
}

namespace
{
[[noreturn]] void changeThenShutDown (const juce::File& settingsPath)
{
    cmn::SettingsFile::setScaleApplier ([] (float) {});
    auto store = cmn::SettingsFile::getInstance();
    store->tree.setProperty ("view_mode", 7, nullptr);

    // What the framework's shutdown does before the message loop goes; the store is still held.
    juce::DeletedAtShutdown::deleteAll();

    const auto xml = juce::parseXML (settingsPath);
    std::_Exit (xml != nullptr && xml->getStringAttribute ("view_mode") == "7" ? 0 : 1);
}
} // namespace

TEST_F (SettingsFileTest, PendingSaveIsWrittenAtApplicationShutdown)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (changeThenShutDown (settingsPath()), ::testing::ExitedWithCode (0), "");
}
