#pragma once

// The application on a test's own JACK server, and what the JACK cases around it share: the
// server's rate and period, the settings that choose JACK, starting the application until it has
// connected itself, the DI they play, `render` over the same signal and the comparison of a
// recording with it, and busy threads that keep every core of the machine at work. Compiled into
// the cases' executable: it finds the application, `render` and the DI through the paths that
// executable is built with.

#include "tests/app/jack/support/JackSession.h"
#include "tests/common/AppProcess.h"
#include "tests/common/TestSupport.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace jacktest
{
inline constexpr const char* productName = "Velunor-Brimtor";
inline constexpr int rateHz = 48000;
inline constexpr int periodFrames = 128;
inline constexpr int preRollFrames = rateHz / 2;  // silence before the DI: the last take's tail dies away
inline constexpr int diFrames = 5 * rateHz;
inline constexpr int maxLatencyFrames = 8192;     // what the alignment searches
inline constexpr int windowFrames = 256;
inline constexpr double medianLimitDb = -60.0;    // median difference against the signal
inline constexpr double gapLimitDb = -20.0;       // any window worse than this is a gap or a jump
inline constexpr double signalFloorDb = -60.0;    // windows of the render quieter than this are not judged

/** The environment variables the application and the JACK clients read, set for a case's
    lifetime. */
using testutil::ScopedEnvironment;

/** Whether `jackd` is on the PATH: the JACK cases skip without it. */
bool isJackdInstalled();

/** A case's own synchronous dummy-driver server (-S: a busy machine delays cycles instead of
    dropping them, so a hole in a recording is the application's), named uniquely from prefix and
    made the default for the case's lifetime, its log in folder; and the settings in home that
    choose it. Call ready() before anything connects. */
struct OwnServer
{
    OwnServer (const juce::String& prefix, const juce::File& home, int periodFramesToUse = periodFrames);

    /** Waits until a client can connect (at most 30 s); false with the server's log in error. */
    bool ready (juce::String& error);

    const juce::String name;
    ScopedEnvironment defaultServer, noStart;
    DummyServer server;
};

/** Settings in home that choose JACK with the server's own ports, as a user picks them. */
void writeJackSettings (const juce::File& home, int periodFramesToUse = periodFrames);

/** "<product>:<port>", a port of the application's JACK client. */
juce::String appPort (const char* port);

/** Whether the application's two inputs and two outputs are connected to the server's capture
    and playback ports (the application connects them itself). */
bool isConnectedToTheSystemPorts (const PlayerRecorder& client);

/** Starts the application with HOME at home until it has connected itself to the server's ports
    (at most 180 s). Until the single-instance lock is per user, another test run's application
    on this machine makes it end at once: it is then started again a little later. Null with
    standard error in `error` when it never connected. */
std::unique_ptr<testutil::AppProcess> startConnectedApp (const juce::File& home, const PlayerRecorder& client,
                                                         juce::String& error);

/** Once the application's ports are there (at most 30 s, running the message loop), connects
    the player to both of its inputs and its first `outputs` outputs to the recorder's ports in
    order. False with the reason in error. */
bool connectToApp (PlayerRecorder& client, int outputs, juce::String& error);

/** Plays signal once and records it (client.take) on a thread of its own while this thread, the
    message thread, calls act (k) once the recorder has taken atMs[k] ms of the take (the player
    starts with the next cycle), running the message loop in between; times the take outlasts
    are skipped. False when the recorder stopped receiving cycles within timeoutMs. */
bool takeWhileActing (PlayerRecorder& client, const std::vector<float>& signal, const std::vector<int>& atMs,
                      const std::function<void (int)>& act, int timeoutMs, PlayerRecorder::Take& take);

/** The DI: half a second of silence, then five seconds of the reference DI. */
std::vector<float> makeSignal();

/** An E major chord held at a steady level (a 20 ms fade in, and with fadeOut a 20 ms fade out
    at its end), as a strummed chord that rings. */
std::vector<float> makeHeldChord (int frames, bool fadeOut = false);

/** A factory preset's source file (they lie beside the reference DI). */
juce::File presetFile (const char* fileName);

/** The processor state the application saves, with the preset in slot A and playing, as when it
    was picked from the preset menu; with slotB, that preset in slot B. Empty when a file does not
    parse. */
juce::String startStateOf (const juce::File& preset, const juce::File& slotB = {});

/** The largest magnitude of count samples. */
float peakOf (const float* data, int count);

/** The largest magnitude over [fromMs, toMs) of a recording (to its end at the most). */
float peakOf (const std::vector<float>& samples, int fromMs, int toMs);

/** An amplitude in dB, -180 dB for silence. */
double gainToDb (double gain);

/** The signal of a take on a held chord of takeMs: preRollFrames of silence, the chord, then
    maxLatencyFrames of silence for the recording's tail. */
std::vector<float> makeHeldChordTake (int takeMs);

/** A recording of a held-chord take (makeHeldChordTake) through changes between two presets,
    against `render` of each preset over the same signal: aligned on the chord's onset, which only
    the first preset plays (the lag found over the first leadMs / 2), and judged per window of
    windowFrames from 100 ms into the chord while it is held. Where it stops, what rings on
    depends on where a chorus's sweep stands, and a chorus switched on by a change sweeps from
    that change, the renders' from their start: their tails are not the same instants of the same
    sound. */
struct LouderPresetComparison
{
    struct Window
    {
        int frame;     // where it starts, in the renders' time
        double overDb; // the recording's peak over the louder render's
    };

    int lag = 0;
    int heldEnd = 0;                // the end of the judged frames, in the renders' time
    std::vector<Window> windows;
    int windowsOver = 0;            // windows more than toleranceDb over the louder render
    double worstDb = -100.0, worstAtMs = 0.0; // the worst window, and where it starts (ms into the chord)
    double beforeStepsDb = -100.0;  // the farthest a window before leadMs is from the first render
};

LouderPresetComparison compareWithLouderPreset (const std::vector<float>& recorded, const juce::AudioBuffer<float>& first,
                                                const juce::AudioBuffer<float>& second, int takeMs, int leadMs,
                                                int windowFrames, double toleranceDb);

/** A switch clicked off while a chord plays, then on again after seconds of silence at the
    output: the take's times, with generous margins around each click (on a busy machine a click
    reaches the switch late), its signal, and the output's peaks around the clicks. */
namespace offThenOn
{
inline constexpr int chordMs = 3000;      // the chord, then silence to the end of the take
inline constexpr int offClickMs = 1000;   // off while the chord plays
inline constexpr int onClickMs = 7000;    // on again after 4 s of silence
inline constexpr int takeMs = 9000;
inline constexpr int silentFromMs = 5500; // by here the chord's tail has died away at the output

/** The held chord (fadeOut: see makeHeldChord), then silence to the end of the take. */
std::vector<float> makeChordThenSilence (bool fadeOut);

/** The larger of a two-channel take's peaks: while the chord plays, in the silence before
    the second click and from just before it to the end. */
struct Peaks
{
    float playing = 0.0f, before = 0.0f, after = 0.0f;
};
Peaks peaksOf (const PlayerRecorder::Take& take);
} // namespace offThenOn

/** `render` over a mono signal with the application's default settings (or a preset file's), at
    the server's rate and period, through WAV files in folder; false with the reason in error. */
bool renderOffline (const std::vector<float>& signal, const juce::File& folder, juce::AudioBuffer<float>& rendered,
                    juce::String& error, const juce::File& preset = {});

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

/** The lag (0 .. maxLatencyFrames) at which the recording best matches the reference's frames
    [startFrame, startFrame + lengthFrames), by cross-correlation. */
int findLatency (const std::vector<float>& recorded, const float* reference, int startFrame, int lengthFrames);

/** Aligned at the lag that matches best just after the pre-roll. */
Comparison compare (const std::vector<float>& recorded, const float* reference, int referenceLength);

/** One busy thread per logical processor at ordinary priority, each spinning on arithmetic from
    construction until destruction (which joins them) or until maxSeconds have passed, whichever
    comes first: a failed test that never reaches the destructor's scope end cannot leave them
    running for long. */
class BusyCores
{
public:
    explicit BusyCores (double maxSeconds);
    ~BusyCores();

    int getThreadCount() const noexcept { return (int) threads.size(); }

private:
    std::atomic<bool> stop { false };
    std::vector<std::thread> threads;
};
} // namespace jacktest
