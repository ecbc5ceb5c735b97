// The application started while something other than a regular file stands where its settings
// file belongs: it plays with the backup's state (a folder or a FIFO used to give the defaults
// for the whole run), leaves the entry as it is and saves nothing over it. Each scenario runs the
// application object in a child process of its own, with a HOME of its own.
#include "app/shell/ProcessorFactory.h"
#include "app/shell/StateBase64.h"
#include "app/shell/StndlPluginApp.h"
#include "app/shell/StndlPluginHolder.h"
#include "tests/app/shell/AppInChildProcess.h"
#include "tests/app/shell/ShellTestSupport.h"
#include "tests/common/FifoWatchdog.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
using shelltest::check;
using shelltest::finish;

enum class InTheWay { folder, fifo, linkLoop };

template <InTheWay kind>
void startWithTheSettingsFileInTheWay()
{
    // A HOME of this child's own: the scenarios of one test process would otherwise share one.
    const auto home = testutil::makeTempFolder ("settings-in-the-way");
    check (::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1) == 0, "HOME not set");

    const auto settings = home.getChildFile ("Velunor/Velunor-Brimtor.settings");
    {
        juce::PropertiesFile backup (juce::File (settings.getFullPathName() + "_bak"),
                                     cmn::StndlPluginApp::makeStorageOptions ("Velunor-Brimtor"));
        backup.setValue ("filterState", shelltest::stateWithProbeValue (-7.5f));
        check (backup.save(), "the backup was not written");
    }

    const auto path = settings.getFullPathName().toStdString();
    std::vector<std::string> fifos;
    switch (kind)
    {
        case InTheWay::folder: check (settings.getChildFile ("inside").create().wasOk(), "no folder"); break;
        case InTheWay::fifo: check (testutil::makeFifo (path), "no FIFO"); fifos.push_back (path); break;
        case InTheWay::linkLoop: check (::symlink (path.c_str(), path.c_str()) == 0, "no link"); break;
    }
    struct stat before {};
    check (::lstat (path.c_str(), &before) == 0, "nothing in the way");
    testutil::FifoWatchdog watchdog (fifos, std::chrono::seconds (20));

    auto app = shelltest::startApplication();
    auto* shell = dynamic_cast<cmn::StndlPluginApp*> (app.get());
    auto* probe = shelltest::findParameter (*shell->getAudioHost()->processor, shelltest::probeParameterId);
    check (probe != nullptr, "no probe parameter");
    const auto played = probe->convertFrom0to1 (probe->getValue());
    app->shutdown();

    struct stat after {};
    const bool untouched = ::lstat (path.c_str(), &after) == 0 && after.st_ino == before.st_ino
                           && (after.st_mode & S_IFMT) == (before.st_mode & S_IFMT);
    const bool ok = ! watchdog.fired() && std::abs (played + 7.5f) < 0.05f && untouched
                    && ! home.getChildFile ("Velunor/.settings_damaged").exists();
    const auto what = "probe " + juce::String (played) + (untouched ? "" : ", the entry in the way changed")
                      + (watchdog.fired() ? ", waited on the FIFO" : "");
    home.deleteRecursively();
    finish (ok, what);
}
} // namespace

TEST (SettingsInTheWay, TheBackupsStateIsPlayedAndTheEntryLeftAsItIs)
{
    shelltest::expectScenarioPasses (startWithTheSettingsFileInTheWay<InTheWay::folder>);
    shelltest::expectScenarioPasses (startWithTheSettingsFileInTheWay<InTheWay::fifo>);
    shelltest::expectScenarioPasses (startWithTheSettingsFileInTheWay<InTheWay::linkLoop>);
}
