#pragma once

#include "processor/RackProcessor.h"

#include <functional>
#include <memory>

class BrimtorEffectChain;

/** The product's processor: the rack with the pedals in front (noise gate, overdrive, booster)
    and the post-effects behind (chorus, then room or hall reverb). Switches the amp block
    between the two embedded model packs with "amp_red", re-applies every rack parameter on each
    preparation and installs the factory presets. */
class BrimtorProcessor : public cmn::RackProcessor
{
public:
    BrimtorProcessor();
    ~BrimtorProcessor() override;

    /** Gain on every amp pack's output, in dB: the packs are level-matched (each model at its
        slot's loudness, -10 to -6 dB), and -15.6 dB brings them to the level the amp's level
        range (-18 to +18 dB), the cabinet and the factory presets were set for. */
    static constexpr float ampPackLevelDb = -15.6f;

    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void handleAsyncUpdate() override { cmn::RackProcessor::handleAsyncUpdate(); }

    void prepareProcessing (int maximumBlockSize, double sampleRate) override;
    void releaseProcessing() override { cmn::RackProcessor::releaseProcessing(); }
    void processAudio (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void installFactoryPresets (const juce::File& presetsFolder) override;
    void clearTails() noexcept override;
    /** The editor from editorFactory, or none while no factory is set. */
    juce::AudioProcessorEditor* createEditorInstance() override;

    /** Builds the product's editor, sized and initialised. The processor cannot see the editor
        classes; the product layer above them sets this (createProductProcessor does). */
    std::function<juce::AudioProcessorEditor* (BrimtorProcessor&)> editorFactory;

    BrimtorEffectChain& getEffects() noexcept { return *effects; }

    /** The pack the amp block was last given: -1 none yet, 0 normal, 1 red. */
    int getLoadedAmpPack() const noexcept { return loadedAmpPack; }

    /** True when the amp's model set, the cabinet's responses and the tone stack have loaded
        and no fade of the model set or the cabinet is running (offline rendering waits for
        this, then prepares again). [the thread that runs the blocks] */
    bool isFullyLoaded();

    /** The parts isFullyLoaded still waits for, named for the user ("the tone stack", "the amp
        models", "the cabinet responses"); empty when it waits for none. Allocates: for a
        message after a wait gave up, never for the audio thread. */
    juce::StringArray describeUnfinishedLoads();

private:
    bool isAmpLoaded();

    void switchAmpPack (bool red);

    int loadedAmpPack = -1;
    bool spareSetExpected = false; // the other channel has a pack: its set is to stand by
    std::unique_ptr<BrimtorEffectChain> effects;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrimtorProcessor)
};
