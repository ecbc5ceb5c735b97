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
#include <sys/wait.h>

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
    ASSERT_TRUE (testutil::waitForOneShownWindow (productName, startTimeoutMs).has_value()) << label << ": no window";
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
