// A JACK server that accepts the connection and never answers: a socket at the server's place that
// nobody reads, or a real server stopped with SIGSTOP (as Ctrl+Z in its terminal does), at the
// start and while the application runs. The application's window answers a click all along, the
// server counts as absent until it answers (and the application connects once it does), and
// SIGTERM ends the application within seconds with its last change saved. It used to hang in the
// JACK library on the message thread: no window, no click, SIGTERM waiting on the server.
// A server stopped under the playing application is left out here: a dummy-driver server whose
// client ended while it was stopped never quits afterwards, and a killed server keeps its place
// among the few a machine may run. The quit it holds up is QuitSignalWatchdog's case (a shutdown
// that hangs after its save).
#include "controls/ParamRotaryKnob.h"
#include "editor/RackEditor.h"
#include "processor/PluginProcessor.h"
#include "tests/app/jack/support/JackApp.h"
#include "tests/app/jack/support/JackSession.h"
#include "tests/app/jack/support/SilentServerSocket.h"
#include "tests/common/TestSupport.h"
#include "tests/editor/endtoend/EndToEndDriver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

using namespace jacktest;

namespace
{
/** How long SIGTERM may take to end the application: its watchdog ends a quit held by a server
    within about 4 s; the rest is room for a loaded machine. */
constexpr int endsWithinMs = 10000;
/** How long a server that answers again may take to get the application's ports connected. */
constexpr int connectsWithinMs = 20000;

bool jackdMissing()
{
    return testutil::runTool ({ "sh", "-c", "command -v jackd" }).trim().isEmpty();
}

/** A click on the Cab page's tab shrinks the window (the message thread took the click); the
    time it took, or -1. */
int msToTakeAPageClick (e2e::AppDriver& app)
{
    e2e::EditorLayoutProbe layout (app.editorSize());
    auto* rack = dynamic_cast<cmn::RackEditor*> (&layout.getEditor());
    if (rack == nullptr)
        return -1;
    const auto clickedAt = juce::Time::getMillisecondCounter();
    app.click (layout.boundsOf (&rack->getViewButton (2))); // "Cab"
    app.moveAway();
    if (! app.waitForEditorSize ({ 960, 408 }, 10000))
        return -1;
    return (int) (juce::Time::getMillisecondCounter() - clickedAt);
}

/** Raises the amp's gain by a drag on the Full rack page (the last change the quit must save);
    the value it had before. */
float raiseGain (e2e::AppDriver& app)
{
    e2e::EditorLayoutProbe layout (app.editorSize());
    auto* gain = e2e::findParamControl<cmn::ParamRotaryKnob> (layout.getEditor(), "amp_gain");
    if (gain == nullptr)
        return 1.0e9f;
    const auto area = layout.boundsOf (gain);
    app.drag (area.getCentre(), area.getCentre().translated (0, -60));
    app.moveAway();
    return layout.getProcessor().getParameterTree().getRawParameterValue ("amp_gain")->load();
}

/** SIGTERM ends the application within endsWithinMs, and the raised gain is in its saved state. */
void expectEndsSavingTheGain (e2e::AppDriver& app, float gainBefore)
{
    const auto signalledAt = juce::Time::getMillisecondCounter();
    const auto status = app.terminateAndWait (endsWithinMs);
    const auto endedAfterMs = juce::Time::getMillisecondCounter() - signalledAt;
    ASSERT_TRUE (status.has_value()) << "the application still ran " << endsWithinMs << " ms after SIGTERM";
    std::printf ("[ figures  ] ended %u ms after SIGTERM\n", (unsigned) endedAfterMs);
    EXPECT_TRUE (testutil::exitedWithZero (status)) << app.stderrLines().joinIntoString ("\n");

    auto saved = app.savedProcessor();
    ASSERT_NE (saved, nullptr) << "no state was saved";
    EXPECT_GT (saved->getParameterTree().getRawParameterValue ("amp_gain")->load(), gainBefore)
        << "the gain raised before SIGTERM was not saved";
}

bool stderrSays (e2e::AppDriver& app, const juce::String& text)
{
    return app.stderrLines().joinIntoString ("\n").contains (text);
}

constexpr const char* noAnswerLine = "The JACK server did not answer";
} // namespace

// Started on a silent socket, and with the socket appearing while it runs without a server: the
// window comes, takes clicks, and SIGTERM ends it, the last change saved.
TEST (JackSilentServer, ASocketThatNeverAnswersHoldsNeitherTheWindowNorTheQuit)
{
    for (const bool atStart : { true, false })
    {
        SCOPED_TRACE (atStart ? "socket there at the start" : "socket made while running");
        e2e::AppDriver app;
        const auto name = DummyServer::uniqueName ("brimtor-silent");
        ScopedEnvironment defaultServer ("JACK_DEFAULT_SERVER", name);
        ScopedEnvironment noStart ("JACK_NO_START_SERVER", "1");
        writeJackSettings (app.getHome());

        std::unique_ptr<SilentServerSocket> socket;
        if (atStart)
        {
            socket = std::make_unique<SilentServerSocket> (name);
            ASSERT_TRUE (socket->isListening());
        }

        const auto startedAt = juce::Time::getMillisecondCounter();
        ASSERT_TRUE (app.start()) << "no window; standard error:\n" << app.stderrLines().joinIntoString ("\n");
        std::printf ("[ figures  ] window painted %u ms after the start\n",
                     (unsigned) (juce::Time::getMillisecondCounter() - startedAt));

        if (! atStart)
        {
            socket = std::make_unique<SilentServerSocket> (name);
            ASSERT_TRUE (socket->isListening());
        }
        // The application asks the socket again and again meanwhile, each question held to its limit.
        ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return stderrSays (app, noAnswerLine); }, 15000))
            << "the application never said that the server did not answer:\n" << app.stderrLines().joinIntoString ("\n");
        testutil::runMessageLoopFor (3000);

        const auto fullSize = app.editorSize();
        const int clickMs = msToTakeAPageClick (app);
        EXPECT_GE (clickMs, 0) << "a click on the Cab tab was not taken";
        std::printf ("[ figures  ] a page click took %d ms\n", clickMs);

        // Back on the Full rack page for the gain knob.
        {
            e2e::EditorLayoutProbe layout (app.editorSize());
            auto* rack = dynamic_cast<cmn::RackEditor*> (&layout.getEditor());
            ASSERT_NE (rack, nullptr);
            app.click (layout.boundsOf (&rack->getViewButton (0)));
            app.moveAway();
        }
        ASSERT_TRUE (app.waitForEditorSize (fullSize, 10000));
        const float gainBefore = raiseGain (app);
        testutil::runMessageLoopFor (500);
        expectEndsSavingTheGain (app, gainBefore);
        EXPECT_FALSE (app.savedFilterState().isEmpty());
    }
}

// A real server stopped with SIGSTOP before the start: the window comes and takes clicks while
// the server counts as absent; once the server goes on, the application connects to it by itself.
TEST (JackSilentServer, AServerStoppedBeforeTheStartIsAbsentUntilItGoesOn)
{
    if (jackdMissing())
        GTEST_SKIP() << "jackd is not installed";

    e2e::AppDriver app;
    OwnServer jack ("brimtor-stopped", app.getHome());
    juce::String error;
    ASSERT_TRUE (jack.ready (error)) << error;

    StoppedProcess stopped (jack.server.getPid());
    const auto startedAt = juce::Time::getMillisecondCounter();
    ASSERT_TRUE (app.start()) << "no window; standard error:\n" << app.stderrLines().joinIntoString ("\n");
    std::printf ("[ figures  ] window painted %u ms after the start\n",
                 (unsigned) (juce::Time::getMillisecondCounter() - startedAt));
    EXPECT_TRUE (stderrSays (app, noAnswerLine)) << app.stderrLines().joinIntoString ("\n");

    const int clickMs = msToTakeAPageClick (app);
    EXPECT_GE (clickMs, 0) << "a click on the Cab tab was not taken";
    std::printf ("[ figures  ] a page click took %d ms\n", clickMs);

    stopped.resume();
    PlayerRecorder client (jack.name, "brimtor-stopped", 2);
    ASSERT_TRUE (client.isOpen());
    const auto resumedAt = juce::Time::getMillisecondCounter();
    while (! isConnectedToTheSystemPorts (client) && juce::Time::getMillisecondCounter() - resumedAt < (juce::uint32) connectsWithinMs)
        juce::Thread::sleep (50);
    ASSERT_TRUE (isConnectedToTheSystemPorts (client)) << "the application did not connect once the server went on:\n"
                                                       << app.stderrLines().joinIntoString ("\n");
    std::printf ("[ figures  ] connected %u ms after the server went on\n",
                 (unsigned) (juce::Time::getMillisecondCounter() - resumedAt));

    EXPECT_TRUE (testutil::exitedWithZero (app.terminateAndWait (endsWithinMs))) << app.stderrLines().joinIntoString ("\n");
}
