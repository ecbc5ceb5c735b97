/*
 * Passes stereo audio through with one smoothed gain, and saves and restores the parameters behind
 * it. The constructor builds the parameter tree and keeps pointers to its atomic values, which
 * processBlock reads once per block to set the target of a linear ramp. prepareToPlay has to come
 * before processing, since it gives the ramp its length. State travels as XML: getStateInformation
 * wraps a copy of the tree, and setStateInformation replaces the tree from the same shape.
 */
#include "app/shell/interim/InterimProcessor.h"

#include "app/services/AppAdapter.h"
#include "app/shell/interim/InterimEditor.h"

namespace cmn
{
namespace
{
juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
{
    using Range = juce::NormalisableRange<float>;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "in_level", 1 }, "Input Level",
                                                             Range (-24.0f, 24.0f, 0.1f), 0.0f,
                                                             juce::AudioParameterFloatAttributes().withLabel ("dB")));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "bypass", 1 }, "Bypass", false));
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "out_level", 1 }, "Output Level",
                                                             Range (-24.0f, 24.0f, 0.1f), 0.0f,
                                                             juce::AudioParameterFloatAttributes().withLabel ("dB")));
    return layout;
}

void recordWrapperType()
{
    auto adapter = IAppAdapter::getInstance();
    const juce::ScopedLock sl (adapter->lock);
    adapter->wrapperType = isStandaloneWrapper.load() ? IAppAdapter::wrapperTypeStandalone
                                                      : IAppAdapter::wrapperTypeUndefined;
}
} // namespace

InterimProcessor::InterimProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Stereo In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Stereo Out", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "params", createLayout())
{
    recordWrapperType();
    // The atomics belong to the parameter tree; keeping the pointers spares the audio thread a
    // lookup by ID.
    inLevelDb = parameters.getRawParameterValue ("in_level");
    outLevelDb = parameters.getRawParameterValue ("out_level");
    bypass = parameters.getRawParameterValue ("bypass");
}

InterimProcessor::~InterimProcessor() = default;

const juce::String InterimProcessor::getName() const
{
    return IAppAdapter::getInstance()->getProductName();
}

void InterimProcessor::prepareToPlay (double sampleRate, int)
{
    // The ramp's length is counted in samples: 0.05 s at 48000 Hz is 2400 steps. It starts at
    // unity, so a stored level fades in from there.
    gain.reset (sampleRate, rampSeconds);
    gain.setCurrentAndTargetValue (1.0f);
}

void InterimProcessor::releaseResources() {}

bool InterimProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo()
           && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

void InterimProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    // Channels without a matching input may hold leftover data, so they are silenced.
    for (int ch = getTotalNumInputChannels(); ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());

    const bool bypassed = bypass->load (std::memory_order_relaxed) >= 0.5f;
    const float levelDb = inLevelDb->load (std::memory_order_relaxed) + outLevelDb->load (std::memory_order_relaxed);
    // Decibels add where gains multiply, so one factor covers both levels: +6 dB in and -6 dB out
    // give 0 dB, a gain of 1. Bypass ramps to unity too, which avoids a click.
    gain.setTargetValue (bypassed ? 1.0f : juce::Decibels::decibelsToGain (levelDb));

    // Unity gain changes nothing, but a ramp still on its way to 1 has to be played out first.
    if (! gain.isSmoothing() && juce::approximatelyEqual (gain.getTargetValue(), 1.0f))
        return;

    const int numChannels = juce::jmin (buffer.getNumChannels(), 2);

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        // Advanced once per sample, outside the channel loop, so both channels get the same gain
        // and the ramp keeps its length.
        const float g = gain.getNextValue();

        for (int ch = 0; ch < numChannels; ++ch)
            buffer.getWritePointer (ch)[i] *= g;
    }
}

juce::AudioProcessorEditor* InterimProcessor::createEditor()
{
    return new InterimEditor (*this);
}

void InterimProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::XmlElement state ("state");

    // release() hands the element to state, which deletes its children.
    if (auto params = parameters.copyState().createXml())
        state.addChildElement (params.release());

    copyXmlToBinary (state, destData);
}

void InterimProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // getXmlFromBinary checks the size, the "VC2!" magic and a positive stored length, and
    // parses at most the bytes present.
    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("state"))
        return;

    // Without a "params" child the current values stay. The name matches the tree type given in
    // the constructor.
    if (auto* params = xml->getChildByName ("params"))
        parameters.replaceState (juce::ValueTree::fromXml (*params));
}
} // namespace cmn
