// The real application on a real JACK server: a server of the test's own (dummy driver, 48 kHz,
// 128 frames), the application started with a fresh HOME whose settings choose JACK, a DI played
// into its inputs and its outputs recorded in the same cycles, compared with what `render` makes
// of the same DI with the same settings.
#include "app/services/WavFile.h"
#include "app/shell/StndlPluginApp.h"
#include "tests/app/jack/support/JackAppSetup.h"
#include "tests/app/jack/support/JackSession.h"
#include "tests/common/AppProcess.h"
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
constexpr const char* productName = "Velunor-Brimtor";
constexpr int rateHz = 48000;
constexpr int periodFrames = 128;
constexpr int preRollFrames = rateHz / 2;  // silence before the DI: the last take's tail dies away
constexpr int diFrames = 5 * rateHz;
constexpr int maxLatencyFrames = 8192;     // what the alignment searches
constexpr int windowFrames = 256;
constexpr double medianLimitDb = -60.0;    // median difference against the signal
constexpr double gapLimitDb = -20.0;       // any window worse than this is a gap or a jump
constexpr double signalFloorDb = -60.0;    // windows of the render quieter than this are not judged

using jacktest::ScopedEnvironment;

double toDb (double ratio) { return 20.0 * std::log10 (std::max (ratio, 1.0e-12)); }

/** The recording against the render, aligned by cross-correlation, in windows of 256 frames. */
struct Comparison
{
    int latencyFrames = 0;
    double medianDb = 0.0;  // median over the judged windows of difference / signal
    double worstDb = 0.0;   // the worst judged window
    int gapWindows = 0;     // judged windows worse than gapLimitDb
    int lateGapWindows = 0; // those in the second half of the take
    int judgedWindows = 0;

    bool matches() const { return judgedWindows > 0 && medianDb <= medianLimitDb && gapWindows == 0; }

    juce::String describe() const
    {
        return "latency " + juce::String (latencyFrames) + " frames, median " + juce::String (medianDb, 1) + " dB, worst "
               + juce::String (worstDb, 1) + " dB, " + juce::String (gapWindows) + " of " + juce::String (judgedWindows)
               + " windows over " + juce::String (gapLimitDb, 0) + " dB";
    }
};

int findLatency (const std::vector<float>& recorded, const float* reference, int referenceLength)
{
    // A stretch of playing right after the pre-roll: a DI has no period that could mislead.
    const int start = preRollFrames, length = std::min (rateHz / 2, referenceLength - start);
    int best = 0;
    double bestSum = -1.0e300;

    for (int lag = 0; lag <= maxLatencyFrames; ++lag)
    {
        if (start + lag + length > (int) recorded.size())
            break;
        double sum = 0.0;
        for (int i = 0; i < length; ++i)
            sum += (double) reference[start + i] * recorded[(size_t) (start + lag + i)];
        if (sum > bestSum)
        {
            bestSum = sum;
            best = lag;
        }
    }

    return best;
}

Comparison compare (const std::vector<float>& recorded, const float* reference, int referenceLength)
{
    Comparison c;
    c.latencyFrames = findLatency (recorded, reference, referenceLength);
    std::vector<double> ratios;

    for (int w = 0; w + windowFrames <= referenceLength; w += windowFrames)
    {
        if (w + c.latencyFrames + windowFrames > (int) recorded.size())
            break;

        double signal = 0.0, difference = 0.0;
        for (int i = w; i < w + windowFrames; ++i)
        {
            const double r = reference[i];
            const double d = (double) recorded[(size_t) (i + c.latencyFrames)] - r;
            signal += r * r;
            difference += d * d;
        }

        signal = std::sqrt (signal / windowFrames);
        if (toDb (signal) < signalFloorDb)
            continue;

        const double ratioDb = toDb (std::sqrt (difference / windowFrames) / signal);
        ratios.push_back (ratioDb);
        c.gapWindows += ratioDb > gapLimitDb ? 1 : 0;
        c.lateGapWindows += ratioDb > gapLimitDb && w >= referenceLength / 2 ? 1 : 0;
    }

    c.judgedWindows = (int) ratios.size();
    if (! ratios.empty())
    {
        c.worstDb = *std::max_element (ratios.begin(), ratios.end());
        std::nth_element (ratios.begin(), ratios.begin() + (long) ratios.size() / 2, ratios.end());
        c.medianDb = ratios[ratios.size() / 2];
    }
    return c;
}

/** The DI: half a second of silence, then five seconds of the reference DI. */
std::vector<float> makeSignal()
{
    juce::AudioBuffer<float> di;
    double rate = 0.0;
    juce::String error;
    if (! cmn::readWavFile (juce::File (BRIMTOR_REFERENCE_DI), di, rate, error) || rate != rateHz
        || di.getNumSamples() < diFrames)
        return {};

    std::vector<float> signal ((size_t) preRollFrames, 0.0f);
    signal.insert (signal.end(), di.getReadPointer (0), di.getReadPointer (0) + diFrames);
    return signal;
}

/** `render` over the signal with the application's default settings, at the server's rate and
    period. */
bool renderOffline (const std::vector<float>& signal, const juce::File& folder, juce::AudioBuffer<float>& rendered,
                    juce::String& error)
{
    juce::AudioBuffer<float> in (1, (int) signal.size());
    std::copy (signal.begin(), signal.end(), in.getWritePointer (0));
    const auto inFile = folder.getChildFile ("di.wav"), outFile = folder.getChildFile ("render.wav");
    if (! cmn::writeFloatWavFile (inFile, in, in.getNumSamples(), rateHz, error))
        return false;

    juce::ChildProcess render;
    if (! render.start (juce::StringArray { BRIMTOR_RENDER_EXECUTABLE, inFile.getFullPathName(), outFile.getFullPathName(),
                                            "--rate", juce::String (rateHz), "--block", juce::String (periodFrames) }))
    {
        error = "render did not start";
        return false;
    }
    const auto output = render.readAllProcessOutput();
    if (! render.waitForProcessToFinish (300000) || render.getExitCode() != 0)
    {
        error = "render failed: " + output;
        return false;
    }

    double rate = 0.0;
    return cmn::readWavFile (outFile, rendered, rate, error);
}

juce::String appPort (const char* port) { return juce::String (productName) + ":" + port; }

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

    jacktest::writeJackSettings (home.getHome(), productName, rateHz, periodFrames);

    // The application connects itself to the server's ports. Until the single-instance lock is
    // per user, another test run's application on this machine makes it end at once: start it
    // again a little later.
    std::unique_ptr<testutil::AppProcess> app;
    auto connectedItself = [&] {
        return client.isConnected (appPort ("in_1"), "system:capture_1") && client.isConnected (appPort ("in_2"), "system:capture_2")
               && client.isConnected (appPort ("out_1"), "system:playback_1")
               && client.isConnected (appPort ("out_2"), "system:playback_2");
    };
    {
        const auto end = juce::Time::getMillisecondCounter() + 180000u;
        for (int run = 1; ! connectedItself() && juce::Time::getMillisecondCounter() < end; ++run)
        {
            app = std::make_unique<testutil::AppProcess> (BRIMTOR_APP_EXECUTABLE, home.getHome(), "app" + juce::String (run));
            while (! app->hasExited() && ! connectedItself() && juce::Time::getMillisecondCounter() < end)
                app->waitForExit (50);
            if (app->hasExited())
                juce::Thread::sleep (1000);
        }
    }
    ASSERT_TRUE (connectedItself()) << "the application's ports did not appear connected to the server's; standard error:\n"
                                    << (app != nullptr ? app->stderrLines().joinIntoString ("\n") : juce::String());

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
