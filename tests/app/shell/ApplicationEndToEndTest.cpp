// Starts the real executable under the current X display (scripts/with-display.sh gives one),
// each run with its own HOME, and looks at it from outside: the X window tree through
// xwininfo, the exit status, standard error and the properties file it leaves behind.
#include "app/shell/ProcessorFactory.h"
#include "app/shell/StateBase64.h"
#include "app/shell/StndlPluginApp.h"
#include "processor/PluginProcessor.h"
#include "tests/app/shell/ShellTestSupport.h"
#include "tests/common/AppProcess.h"
#include "tests/common/TestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr const char* productName = "Velunor-Brimtor";

using testutil::TopLevelWindow;

/** Top-level windows with exactly the product's name. */
std::vector<TopLevelWindow> productWindows()
{
    return testutil::topLevelWindowsNamed (productName);
}

class AppProcess : public testutil::AppProcess
{
public:
    AppProcess (const juce::File& home, const juce::String& label, const juce::StringArray& extraEnvironment = {},
                std::vector<std::string> arguments = {})
        : testutil::AppProcess (BRIMTOR_APP_EXECUTABLE, home, label, extraEnvironment, std::move (arguments))
    {
    }
};

/** How long a start (to its window) or an exit may take: a start took over 10 s on a loaded
    machine. The bounds only tell a slow application from one that never gets there. */
constexpr int startTimeoutMs = 60000;
constexpr int exitTimeoutMs = 20000;

/** Waits until exactly one product window is shown; returns it. */
std::optional<TopLevelWindow> waitForShownWindow (int timeoutMs = startTimeoutMs)
{
    return testutil::waitForOneShownWindow (productName, timeoutMs);
}

juce::File settingsFileIn (const juce::File& home)
{
    return home.getChildFile ("Velunor").getChildFile (juce::String (productName) + ".settings");
}

std::unique_ptr<juce::PropertiesFile> openSettings (const juce::File& home)
{
    return std::make_unique<juce::PropertiesFile> (settingsFileIn (home), cmn::StndlPluginApp::makeStorageOptions (productName));
}

/** The probe parameter's value inside a stored "filterState". */
float probeValueOfState (const juce::String& filterState)
{
    auto processor = cmn::createProductProcessor();
    const auto block = cmn::stateBase64::decode (filterState);
    processor->setStateInformation (block.getData(), (int) block.getSize());
    auto* p = shelltest::findParameter (*processor, shelltest::probeParameterId);
    return p != nullptr ? p->convertFrom0to1 (p->getValue()) : -1000.0f;
}

/** The environment of a start where no X server answers: it ends at once, naming the display. */
juce::StringArray withoutAnXServer()
{
    int unusedDisplay = 900;
    while (juce::File ("/tmp/.X11-unix/X" + juce::String (unusedDisplay)).exists())
        ++unusedDisplay;
    return { "DISPLAY=:" + juce::String (unusedDisplay), "JACK_NO_START_SERVER=1",
             "JACK_DEFAULT_SERVER=brimtor-no-server-" + juce::String (::getpid()) };
}

bool onlyTheNoDeviceLine (const juce::StringArray& lines)
{
    for (const auto& l : lines)
        if (! l.startsWith ("No audio device could be opened"))
            return false;
    return lines.size() <= 1;
}
} // namespace

TEST (ApplicationEndToEnd, StartsCentredAndSavesItsStateOnSigterm)
{
    testutil::ScopedFreshHome home;
    AppProcess app (home.getHome(), "run1");

    const auto window = waitForShownWindow();
    ASSERT_TRUE (window.has_value()) << "no single shown window named " << productName;

    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    const auto user = display->userArea;
    EXPECT_NEAR (window->bounds.getX(), user.getX() + user.getWidth() / 2 - window->bounds.getWidth() / 2, 1);
    EXPECT_NEAR (window->bounds.getY(), user.getY() + user.getHeight() / 2 - window->bounds.getHeight() / 2, 1);

    app.terminate();
    const auto status = app.waitForExit (exitTimeoutMs);
    ASSERT_TRUE (status.has_value()) << "did not exit after SIGTERM";
    EXPECT_TRUE (WIFEXITED (*status));
    EXPECT_EQ (WEXITSTATUS (*status), 0);
    EXPECT_TRUE (productWindows().empty());

    auto settings = openSettings (home.getHome());
    EXPECT_TRUE (settings->containsKey ("audioSetup"));
    const auto state = cmn::stateBase64::decode (settings->getValue ("filterState"));
    ASSERT_GT (state.getSize(), 8u);
    EXPECT_EQ (std::memcmp (state.getData(), "VC2!", 4), 0);
    EXPECT_EQ (cmn::stateBase64::encode (state.getData(), state.getSize()), settings->getValue ("filterState"));

    EXPECT_TRUE (onlyTheNoDeviceLine (app.stderrLines())) << app.stderrLines().joinIntoString ("\n");
}

// Started where no X server answers (a display number nothing listens on), the application must
// not run on without a window, holding the instance lock: every later start in that HOME would
// then end saying it had raised a window that is nowhere. It ends at once with one line naming
// the display and a non-zero status, before it takes the lock.
TEST (ApplicationEndToEnd, WithoutAnXServerTheStartEndsNamingTheDisplayBeforeTakingTheLock)
{
    const auto environment = withoutAnXServer();
    const auto displayName = environment[0].fromFirstOccurrenceOf ("DISPLAY=", false, false);

    testutil::ScopedFreshHome home;
    AppProcess app (home.getHome(), "nodisplay", environment);

    const auto status = app.waitForExit (exitTimeoutMs);
    ASSERT_TRUE (status.has_value()) << "still running without a display: " << app.stderrLines().joinIntoString ("\n");
    ASSERT_TRUE (WIFEXITED (*status)) << "signal " << WTERMSIG (*status);
    EXPECT_NE (WEXITSTATUS (*status), 0);
    const auto lines = app.stderrLines();
    ASSERT_EQ (lines.size(), 1) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines[0].contains ("\"" + displayName + "\"")) << lines[0];

    // Nothing of the user's settings folder was made: no lock, no settings.
    EXPECT_FALSE (home.getHome().getChildFile ("Velunor").exists());
}

// A file manager may pass a file name in an older encoding (here Latin-1), and any bytes can
// reach a command line. The framework reads every argument as UTF-8 without checking it, and
// such an argument used to corrupt its heap before any window (abort in malloc, 57 of 60 starts
// with random bytes). Each is left out with one line; the start goes on as without it.
TEST (ApplicationEndToEnd, ArgumentsThatAreNotUtf8AreLeftOutAndTheStartGoesOn)
{
    const std::string latin1Name = "Caf\xe9 d\xe9mo.bt_preset";
    const juce::String latin1Line = "Velunor-Brimtor: ignoring an argument that is not UTF-8 text: \"Caf\\xe9 d\\xe9mo.bt_preset\"";
    testutil::ScopedFreshHome home;

    // Without a display a start ends at once, before the lock: many sets of random bytes cost
    // little. Every one ends normally with the display's line last.
    juce::Random random (47);
    for (int run = 0; run < 20; ++run)
    {
        SCOPED_TRACE (run);
        std::vector<std::string> arguments;
        if (run == 0)
            arguments.push_back (latin1Name);
        for (int i = 1 + random.nextInt (4); --i >= 0;)
        {
            std::string bytes;
            for (int n = 1 + random.nextInt (300); --n >= 0;)
                bytes += (char) (1 + random.nextInt (255)); // anything but the end of the string
            arguments.push_back (bytes);
        }

        AppProcess app (home.getHome(), "bytes" + juce::String (run), withoutAnXServer(), arguments);
        const auto status = app.waitForExit (exitTimeoutMs);
        ASSERT_TRUE (status.has_value()) << "still running without a display";
        ASSERT_TRUE (WIFEXITED (*status)) << "signal " << WTERMSIG (*status) << ": " << app.stderrLines().joinIntoString ("\n");
        EXPECT_EQ (WEXITSTATUS (*status), 1);
        auto lines = app.stderrLines();
        ASSERT_FALSE (lines.isEmpty());
        EXPECT_TRUE (lines[lines.size() - 1].contains ("cannot open the X display")) << lines.joinIntoString ("\n");
        lines.remove (lines.size() - 1);
        EXPECT_LE (lines.size(), (int) arguments.size());
        for (const auto& l : lines)
            EXPECT_TRUE (l.startsWith ("Velunor-Brimtor: ignoring an argument that is not UTF-8 text: ")) << l;
        if (run == 0)
        {
            EXPECT_EQ (lines[0], latin1Line);
        }
    }

    // With a display the window comes as without the argument.
    AppProcess app (home.getHome(), "latin1", {}, { latin1Name, "plain.bt_preset" });
    ASSERT_TRUE (waitForShownWindow().has_value()) << app.stderrLines().joinIntoString ("\n");
    app.terminate();
    EXPECT_TRUE (testutil::exitedWithZero (app.waitForExit (exitTimeoutMs)));
    auto lines = app.stderrLines();
    ASSERT_FALSE (lines.isEmpty());
    EXPECT_EQ (lines[0], latin1Line);
    lines.remove (0);
    EXPECT_TRUE (onlyTheNoDeviceLine (lines)) << lines.joinIntoString ("\n");
}

// The renderer probe's child is recognised by what the application alone passes to it, so a
// variable of the user's environment cannot turn a start into a probe that prints and ends.
TEST (ApplicationEndToEnd, TheProbeVariableInTheEnvironmentDoesNotStopAStart)
{
    testutil::ScopedFreshHome home;
    AppProcess app (home.getHome(), "probevariable", { "BRIMTOR_GL_PROBE=1" });
    std::optional<TopLevelWindow> window;
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) startTimeoutMs;
    while (! window.has_value() && juce::Time::getMillisecondCounter() < end)
    {
        if (const auto ended = app.waitForExit (0))
            FAIL() << "the application ended with status " << *ended << ": " << app.stderrLines().joinIntoString ("\n");
        window = waitForShownWindow (1000);
    }
    EXPECT_TRUE (window.has_value()) << "no window";

    app.terminate();
    EXPECT_TRUE (testutil::exitedWithZero (app.waitForExit (exitTimeoutMs)));
}

// A first instance that takes no connection (here: stopped) while starts pile up: each start
// gives up within its time-out and says so, instead of the ones past the socket's queue waiting
// in connect() until the first one runs again.
TEST (ApplicationEndToEnd, StartsQueuedBehindAStoppedInstanceEachGiveUpInTime)
{
    constexpr int queuedStarts = 14; // more than the socket's queue of waiting connections
    testutil::ScopedFreshHome home;
    AppProcess first (home.getHome(), "first");
    ASSERT_TRUE (waitForShownWindow().has_value());
    ASSERT_EQ (::kill (first.getPid(), SIGSTOP), 0);

    std::vector<std::unique_ptr<AppProcess>> starts;
    for (int i = 0; i < queuedStarts; ++i)
        starts.push_back (std::make_unique<AppProcess> (home.getHome(), "queued" + juce::String (i)));

    // The come-forward time-out is 5 s; the bound leaves room for starting 14 processes at once
    // on a loaded machine.
    const auto end = juce::Time::getMillisecondCounter() + 45000u;
    for (int i = 0; i < queuedStarts; ++i)
    {
        SCOPED_TRACE (i);
        const auto now = juce::Time::getMillisecondCounter();
        const auto status = starts[(size_t) i]->waitForExit (now < end ? (int) (end - now) : 0);
        EXPECT_TRUE (testutil::exitedWithZero (status)) << (status.has_value() ? "failed" : "still waiting");
        EXPECT_EQ (starts[(size_t) i]->stderrLines().joinIntoString ("\n"),
                   "Velunor-Brimtor is already running for this user, but its window could not be reached.");
    }

    ASSERT_EQ (::kill (first.getPid(), SIGCONT), 0);
    EXPECT_FALSE (first.hasExited());
    first.terminate();
    EXPECT_TRUE (testutil::exitedWithZero (first.waitForExit (exitTimeoutMs)));
}

TEST (ApplicationEndToEnd, AParameterOfTheStateSurvivesTwoRuns)
{
    testutil::ScopedFreshHome home;
    {
        auto settings = openSettings (home.getHome());
        settings->setValue ("filterState", shelltest::stateWithProbeValue (-7.5f));
        ASSERT_TRUE (settings->save());
    }

    for (const char* run : { "run1", "run2" })
    {
        SCOPED_TRACE (run);
        AppProcess app (home.getHome(), run);
        ASSERT_TRUE (waitForShownWindow().has_value());
        app.terminate();
        const auto status = app.waitForExit (exitTimeoutMs);
        ASSERT_TRUE (status.has_value());
        EXPECT_EQ (WEXITSTATUS (*status), 0);

        auto settings = openSettings (home.getHome());
        EXPECT_NEAR (probeValueOfState (settings->getValue ("filterState")), -7.5f, 0.05f);
    }
}

TEST (ApplicationEndToEnd, TheWholeStateSurvivesTwoRuns)
{
    // Parameters, both A/B slots with B active, and the view values go through two runs.
    auto restore = [] (const juce::String& filterState)
    {
        auto processor = cmn::createProductProcessor();
        auto* p = dynamic_cast<cmn::PluginProcessor*> (processor.get());
        if (p != nullptr)
        {
            const auto block = cmn::stateBase64::decode (filterState);
            p->setStateInformation (block.getData(), (int) block.getSize());
        }
        return processor;
    };

    testutil::ScopedFreshHome home;
    {
        auto processor = cmn::createProductProcessor();
        auto* p = dynamic_cast<cmn::PluginProcessor*> (processor.get());
        ASSERT_NE (p, nullptr);
        auto set = [p] (const char* id, float value)
        {
            auto* param = p->getParameterTree().getParameter (id);
            param->setValueNotifyingHost (param->convertTo0to1 (value));
        };
        set ("amp_gain", 7.5f);
        set ("cab_mic1", 2.0f);
        set ("reverb_on", 1.0f);
        p->storeParametersToTree (p->abStates[1]);
        p->abStates[0].setAttribute ("amp_gain", 0.25);
        p->bState = true;
        p->viewMode = 2;
        p->ctrlX = 0.25f;
        p->editorWidth = 800;
        p->editorHeight = 600;

        juce::MemoryBlock block;
        p->getStateInformation (block);
        auto settings = openSettings (home.getHome());
        settings->setValue ("filterState", cmn::stateBase64::encode (block.getData(), block.getSize()));
        ASSERT_TRUE (settings->save());
    }

    for (const char* run : { "run1", "run2" })
    {
        SCOPED_TRACE (run);
        AppProcess app (home.getHome(), run);
        ASSERT_TRUE (waitForShownWindow().has_value());
        app.terminate();
        const auto status = app.waitForExit (exitTimeoutMs);
        ASSERT_TRUE (status.has_value());
        EXPECT_EQ (WEXITSTATUS (*status), 0);

        auto processor = restore (openSettings (home.getHome())->getValue ("filterState"));
        auto* p = dynamic_cast<cmn::PluginProcessor*> (processor.get());
        ASSERT_NE (p, nullptr);
        auto& tree = p->getParameterTree();
        EXPECT_FLOAT_EQ (tree.getRawParameterValue ("amp_gain")->load(), 7.5f);
        EXPECT_FLOAT_EQ (tree.getRawParameterValue ("cab_mic1")->load(), 2.0f);
        EXPECT_FLOAT_EQ (tree.getRawParameterValue ("reverb_on")->load(), 1.0f);
        EXPECT_TRUE (p->bState);
        EXPECT_NEAR (p->abStates[0].getDoubleAttribute ("amp_gain"), 0.25, 1e-6);
        EXPECT_NEAR (p->abStates[1].getDoubleAttribute ("amp_gain"), 0.75, 1e-6);
        EXPECT_EQ (p->viewMode, 2);
        EXPECT_FLOAT_EQ (p->ctrlX, 0.25f);
        EXPECT_EQ (p->editorWidth, 800);
        EXPECT_EQ (p->editorHeight, 600);
    }
}

// One instance per user: the lock lives in the user's settings folder, so runs with other
// HOMEs go side by side, and a second start with the same HOME raises the first and ends.
TEST (ApplicationEndToEnd, OneInstancePerHomeAndASecondStartRaisesTheFirst)
{
    testutil::ScopedFreshHome homeA, homeB;
    // Apart on the screen, so that each window is known by its place.
    const auto placeAt = [] (const juce::File& home, int x)
    {
        auto settings = openSettings (home);
        settings->setValue ("windowX", x);
        settings->setValue ("windowY", 20);
        return settings->save();
    };
    ASSERT_TRUE (placeAt (homeA.getHome(), 10));
    ASSERT_TRUE (placeAt (homeB.getHome(), 300));

    /** Index of the window at x in the stacking order as xwininfo lists it (top first), or -1. */
    const auto stackIndexAt = [] (int x)
    {
        const auto windows = productWindows();
        for (size_t i = 0; i < windows.size(); ++i)
            if (windows[i].bounds.getX() == x && testutil::isViewable (windows[i].id))
                return (int) i;
        return -1;
    };
    const auto waitFor = [] (const std::function<bool()>& condition)
    {
        const auto end = juce::Time::getMillisecondCounter() + 30000u;
        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() >= end)
                return false;
            juce::Thread::sleep (50);
        }
        return true;
    };

    AppProcess first (homeA.getHome(), "first");
    ASSERT_TRUE (waitFor ([&] { return stackIndexAt (10) >= 0; })) << "the first window did not show";
    AppProcess other (homeB.getHome(), "other");
    ASSERT_TRUE (waitFor ([&] { return stackIndexAt (300) >= 0; })) << "a run with another HOME did not start beside it";
    ASSERT_FALSE (other.hasExited());
    ASSERT_TRUE (waitFor ([&] { return stackIndexAt (300) < stackIndexAt (10); }))
        << "the newer window is not on top: " << testutil::runTool ({ "xwininfo", "-root", "-children" });

    AppProcess again (homeA.getHome(), "again");
    const auto status = again.waitForExit (15000);
    ASSERT_TRUE (status.has_value()) << "the second start kept running";
    EXPECT_TRUE (testutil::exitedWithZero (status));
    const auto lines = again.stderrLines();
    ASSERT_EQ (lines.size(), 1) << lines.joinIntoString ("\n");
    EXPECT_EQ (lines[0], "Velunor-Brimtor is already running for this user; its window was brought to the front.");

    EXPECT_TRUE (waitFor ([&] { return stackIndexAt (10) < stackIndexAt (300); }))
        << "the first window was not raised: " << testutil::runTool ({ "xwininfo", "-root", "-children" });
    EXPECT_EQ (productWindows().size(), 2u);
    EXPECT_FALSE (first.hasExited());

    for (auto* app : { &first, &other })
    {
        app->terminate();
        EXPECT_TRUE (testutil::exitedWithZero (app->waitForExit (exitTimeoutMs)));
    }
}

// Two starts close together: the second finds the first holding the lock while it is still
// starting (it listens only once its window is up). The second used to end at once saying the
// window could not be reached, and the first window came a moment later; it waits (within its
// 5 s) and brings the window forward. A first start slower than that on a loaded machine may
// still make it give up, but only once its time is up.
TEST (ApplicationEndToEnd, ASecondStartDuringTheFirstsStartWaitsForTheWindow)
{
    testutil::ScopedFreshHome home;
    const auto folder = home.getHome().getChildFile ("Velunor");
    const auto lockFile = folder.getChildFile (juce::String (productName) + ".lock");
    const auto socketFile = folder.getChildFile (juce::String (productName) + ".socket");

    AppProcess first (home.getHome(), "first");
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) startTimeoutMs;
    while (! lockFile.exists() && ! first.hasExited() && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep (5);
    ASSERT_TRUE (lockFile.exists()) << "the first start took no lock";
    const bool socketWasThere = socketFile.exists();

    const auto secondAt = juce::Time::getMillisecondCounter();
    AppProcess second (home.getHome(), "second");
    const auto status = second.waitForExit (30000);
    const auto tookMs = (int) (juce::Time::getMillisecondCounter() - secondAt);
    ASSERT_TRUE (status.has_value()) << "the second start kept running";
    EXPECT_TRUE (testutil::exitedWithZero (status));
    const auto lines = second.stderrLines();
    ASSERT_EQ (lines.size(), 1) << lines.joinIntoString ("\n");
    if (lines[0] == "Velunor-Brimtor is already running for this user, but its window could not be reached.")
    {
        EXPECT_GE (tookMs, 4500) << "gave up after " << tookMs << " ms, before the first window came";
    }
    else
    {
        EXPECT_EQ (lines[0], "Velunor-Brimtor is already running for this user; its window was brought to the front.");
    }
    std::cout << "second start: " << tookMs << " ms (the first's socket " << (socketWasThere ? "was" : "was not")
              << " there yet): " << lines[0] << std::endl;

    EXPECT_TRUE (waitForShownWindow().has_value());
    EXPECT_FALSE (first.hasExited());
    first.terminate();
    EXPECT_TRUE (testutil::exitedWithZero (first.waitForExit (exitTimeoutMs)));
}

// A device that could not be opened (here: a JACK server that is not running) leaves the saved
// setup as it was, so it is tried again on the next start.
TEST (ApplicationEndToEnd, ASavedDeviceThatCannotBeOpenedStaysSaved)
{
    testutil::ScopedFreshHome home;
    const juce::String saved = "<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\" audioInputDeviceName=\"system\"/>";
    {
        auto settings = openSettings (home.getHome());
        settings->setValue ("audioSetup", saved);
        ASSERT_TRUE (settings->save());
    }

    // No server answers to this name.
    const auto previousServer = juce::SystemStats::getEnvironmentVariable ("JACK_DEFAULT_SERVER", {});
    ::setenv ("JACK_DEFAULT_SERVER", ("brimtor-none-" + juce::String (::getpid())).toRawUTF8(), 1);
    AppProcess app (home.getHome(), "run");
    if (previousServer.isEmpty())
        ::unsetenv ("JACK_DEFAULT_SERVER");
    else
        ::setenv ("JACK_DEFAULT_SERVER", previousServer.toRawUTF8(), 1);

    ASSERT_TRUE (waitForShownWindow().has_value());
    app.terminate();
    ASSERT_TRUE (testutil::exitedWithZero (app.waitForExit (exitTimeoutMs)));

    const auto stored = juce::parseXML (openSettings (home.getHome())->getValue ("audioSetup"));
    ASSERT_NE (stored, nullptr);
    EXPECT_EQ (stored->getStringAttribute ("deviceType"), "JACK");
    EXPECT_EQ (stored->getStringAttribute ("audioOutputDeviceName"), "system");
    EXPECT_EQ (stored->getStringAttribute ("audioInputDeviceName"), "system");
}

TEST (ApplicationEndToEnd, ASavedWindowPositionIsClampedIntoTheDisplay)
{
    testutil::ScopedFreshHome home;
    {
        auto settings = openSettings (home.getHome());
        settings->setValue ("windowX", 50000);
        settings->setValue ("windowY", 40);
        ASSERT_TRUE (settings->save());
    }

    AppProcess app (home.getHome(), "placed");
    const auto window = waitForShownWindow();
    ASSERT_TRUE (window.has_value());

    const auto user = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    EXPECT_EQ (window->bounds.getX(), user.getRight() - window->bounds.getWidth());
    EXPECT_EQ (window->bounds.getY(), 40);

    app.terminate();
    ASSERT_TRUE (app.waitForExit (exitTimeoutMs).has_value());
}

// Stored sizes, a scale and a position no screen shows: the start once hung in the editor's first
// layout (no window, memory growing without bound, SIGTERM unheard). The window shows at a size
// that fits the screen's scale rules, and SIGTERM ends the run.
TEST (ApplicationEndToEnd, ImpossibleStoredSizesScaleAndPositionStillShowTheWindowAndQuit)
{
    testutil::ScopedFreshHome home;
    {
        auto settings = openSettings (home.getHome());
        settings->setValue ("filterState", shelltest::stateWithViewValues ({ { "wnd.x", "2147483647" },
                                                                             { "wnd.y", "2147483647" },
                                                                             { "view_mode", "0" },
                                                                             { "view_scale", "1e7" } }));
        settings->setValue ("windowX", "2147483647");
        settings->setValue ("windowY", "-2147483648");
        ASSERT_TRUE (settings->save());
    }

    AppProcess app (home.getHome(), "impossible");
    const auto window = waitForShownWindow();
    ASSERT_TRUE (window.has_value()) << app.stderrLines().joinIntoString ("\n");

    // Both coordinates count as unset: the window is centred.
    const auto user = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    EXPECT_NEAR (window->bounds.getCentreX(), user.getCentreX(), 1);
    EXPECT_LE (window->bounds.getWidth(), user.getWidth());

    app.terminate();
    const auto status = app.waitForExit (exitTimeoutMs);
    ASSERT_TRUE (status.has_value()) << "did not exit after SIGTERM";
    EXPECT_EQ (WEXITSTATUS (*status), 0);
}

// A settings file cut off inside a line (or otherwise damaged), or a well-formed one whose
// processor state cannot be read, is set aside and the backup of the last good file restored,
// with one line on standard error, instead of being dropped and overwritten with defaults at
// exit (or, for the unreadable state, played as defaults and made the backup at the next start).
TEST (ApplicationEndToEnd, ADamagedSettingsFileIsSetAsideAndTheBackupRestored)
{
    testutil::ScopedFreshHome home;
    {
        auto settings = openSettings (home.getHome());
        settings->setValue ("filterState", shelltest::stateWithProbeValue (-7.5f));
        ASSERT_TRUE (settings->save());
    }

    const auto runOnce = [&] (const char* name)
    {
        AppProcess app (home.getHome(), name);
        EXPECT_TRUE (waitForShownWindow().has_value());
        app.terminate();
        const auto status = app.waitForExit (exitTimeoutMs);
        EXPECT_TRUE (status.has_value());
        if (status.has_value())
        {
            EXPECT_EQ (WEXITSTATUS (*status), 0);
        }
        return app.stderrLines();
    };

    runOnce ("run1");   // a good start: the file becomes the backup
    const auto settingsFile = settingsFileIn (home.getHome());
    const juce::File backupFile (settingsFile.getFullPathName() + "_bak");
    ASSERT_TRUE (backupFile.existsAsFile());
    const auto good = settingsFile.loadFileAsString();
    const auto backupBefore = backupFile.loadFileAsString();

    juce::MemoryBlock noise (3000);
    juce::Random (57).fillBitsRandomly (noise.getData(), noise.getSize());
    const auto unreadableState = cmn::stateBase64::encode (noise.getData(), noise.getSize());

    const struct
    {
        const char* name;
        juce::String text;
        const char* asideName;
    } cases[] {
        { "cut inside a line", good.substring (0, good.indexOf ("filterState") + 20), ".settings_damaged" },
        { "a state that cannot be read",
          good.replace (openSettings (home.getHome())->getValue ("filterState"), unreadableState), ".settings_damaged_1" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (settingsFile.replaceWithText (c.text));

        const auto lines = runOnce (c.name);
        juce::StringArray settingsLines;
        for (const auto& l : lines)
            if (l.contains (settingsFile.getFileName()))
                settingsLines.add (l);
        ASSERT_EQ (settingsLines.size(), 1) << lines.joinIntoString ("\n");
        EXPECT_TRUE (settingsLines[0].contains ("restored from the backup")) << settingsLines[0];

        EXPECT_EQ (settingsFile.getSiblingFile (c.asideName).loadFileAsString(), c.text);
        auto settings = openSettings (home.getHome());
        EXPECT_NEAR (probeValueOfState (settings->getValue ("filterState")), -7.5f, 0.05f);
        EXPECT_EQ (backupFile.loadFileAsString(), backupBefore) << "the backup keeps the last good file";
    }
}

// Writes cut short by a crash leave hidden temporaries, each a whole copy of the settings or of a
// preset. A start removes those whose process is gone, in the settings folder and anywhere in the
// presets folder, in this version's name form and the earlier one, says so in one line, and
// keeps the temporary of a process that still runs (here: this test's own).
TEST (ApplicationEndToEnd, AStartRemovesTheTemporariesOfEndedWritesAndKeepsARunningOnes)
{
    testutil::ScopedFreshHome home;
    const auto settingsFolder = home.getHome().getChildFile ("Velunor");
    const auto presets = home.getHome().getChildFile ("Documents/Velunor/Plugin_Presets/Velunor-Brimtor");
    ASSERT_TRUE (presets.getChildFile ("User/Rock").createDirectory().wasOk());
    ASSERT_TRUE (presets.getChildFile ("Factory").createDirectory().wasOk());
    ASSERT_TRUE (settingsFolder.createDirectory().wasOk());

    const pid_t child = ::fork();
    if (child == 0)
        ::_exit (0);
    ::waitpid (child, nullptr, 0);
    const auto dead = juce::String ((int) child);
    const auto live = juce::String ((int) ::getpid());

    const juce::Array<juce::File> stale {
        settingsFolder.getChildFile (".Velunor-Brimtor_plugin.config.tmp-" + dead + "-2-0"),
        settingsFolder.getChildFile (".brimtor-write-" + dead + "-0-0.tmp"),
        presets.getChildFile ("User/.temp.tmp.tmp-" + dead + "-1-0"),
        presets.getChildFile ("User/Rock/.brimtor-write-" + dead + "-5-0.tmp"),
        presets.getChildFile ("Factory/.Fireball.bt_preset.tmp-" + dead + "-0-0"),
    };
    const juce::Array<juce::File> kept {
        settingsFolder.getChildFile (".brimtor-write-" + live + "-0-0.tmp"),
        presets.getChildFile ("User/.Lead.bt_preset.tmp-" + live + "-0-0"),
        presets.getChildFile ("User/.brimtor-write-" + dead + "-0.tmp"),
    };
    for (const auto& f : stale)
        ASSERT_TRUE (f.replaceWithText ("a whole copy"));
    for (const auto& f : kept)
        ASSERT_TRUE (f.replaceWithText ("keep"));

    AppProcess app (home.getHome(), "run1");
    ASSERT_TRUE (waitForShownWindow().has_value());
    app.terminate();
    ASSERT_TRUE (app.waitForExit (exitTimeoutMs).has_value());

    for (const auto& f : stale)
        EXPECT_FALSE (f.exists()) << f.getFullPathName();
    for (const auto& f : kept)
        EXPECT_EQ (f.loadFileAsString(), "keep") << f.getFullPathName();

    const auto lines = app.stderrLines();
    EXPECT_TRUE (lines.contains ("Velunor-Brimtor: removed 5 temporary files left by an interrupted write."))
        << lines.joinIntoString ("\n");
}
