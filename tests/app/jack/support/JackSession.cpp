/*
 * Runs jackd as a child process with the dummy driver, and a pair of JACK clients that play a
 * signal and record on one time base. take and loop set up the buffers and then move state to 1;
 * the player's next callback stores the start frame and moves it to 2, after which both callbacks
 * work out their position from the server's frame time. stopAndSettle sets state to 0 and waits
 * for running callbacks before the buffers are released. One take or loop must end before the next
 * begins.
 */
#include "tests/app/jack/support/JackSession.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace jacktest
{
namespace
{
// The JACK library prints a few lines for every client that cannot reach a server yet; the
// waiting loops below expect exactly that.
void ignoreJackMessage (const char*) {}

// The handlers belong to the whole library, not to one client, so they can be set before any
// client exists.
void quietenJackLibrary()
{
    jack_set_error_function (ignoreJackMessage);
    jack_set_info_function (ignoreJackMessage);
}

// Returns null when the server cannot be reached, instead of starting one. JackServerName is what
// makes the library read the last argument, and JackUseExactName makes a name already in use fail
// instead of being altered.
jack_client_t* openClient (const juce::String& clientName, const juce::String& serverName)
{
    quietenJackLibrary();
    jack_status_t status {};
    return jack_client_open (clientName.toRawUTF8(),
                             (jack_options_t) (JackNoStartServer | JackServerName | JackUseExactName),
                             &status, serverName.toRawUTF8());
}

void sleepMs (int ms) { juce::Thread::sleep (ms); }

/** Counts a process callback when it returns. */
struct CycleCount
{
    // Counting in the destructor covers each early return of a callback. The release order makes
    // the callback's writes visible to a thread that sees the new count.
    std::atomic<int>& count;
    ~CycleCount() { count.fetch_add (1, std::memory_order_release); }
};
} // namespace

//==============================================================================
DummyServer::DummyServer (const juce::String& serverName, int sampleRateHz, int periodFrames, const juce::File& logFile,
                          const juce::StringArray& serverOptions)
    : name (serverName), log (logFile)
{
    // The result reads, for example, jackd -n name -S -t 5000 -d dummy -r 48000 -p 128. The
    // server's options must come before -d, as what follows the driver's name goes to the driver.
    std::vector<std::string> copies { "jackd", "-n", name.toStdString() };
    for (const auto& option : serverOptions)
        copies.push_back (option.toStdString());
    for (const char* a : { "-d", "dummy", "-r" })
        copies.emplace_back (a);
    copies.push_back (std::to_string (sampleRateHz));
    copies.emplace_back ("-p");
    copies.push_back (std::to_string (periodFrames));

    // The pointers refer into the strings of copies, so they are collected once that vector has
    // stopped growing.
    std::vector<char*> argv;
    for (auto& a : copies)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    const int logFd = ::open (log.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid = ::fork();
    // The child redirects its output to the log and replaces itself with jackd. If that fails,
    // _exit leaves without running the exit handlers copied from the parent; 127 is the shell's
    // code for a command not found.
    if (pid == 0)
    {
        ::dup2 (logFd, 1);
        ::dup2 (logFd, 2);
        ::execvp (argv[0], argv.data());
        ::_exit (127);
    }
    ::close (logFd);
}

DummyServer::~DummyServer()
{
    // The check of pid also covers a failed fork: kill with -1 would signal every process it may
    // reach.
    if (pid <= 0 || hasExited())
        return;

    ::kill (pid, SIGTERM);
    // Up to 250 * 20 ms = 5 s for an orderly end, before SIGKILL.
    for (int i = 0; i < 250 && ! hasExited(); ++i)
        sleepMs (20);

    if (! hasExited())
    {
        ::kill (pid, SIGKILL);
        ::waitpid (pid, nullptr, 0);
        exited = true;
    }
}

bool DummyServer::hasExited()
{
    // waitpid reports a child's end only once and frees its pid, so the result is remembered and
    // the pid is not asked about again.
    if (pid > 0 && ! exited && ::waitpid (pid, nullptr, WNOHANG) == pid)
        exited = true;
    return pid <= 0 || exited;
}

bool DummyServer::waitUntilReady (int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (juce::Time::getMillisecondCounter() < end && ! hasExited())
    {
        // Opening a client is the proof that the server accepts them. A server that has already
        // ended stops the wait early.
        if (auto* probe = openClient ("brimtor-test-probe", name))
        {
            jack_client_close (probe);
            return true;
        }
        sleepMs (50);
    }
    return false;
}

int DummyServer::countXrunLines() const
{
    int count = 0;
    for (const auto& line : juce::StringArray::fromLines (log.loadFileAsString()))
        count += line.containsIgnoreCase ("xrun") ? 1 : 0;
    return count;
}

juce::String DummyServer::uniqueName (const juce::String& prefix)
{
    // The process id and the random part keep test runs on one machine from sharing a server.
    return prefix + "-" + juce::String ((int) ::getpid()) + "-"
           + juce::String::toHexString (juce::Random::getSystemRandom().nextInt (0x7fffffff));
}

//==============================================================================
PlayerRecorder::PlayerRecorder (const juce::String& serverName, const juce::String& prefix, int recorderChannels)
{
    player = openClient (prefix + "-player", serverName);
    recorder = openClient (prefix + "-recorder", serverName);

    if (! isOpen())
        return;

    playerPort = jack_port_register (player, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    for (int ch = 1; ch <= recorderChannels; ++ch)
        recorderPorts.push_back (jack_port_register (recorder, ("in_" + std::to_string (ch)).c_str(),
                                                     JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));

    // JACK takes callbacks only while a client is inactive, so they are set before jack_activate.
    jack_set_process_callback (player, processPlayer, this);
    jack_set_process_callback (recorder, processRecorder, this);
    // Every client hears of every xrun; the player alone counts them.
    jack_set_xrun_callback (player, onXrun, this);

    if (jack_activate (player) != 0 || jack_activate (recorder) != 0)
    {
        jack_client_close (player);
        jack_client_close (recorder);
        // Null pointers keep the destructor from closing the clients a second time.
        player = recorder = nullptr;
    }
}

PlayerRecorder::~PlayerRecorder()
{
    state.store (0);
    for (auto* c : { player, recorder })
        if (c != nullptr)
        {
            // No callback runs after the deactivation, so the members can go.
            jack_deactivate (c);
            jack_client_close (c);
        }
}

juce::String PlayerRecorder::getPlayerPortName() const
{
    return juce::String::fromUTF8 (jack_port_name (playerPort));
}

juce::String PlayerRecorder::getRecorderPortName (int channel) const
{
    return juce::String::fromUTF8 (jack_port_name (recorderPorts[(size_t) channel]));
}

bool PlayerRecorder::connect (const juce::String& source, const juce::String& destination)
{
    const int result = jack_connect (player, source.toRawUTF8(), destination.toRawUTF8());
    // A link that already exists is as good as a new one.
    return result == 0 || result == EEXIST;
}

bool PlayerRecorder::portExists (const juce::String& portName) const
{
    return jack_port_by_name (player, portName.toRawUTF8()) != nullptr;
}

bool PlayerRecorder::isConnected (const juce::String& portName, const juce::String& otherPortName) const
{
    auto* port = jack_port_by_name (player, portName.toRawUTF8());
    return port != nullptr && jack_port_connected_to (port, otherPortName.toRawUTF8()) != 0;
}

int PlayerRecorder::processPlayer (jack_nframes_t frames, void* arg)
{
    auto& self = *static_cast<PlayerRecorder*> (arg);
    const CycleCount counted { self.playerCycles };
    auto* out = static_cast<float*> (jack_port_get_buffer (self.playerPort, frames));
    int st = self.state.load (std::memory_order_acquire);

    // The player alone makes this step, at the start of a cycle. The start frame is stored before
    // state is released as 2, so a recorder that sees 2 also sees the frame.
    if (st == 1)
    {
        self.startFrame.store (jack_last_frame_time (self.player), std::memory_order_relaxed);
        self.state.store (2, std::memory_order_release);
        st = 2;
    }

    if (st != 2 || self.signal == nullptr || self.signal->empty())
    {
        std::fill (out, out + frames, 0.0f);
        return 0;
    }

    const auto& sig = *self.signal;
    const auto length = (long long) sig.size();
    // The subtraction is done in 32 unsigned bits, so it survives a wrap of the frame counter:
    // from 4294967290 to 10 is 16 frames.
    const long long offset = (jack_nframes_t) (jack_last_frame_time (self.player) - self.startFrame.load (std::memory_order_relaxed));

    for (jack_nframes_t i = 0; i < frames; ++i)
    {
        const long long index = offset + (long long) i;
        // A loop starts over at its end; a single take goes on with silence.
        out[i] = self.looping ? sig[(size_t) (index % length)] : (index < length ? sig[(size_t) index] : 0.0f);
    }

    return 0;
}

int PlayerRecorder::processRecorder (jack_nframes_t frames, void* arg)
{
    auto& self = *static_cast<PlayerRecorder*> (arg);
    const CycleCount counted { self.recorderCycles };

    if (self.state.load (std::memory_order_acquire) != 2 || self.recording.empty())
        return 0;

    // Data is placed by frame time, not appended, so a cycle that never came leaves zeros in its
    // place and the rest stays aligned.
    const long long offset = (jack_nframes_t) (jack_last_frame_time (self.recorder) - self.startFrame.load (std::memory_order_relaxed));
    const long long capacity = (long long) self.recording.front().size();

    if (offset >= capacity)
        return 0;

    for (size_t ch = 0; ch < self.recorderPorts.size(); ++ch)
    {
        const auto* in = static_cast<const float*> (jack_port_get_buffer (self.recorderPorts[ch], frames));
        auto& dest = self.recording[ch];
        for (jack_nframes_t i = 0; i < frames && offset + (long long) i < capacity; ++i)
            dest[(size_t) (offset + (long long) i)] = in[i];
    }

    // This is the furthest frame reached, cut at the capacity. Its release pairs with the acquire
    // in take, which may then count on the samples before it.
    const int reached = (int) std::min (capacity, offset + (long long) frames);
    if (reached > self.framesRecorded.load (std::memory_order_relaxed))
        self.framesRecorded.store (reached, std::memory_order_release);

    return 0;
}

void PlayerRecorder::stopAndSettle()
{
    // A callback that read the old state may still be running: wait until both clients have
    // finished two more cycles.
    const int player0 = playerCycles.load(), recorder0 = recorderCycles.load();
    state.store (0, std::memory_order_release);
    // The limit keeps a server that has stopped cycling from blocking the test forever.
    const auto end = juce::Time::getMillisecondCounter() + 5000u;
    while ((playerCycles.load() < player0 + 2 || recorderCycles.load() < recorder0 + 2)
           && juce::Time::getMillisecondCounter() < end)
        sleepMs (5);
}

int PlayerRecorder::onXrun (void* arg)
{
    static_cast<PlayerRecorder*> (arg)->xruns.fetch_add (1);
    return 0;
}

bool PlayerRecorder::take (const std::vector<float>& sig, int recordFrames, int timeoutMs, Take& result)
{
    jassert (state.load() == 0);
    signal = &sig;
    looping = false;
    // Allocated and zeroed here, before the callbacks may touch it, so that they never allocate on
    // the audio thread.
    recording.assign (recorderPorts.size(), std::vector<float> ((size_t) recordFrames, 0.0f));
    framesRecorded.store (0);
    const int xrunsBefore = xruns.load();
    state.store (1, std::memory_order_release);

    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (framesRecorded.load (std::memory_order_acquire) < recordFrames && juce::Time::getMillisecondCounter() < end)
        sleepMs (10);

    const bool complete = framesRecorded.load (std::memory_order_acquire) >= recordFrames;
    stopAndSettle();

    // Copied only after the callbacks have settled. An incomplete take is handed over too, with
    // zeros where nothing arrived.
    result.channels = recording;
    result.xruns = xruns.load() - xrunsBefore;
    recording.clear();
    signal = nullptr;
    return complete;
}

// The recording is empty between takes, so the recorder's callback returns early and only the
// player works. The result is the number of xruns during the loop.
int PlayerRecorder::loop (const std::vector<float>& sig, int milliseconds)
{
    jassert (state.load() == 0);
    signal = &sig;
    looping = true;
    const int xrunsBefore = xruns.load();
    state.store (1, std::memory_order_release);
    sleepMs (milliseconds);
    stopAndSettle();
    signal = nullptr;
    return xruns.load() - xrunsBefore;
}
} // namespace jacktest
