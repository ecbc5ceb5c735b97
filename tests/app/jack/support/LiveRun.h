#pragma once

// What the JACK end-to-end cases share: the application's settings and ports, the DI they play,
// its offline render and the comparison of a recording with it, and starting the application on
// a server of the test's own.

#include "tests/app/jack/support/JackSession.h"
#include "tests/common/AppProcess.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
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

/** Sets an environment variable for the test's lifetime (the application and the JACK clients
    read it). */
class ScopedEnvironment
{
public:
    ScopedEnvironment (const char* nameToSet, const juce::String& value) : name (nameToSet)
    {
        if (const char* old = std::getenv (name))
            previous = juce::String (old);
        ::setenv (name, value.toRawUTF8(), 1);
    }

    ~ScopedEnvironment()
    {
        if (previous)
            ::setenv (name, previous->toRawUTF8(), 1);
        else
            ::unsetenv (name);
    }

private:
    const char* name;
    std::optional<juce::String> previous;
};

inline double toDb (double ratio) { return 20.0 * std::log10 (std::max (ratio, 1.0e-12)); }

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

/** compare's alignment: the lag (0 .. maxLatencyFrames) at which the recording best matches the
    reference just after the pre-roll. */
int findLatency (const std::vector<float>& recorded, const float* reference, int referenceLength);

Comparison compare (const std::vector<float>& recorded, const float* reference, int referenceLength);

/** Settings that choose JACK with the server's own ports, as a user picks them. */
void writeJackSettings (const juce::File& home);

/** The DI: half a second of silence, then five seconds of the reference DI. */
std::vector<float> makeSignal();

/** `render` over the signal with the application's default settings, at the server's rate and
    period. */
bool renderOffline (const std::vector<float>& signal, const juce::File& folder, juce::AudioBuffer<float>& rendered,
                    juce::String& error);

juce::String appPort (const char* port);

/** Whether the application's two inputs and two outputs are connected to the server's capture
    and playback ports (the application connects them itself). */
bool isConnectedToTheSystemPorts (const PlayerRecorder& client);

/** Starts the application with that HOME until it has connected itself to the server's ports
    (at most 180 s). Until the single-instance lock is per user, another test run's application
    on this machine makes it end at once: it is then started again a little later. The last run
    is returned, connected or not. */
std::unique_ptr<testutil::AppProcess> startAppConnectedItself (const PlayerRecorder& client, const juce::File& home);

/** Whether a `jackd` executable is on the PATH. */
bool isJackdInstalled();
} // namespace jacktest
