#pragma once

// A JACK server of a test's own and a small client that plays a signal into ports and records
// others in the same cycles. Shared by the JACK end-to-end test and the xrun count tool.

#include <juce_core/juce_core.h>

#include <jack/jack.h>

#include <atomic>
#include <sys/types.h>
#include <vector>

namespace jacktest
{
/** `jackd -n <name> [serverOptions] -d dummy -r <rate> -p <period>`: the dummy driver keeps
    time with the system clock, so it runs on machines without sound hardware. Standard output
    and error go to logFile. Stopped by its process id (SIGTERM, then SIGKILL) at destruction. */
class DummyServer
{
public:
    DummyServer (const juce::String& serverName, int sampleRateHz, int periodFrames, const juce::File& logFile,
                 const juce::StringArray& serverOptions = {});
    ~DummyServer();

    /** Waits until a client can connect; false when the server ended or the time ran out. */
    bool waitUntilReady (int timeoutMs);

    bool hasExited();
    pid_t getPid() const noexcept { return pid; }
    const juce::String& getName() const noexcept { return name; }

    /** The driver's own "XRun" lines in the log so far (the dummy driver reports every cycle it
        began late), and every line of the log. */
    int countXrunLines() const;
    juce::String logText() const { return log.loadFileAsString(); }

    /** A server name no other run on this machine uses: prefix, process id and a random part. */
    static juce::String uniqueName (const juce::String& prefix);

private:
    juce::String name;
    juce::File log;
    pid_t pid = -1;
    bool exited = false;
};

/** Two clients of one server: "<prefix>-player" with one output port "out" and
    "<prefix>-recorder" with input ports "in_1" .. "in_<channels>". The player feeds a signal
    from a given cycle on; the recorder stores the frames of the same cycles (indexed by the
    server's frame time, so a cycle a client missed leaves silence in its place instead of
    shifting what follows). Both count the xruns the server reports while they are active. */
class PlayerRecorder
{
public:
    PlayerRecorder (const juce::String& serverName, const juce::String& prefix, int recorderChannels);
    ~PlayerRecorder();

    bool isOpen() const noexcept { return player != nullptr && recorder != nullptr; }
    juce::String getPlayerPortName() const;
    juce::String getRecorderPortName (int channel) const;

    /** jack_connect through the player's connection; true when connected (or already). */
    bool connect (const juce::String& source, const juce::String& destination);
    /** Whether a port of that full name exists, and whether it is connected to another. */
    bool portExists (const juce::String& portName) const;
    bool isConnected (const juce::String& portName, const juce::String& otherPortName) const;

    struct Take
    {
        std::vector<std::vector<float>> channels; // what the recorder's ports received
        int xruns = 0;                             // xruns the server reported during the take
    };

    /** Plays signal once and records recordFrames frames per port from the cycle the signal
        starts in. Blocks until done (false, with a partial take, after timeoutMs). Not while
        loop() runs. */
    bool take (const std::vector<float>& signal, int recordFrames, int timeoutMs, Take& result);

    /** Plays signal over and over for the given time without recording; the xruns the server
        reported meanwhile. */
    int loop (const std::vector<float>& signal, int milliseconds);

    /** How far the take running now has recorded, in frames from the cycle its signal started
        in; 0 while no take runs. [any thread] */
    int getFramesTaken() const noexcept
    {
        return state.load (std::memory_order_acquire) == 2 ? framesRecorded.load (std::memory_order_acquire) : 0;
    }

    int getXrunCount() const noexcept { return xruns.load(); }
    jack_client_t* getPlayerClient() const noexcept { return player; }

private:
    static int processPlayer (jack_nframes_t frames, void* arg);
    static int processRecorder (jack_nframes_t frames, void* arg);
    static int onXrun (void* arg);
    /** Stops playing and recording; returns once no callback can still be using either. */
    void stopAndSettle();

    jack_client_t* player = nullptr;
    jack_client_t* recorder = nullptr;
    jack_port_t* playerPort = nullptr;
    std::vector<jack_port_t*> recorderPorts;

    // Set by the controlling thread before `state` changes, read by the process callbacks.
    const std::vector<float>* signal = nullptr;
    bool looping = false;
    std::vector<std::vector<float>> recording;
    std::atomic<int> state { 0 };                 // 0 idle, 1 armed, 2 playing
    std::atomic<jack_nframes_t> startFrame { 0 }; // the server frame time of the first played cycle
    std::atomic<int> framesRecorded { 0 };        // highest recorded index + 1
    std::atomic<int> xruns { 0 };
    std::atomic<int> playerCycles { 0 }, recorderCycles { 0 };
};
} // namespace jacktest
