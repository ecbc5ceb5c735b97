/*
 * Manages MIDI ports: the enabled ports kept in the settings, the available devices, the open
 * devices by port number, and a message collector per input port. Construction opens virtual ports
 * in the standalone wrapper, then reads the settings. An arriving message goes from
 * handleIncomingMidiMessage() into its port's collector, which tryGetCollector() hands to a
 * reader. saveEnabledPorts() writes the lists back on an async update and on destruction.
 * collectorLock guards the collectors and deviceLock the available devices.
 */
#include "processor/MidiDeviceManager.h"

#include "app/services/AppAdapter.h"
#include "app/services/SettingsFile.h"

namespace cmn
{
namespace
{
const juce::Identifier enabledOutputsTag { "EnabledMidiOutputPorts" };
const juce::Identifier enabledInputsTag { "EnabledMidiInputPorts" };
const juce::Identifier midiPortTag { "MidiPort" };
const juce::Identifier nameProperty { "Name" };
const juce::Identifier portProperty { "Port" };

// Loads the settings on first use. A ValueTree is a handle to shared data, so changes made through
// the returned copy reach the settings themselves.
juce::ValueTree settingsTree()
{
    auto settings = SettingsFile::getInstance();
    if (! settings->isLoaded())
        settings->load();
    return settings->tree;
}

// A missing list arrives as an invalid tree without children and gives an empty result. Port text
// that is not a number reads as 0.
juce::Array<MidiDeviceManager::PortRecord> readPortList (const juce::ValueTree& list)
{
    juce::Array<MidiDeviceManager::PortRecord> records;
    for (const auto& child : list)
    {
        if (! child.hasType (midiPortTag))
            continue;

        const auto name = child.getProperty (nameProperty).toString();
        const auto port = child.getProperty (portProperty).toString().getIntValue();
        // Numbers below 0 are the manager's own ports and never stored; a damaged entry with no
        // name names no device.
        if (name.isNotEmpty() && port >= 0)
            records.addIfNotAlreadyThere ({ name, port });
    }
    return records;
}

// Replaces the stored entries as a whole, and only in a list element that already exists.
void writePortList (juce::ValueTree list, const juce::Array<MidiDeviceManager::PortRecord>& records)
{
    if (! list.isValid())
        return;

    list.removeAllChildren (nullptr);
    for (const auto& r : records)
    {
        juce::ValueTree port (midiPortTag);
        port.setProperty (nameProperty, r.name, nullptr);
        port.setProperty (portProperty, r.port, nullptr);
        list.appendChild (port, nullptr);
    }
}

// Merges the enabled ports with the devices now open: with A enabled on port 1 and B open on port
// 1, both are kept. The records come in by value, so the manager's own list does not change.
template <typename PortType>
juce::Array<MidiDeviceManager::PortRecord> withOpenPorts (juce::Array<MidiDeviceManager::PortRecord> records,
                                                          const std::map<int, juce::OwnedArray<PortType>>& table)
{
    for (const auto& [port, devices] : table)
        if (port >= 0)
            for (auto* device : devices)
                records.addIfNotAlreadyThere ({ device->getName(), port });
    return records;
}
} // namespace

MidiDeviceManager::MidiDeviceManager()
{
    auto adapter = IAppAdapter::getInstance();

    if (adapter->wrapperType.load() == IAppAdapter::wrapperTypeStandalone)
    {
        const auto product = adapter->getProductName();

        // A system without a MIDI service refuses both; the manager then has no virtual ports.
        if (auto out = juce::MidiOutput::createNewDevice ("from " + product))
        {
            virtualOutput = out.get();
            outputPorts[virtualPortNumber].add (out.release());
        }

        if (auto in = juce::MidiInput::createNewDevice ("to " + product, this))
        {
            virtualInput = in.get();
            in->start();
            inputPorts[virtualPortNumber].add (in.release());
        }
    }

    if (auto* deviceManager = adapter->standaloneDeviceManager)
    {
        deviceManager->addChangeListener (this);
        listenedDeviceManager = deviceManager;
    }

    readEnabledPorts();
    refreshAvailableDevices();
}

MidiDeviceManager::~MidiDeviceManager()
{
    // A pending update must not reach an object being destroyed. Saving comes before the tables
    // are emptied because withOpenPorts() reads the open devices from them.
    cancelPendingUpdate();
    saveEnabledPorts();

    // Stop listening, but only to a device manager the adapter still holds: the host clears the
    // adapter's pointer before it deletes its device manager.
    if (listenedDeviceManager != nullptr)
    {
        auto adapter = IAppAdapter::getInstance();
        if (adapter->standaloneDeviceManager == listenedDeviceManager)
            listenedDeviceManager->removeChangeListener (this);
        listenedDeviceManager = nullptr;
    }

    // Inputs are stopped before the tables are cleared, since their callback searches inputPorts
    // and can create collectors.
    for (auto& [port, devices] : inputPorts)
        for (auto* device : devices)
            device->stop();

    inputPorts.clear();
    outputPorts.clear();
    virtualInput = nullptr;
    virtualOutput = nullptr;

    const juce::SpinLock::ScopedLockType sl (collectorLock);
    collectors.clear();
}

void MidiDeviceManager::readEnabledPorts()
{
    const auto tree = settingsTree();
    enabledOutputs = readPortList (tree.getChildWithName (enabledOutputsTag));
    enabledInputs = readPortList (tree.getChildWithName (enabledInputsTag));
}

void MidiDeviceManager::saveEnabledPorts()
{
    auto tree = settingsTree();
    writePortList (tree.getChildWithName (enabledOutputsTag), withOpenPorts (enabledOutputs, outputPorts));
    writePortList (tree.getChildWithName (enabledInputsTag), withOpenPorts (enabledInputs, inputPorts));
}

juce::Array<MidiDeviceManager::PortRecord> MidiDeviceManager::getEnabledPorts (Direction direction) const
{
    return direction == Direction::input ? enabledInputs : enabledOutputs;
}

// Changes the list in memory only; saveEnabledPorts() stores it. Given A on port -1, A on port 1
// and A on port 1 again, one record remains.
void MidiDeviceManager::setEnabledPorts (Direction direction, const juce::Array<PortRecord>& ports)
{
    juce::Array<PortRecord> kept;
    for (const auto& p : ports)
        if (p.port >= 0 && p.name.isNotEmpty())
            kept.addIfNotAlreadyThere (p);

    (direction == Direction::input ? enabledInputs : enabledOutputs) = kept;
}

void MidiDeviceManager::refreshAvailableDevices()
{
    // The system is queried before the lock is taken, so a slow device scan does not hold up
    // readers of the lists.
    auto inputs = juce::MidiInput::getAvailableDevices();
    auto outputs = juce::MidiOutput::getAvailableDevices();

    const std::lock_guard<std::mutex> guard (deviceLock);
    availableInputs = std::move (inputs);
    availableOutputs = std::move (outputs);
}

juce::Array<juce::MidiDeviceInfo> MidiDeviceManager::getAvailableInputs() const
{
    const std::lock_guard<std::mutex> guard (deviceLock);
    return availableInputs;
}

juce::Array<juce::MidiDeviceInfo> MidiDeviceManager::getAvailableOutputs() const
{
    const std::lock_guard<std::mutex> guard (deviceLock);
    return availableOutputs;
}

void MidiDeviceManager::setSampleRate (double newSampleRate)
{
    sampleRate = (double) (float) newSampleRate;

    const juce::SpinLock::ScopedLockType sl (collectorLock);
    // A reset also discards the messages still queued in the collector.
    for (auto& [port, collector] : collectors)
        collector->reset (sampleRate);
}

// Null means either that the port has no collector yet or that the lock is busy at this moment;
// callers must accept both.
juce::MidiMessageCollector* MidiDeviceManager::tryGetCollector (int port) noexcept
{
    const juce::SpinLock::ScopedTryLockType stl (collectorLock);
    if (! stl.isLocked())
        return nullptr;

    const auto it = collectors.find (port);
    return it == collectors.end() ? nullptr : it->second.get();
}

// The reference stays valid after the lock is released: the map owns each collector through a
// unique_ptr, and nothing here removes one before the destructor. A new collector needs its rate
// set before the first message.
juce::MidiMessageCollector& MidiDeviceManager::makeCollector (int port)
{
    const juce::SpinLock::ScopedLockType sl (collectorLock);
    auto& slot = collectors[port];
    if (slot == nullptr)
    {
        slot = std::make_unique<juce::MidiMessageCollector>();
        slot->reset (sampleRate);
    }
    return *slot;
}

int MidiDeviceManager::getNumCollectors() const
{
    const juce::SpinLock::ScopedLockType sl (collectorLock);
    return (int) collectors.size();
}

// Devices that share a port feed one collector, so messages from two inputs on port 2 both land in
// collector 2. A source found under no port is ignored.
void MidiDeviceManager::handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message)
{
    for (auto& [port, devices] : inputPorts)
    {
        if (! devices.contains (source))
            continue;

        if (port < 0)
            return; // the virtual input's messages are not passed on

        makeCollector (port).addMessageToQueue (message);
        return;
    }
}

void MidiDeviceManager::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refreshAvailableDevices();
}

void MidiDeviceManager::handleAsyncUpdate()
{
    saveEnabledPorts();
}
} // namespace cmn
