/*
 * Supplies the least an audio processor must implement, so that a parameter tree can be attached
 * to an object that handles no sound. Processing leaves its buffers untouched, and there is no
 * editor, MIDI or saved state.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace cmn
{
/** A processor with no function but to own a parameter tree: the "otherState" tree of the
    processor base, or the layout's parameters where only their conversions are wanted. */
class DummyProcessor : public juce::AudioProcessor
{
public:
    // Both stereo buses exist but start disabled.
    DummyProcessor()
        : juce::AudioProcessor (BusesProperties()
                                    .withInput ("Input", juce::AudioChannelSet::stereo(), false)
                                    .withOutput ("Output", juce::AudioChannelSet::stereo(), false))
    {
    }

    const juce::String getName() const override { return {}; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    // One nameless program, so the current index 0 lies within the count.
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    // Nothing is written here and setStateInformation() ignores what it gets, so whoever owns the
    // parameter tree must save and restore its values itself.
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
    bool isBusesLayoutSupported (const BusesLayout&) const override { return true; }
};
} // namespace cmn
