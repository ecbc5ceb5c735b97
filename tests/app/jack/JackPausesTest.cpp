// Notes that follow pauses, played live through a JACK server of the test's own, against what
// `render` makes of the same DI: once on a quiet machine and once with every core kept busy by
// the test's own threads. Whatever the machine's load does to the timing of the cycles, the render
// workers or the loader, the first 50 ms of each note must sound as the render has them.
#include "app/services/WavFile.h"
#include "tests/app/jack/support/JackApp.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

namespace
{
using jacktest::maxLatencyFrames;
using jacktest::periodFrames;
using jacktest::rateHz;
constexpr int pauseFrames = rateHz * 5 / 2; // 2.5 s of silence before every note
constexpr int noteFrames = rateHz * 6 / 10;
constexpr int tailFrames = rateHz / 2;
constexpr int fadeInFrames = 48;            // 1 ms: the note starts at once, without a click
constexpr int fadeOutFrames = 480;
constexpr int onsetFrames = rateHz / 20;    // the first 50 ms of a note are judged
// A take begins wherever the application is in its stream; the 44.1 kHz effects' resampler then
// interpolates a note a little differently than in the render (about -70 dB), unless the take
// happens to fall as the render does (the same samples).
constexpr double onsetLimitDb = -60.0;
constexpr double settledLimitDb = -60.0;    // every note's whole length, once the loads are done
// Notes of the reference DI, each cut from a pick attack.
constexpr double noteStartsSeconds[] = { 14.70, 15.90, 17.15 };
constexpr int numNotes = (int) std::size (noteStartsSeconds);

double toDb (double powerRatio) { return 10.0 * std::log10 (std::max (powerRatio, 1.0e-30)); }

int onsetOf (int note) { return pauseFrames + note * (noteFrames + pauseFrames); }

/** Silence of 2.5 s, then a note of 0.6 s, three times, and half a second of silence. */
std::vector<float> makeSignal()
{
    juce::AudioBuffer<float> di;
    double rate = 0.0;
    juce::String error;
    if (! cmn::readWavFile (juce::File (BRIMTOR_REFERENCE_DI), di, rate, error) || rate != rateHz)
        return {};

    std::vector<float> signal ((size_t) (onsetOf (numNotes) + tailFrames - pauseFrames), 0.0f);
    for (int note = 0; note < numNotes; ++note)
    {
        const int from = (int) std::lround (noteStartsSeconds[note] * rateHz);
        if (from + noteFrames > di.getNumSamples())
            return {};

        for (int i = 0; i < noteFrames; ++i)
        {
            const float fade = std::min ({ 1.0f, (float) (i + 1) / fadeInFrames, (float) (noteFrames - i) / fadeOutFrames });
            signal[(size_t) (onsetOf (note) + i)] = fade * di.getSample (0, from + i);
        }
    }
    return signal;
}

/** Difference against the render over frames [from, from + length), in dB of the render's power. */
double differenceDb (const std::vector<float>& recorded, const float* reference, int latency, int from, int length)
{
    double signal = 0.0, difference = 0.0;
    for (int i = from; i < from + length; ++i)
    {
        const double r = reference[i], d = (double) recorded[(size_t) (i + latency)] - r;
        signal += r * r;
        difference += d * d;
    }
    return toDb (difference / std::max (signal, 1.0e-30));
}

double levelDbfs (const float* samples, int from, int length)
{
    double power = 0.0;
    for (int i = from; i < from + length; ++i)
        power += (double) samples[i] * samples[i];
    return toDb (power / length);
}

/** One take against the render: every note's first 50 ms and whole length, per channel. */
struct NoteFigures
{
    double worstOnsetDb = -300.0, worstNoteDb = -300.0;
    juce::String line;
};

NoteFigures judge (const jacktest::PlayerRecorder::Take& take, const juce::AudioBuffer<float>& rendered)
{
    NoteFigures f;
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto& recorded = take.channels[(size_t) ch];
        const float* reference = rendered.getReadPointer (ch);
        // Aligned on the first note: a DI has no period that could mislead.
        const int latency = jacktest::findLatency (recorded, reference, onsetOf (0), noteFrames);
        f.line << (ch == 0 ? "" : "; ") << "out_" << (ch + 1) << " (latency " << latency << "):";

        for (int note = 0; note < numNotes; ++note)
        {
            const int onset = onsetOf (note);
            const double onsetDb = differenceDb (recorded, reference, latency, onset, onsetFrames);
            const double noteDb = differenceDb (recorded, reference, latency, onset, noteFrames);
            // The last second of the pause before the note, as played and as rendered: a live
            // input that is not silent in the pauses shows here.
            const double pauseLive = levelDbfs (recorded.data(), onset - rateHz + latency, rateHz);
            const double pauseRender = levelDbfs (reference, onset - rateHz, rateHz);
            f.worstOnsetDb = std::max (f.worstOnsetDb, onsetDb);
            f.worstNoteDb = std::max (f.worstNoteDb, noteDb);
            f.line << " note " << (note + 1) << " onset " << juce::String (onsetDb, 1) << " dB, whole "
                   << juce::String (noteDb, 1) << " dB, pause " << juce::String (pauseLive, 1) << "/"
                   << juce::String (pauseRender, 1) << " dBFS" << (note + 1 < numNotes ? ";" : "");
        }
    }
    return f;
}
} // namespace

TEST (JackEndToEnd, NotesAfterPausesSoundAsRenderedOnAQuietAndABusyMachine)
{
    if (! jacktest::isJackdInstalled())
        GTEST_SKIP() << "jackd is not installed";

    testutil::ScopedFreshHome home;
    const auto signal = makeSignal();
    ASSERT_FALSE (signal.empty()) << "the reference DI could not be read: " << BRIMTOR_REFERENCE_DI;

    juce::AudioBuffer<float> rendered;
    juce::String error;
    ASSERT_TRUE (jacktest::renderOffline (signal, home.getHome(), rendered, error)) << error;
    ASSERT_EQ (rendered.getNumChannels(), 2);

    const auto serverName = jacktest::DummyServer::uniqueName ("brimtor-pauses");
    jacktest::ScopedEnvironment server1 ("JACK_DEFAULT_SERVER", serverName);
    jacktest::ScopedEnvironment server2 ("JACK_NO_START_SERVER", "1");
    // Synchronous, as in the other end-to-end case: a cycle the load holds up is late, not lost.
    jacktest::DummyServer server (serverName, rateHz, periodFrames, home.getHome().getChildFile ("jackd.log"),
                                  { "-S", "-t", "5000" });
    ASSERT_TRUE (server.waitUntilReady (30000)) << server.logText();

    jacktest::PlayerRecorder client (serverName, "brimtor-pauses", 2);
    ASSERT_TRUE (client.isOpen());

    jacktest::writeJackSettings (home.getHome());
    auto app = jacktest::startConnectedApp (home.getHome(), client, error);
    ASSERT_NE (app, nullptr) << error;

    const auto port = jacktest::appPort;
    ASSERT_TRUE (client.connect (client.getPlayerPortName(), port ("in_1")));
    ASSERT_TRUE (client.connect (client.getPlayerPortName(), port ("in_2")));
    ASSERT_TRUE (client.connect (port ("out_1"), client.getRecorderPortName (0)));
    ASSERT_TRUE (client.connect (port ("out_2"), client.getRecorderPortName (1)));

    const int recordFrames = (int) signal.size() + maxLatencyFrames;
    juce::StringArray takes;
    auto play = [&] (const juce::String& label, NoteFigures& figures) {
        jacktest::PlayerRecorder::Take take;
        if (! client.take (signal, recordFrames, 120000, take))
            return false;
        figures = judge (take, rendered);
        takes.add (label + " (" + juce::String (take.xruns) + " xruns): " + figures.line);
        std::printf ("[ figures  ] %s\n", takes[takes.size() - 1].toRawUTF8());
        return true;
    };

    // While the application still loads its models the takes differ; the first take whose notes
    // all match the render says the loads are done.
    NoteFigures figures;
    bool settled = false;
    const auto end = juce::Time::getMillisecondCounter() + 180000u;
    for (int t = 1; ! settled && juce::Time::getMillisecondCounter() < end && ! app->hasExited(); ++t)
    {
        ASSERT_TRUE (play ("settling take " + juce::String (t), figures)) << "the recorder stopped receiving cycles";
        settled = figures.worstNoteDb <= settledLimitDb;
    }
    ASSERT_TRUE (settled) << "no take matched the render:\n" << takes.joinIntoString ("\n") << "\nstandard error:\n"
                          << app->stderrLines().joinIntoString ("\n");

    NoteFigures quiet, busy;
    ASSERT_TRUE (play ("quiet", quiet)) << "the recorder stopped receiving cycles";
    {
        // Bounded: the threads end after a minute even if the take never returns.
        jacktest::BusyCores load (60.0);
        ASSERT_TRUE (play ("busy (" + juce::String (load.getThreadCount()) + " busy threads)", busy))
            << "the recorder stopped receiving cycles";
    }

    EXPECT_LE (quiet.worstOnsetDb, onsetLimitDb) << takes.joinIntoString ("\n");
    EXPECT_LE (busy.worstOnsetDb, onsetLimitDb) << takes.joinIntoString ("\n");
    EXPECT_FALSE (app->hasExited()) << "the application ended while playing";
    std::printf ("[ figures  ] server: %d xrun lines in its log\n", server.countXrunLines());

    app->terminate();
    EXPECT_TRUE (app->waitForExit (15000).has_value()) << "the application did not end within 15 s of SIGTERM";
}
