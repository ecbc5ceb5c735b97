#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <map>
#include <memory>
#include <mutex>

namespace cmn
{
/** The processor's MIDI ports.

    Ports live in two tables keyed by a port number; numbers below 0 are the manager's own (the
    two virtual ports of the standalone application, "from <product>" and "to <product>") and are
    neither saved nor used for incoming messages. Incoming messages of a port of number 0 or more
    are queued into that port's collector for the block processing.

    The enabled ports are remembered in the global settings as the children
    "EnabledMidiOutputPorts" / "EnabledMidiInputPorts" with one "MidiPort" ("Name", "Port") per
    port; those children are never created here, so nothing is written while the settings hold
    neither. The lists read at construction are kept and written back with the ports that are
    open, so a selection whose device is absent survives the run.

    A machine without a MIDI service (no ALSA sequencer) simply gives no virtual ports and empty
    device lists.

    Threading: construction, destruction, the device-list refresh and the port lists on the
    message thread; handleIncomingMidiMessage() on the framework's MIDI thread; the collectors
    on the audio thread through tryGetCollector(). */
class MidiDeviceManager : private juce::ChangeListener,
                          private juce::AsyncUpdater,
                          private juce::MidiInputCallback
{
public:
    /** One remembered port: the device's name and the port number it was enabled under. */
    struct PortRecord
    {
        juce::String name;
        int port = 0;

        bool operator== (const PortRecord& other) const { return name == other.name && port == other.port; }
    };

    enum class Direction { input, output };

    static constexpr int virtualPortNumber = -1;

    /** Makes the virtual ports in the standalone application, listens to the standalone's audio
        device manager when the adapter holds one, reads the remembered port lists and the
        device lists. [message thread] */
    MidiDeviceManager();

    /** Saves the enabled ports, stops listening to the device manager, closes every port. */
    ~MidiDeviceManager() override;

    /** The rate a new collector starts at; resets every existing collector to it. Called from
        the processor's preparation. */
    void setSampleRate (double newSampleRate);
    double getSampleRate() const noexcept { return sampleRate; }

    /** Fills both device lists from the system. [message thread] */
    void refreshAvailableDevices();
    juce::Array<juce::MidiDeviceInfo> getAvailableInputs() const;
    juce::Array<juce::MidiDeviceInfo> getAvailableOutputs() const;

    /** The remembered enabled ports of one direction, as they will be saved. */
    juce::Array<PortRecord> getEnabledPorts (Direction direction) const;
    void setEnabledPorts (Direction direction, const juce::Array<PortRecord>& ports);

    /** Writes the enabled ports into the global settings (only into children that exist). */
    void saveEnabledPorts();

    /** The collector of a port made beforehand with makeCollector(), or null; never allocates
        and never waits (null while the table is being changed). [audio thread] */
    juce::MidiMessageCollector* tryGetCollector (int port) noexcept;
    /** Makes the collector of a port when missing, reset to the current rate. May allocate. */
    juce::MidiMessageCollector& makeCollector (int port);

    bool hasVirtualInput() const noexcept { return virtualInput != nullptr; }
    bool hasVirtualOutput() const noexcept { return virtualOutput != nullptr; }
    int getNumCollectors() const;

    /** The framework's MIDI-thread callback, public for the processor's tests. */
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void handleAsyncUpdate() override;
    void readEnabledPorts();

    double sampleRate = 44100.0;

    mutable juce::SpinLock collectorLock;
    std::map<int, std::unique_ptr<juce::MidiMessageCollector>> collectors;

    std::map<int, juce::OwnedArray<juce::MidiInput>> inputPorts;
    std::map<int, juce::OwnedArray<juce::MidiOutput>> outputPorts;
    juce::MidiInput* virtualInput = nullptr;
    juce::MidiOutput* virtualOutput = nullptr;

    juce::Array<PortRecord> enabledInputs, enabledOutputs;

    mutable std::mutex deviceLock;
    juce::Array<juce::MidiDeviceInfo> availableInputs, availableOutputs;

    juce::AudioDeviceManager* listenedDeviceManager = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiDeviceManager)
};
} // namespace cmn
