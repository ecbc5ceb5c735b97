// The real executable with its HOME on a small memory file system that the test fills up: a
// start, the settings it corrects and writes at once, and a quit that saves the device setup and
// the processor state must leave every file of the program byte for byte as it was.
#include "app/shell/StndlPluginApp.h"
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

    // Two runs: the first writes the files, the second also their backups.
    juce::StringArray lines;
    ASSERT_NO_FATAL_FAILURE (startAndQuit (home.getHome(), appHome, "first", lines));
    ASSERT_NO_FATAL_FAILURE (startAndQuit (home.getHome(), appHome, "second", lines));

    const auto folder = appHome.getChildFile ("Velunor");
    const auto config = folder.getChildFile ("Velunor-Brimtor_plugin.config");
    const auto configBackup = folder.getChildFile ("Velunor-Brimtor_plugin.config_bak");
    const auto settings = folder.getChildFile ("Velunor-Brimtor.settings");
    const auto settingsBackup = folder.getChildFile ("Velunor-Brimtor.settings_bak");
    for (const auto& f : { config, configBackup, settings, settingsBackup })
        ASSERT_GT (f.getSize(), 0) << f.getFullPathName();

    // So that the next run has something new to write: a theme name the load corrects, and a
    // processor state missing from the properties (the quit stores it). Both files then differ
    // from their backups, which the start refreshes.
    const auto configText = config.loadFileAsString();
    ASSERT_TRUE (configText.contains ("theme_name=\"Default\""));
    ASSERT_TRUE (config.replaceWithText (configText.replace ("theme_name=\"Default\"", "theme_name=\"Light\"")));
    {
        juce::PropertiesFile properties (settings, cmn::StndlPluginApp::makeStorageOptions (productName));
        ASSERT_TRUE (properties.containsKey ("filterState"));
        properties.removeValue ("filterState");
        ASSERT_TRUE (properties.save());
    }

    disk.fill();
    const auto before = programFiles (appHome);

    ASSERT_NO_FATAL_FAILURE (startAndQuit (home.getHome(), appHome, "full", lines));

    EXPECT_EQ (programFiles (appHome), before);
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, true, "*.tmp*").size(), 0);
    for (const auto& f : { config, configBackup, settings, settingsBackup })
        EXPECT_TRUE (anyLineNames (lines, f)) << f.getFileName() << " not named in:\n" << lines.joinIntoString ("\n");

    // With room again, the next run writes what it could not.
    ASSERT_TRUE (appHome.getChildFile ("filler").deleteFile());
    ASSERT_NO_FATAL_FAILURE (startAndQuit (home.getHome(), appHome, "after", lines));
    EXPECT_TRUE (config.loadFileAsString().contains ("theme_name=\"Default\""));
    EXPECT_TRUE (juce::PropertiesFile (settings, cmn::StndlPluginApp::makeStorageOptions (productName)).containsKey ("filterState"));
}
