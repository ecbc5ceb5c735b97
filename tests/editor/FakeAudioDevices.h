#pragma once

#include "app/services/AppAdapter.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>
#include <utility>
#include <vector>

namespace editortest
{
/** What one fake device offers; tests may change it while the device exists (a driver whose
    offer changed). */
struct FakeDeviceOffer
{
    juce::String name;
    juce::Array<double> rates { 44100.0, 48000.0 };
    juce::Array<int> sizes { 64, 128, 256, 512 };
    juce::StringArray inputs { "In 1", "In 2" };
    juce::StringArray outputs { "Out 1", "Out 2" };
    /** Listed, but every open fails (a card that is busy or gone since the scan). */
    bool refusesToOpen = false;
    /** Runs like an audio server: its first rate and size and all its channels (every port
        connected), whatever was asked. */
    bool likeAServer = false;
    /** Whether it exists now (a server that runs, a card that is plugged in). Its type lists it
        only from the next scan on, as the platform's types do; an open fails while it is absent. */
    bool present = true;
};

class FakeDeviceType;

/** A device that runs no thread: open records what was asked, start tells the callback it is
    about to start. */
class FakeDevice : public juce::AudioIODevice
{
public:
    FakeDevice (const juce::String& deviceName, FakeDeviceType& ownerType, FakeDeviceOffer& deviceOffer);
    ~FakeDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return offer.outputs; }
    juce::StringArray getInputChannelNames() override { return offer.inputs; }
    juce::Array<double> getAvailableSampleRates() override { return serverLost ? juce::Array<double>() : offer.rates; }
    juce::Array<int> getAvailableBufferSizes() override { return serverLost ? juce::Array<int>() : offer.sizes; }
    int getDefaultBufferSize() override { return offer.sizes.isEmpty() ? 512 : offer.sizes.getFirst(); }

    juce::String open (const juce::BigInteger& inputs, const juce::BigInteger& outputs, double sampleRate,
                       int bufferSize) override;
    void close() override
    {
        stop();
        opened = false;
    }
    bool isOpen() override { return opened; }
    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        if (newCallback != nullptr && opened && callback == nullptr)
        {
            callback = newCallback;
            callback->audioDeviceAboutToStart (this);
        }
    }
    void stop() override
    {
        if (auto* old = std::exchange (callback, nullptr))
            old->audioDeviceStopped();
    }
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return serverLost ? 0 : currentSize; }
    double getCurrentSampleRate() override { return serverLost ? 0.0 : currentRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    /** What a device does when its server quits under it: the callback stops and the device
        closes itself, without the device manager being asked. */
    void vanish()
    {
        stop();
        opened = false;
    }

    /** The first half of what a JACK device does when its server quits: its client goes (rate and
        size read 0), then its callback stops, which makes the device manager post its change
        message; the device reads closed only after that (finishVanishing), so the message may be
        handled while it still reads open. */
    void loseServer()
    {
        serverLost = true;
        stop();
    }
    void finishVanishing() { opened = false; }

    /** Runs one block through the started callback with every active input at value. */
    void pushInputBlock (float value, int numSamples = 256)
    {
        if (callback == nullptr)
            return;
        const int numIns = activeInputs.countNumberOfSetBits();
        const int numOuts = activeOutputs.countNumberOfSetBits();
        juce::AudioBuffer<float> ins (juce::jmax (1, numIns), numSamples), outs (juce::jmax (1, numOuts), numSamples);
        for (int c = 0; c < ins.getNumChannels(); ++c)
            juce::FloatVectorOperations::fill (ins.getWritePointer (c), value, numSamples);
        callback->audioDeviceIOCallbackWithContext (ins.getArrayOfReadPointers(), numIns, outs.getArrayOfWritePointers(),
                                                    numOuts, numSamples, {});
    }

private:
    FakeDeviceType& type;
    FakeDeviceOffer& offer;
    juce::AudioIODeviceCallback* callback = nullptr;
    juce::BigInteger activeInputs, activeOutputs;
    double currentRate = 0.0;
    int currentSize = 0;
    bool opened = false;
    bool serverLost = false;
};

/** A device type listing the same devices for input and output: those present at its last
    scan. Set failOpen and every open fails with openError. */
class FakeDeviceType : public juce::AudioIODeviceType
{
public:
    FakeDeviceType (const juce::String& typeName, std::vector<FakeDeviceOffer> deviceOffers)
        : juce::AudioIODeviceType (typeName), offers (std::move (deviceOffers))
    {
        listPresentOffers();
    }

    void scanForDevices() override
    {
        ++scans;
        listPresentOffers();
    }
    juce::StringArray getDeviceNames (bool) const override { return listed; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override
    {
        return device != nullptr ? getDeviceNames (asInput).indexOf (device->getName()) : -1;
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String& inputName) override
    {
        const auto name = outputName.isNotEmpty() ? outputName : inputName;
        if (! listed.contains (name))
            return nullptr;
        for (auto& offer : offers)
            if (offer.name == name)
                return new FakeDevice (name, *this, offer);
        return nullptr;
    }

    FakeDeviceOffer& offer (int index) { return offers[(size_t) index]; }

    bool failOpen = false;
    juce::String openError { "The fake device refused to open." };
    int opens = 0;
    int scans = 0;

private:
    void listPresentOffers()
    {
        listed.clear();
        for (const auto& offer : offers)
            if (offer.present)
                listed.add (offer.name);
    }

    std::vector<FakeDeviceOffer> offers;
    juce::StringArray listed;
};

inline FakeDevice::FakeDevice (const juce::String& deviceName, FakeDeviceType& ownerType, FakeDeviceOffer& deviceOffer)
    : juce::AudioIODevice (deviceName, ownerType.getTypeName()), type (ownerType), offer (deviceOffer)
{
}

inline juce::String FakeDevice::open (const juce::BigInteger& inputs, const juce::BigInteger& outputs,
                                      double sampleRate, int bufferSize)
{
    close();
    ++type.opens;
    if (type.failOpen || offer.refusesToOpen)
        return type.openError;
    if (! offer.present)
        return "The fake device is gone.";

    activeInputs = inputs;
    activeInputs.setRange (offer.inputs.size(), juce::jmax (0, inputs.getHighestBit() + 1), false);
    activeOutputs = outputs;
    activeOutputs.setRange (offer.outputs.size(), juce::jmax (0, outputs.getHighestBit() + 1), false);
    currentRate = sampleRate;
    currentSize = bufferSize;
    serverLost = false;
    if (offer.likeAServer)
    {
        activeInputs.clear();
        activeInputs.setRange (0, offer.inputs.size(), true);
        activeOutputs.clear();
        activeOutputs.setRange (0, offer.outputs.size(), true);
        currentRate = offer.rates.isEmpty() ? 48000.0 : offer.rates.getFirst();
        currentSize = offer.sizes.isEmpty() ? 512 : offer.sizes.getFirst();
    }
    opened = true;
    return {};
}

/** A device manager whose only device types are the fakes it was given (type name and devices). */
class FakeDeviceManager : public juce::AudioDeviceManager
{
public:
    using TypeOffer = std::pair<juce::String, std::vector<FakeDeviceOffer>>;

    explicit FakeDeviceManager (std::vector<TypeOffer> typeSpecs) : offers (std::move (typeSpecs)) {}
    ~FakeDeviceManager() override { closeAudioDevice(); }

    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override
    {
        for (auto& [name, devices] : offers)
            types.add (new FakeDeviceType (name, devices));
    }

    FakeDeviceType& fakeType (int index)
    {
        return *dynamic_cast<FakeDeviceType*> (getAvailableDeviceTypes()[index]);
    }

    /** Opens a device of the first type with these channels, rate and size; returns the error. */
    juce::String openDevice (const juce::String& name, const juce::BigInteger& inputs, const juce::BigInteger& outputs,
                             double rate = 48000.0, int size = 256)
    {
        getAvailableDeviceTypes();
        AudioDeviceSetup s;
        s.outputDeviceName = s.inputDeviceName = name;
        s.inputChannels = inputs;
        s.outputChannels = outputs;
        s.useDefaultInputChannels = s.useDefaultOutputChannels = false;
        s.sampleRate = rate;
        s.bufferSize = size;
        return setAudioDeviceSetup (s, true);
    }

private:
    std::vector<TypeOffer> offers;
};

/** A bit mask with these bits set. */
inline juce::BigInteger bits (std::initializer_list<int> indices)
{
    juce::BigInteger mask;
    for (auto i : indices)
        mask.setBit (i);
    return mask;
}
/** Publishes a device manager in the application adapter for the object's life. */
struct ScopedStandaloneDeviceManager
{
    explicit ScopedStandaloneDeviceManager (juce::AudioDeviceManager* manager)
        : previous (std::exchange (adapter->standaloneDeviceManager, manager))
    {
    }
    /** Unpublishes as the audio host does: a synchronous change message afterwards lets whoever
        listens to the manager let go of it. */
    ~ScopedStandaloneDeviceManager()
    {
        auto* published = std::exchange (adapter->standaloneDeviceManager, previous);
        if (published != nullptr && published != previous)
            published->sendSynchronousChangeMessage();
    }

    std::shared_ptr<cmn::IAppAdapter> adapter = cmn::IAppAdapter::getInstance();
    juce::AudioDeviceManager* previous;
};

} // namespace editortest
