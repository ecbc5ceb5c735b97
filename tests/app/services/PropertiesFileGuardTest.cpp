#include "app/services/PropertiesFileGuard.h"
#include "app/services/SafeFileWriter.h"
#include "app/services/SafePropertiesFile.h"
#include "tests/common/FifoWatchdog.h"
#include "tests/common/FullDisk.h"
#include "tests/common/HostileXml.h"
#include "tests/common/SettingsFolder.h"
#include "tests/common/TestSupport.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
using Outcome = cmn::PropertiesFileGuard::Outcome;

struct Folder : testutil::SettingsFolder
{
    Folder() : testutil::SettingsFolder ("properties-guard") {}
};

juce::PropertiesFile::Options options()
{
    return testutil::xmlSettingsOptions();
}

void writeGoodFile (const juce::File& file, const juce::String& gain)
{
    juce::PropertiesFile settings (file, options());
    settings.setValue ("filterState", "state with amp_gain " + gain);
    settings.setValue ("audioSetup", "<DEVICESETUP deviceType=\"ALSA\"/>");
    ASSERT_TRUE (settings.save());
}

juce::String storedState (const juce::File& file)
{
    juce::PropertiesFile settings (file, options());
    return settings.getValue ("filterState");
}

// Runs the guard with standard error captured; returns the outcome and the lines written.
Outcome prepareCapturing (const juce::File& file, juce::StringArray& lines)
{
    testing::internal::CaptureStderr();
    const auto outcome = cmn::PropertiesFileGuard::prepare (file);
    lines = juce::StringArray::fromLines (juce::String (testing::internal::GetCapturedStderr()));
    lines.removeEmptyStrings();
    return outcome;
}
} // namespace

TEST (PropertiesFileGuard, AGoodFileIsReadAsItIsAndBecomesTheBackupQuietly)
{
    Folder f;
    juce::StringArray lines;
    EXPECT_EQ (prepareCapturing (f.file(), lines), Outcome::absent);
    EXPECT_FALSE (f.backup().exists());

    writeGoodFile (f.file(), "9");
    const auto bytes = f.file().loadFileAsString();
    EXPECT_EQ (prepareCapturing (f.file(), lines), Outcome::good);
    EXPECT_TRUE (lines.isEmpty()) << lines.joinIntoString ("\n");
    EXPECT_EQ (f.file().loadFileAsString(), bytes);
    EXPECT_EQ (f.backup().loadFileAsString(), bytes);
}

// Each hostile text, and a good file cut off inside a line, in place of the settings file: set
// aside byte for byte, the backup restored with the saved values, one line on standard error.
TEST (PropertiesFileGuard, DamagedFilesAreSetAsideAndTheBackupRestored)
{
    Folder f;
    writeGoodFile (f.file(), "9");
    ASSERT_EQ (cmn::PropertiesFileGuard::prepare (f.file()), Outcome::good);
    const auto goodBytes = f.backup().loadFileAsString();

    auto cases = testutil::hostileXmlCases();
    // An empty file is no damage but a first start that did not get through: its own test.
    cases.erase (std::remove_if (cases.begin(), cases.end(), [] (const auto& c) { return c.bytes.empty(); }), cases.end());
    const auto good = goodBytes.toStdString();
    cases.push_back ({ "good file cut inside a line", good.substr (0, good.find ("val=") + 8) });
    cases.push_back ({ "another root", std::string ("<properties/>") });
    cases.push_back ({ "the framework's binary form", std::string ("PROP\xff\xff\xff\x7f", 8) });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        f.aside().deleteFile();
        ASSERT_TRUE (testutil::writeWholeFile (f.file().getFullPathName().toRawUTF8(), c.bytes));

        juce::StringArray lines;
        EXPECT_EQ (prepareCapturing (f.file(), lines), Outcome::restoredFromBackup);
        ASSERT_EQ (lines.size(), 1) << lines.joinIntoString ("\n");
        EXPECT_TRUE (lines[0].contains ("damaged") && lines[0].contains ("restored from the backup")) << lines[0];

        ASSERT_TRUE (f.aside().existsAsFile());
        juce::MemoryBlock asideBytes;
        f.aside().loadFileAsData (asideBytes);
        EXPECT_EQ (std::string (static_cast<const char*> (asideBytes.getData()), asideBytes.getSize()), c.bytes);

        EXPECT_EQ (storedState (f.file()), "state with amp_gain 9");
        EXPECT_EQ (f.backup().loadFileAsString(), goodBytes) << "damaged text never becomes the backup";
    }
}

TEST (PropertiesFileGuard, WithoutAGoodBackupTheDamagedFileIsStillSetAside)
{
    Folder f;
    ASSERT_TRUE (f.file().replaceWithText ("<PROPERTIES><VALUE name=\"x\" val=\""));
    ASSERT_TRUE (f.backup().replaceWithText ("<a><?" "?>\""));
    ASSERT_TRUE (f.aside().replaceWithText ("older"));

    juce::StringArray lines;
    EXPECT_EQ (prepareCapturing (f.file(), lines), Outcome::setAsideNoBackup);
    EXPECT_EQ (lines.size(), 1);
    EXPECT_TRUE (lines[0].contains ("starting from defaults")) << lines[0];
    EXPECT_FALSE (f.file().exists());
    EXPECT_EQ (f.aside().loadFileAsString(), "older");
    EXPECT_EQ (f.aside (".settings_damaged_1").loadFileAsString(), "<PROPERTIES><VALUE name=\"x\" val=\"");
}

TEST (PropertiesFileGuard, SomethingOtherThanAFileIsLeftAsItIs)
{
    Folder f;
    ASSERT_TRUE (f.file().getChildFile ("inside").create());
    juce::StringArray lines;
    EXPECT_EQ (prepareCapturing (f.file(), lines), Outcome::leftUntouched);
    EXPECT_EQ (lines.size(), 1);
    EXPECT_TRUE (f.file().getChildFile ("inside").existsAsFile());
    EXPECT_FALSE (f.aside().exists());
}

TEST (PropertiesFileGuard, AFifoInPlaceOfTheFileIsNeitherReadNorWaitedOn)
{
    Folder f;
    ASSERT_TRUE (testutil::makeFifo (f.file().getFullPathName().toStdString()));
    writeGoodFile (f.backup(), "0.5");
    testutil::FifoWatchdog watchdog ({ f.file().getFullPathName().toStdString() }, std::chrono::seconds (10));

    juce::StringArray lines;
    EXPECT_EQ (prepareCapturing (f.file(), lines), Outcome::leftUntouched);
    EXPECT_FALSE (watchdog.fired()) << "start-up waited on the FIFO";
    EXPECT_EQ (lines.size(), 1);
    EXPECT_TRUE (lines[0].contains ("not a regular file")) << lines[0];
    EXPECT_FALSE (cmn::PropertiesFileGuard::isGoodPropertiesFile (f.file()));
    EXPECT_FALSE (watchdog.fired());
    EXPECT_EQ (storedState (f.backup()), "state with amp_gain 0.5") << "the backup is kept";
    EXPECT_FALSE (f.aside().exists());
}

namespace
{
/** What can stand in place of a settings file without being one. */
enum class InTheWay { folder, fifo, linkToFifo, linkToDevZero, linkLoop, linkToNothing };

struct InTheWayCase
{
    const char* name;
    InTheWay kind;
};

const InTheWayCase inTheWayCases[] {
    { "a folder", InTheWay::folder },           { "a FIFO", InTheWay::fifo },
    { "a link to a FIFO", InTheWay::linkToFifo }, { "a link to /dev/zero", InTheWay::linkToDevZero },
    { "a link loop", InTheWay::linkLoop },       { "a link to nothing", InTheWay::linkToNothing },
};

/** Puts the kind at file (its FIFO, when it has one, beside it); the FIFOs made go to fifos. */
bool putInTheWay (InTheWay kind, const juce::File& file, std::vector<std::string>& fifos)
{
    const auto path = file.getFullPathName().toStdString();
    const auto beside = file.getSiblingFile ("elsewhere").getFullPathName().toStdString();
    switch (kind)
    {
        case InTheWay::folder: return file.getChildFile ("inside").create().wasOk();
        case InTheWay::fifo: fifos.push_back (path); return testutil::makeFifo (path);
        case InTheWay::linkToFifo: fifos.push_back (beside); return testutil::makeFifo (beside) && ::symlink (beside.c_str(), path.c_str()) == 0;
        case InTheWay::linkToDevZero: return ::symlink ("/dev/zero", path.c_str()) == 0;
        case InTheWay::linkLoop: return ::symlink (path.c_str(), path.c_str()) == 0;
        case InTheWay::linkToNothing: return ::symlink (beside.c_str(), path.c_str()) == 0;
    }
    return false;
}

/** The entry at file as it stands (type and, for a link, where it points). */
std::string entryOf (const juce::File& file)
{
    struct stat info {};
    if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return "(nothing)";
    if (S_ISLNK (info.st_mode))
        return "link to " + file.getLinkedTarget().getFullPathName().toStdString();
    return S_ISDIR (info.st_mode) ? "folder" : (S_ISFIFO (info.st_mode) ? "FIFO" : (S_ISREG (info.st_mode) ? "file" : "other"));
}
} // namespace

// Whatever stands at the file's place without being a regular file is left as it is, never
// opened, followed or moved, and the backup's values are what the run reads (nothing is saved
// over it). A folder, a FIFO, a link to a FIFO or to /dev/zero used to give defaults for the
// whole run while a good backup stood beside them; a link loop already read the backup.
TEST (PropertiesFileGuard, WhateverIsNotARegularFileIsLeftAndTheBackupRead)
{
    for (const auto& c : inTheWayCases)
    {
        SCOPED_TRACE (c.name);
        Folder f;
        writeGoodFile (f.backup(), "0.5");
        std::vector<std::string> fifos;
        ASSERT_TRUE (putInTheWay (c.kind, f.file(), fifos));
        const auto entry = entryOf (f.file());
        const auto backupBytes = f.backup().loadFileAsString();
        testutil::FifoWatchdog watchdog (fifos, std::chrono::seconds (10));

        juce::StringArray lines;
        EXPECT_EQ (prepareCapturing (f.file(), lines), Outcome::leftUntouched);
        ASSERT_EQ (lines.size(), 1) << lines.joinIntoString ("\n");
        EXPECT_TRUE (lines[0].contains ("not a regular file") && lines[0].contains ("read from the backup")) << lines[0];

        // What the application does with this outcome: a set that is never saved, with the
        // backup's values in it.
        auto o = options();
        o.doNotSave = true;
        cmn::SafePropertiesFile settings (juce::File(), o);
        EXPECT_TRUE (cmn::PropertiesFileGuard::readBackupInto (f.file(), settings));
        EXPECT_EQ (settings.getValue ("filterState"), "state with amp_gain 0.5");
        EXPECT_EQ (settings.getValue ("audioSetup"), "<DEVICESETUP deviceType=\"ALSA\"/>");

        EXPECT_FALSE (watchdog.fired()) << "start-up waited on a FIFO";
        EXPECT_EQ (entryOf (f.file()), entry) << "the entry in the way is as it was";
        EXPECT_EQ (f.backup().loadFileAsString(), backupBytes);
        EXPECT_FALSE (f.aside().exists());
        EXPECT_EQ (f.root.findChildFiles (juce::File::findFiles, false, "*tmp*").size(), 0);
    }

    // Without a good backup the run starts from defaults, and says so.
    Folder f;
    std::vector<std::string> fifos;
    ASSERT_TRUE (putInTheWay (InTheWay::folder, f.file(), fifos));
    juce::StringArray lines;
    EXPECT_EQ (prepareCapturing (f.file(), lines), Outcome::leftUntouched);
    ASSERT_EQ (lines.size(), 1);
    EXPECT_TRUE (lines[0].contains ("starting from defaults")) << lines[0];
}

// A disk that takes no more bytes: the backup refresh of a good file, and the restore from the
// backup over a damaged one, leave every file as it was (the damaged one is still set aside by
// a rename, which needs no room), each failure in one line. Before, the framework's file copy
// hid the short write and renamed the cut copy over the backup.
TEST (PropertiesFileGuard, OnAFullDiskNoCopyIsCutShort)
{
    using Step = cmn::SafeFileWriter::Step;
    for (const auto step : { Step::write, Step::sync, Step::rename })
    {
        Folder f;
        writeGoodFile (f.file(), "1");
        ASSERT_TRUE (cmn::SafeFileWriter::copy (f.file(), f.backup()).wasOk());
        writeGoodFile (f.file(), "2");
        auto before = testutil::snapshotFiles (f.root);

        cmn::SafeFileWriter::ScopedFailure failure (step);
        juce::StringArray lines;
        EXPECT_EQ (prepareCapturing (f.file(), lines), Outcome::good);
        EXPECT_EQ (testutil::snapshotFiles (f.root), before);
        EXPECT_EQ (lines.size(), 1) << lines.joinIntoString ("\n");
        EXPECT_EQ (testutil::countLinesNaming (lines, f.backup()), 1) << lines.joinIntoString ("\n");

        ASSERT_TRUE (f.file().replaceWithText ("damaged"));
        EXPECT_EQ (prepareCapturing (f.file(), lines), Outcome::readBackupInstead);
        EXPECT_FALSE (f.file().exists()) << "no cut copy of the backup in its place";
        EXPECT_EQ (f.aside().loadFileAsString(), "damaged");
        EXPECT_EQ (storedState (f.backup()), "state with amp_gain 1");
        EXPECT_EQ (f.root.findChildFiles (juce::File::findFiles, false, "*tmp*").size(), 0);
        EXPECT_FALSE (lines.joinIntoString ("\n").contains ("starting from defaults")) << lines.joinIntoString ("\n");
    }
}

// Where the backup cannot be copied into place (a full disk), its values are read instead and
// written to the file by the first save that finds room; a missing or empty file takes a good
// backup like a damaged one, and without one it is a first start, quietly. Before, a full disk
// started from defaults although a good backup stood, a missing file was a first start whatever
// stood beside it, and an empty one was set aside as damaged.
TEST (PropertiesFileGuard, TheBackupStandsInForAMissingEmptyOrDamagedFile)
{
    enum class Main { missing, empty, damaged };
    const struct
    {
        const char* name;
        Main main;
        bool fullDisk;
        Outcome expected;
    } cases[] {
        { "missing", Main::missing, false, Outcome::restoredFromBackup },
        { "empty", Main::empty, false, Outcome::restoredFromBackup },
        { "missing, full disk", Main::missing, true, Outcome::readBackupInstead },
        { "empty, full disk", Main::empty, true, Outcome::readBackupInstead },
        { "damaged, full disk", Main::damaged, true, Outcome::readBackupInstead },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Folder f;
        writeGoodFile (f.backup(), "7");
        if (c.main != Main::missing)
        {
            ASSERT_TRUE (f.file().replaceWithText (c.main == Main::empty ? "" : "damaged"));
        }

        juce::StringArray lines;
        {
            std::unique_ptr<cmn::SafeFileWriter::ScopedFailure> failure;
            if (c.fullDisk)
                failure = std::make_unique<cmn::SafeFileWriter::ScopedFailure> (cmn::SafeFileWriter::Step::write);
            EXPECT_EQ (prepareCapturing (f.file(), lines), c.expected);
        }
        const auto said = lines.joinIntoString ("\n");
        EXPECT_FALSE (said.contains ("starting from defaults")) << said;
        EXPECT_EQ (f.aside().exists(), c.main == Main::damaged) << said;

        cmn::SafePropertiesFile settings (f.file(), options());
        if (c.expected == Outcome::readBackupInstead)
        {
            EXPECT_TRUE (cmn::PropertiesFileGuard::readBackupInto (f.file(), settings));
            EXPECT_TRUE (settings.writeIfNeeded()) << "written back once there is room";
        }
        EXPECT_EQ (settings.getValue ("filterState"), "state with amp_gain 7");
        EXPECT_EQ (settings.getValue ("audioSetup"), "<DEVICESETUP deviceType=\"ALSA\"/>");
        EXPECT_EQ (storedState (f.file()), "state with amp_gain 7");
    }

    Folder f;
    ASSERT_TRUE (f.file().replaceWithText (""));
    juce::StringArray lines;
    EXPECT_EQ (prepareCapturing (f.file(), lines), Outcome::absent);
    EXPECT_TRUE (lines.isEmpty()) << lines.joinIntoString ("\n");
    EXPECT_FALSE (f.aside().exists());
}

//==============================================================================
// The properties file writes the text the framework's own save writes, so that files written
// before and after read back the same, and a value that is XML stays an element.
TEST (SafePropertiesFile, WritesWhatTheFrameworkWouldWrite)
{
    Folder f;
    const auto theirs = f.root.getChildFile ("framework.settings");
    const juce::StringPairArray values = [] {
        juce::StringPairArray v;
        v.set ("audioSetup", "<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"a &amp; b\"/>");
        v.set ("filterState", "VkMyIQ==");
        v.set ("windowX", "-100");
        v.set ("empty", "");
        v.set ("text", "line one\nline \"two\" <three>");
        return v;
    }();

    {
        juce::PropertiesFile framework (theirs, options());
        cmn::SafePropertiesFile ours (f.file(), options());
        for (const auto& key : values.getAllKeys())
        {
            framework.setValue (key, values[key]);
            ours.setValue (key, values[key]);
        }
        ASSERT_TRUE (framework.save());
        ASSERT_TRUE (ours.writeIfNeeded());
        EXPECT_FALSE (ours.needsToBeSaved());
    }

    EXPECT_EQ (f.file().loadFileAsString(), theirs.loadFileAsString());
    juce::PropertiesFile readBack (f.file(), options());
    for (const auto& key : values.getAllKeys())
        EXPECT_EQ (readBack.getValue (key), values[key]) << key;
}

// A failed write keeps the file and the wish to write it; the next write, with room again,
// succeeds. Deleting the object writes nothing (the framework's would, and say nothing).
TEST (SafePropertiesFile, AFailedWriteKeepsTheFileAndIsTriedAgain)
{
    Folder f;
    writeGoodFile (f.file(), "1");
    const auto before = testutil::snapshotFiles (f.root);

    {
        cmn::SafePropertiesFile settings (f.file(), options());
        settings.setValue ("filterState", "state with amp_gain 2");
        {
            cmn::SafeFileWriter::ScopedFailure failure (cmn::SafeFileWriter::Step::write);
            testing::internal::CaptureStderr();
            EXPECT_FALSE (settings.writeIfNeeded());
            const auto lines = testutil::nonEmptyLines (testing::internal::GetCapturedStderr());
            EXPECT_EQ (testutil::countLinesNaming (lines, f.file()), 1) << lines.joinIntoString ("\n");
            EXPECT_EQ (lines.size(), 1);
        }
        EXPECT_EQ (testutil::snapshotFiles (f.root), before);
        EXPECT_TRUE (settings.needsToBeSaved());

        settings.setValue ("windowX", "5");
    }
    EXPECT_EQ (testutil::snapshotFiles (f.root), before) << "deleting it wrote nothing";

    cmn::SafePropertiesFile settings (f.file(), options());
    settings.setValue ("filterState", "state with amp_gain 3");
    EXPECT_TRUE (settings.writeIfNeeded());
    EXPECT_EQ (storedState (f.file()), "state with amp_gain 3");
}

// Changes are written after the options' delay, and never where the options forbid saving.
TEST (SafePropertiesFile, WritesAfterTheDelayUnlessSavingIsOff)
{
    Folder f;
    auto delayed = options();
    delayed.millisecondsBeforeSaving = 20;
    {
        cmn::SafePropertiesFile settings (f.file(), delayed);
        settings.setValue ("filterState", "later");
        EXPECT_FALSE (f.file().exists());
        EXPECT_TRUE (testutil::runMessageLoopUntil ([&] { return f.file().existsAsFile(); }));
        EXPECT_FALSE (settings.needsToBeSaved());
    }
    EXPECT_EQ (storedState (f.file()), "later");

    auto off = delayed;
    off.doNotSave = true;
    cmn::SafePropertiesFile settings (f.file(), off);
    settings.setValue ("filterState", "never");
    testutil::runMessageLoopFor (100);
    EXPECT_FALSE (settings.writeIfNeeded());
    EXPECT_EQ (storedState (f.file()), "later");
}
