/*
 * Runs the application against a JACK server of the test's own and judges what comes out of it. A
 * test starts the server with matching settings, starts the application until its ports are
 * linked, links its own player and recorder, and records while it acts on the application. The
 * same signal goes through the offline renderer, and recording and render are then aligned by
 * cross-correlation and judged window by window. The two comparisons expect preRollFrames of
 * silence ahead of the playing, which makeSignal and makeHeldChordTake put there. Milliseconds
 * become frames through the fixed rateHz, at 48 frames each.
 */
#include "tests/app/jack/support/JackApp.h"

#include "app/services/WavFile.h"
#include "app/shell/ProcessorFactory.h"
#include "app/shell/StateBase64.h"
#include "app/shell/StndlPluginApp.h"
#include "processor/PluginProcessor.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace jacktest
{
namespace
{
// The floor keeps log10 away from zero: a ratio of 0 gives -240 dB instead of minus infinity.
double toDb (double ratio) { return 20.0 * std::log10 (std::max (ratio, 1.0e-12)); }
} // namespace

bool isJackdInstalled()
{
    const char* path = std::getenv ("PATH");
    // getenv returns null when PATH is unset, hence the fallback. Empty entries, as between the
    // colons of "a::b", name no folder and are skipped.
    for (const auto& folder : juce::StringArray::fromTokens (path != nullptr ? path : "", ":", ""))
        if (folder.isNotEmpty() && juce::File (folder).getChildFile ("jackd").existsAsFile())
            return true;
    return false;
}

void writeJackSettings (const juce::File& home, int periodFramesToUse)
{
    const auto file = home.getChildFile ("Velunor").getChildFile (juce::String (productName) + ".settings");
    juce::PropertiesFile settings (file, cmn::StndlPluginApp::makeStorageOptions (productName));
    // The element and its attributes are those in which juce::AudioDeviceManager keeps its device
    // state. "system" is the JACK client that owns the server's capture and playback ports.
    juce::XmlElement setup ("DEVICESETUP");
    setup.setAttribute ("deviceType", "JACK");
    setup.setAttribute ("audioOutputDeviceName", "system");
    setup.setAttribute ("audioInputDeviceName", "system");
    setup.setAttribute ("audioDeviceRate", rateHz);
    setup.setAttribute ("audioDeviceBufferSize", periodFramesToUse);
    settings.setValue ("audioSetup", setup.toString());
    // Written out here, so that the file is on disk before the application is started.
    settings.saveIfNeeded();
}

juce::String appPort (const char* port) { return juce::String (productName) + ":" + port; }

// The client is used just to query the server. A port that does not exist yet counts as
// unconnected, so this can be polled from before the application has registered its ports.
bool isConnectedToTheSystemPorts (const PlayerRecorder& client)
{
    return client.isConnected (appPort ("in_1"), "system:capture_1") && client.isConnected (appPort ("in_2"), "system:capture_2")
           && client.isConnected (appPort ("out_1"), "system:playback_1")
           && client.isConnected (appPort ("out_2"), "system:playback_2");
}

std::unique_ptr<testutil::AppProcess> startConnectedApp (const juce::File& home, const PlayerRecorder& client,
                                                         juce::String& error)
{
    std::unique_ptr<testutil::AppProcess> app;
    // One deadline is shared by all the runs; a restart does not get a fresh 180 s.
    const auto end = juce::Time::getMillisecondCounter() + 180000u;

    for (int run = 1; ! isConnectedToTheSystemPorts (client) && juce::Time::getMillisecondCounter() < end; ++run)
    {
        app = std::make_unique<testutil::AppProcess> (BRIMTOR_APP_EXECUTABLE, home, "app" + juce::String (run));
        // Waiting for the exit in slices of 50 ms also paces the polling of the ports. The loop
        // ends on an exit, on the connection or at the deadline, and only the exit leads to
        // another run.
        while (! app->hasExited() && ! isConnectedToTheSystemPorts (client) && juce::Time::getMillisecondCounter() < end)
            app->waitForExit (50);
        // Without the pause, an application that ends at once would be restarted in a tight loop.
        if (app->hasExited())
            juce::Thread::sleep (1000);
    }

    if (isConnectedToTheSystemPorts (client))
        return app;

    error = "the application's ports did not appear connected to the server's; standard error:\n"
            + (app != nullptr ? app->stderrLines().joinIntoString ("\n") : juce::String());
    return nullptr;
}

// The members are initialised in the order the struct declares them, and that order matters: the
// name comes first because the variable and the server both use it, and the variables are set
// before the server process is forked, so it inherits them. Destruction runs backwards, stopping
// the server before the old environment returns. The -t option is jackd's client timeout in
// milliseconds.
OwnServer::OwnServer (const juce::String& prefix, const juce::File& home, int periodFramesToUse)
    : name (DummyServer::uniqueName (prefix)),
      defaultServer ("JACK_DEFAULT_SERVER", name),
      noStart ("JACK_NO_START_SERVER", "1"),
      server (name, rateHz, periodFramesToUse, home.getChildFile ("jackd.log"), { "-S", "-t", "5000" })
{
    writeJackSettings (home, periodFramesToUse);
}

bool OwnServer::ready (juce::String& error)
{
    if (server.waitUntilReady (30000))
        return true;
    error = server.logText();
    return false;
}

bool connectToApp (PlayerRecorder& client, int outputs, juce::String& error)
{
    // Only in_1 is waited for. If another port were missing, its connection below would fail and
    // be named in the error.
    if (! testutil::runMessageLoopUntil ([&] { return client.portExists (appPort ("in_1")); }, 30000))
    {
        error = "the application's JACK ports did not appear";
        return false;
    }

    // The player has a single port, which feeds both inputs.
    std::vector<std::pair<juce::String, juce::String>> links { { client.getPlayerPortName(), appPort ("in_1") },
                                                               { client.getPlayerPortName(), appPort ("in_2") } };
    // The application numbers its outputs from 1 and the recorder's channels count from 0, so k =
    // 0 links out_1 to channel 0. The client must have been made with at least `outputs` recorder
    // channels, as the index is not checked.
    for (int k = 0; k < outputs; ++k)
        links.emplace_back (appPort (("out_" + juce::String (k + 1)).toRawUTF8()), client.getRecorderPortName (k));

    for (const auto& [from, to] : links)
    {
        if (! client.connect (from, to))
        {
            error = "could not connect " + from + " to " + to;
            return false;
        }
    }
    return true;
}

// The times in atMs should ascend: they are waited for in order, and one that has already passed
// is acted on at once. The signal and the take must stay untouched by act, since the recorder
// thread uses them until it is joined.
bool takeWhileActing (PlayerRecorder& client, const std::vector<float>& signal, const std::vector<int>& atMs,
                      const std::function<void (int)>& act, int timeoutMs, PlayerRecorder::Take& take)
{
    // done is set after recorded and whatever the result, so the loops below also end when the
    // take runs into its timeout.
    std::atomic<bool> recorded { false }, done { false };
    std::thread recorder ([&] {
        recorded = client.take (signal, (int) signal.size(), timeoutMs, take);
        done = true;
    });

    // Timed by what the recorder has taken, not by the clock: the server's cycles come late on
    // a busy machine (it waits for every client), and an act timed by the clock would land
    // earlier in the recording the later they come, up to where the take is to hold something
    // else (a silence the act must not break yet).
    constexpr int msFrames = rateHz / 1000;
    // A time of 500 ms is 24000 frames. The count grows by whole periods, so with 128 frames a
    // period it is first reached at 24064, and act runs at the next poll after that.
    for (int k = 0; k < (int) atMs.size() && ! done; ++k)
    {
        while (! done && client.getFramesTaken() < atMs[(size_t) k] * msFrames)
            testutil::runMessageLoopFor (5);
        // The inner loop also ends when the take is over, and then act must not run.
        if (! done)
            act (k);
    }
    // The thread refers to locals of this function, and destroying a std::thread that is still
    // joinable would terminate the program.
    recorder.join();
    return recorded.load();
}

std::vector<float> makeSignal()
{
    juce::AudioBuffer<float> di;
    double rate = 0.0;
    juce::String error;
    // The file is not resampled: another rate, or fewer than diFrames frames, gives an empty
    // signal just as an unreadable file does, so callers have to check for that.
    if (! cmn::readWavFile (juce::File (BRIMTOR_REFERENCE_DI), di, rate, error) || rate != rateHz
        || di.getNumSamples() < diFrames)
        return {};

    // The result has 24000 + 240000 = 264000 frames, taken from the first channel only.
    std::vector<float> signal ((size_t) preRollFrames, 0.0f);
    signal.insert (signal.end(), di.getReadPointer (0), di.getReadPointer (0) + diFrames);
    return signal;
}

std::vector<float> makeHeldChord (int frames, bool fadeOut)
{
    // E2, B2, E3, G#3, B3 and E4. Six sines of amplitude 0.04 cannot add up to more than 0.24, so
    // the chord stays far from full scale.
    const double notesHz[] { 82.41, 123.47, 164.81, 207.65, 246.94, 329.63 };
    std::vector<float> chord ((size_t) frames);
    for (int i = 0; i < frames; ++i)
    {
        double s = 0.0;
        for (const double f : notesHz)
            s += 0.04 * std::sin (2.0 * juce::MathConstants<double>::pi * f * i / rateHz);
        // Each ramp is 960 frames long, so frame 480 has a gain of 0.5. The smallest term wins: in
        // a chord shorter than 40 ms the two ramps meet before either reaches 1. The last frame
        // has a gain of 1/960, not 0.
        const double fade = fadeOut ? std::min ({ 1.0, i / (0.02 * rateHz), (frames - i) / (0.02 * rateHz) })
                                    : std::min (1.0, i / (0.02 * rateHz));
        chord[(size_t) i] = (float) (s * fade);
    }
    return chord;
}

juce::File presetFile (const char* fileName)
{
    return juce::File (BRIMTOR_REFERENCE_DI).getSiblingFile (fileName);
}

juce::String startStateOf (const juce::File& preset, const juce::File& slotB)
{
    auto made = cmn::createProductProcessor();
    // A borrowed pointer; `made` keeps the ownership.
    auto* processor = dynamic_cast<cmn::PluginProcessor*> (made.get());
    auto a = juce::parseXML (preset);
    auto b = slotB == juce::File() ? nullptr : juce::parseXML (slotB);
    // A null b is an error only if a slot B file was asked for; otherwise it means that the slot
    // is left alone.
    if (processor == nullptr || a == nullptr || (slotB != juce::File() && b == nullptr))
        return {};

    processor->loadParametersFromTree (*a);
    processor->copyParametersState (true);
    if (b != nullptr)
    {
        // The parameters now hold the first preset, so storing them fills slot A with it. Slot B
        // takes the second preset's tree directly, without loading it, and only its root tag is
        // changed to the one used for slots.
        processor->storeParametersToTree (processor->abStates[0]);
        processor->abStates[1] = *b;
        processor->abStates[1].setTagName ("ab_state");
    }
    juce::MemoryBlock state;
    processor->getStateInformation (state);
    return cmn::stateBase64::encode (state.getData(), state.getSize());
}

float peakOf (const float* data, int count)
{
    float p = 0.0f;
    for (int i = 0; i < count; ++i)
        p = std::max (p, std::abs (data[i]));
    return p;
}

// The range 300 to 3000 ms covers frames 14400 to 143999. A range that starts beyond the
// recording's end gives 0, which cannot be told from silence.
float peakOf (const std::vector<float>& samples, int fromMs, int toMs)
{
    constexpr int msFrames = rateHz / 1000;
    float peak = 0.0f;
    for (int i = fromMs * msFrames; i < std::min (toMs * msFrames, (int) samples.size()); ++i)
        peak = std::max (peak, std::abs (samples[(size_t) i]));
    return peak;
}

double gainToDb (double gain) { return 20.0 * std::log10 (std::max (gain, 1.0e-9)); }

// A take records as many frames as its signal has, so the silence at the end leaves room for a
// chord that arrives up to maxLatencyFrames late. For 1000 ms the sum is 24000 + 48000 + 8192 =
// 80192 frames.
std::vector<float> makeHeldChordTake (int takeMs)
{
    constexpr int msFrames = rateHz / 1000;
    auto signal = std::vector<float> ((size_t) preRollFrames, 0.0f);
    const auto chord = makeHeldChord (takeMs * msFrames);
    signal.insert (signal.end(), chord.begin(), chord.end());
    signal.resize (signal.size() + (size_t) maxLatencyFrames, 0.0f);
    return signal;
}

LouderPresetComparison compareWithLouderPreset (const std::vector<float>& recorded, const juce::AudioBuffer<float>& first,
                                                const juce::AudioBuffer<float>& second, int takeMs, int leadMs,
                                                int windowFrames, double toleranceDb)
{
    constexpr int msFrames = rateHz / 1000;
    LouderPresetComparison c;
    // A lead of 1000 ms aligns over 500 * 48 = 24000 frames. The lead must be long enough to give
    // a stretch at all: over zero frames every sum is 0 and the lag comes out as 0.
    c.lag = findLatency (recorded, first.getReadPointer (0), preRollFrames, leadMs / 2 * msFrames);
    // Taking the lag off the recording's length keeps the shifted reads below inside it. With
    // 80192 frames and a lag of 300, 79892 can be judged.
    const int length = std::min ({ first.getNumSamples(), second.getNumSamples(), (int) recorded.size() - c.lag });
    c.heldEnd = std::min (length, preRollFrames + takeMs * msFrames);

    // Windows start at 24000 + 4800 = 28800, past the fade in, and a last window that would cross
    // heldEnd is dropped.
    for (int w = preRollFrames + 100 * msFrames; w + windowFrames <= c.heldEnd; w += windowFrames)
    {
        const auto got = peakOf (recorded.data() + w + c.lag, windowFrames);
        // Either preset may be sounding during a change, so the louder of the two renders sets the
        // limit. Peaks are compared, not samples, so the phases need not agree.
        const auto allowed = std::max (peakOf (first.getReadPointer (0, w), windowFrames),
                                       peakOf (second.getReadPointer (0, w), windowFrames));
        const auto overDb = gainToDb (got) - gainToDb (allowed);
        c.windows.push_back ({ w, overDb });
        c.windowsOver += overDb > toleranceDb ? 1 : 0;
        if (overDb > c.worstDb)
        {
            c.worstDb = overDb;
            c.worstAtMs = (double) (w - preRollFrames) / msFrames;
        }
        // Before the first change only the first preset plays, so here a window that is too quiet
        // counts as much as one that is too loud.
        if (w < preRollFrames + leadMs * msFrames)
            c.beforeStepsDb = std::max (c.beforeStepsDb, std::abs (gainToDb (got) - gainToDb (peakOf (first.getReadPointer (0, w), windowFrames))));
    }
    return c;
}

namespace offThenOn
{
std::vector<float> makeChordThenSilence (bool fadeOut)
{
    constexpr int msFrames = rateHz / 1000;
    // There is no pre-roll here: the chord starts at frame 0, and the resize extends its 144000
    // frames to 432000.
    auto signal = makeHeldChord (chordMs * msFrames, fadeOut);
    signal.resize ((size_t) (takeMs * msFrames), 0.0f);
    return signal;
}

Peaks peaksOf (const PlayerRecorder::Take& take)
{
    const auto& left = take.channels[0];
    const auto& right = take.channels[1];
    Peaks peaks;
    // The first 300 ms are left out, as the sound is still setting in. The next two ranges meet at
    // 6700 ms, 300 ms ahead of the click, so that no frame between them goes unseen. The take must
    // have at least two channels.
    peaks.playing = std::max (peakOf (left, 300, chordMs), peakOf (right, 300, chordMs));
    peaks.before = std::max (peakOf (left, silentFromMs, onClickMs - 300), peakOf (right, silentFromMs, onClickMs - 300));
    peaks.after = std::max (peakOf (left, onClickMs - 300, takeMs), peakOf (right, onClickMs - 300, takeMs));
    return peaks;
}
} // namespace offThenOn

bool renderOffline (const std::vector<float>& signal, const juce::File& folder, juce::AudioBuffer<float>& rendered,
                    juce::String& error, const juce::File& preset)
{
    juce::AudioBuffer<float> in (1, (int) signal.size());
    std::copy (signal.begin(), signal.end(), in.getWritePointer (0));
    const auto inFile = folder.getChildFile ("render-in.wav"), outFile = folder.getChildFile ("render-out.wav");
    if (! cmn::writeFloatWavFile (inFile, in, in.getNumSamples(), rateHz, error))
        return false;

    juce::StringArray command { BRIMTOR_RENDER_EXECUTABLE, inFile.getFullPathName(), outFile.getFullPathName(),
                                "--rate", juce::String (rateHz), "--block", juce::String (periodFrames) };
    if (preset != juce::File())
        command.addArray ({ "--preset", preset.getFullPathName() });

    juce::ChildProcess render;
    if (! render.start (command))
    {
        error = "render did not start";
        return false;
    }
    // The output is read to its end before the wait: a child that fills the pipe while nobody
    // reads would block and never finish.
    const auto output = render.readAllProcessOutput();
    if (! render.waitForProcessToFinish (300000) || render.getExitCode() != 0)
    {
        error = "render failed: " + output;
        return false;
    }

    double rate = 0.0;
    return cmn::readWavFile (outFile, rendered, rate, error);
}

int findLatency (const std::vector<float>& recorded, const float* reference, int startFrame, int lengthFrames)
{
    int best = 0;
    double bestSum = -1.0e300;

    for (int lag = 0; lag <= maxLatencyFrames; ++lag)
    {
        // Larger lags would reach even further past the end, so the search stops here. If not even
        // lag 0 fits, the result is 0.
        if (startFrame + lag + lengthFrames > (int) recorded.size())
            break;
        double sum = 0.0;
        for (int i = 0; i < lengthFrames; ++i)
            sum += (double) reference[startFrame + i] * recorded[(size_t) (startFrame + lag + i)];
        // The sum keeps its sign, so a recording of inverted polarity does not count as a match.
        // Among equal sums the smallest lag is kept.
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
    // A stretch of playing right after the pre-roll: a DI has no period that could mislead.
    c.latencyFrames = findLatency (recorded, reference, preRollFrames, std::min (rateHz / 2, referenceLength - preRollFrames));
    std::vector<double> ratios;

    for (int w = 0; w + windowFrames <= referenceLength; w += windowFrames)
    {
        // A recording that ends early just leaves fewer windows to judge.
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
        // The pre-roll and near-silent windows are left out, since dividing by almost nothing
        // would turn faint noise into a huge ratio.
        if (toDb (signal) < signalFloorDb)
            continue;

        // If the recording drops out, the difference equals the signal and the ratio is 0 dB,
        // above gapLimitDb. A difference of 0.001 against a signal of 0.1 gives -40 dB, which is
        // no gap but spoils the median if it is typical.
        const double ratioDb = toDb (std::sqrt (difference / windowFrames) / signal);
        ratios.push_back (ratioDb);
        c.gapWindows += ratioDb > gapLimitDb ? 1 : 0;
        c.lateGapWindows += ratioDb > gapLimitDb && w >= referenceLength / 2 ? 1 : 0;
    }

    c.judgedWindows = (int) ratios.size();
    if (! ratios.empty())
    {
        c.worstDb = *std::max_element (ratios.begin(), ratios.end());
        // Only the middle element has to be in its sorted place, so a full sort is not needed. An
        // even count takes the upper of the two middle values: index 2 of 4. With no judged window
        // both figures stay 0, and matches() fails on judgedWindows.
        std::nth_element (ratios.begin(), ratios.begin() + (long) ratios.size() / 2, ratios.end());
        c.medianDb = ratios[ratios.size() / 2];
    }
    return c;
}

BusyCores::BusyCores (double maxSeconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double> (maxSeconds);
    // hardware_concurrency may return 0 when the number is unknown; one thread is started then.
    const int count = (int) std::max (1u, std::thread::hardware_concurrency());

    for (int t = 0; t < count; ++t)
        threads.emplace_back ([this, until, t] {
            // Arithmetic that the compiler cannot drop, checking the clock now and then.
            volatile double sink = 1.0 + t;
            while (! stop.load (std::memory_order_relaxed) && std::chrono::steady_clock::now() < until)
                for (int i = 0; i < 100000; ++i)
                    sink = sink * 1.0000001 + 1.0e-9;
        });
}

BusyCores::~BusyCores()
{
    // The flag carries no other data, so relaxed order is enough. A thread sees it after its
    // current batch of 100000 steps at the latest, which bounds the joins.
    stop.store (true, std::memory_order_relaxed);
    for (auto& t : threads)
        t.join();
}
} // namespace jacktest
