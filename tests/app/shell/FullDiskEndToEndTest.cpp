// A start, a settings change, its save and a quit on a full disk must leave every file of the
// program byte for byte as it was. Once with the real executable and its HOME on a small memory
// file system that the test fills up; once with the application object in a child process of
// the test, every write made to fail by the writer's test seam (where no file system can be
// mounted, that one still runs).
#include "app/services/SafeFileWriter.h"
#include "app/services/SettingsFile.h"
#include "app/shell/StndlPluginApp.h"
#include "tests/app/shell/AppInChildProcess.h"
#include "tests/common/AppProcess.h"
#include "tests/common/FullDisk.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
constexpr const char* productName = "Velunor-Brimtor";
constexpr int startTimeoutMs = 60000;
constexpr int exitTimeoutMs = 20000;
constexpr size_t diskBytes = 32 * 1024 * 1024;

/** The program's own files under home: hidden folders (caches of the font and graphics
    libraries, which write on their own) are left out. */
std::map<juce::String, juce::String> programFiles (const juce::File& home)
{
    auto files = testutil::snapshotFiles (home);
    for (auto it = files.begin(); it != files.end();)
        it = it->first.startsWith (".") ? files.erase (it) : std::next (it);
    return files;
}

/** Starts the application with HOME at appHome, waits for its window, asks it to quit (SIGTERM,
    an orderly quit) and waits for it to end. Standard error goes to testHome/<label>.stderr. */
void startAndQuit (const juce::File& testHome, const juce::File& appHome, const juce::String& label,
                   juce::StringArray& errorLines)
{
    testutil::AppProcess app (BRIMTOR_APP_EXECUTABLE, testHome, label, { "HOME=" + appHome.getFullPathName() });
    if (! testutil::waitForOneShownWindow (productName, startTimeoutMs).has_value())
    {
        // Say what the start did instead: ended (and how), or still running, and what it wrote.
        const auto status = app.waitForExit (0);
        juce::String state = "still running";
        if (status.has_value())
            state = WIFEXITED (*status) ? "exited with " + juce::String (WEXITSTATUS (*status))
                                        : "ended by signal " + juce::String (WTERMSIG (*status));
        FAIL() << label << ": no window within " << startTimeoutMs << " ms; the program " << state << "; windows named so: "
               << (int) testutil::topLevelWindowsNamed (productName).size() << "; standard error:\n"
               << app.stderrLines().joinIntoString ("\n");
    }
    app.terminate();
    const auto status = app.waitForExit (exitTimeoutMs);
    errorLines = app.stderrLines();
    ASSERT_TRUE (status.has_value()) << label << ": did not quit";
    EXPECT_TRUE (testutil::exitedWithZero (status)) << label << ": " << errorLines.joinIntoString ("\n");
}

bool anyLineNames (const juce::StringArray& lines, const juce::File& file)
{
    return testutil::countLinesNaming (lines, file) > 0;
}

struct ProgramFileNames
{
    explicit ProgramFileNames (const juce::File& home) : folder (home.getChildFile ("Velunor")) {}

    juce::File folder;
    juce::File config = folder.getChildFile ("Velunor-Brimtor_plugin.config");
    juce::File configBackup = folder.getChildFile ("Velunor-Brimtor_plugin.config_bak");
    juce::File settings = folder.getChildFile ("Velunor-Brimtor.settings");
    juce::File settingsBackup = folder.getChildFile ("Velunor-Brimtor.settings_bak");
};

/** Two runs of the executable: the first writes the files, the second also their backups.
    Then the files are changed so that the next start has something new to write: a theme name
    the load corrects, and a processor state missing from the properties (the quit stores it).
    Both then differ from their backups, which the start refreshes. */
void prepareFilesThatTheNextRunRewrites (const juce::File& testHome, const juce::File& appHome)
{
    juce::StringArray lines;
    ASSERT_NO_FATAL_FAILURE (startAndQuit (testHome, appHome, "first", lines));
    ASSERT_NO_FATAL_FAILURE (startAndQuit (testHome, appHome, "second", lines));

    const ProgramFileNames files (appHome);
    for (const auto& f : { files.config, files.configBackup, files.settings, files.settingsBackup })
        ASSERT_GT (f.getSize(), 0) << f.getFullPathName();

    const auto configText = files.config.loadFileAsString();
    ASSERT_TRUE (configText.contains ("theme_name=\"Default\""));
    ASSERT_TRUE (files.config.replaceWithText (configText.replace ("theme_name=\"Default\"", "theme_name=\"Light\"")));

    juce::PropertiesFile properties (files.settings, cmn::StndlPluginApp::makeStorageOptions (productName));
    ASSERT_TRUE (properties.containsKey ("filterState"));
    properties.removeValue ("filterState");
    ASSERT_TRUE (properties.save());
}

/** Two runs of the executable with the user's own settings in between, so that both backups
    hold them: a theme chosen in the global settings and a value of the user's own in the
    properties. */
void prepareUserSettingsInBothBackups (const juce::File& testHome, const juce::File& appHome)
{
    juce::StringArray lines;
    ASSERT_NO_FATAL_FAILURE (startAndQuit (testHome, appHome, "first", lines));

    const ProgramFileNames files (appHome);
    const auto configText = files.config.loadFileAsString();
    ASSERT_TRUE (configText.contains ("theme_name=\"Default\""));
    ASSERT_TRUE (files.config.replaceWithText (configText.replace ("theme_name=\"Default\"", "theme_name=\"Dark\"")));
    juce::PropertiesFile properties (files.settings, cmn::StndlPluginApp::makeStorageOptions (productName));
    properties.setValue ("userMark", "kept");
    ASSERT_TRUE (properties.save());

    ASSERT_NO_FATAL_FAILURE (startAndQuit (testHome, appHome, "second", lines));
}

/** Which of the four files hold the user's settings of prepareUserSettingsInBothBackups: every
    file that does not, by name. */
juce::StringArray filesWithoutTheUsersSettings (const juce::File& appHome)
{
    const ProgramFileNames files (appHome);
    juce::StringArray missing;
    for (const auto& f : { files.config, files.configBackup })
        if (const auto xml = juce::parseXML (f); xml == nullptr || xml->getStringAttribute ("theme_name") != "Dark")
            missing.add (f.getFileName());
    for (const auto& f : { files.settings, files.settingsBackup })
        if (! f.existsAsFile() || juce::PropertiesFile (f, cmn::StndlPluginApp::makeStorageOptions (productName)).getValue ("userMark") != "kept")
            missing.add (f.getFileName());
    return missing;
}

/** Random bytes in place of both settings files. */
void damageBothFiles (const juce::File& appHome)
{
    const ProgramFileNames files (appHome);
    juce::Random random (47);
    for (const auto& f : { files.config, files.settings })
    {
        juce::MemoryBlock noise (2048);
        random.fillBitsRandomly (noise.getData(), noise.getSize());
        ASSERT_TRUE (f.replaceWithData (noise.getData(), noise.getSize()));
    }
}

/** The two starts with room after the one on the full disk; at the end every file holds the
    user's settings. */
void twoStartsWithRoomKeepTheUsersSettings (const juce::File& testHome, const juce::File& appHome)
{
    juce::StringArray lines;
    ASSERT_NO_FATAL_FAILURE (startAndQuit (testHome, appHome, "room", lines));
    ASSERT_NO_FATAL_FAILURE (startAndQuit (testHome, appHome, "after", lines));
    EXPECT_EQ (filesWithoutTheUsersSettings (appHome).joinIntoString (", "), "");
}

/** The child's side of the damaged-file road: the start on the full disk is the application
    object with every write failing; the starts with room are the executable again. (The death
    test owns the child's standard error capture: the start's lines go to a file instead.) */
void startAndQuitWithDamagedFilesWhileEveryWriteFailsThenTwiceWithRoom()
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto runs = home.getChildFile (".runs");
    const ProgramFileNames files (home);
    const auto errorsFile = runs.getChildFile ("in-process.stderr");
    {
        cmn::SafeFileWriter::ScopedFailure failure (cmn::SafeFileWriter::Step::write);
        std::cerr.flush();
        const int savedStderr = ::dup (STDERR_FILENO);
        const int errorsFd = ::open (errorsFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        shelltest::check (savedStderr >= 0 && errorsFd >= 0 && ::dup2 (errorsFd, STDERR_FILENO) >= 0, "cannot redirect stderr");
        ::close (errorsFd);

        auto app = shelltest::startApplication (200);
        app->shutdown();
        app.reset();   // its instance lock goes with it: the executable runs next

        std::cerr.flush();
        ::dup2 (savedStderr, STDERR_FILENO);
        ::close (savedStderr);
    }
    const auto errors = errorsFile.loadFileAsString();
    shelltest::check (! errors.contains ("starting from defaults"), "defaults although a backup stood:\n" + errors);
    shelltest::check (! files.config.exists() && ! files.settings.exists(), "a main file was written while every write failed");

    juce::StringArray lines;
    startAndQuit (runs, home, "room", lines);
    startAndQuit (runs, home, "after", lines);
    const auto missing = filesWithoutTheUsersSettings (home);
    shelltest::finish (! ::testing::Test::HasFailure() && missing.isEmpty(),
                       "without the user's settings at the end: " + missing.joinIntoString (", "));
}

/** The child's side: a start of the application object, a settings change that the store
    saves on its own, an explicit save and the quit's shutdown, with every write failing as on a
    full disk. */
void startChangeSaveAndQuitWhileEveryWriteFails()
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto before = programFiles (home);

    cmn::SafeFileWriter::ScopedFailure failure (cmn::SafeFileWriter::Step::write);
    auto app = shelltest::startApplication (200);
    auto settings = cmn::SettingsFile::getInstance();
    settings->tree.setProperty ("view_mode", 2, nullptr);
    testutil::runMessageLoopFor (100);
    shelltest::check (! settings->save(), "the explicit save reported success");
    settings.reset();
    app->shutdown();

    // The backups at the start, the start's own save, the change, the explicit save, the quit.
    shelltest::check (failure.getNumFailures() >= 6, "only " + juce::String (failure.getNumFailures()) + " writes tried");
    shelltest::finish (programFiles (home) == before, "a file changed");
}
} // namespace

// Before, the start alone emptied the global settings file and its backup and cut the
// properties file's backup to 4096 bytes, and said nothing.
TEST (FullDiskEndToEnd, AStartAChangeAndAQuitOnAFullDiskKeepEveryFileByteForByte)
{
    testutil::ScopedFreshHome home;
    const auto appHome = home.getHome().getChildFile ("home");
    testutil::ScopedTmpfs disk (appHome, diskBytes);
    if (! disk.isMounted())
        GTEST_SKIP() << "no tmpfs to fill: " << disk.getProblem();

    ASSERT_NO_FATAL_FAILURE (prepareFilesThatTheNextRunRewrites (home.getHome(), appHome));
    const ProgramFileNames files (appHome);

    disk.fill();
    const auto before = programFiles (appHome);

    juce::StringArray lines;
    ASSERT_NO_FATAL_FAILURE (startAndQuit (home.getHome(), appHome, "full", lines));

    EXPECT_EQ (programFiles (appHome), before);
    EXPECT_EQ (files.folder.findChildFiles (juce::File::findFiles, true, "*.tmp*").size(), 0);
    for (const auto& f : { files.config, files.configBackup, files.settings, files.settingsBackup })
        EXPECT_TRUE (anyLineNames (lines, f)) << f.getFileName() << " not named in:\n" << lines.joinIntoString ("\n");

    // With room again, the next run writes what it could not.
    ASSERT_TRUE (appHome.getChildFile ("filler").deleteFile());
    ASSERT_NO_FATAL_FAILURE (startAndQuit (home.getHome(), appHome, "after", lines));
    EXPECT_TRUE (files.config.loadFileAsString().contains ("theme_name=\"Default\""));
    EXPECT_TRUE (juce::PropertiesFile (files.settings, cmn::StndlPluginApp::makeStorageOptions (productName)).containsKey ("filterState"));
}

// The child process runs the test from its start (in a HOME of its own), so it prepares its own
// files with the executable before it runs the application object.
TEST (FullDiskInProcess, AStartAChangeASaveAndAQuitWithEveryWriteFailingKeepEveryFileByteForByte)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto runs = home.getChildFile (".runs");
    ASSERT_TRUE (runs.createDirectory().wasOk());
    ASSERT_NO_FATAL_FAILURE (prepareFilesThatTheNextRunRewrites (runs, home));
    shelltest::expectScenarioPasses (startChangeSaveAndQuitWhileEveryWriteFails);
}

// Two good runs, random bytes in both settings files, a start and a quit on the full disk, then
// two starts with room. Before, the full start set both files aside but could not restore the
// backups, said it was "starting from defaults", the next start wrote defaults and the one after
// copied them over both backups: the user's settings were gone everywhere.
TEST (FullDiskEndToEnd, ADamagedFileOnAFullDiskLosesNoSettingsOverTheNextStarts)
{
    testutil::ScopedFreshHome home;
    const auto appHome = home.getHome().getChildFile ("home");
    testutil::ScopedTmpfs disk (appHome, diskBytes);
    if (! disk.isMounted())
        GTEST_SKIP() << "no tmpfs to fill: " << disk.getProblem();

    ASSERT_NO_FATAL_FAILURE (prepareUserSettingsInBothBackups (home.getHome(), appHome));
    ASSERT_EQ (filesWithoutTheUsersSettings (appHome).joinIntoString (", "), "");
    ASSERT_NO_FATAL_FAILURE (damageBothFiles (appHome));
    const auto filler = disk.fill();

    juce::StringArray lines;
    ASSERT_NO_FATAL_FAILURE (startAndQuit (home.getHome(), appHome, "full", lines));
    const ProgramFileNames files (appHome);
    EXPECT_FALSE (lines.joinIntoString ("\n").contains ("starting from defaults")) << lines.joinIntoString ("\n");
    EXPECT_TRUE (files.folder.getChildFile (".settings_damaged").existsAsFile());
    EXPECT_TRUE (files.folder.getChildFile (".settings_damaged_1").existsAsFile());
    EXPECT_FALSE (files.config.exists() || files.settings.exists()) << "nothing could be written";

    ASSERT_TRUE (filler.deleteFile());
    twoStartsWithRoomKeepTheUsersSettings (home.getHome(), appHome);
}

TEST (FullDiskInProcess, ADamagedFileWithEveryWriteFailingLosesNoSettingsOverTheNextStarts)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto runs = home.getChildFile (".runs");
    ASSERT_TRUE (runs.createDirectory().wasOk());
    ASSERT_NO_FATAL_FAILURE (prepareUserSettingsInBothBackups (runs, home));
    ASSERT_EQ (filesWithoutTheUsersSettings (home).joinIntoString (", "), "");
    ASSERT_NO_FATAL_FAILURE (damageBothFiles (home));
    shelltest::expectScenarioPasses (startAndQuitWithDamagedFilesWhileEveryWriteFailsThenTwiceWithRoom);
}
