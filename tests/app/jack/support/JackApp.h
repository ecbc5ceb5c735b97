#pragma once

// The application on a test's own JACK server, and what the JACK cases around it share: the
// settings that choose JACK, starting the application until it has connected itself, `render`
// over the same signal, and busy threads that keep every core of the machine at work.

#include "tests/app/jack/support/JackSession.h"
#include "tests/common/AppProcess.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace jacktest
{
/** Sets an environment variable for the object's lifetime (the application and the JACK
    clients read it). */
class ScopedEnvironment
{
public:
    ScopedEnvironment (const char* nameToSet, const juce::String& value);
    ~ScopedEnvironment();

private:
    const char* name;
    std::optional<juce::String> previous;
};

/** Whether `jackd` is on the PATH: the JACK cases skip without it. */
bool isJackdInstalled();

/** Settings in home that choose JACK with the server's own ports, as a user picks them. */
void writeJackSettings (const juce::File& home, const juce::String& productName, int rateHz, int periodFrames);

/** "<product>:<port>", a port of the application's JACK client. */
juce::String appPort (const juce::String& productName, const char* port);

/** Starts the application with HOME at home until it has connected its two inputs and outputs to
    the server's system ports (it connects itself). Until the single-instance lock is per user,
    another test run's application on this machine makes it end at once: it is then started
    again a little later. Null with standard error in `error` when it never connected within
    timeoutMs. */
std::unique_ptr<testutil::AppProcess> startConnectedApp (const juce::String& executable, const juce::File& home,
                                                         const juce::String& productName, PlayerRecorder& client,
                                                         int timeoutMs, juce::String& error);

/** `render` (the executable given) over a mono signal at rateHz with blocks of blockFrames and
    the extra arguments, through WAV files in folder; false with the reason in error. */
bool renderWithTool (const juce::String& renderExecutable, const std::vector<float>& signal, int rateHz, int blockFrames,
                     const juce::StringArray& extraArguments, const juce::File& folder, juce::AudioBuffer<float>& rendered,
                     juce::String& error);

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
