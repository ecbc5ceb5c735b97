// The real application on a real JACK server: a server of the test's own (dummy driver, 48 kHz,
// 128 frames), the application started with a fresh HOME whose settings choose JACK, a DI played
// into its inputs and its outputs recorded in the same cycles, compared with what `render` makes
// of the same DI with the same settings.
#include "tests/app/jack/support/JackApp.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <sched.h>
#include <utility>
#include <vector>

namespace
{
using namespace jacktest;

struct ThreadScheduling
{
    int policy = SCHED_OTHER, priority = 0;
    bool operator== (const ThreadScheduling& o) const { return policy == o.policy && priority == o.priority; }
    juce::String describe() const
    {
        return juce::String (policy == SCHED_FIFO ? "FIFO" : policy == SCHED_RR ? "RR" : policy == SCHED_OTHER ? "OTHER" : "policy " + juce::String (policy))
               + " " + juce::String (priority);
    }
};

/** The scheduling of every thread of a process, by thread name. */
std::vector<std::pair<juce::String, ThreadScheduling>> threadsOf (pid_t pid)
{
    std::vector<std::pair<juce::String, ThreadScheduling>> threads;
    for (const auto& task : juce::File ("/proc/" + juce::String ((int) pid) + "/task").findChildFiles (juce::File::findDirectories, false))
    {
        const auto tid = (pid_t) task.getFileName().getIntValue();
        ThreadScheduling s;
        sched_param param {};
        s.policy = sched_getscheduler (tid);
        if (s.policy < 0 || sched_getparam (tid, &param) != 0)
            continue;
        s.policy &= ~SCHED_RESET_ON_FORK;
        s.priority = param.sched_priority;
        threads.emplace_back (task.getChildFile ("comm").loadFileAsString().trim(), s);
    }
    return threads;
}

/** Whether every render worker runs at the scheduling of the application's audio callback thread
    (the JACK client's process thread: the application's highest-priority thread besides the
    workers). */
bool workersFollowTheCallbackThread (pid_t pid, juce::String& seen)
{
    ThreadScheduling callback;
    std::vector<ThreadScheduling> workers;
    for (const auto& [name, s] : threadsOf (pid))
    {
        if (name.startsWith ("MultiCPU"))
            workers.push_back (s);
        else if (s.priority > callback.priority)
            callback = s;
    }

    seen = "callback thread " + callback.describe() + ", workers:";
    bool same = ! workers.empty();
    for (const auto& w : workers)
    {
        seen << " " << w.describe();
        same = same && w == callback;
    }
    return same;
}
} // namespace

TEST (JackEndToEnd, LiveOutputThroughJackEqualsTheOfflineRender)
{
    testutil::ScopedFreshHome home;
    const auto signal = makeSignal();
    ASSERT_FALSE (signal.empty()) << "the reference DI could not be read: " << BRIMTOR_REFERENCE_DI;

    juce::AudioBuffer<float> rendered;
    juce::String error;
    ASSERT_TRUE (renderOffline (signal, home.getHome(), rendered, error)) << error;
    ASSERT_EQ (rendered.getNumChannels(), 2);

    const auto serverName = jacktest::DummyServer::uniqueName ("brimtor-e2e");
    ScopedEnvironment server1 ("JACK_DEFAULT_SERVER", serverName);
    ScopedEnvironment server2 ("JACK_NO_START_SERVER", "1");
    // Synchronous mode (-S): each cycle waits until every client has run it, however late (up to
    // the 5 s client time-out). In the default mode a client the machine held up past its cycle
    // loses that cycle, a gap in the recording that says nothing about the application; the
    // xruns the server reports are printed either way.
    jacktest::DummyServer server (serverName, rateHz, periodFrames, home.getHome().getChildFile ("jackd.log"),
                                  { "-S", "-t", "5000" });
    ASSERT_TRUE (server.waitUntilReady (30000)) << server.logText();

    jacktest::PlayerRecorder client (serverName, "brimtor-e2e", 2);
    ASSERT_TRUE (client.isOpen());

    writeJackSettings (home.getHome());

    // The application connects itself to the server's ports.
    const auto app = startConnectedApp (home.getHome(), client, error);
    ASSERT_NE (app, nullptr) << error;

    ASSERT_TRUE (client.connect (client.getPlayerPortName(), appPort ("in_1")));
    ASSERT_TRUE (client.connect (client.getPlayerPortName(), appPort ("in_2")));
    ASSERT_TRUE (client.connect (appPort ("out_1"), client.getRecorderPortName (0)));
    ASSERT_TRUE (client.connect (appPort ("out_2"), client.getRecorderPortName (1)));

    // Takes until one matches the render. While the application still loads its models the
    // takes differ; once one has come close (its median within the limit and its second half
    // without a gap: whatever loaded, loaded early in it), the next must match.
    const int recordFrames = (int) signal.size() + maxLatencyFrames;
    const auto end = juce::Time::getMillisecondCounter() + 180000u;
    juce::StringArray takes;
    bool settled = false, matched = false;

    for (int t = 1; ! matched && juce::Time::getMillisecondCounter() < end && ! app->hasExited(); ++t)
    {
        jacktest::PlayerRecorder::Take take;
        ASSERT_TRUE (client.take (signal, recordFrames, 60000, take)) << "the recorder stopped receiving cycles";

        juce::String line = "take " + juce::String (t) + " (" + juce::String (take.xruns) + " xruns)";
        bool close = true;
        matched = true;
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto c = compare (take.channels[(size_t) ch], rendered.getReadPointer (ch), rendered.getNumSamples());
            matched = matched && c.matches();
            close = close && c.judgedWindows > 0 && c.medianDb <= medianLimitDb && c.lateGapWindows == 0;
            line << ", out_" << (ch + 1) << ": " << c.describe();
        }

        takes.add (line);
        std::printf ("[ figures  ] %s\n", line.toRawUTF8());

        if (! matched && settled)
            FAIL() << "a take differs from the render after an earlier one came close to it:\n"
                   << takes.joinIntoString ("\n") << "\nstandard error:\n" << app->stderrLines().joinIntoString ("\n");

        settled = settled || close;
    }

    EXPECT_TRUE (matched) << "no take matched the render:\n" << takes.joinIntoString ("\n") << "\nstandard error:\n"
                          << app->stderrLines().joinIntoString ("\n");
    EXPECT_FALSE (app->hasExited()) << "the application ended while playing";

    // The render workers run at the callback thread's policy and priority, never above it (and
    // so never above the server's own thread).
    juce::String scheduling;
    EXPECT_TRUE (testutil::runMessageLoopUntil ([&] { return workersFollowTheCallbackThread (app->getPid(), scheduling); }, 20000))
        << scheduling;
    std::printf ("[ figures  ] %s\n", scheduling.toRawUTF8());
    std::printf ("[ figures  ] server: %d xrun lines in its log\n", server.countXrunLines());

    // Everything started here stops by its process id, on failure too (destructors): the
    // application (SIGTERM here; SIGKILL at destruction if it still runs), the client, then the
    // server.
    app->terminate();
    EXPECT_TRUE (app->waitForExit (15000).has_value()) << "the application did not end within 15 s of SIGTERM";
}
