#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace cmn
{
/** Stand-in for the product processor until the processing core exists: a two-in/two-out
    pass-through with input level, output level and bypass, buses "Stereo In"/"Stereo Out",
    and the product's state form (the framework's "VC2!" binary XML of an element "state"
    holding the "params" tree). Delete this folder when the real processor provides
    createProductProcessor(). */
class InterimProcessor : public juce::AudioProcessor
{
public:
    InterimProcessor();
    ~InterimProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;   // [audio thread]

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    /** [message thread] */
    void getStateInformation (juce::MemoryBlock& destData) override;
    /** Acts only on a "VC2!" block whose XML root is "state" (any case); ignores anything else.
        [message thread] */
    void setStateInformation (const void* data, int sizeInBytes) override;

    juce::AudioProcessorValueTreeState& getParameterTree() noexcept { return parameters; }

private:
    static constexpr double rampSeconds = 0.05;

    juce::AudioProcessorValueTreeState parameters;
    std::atomic<float>* inLevelDb = nullptr;
    std::atomic<float>* outLevelDb = nullptr;
    std::atomic<float>* bypass = nullptr;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> gain;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InterimProcessor)
};
} // namespace cmn
