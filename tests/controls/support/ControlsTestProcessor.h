#pragma once

#include "processor/DummyProcessor.h"
#include "processor/PluginProcessor.h"

#include <functional>
#include <map>

namespace testutil
{
/** Built before the processor base, whose MIDI port lists open the ALSA sequencer: keeps ALSA's
    complaints about a machine without one off standard error. */
struct ControlsTestProcessorAlsa
{
    ControlsTestProcessorAlsa();
};

/** A processor base for control and dialog tests. Besides the base's own parameters it owns a
    small test tree with one parameter of each kind the controls bind to, and its attachment
    factories bind to that tree:
    - toggleId: 0..1 with interval 1 (a two-position knob or a switch), default 0;
    - choiceId: three choices "One", "Two", "Three", default index 0;
    - continuousId: 0..20, continuous, default 5 (text "<value> dB" with one decimal);
    - bypassId "bypass": a bool parameter, default off.
    createEditor returns editorFactory() when set (null otherwise), so a test editor can stand in
    for the product's. [message thread] */
class ControlsTestProcessor : private ControlsTestProcessorAlsa,
                              public cmn::PluginProcessor
{
public:
    static constexpr const char* toggleId = "test_toggle";
    static constexpr const char* choiceId = "test_choice";
    static constexpr const char* continuousId = "test_level";
    static constexpr const char* bypassId = "bypass";

    ControlsTestProcessor();
    ~ControlsTestProcessor() override;

    juce::AudioProcessorValueTreeState& getTestTree() noexcept { return testTree; }

    /** The test tree's parameter of id (toggleId, choiceId, continuousId, bypassId). */
    juce::RangedAudioParameter& getTestParameter (const juce::String& id);

    /** Gesture begins and ends, and value changes, per test parameter since construction or the
        last resetCounts. Counted on the thread that reports them (the message thread here). */
    struct Counts
    {
        int gestureBegins = 0;
        int gestureEnds = 0;
        int valueChanges = 0;
    };
    Counts getCounts (const juce::String& id) const;
    void resetCounts();

    std::function<juce::AudioProcessorEditor*()> editorFactory;

    // cmn::PluginProcessor
    juce::AudioProcessorValueTreeState::SliderAttachment* createSliderAttachment (const juce::String& id, juce::Slider&) override;
    juce::AudioProcessorValueTreeState::ButtonAttachment* createButtonAttachment (const juce::String& id, juce::Button&) override;
    juce::AudioProcessorValueTreeState::ComboBoxAttachment* createComboBoxAttachment (const juce::String& id, juce::ComboBox&) override;
    void prepareProcessing (int, double) override {}
    void releaseProcessing() override {}
    void processAudio (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    void installFactoryPresets (const juce::File&) override {}
    juce::AudioProcessorEditor* createEditor() override;

private:
    struct Recorder;

    cmn::DummyProcessor testOwner;
    juce::AudioProcessorValueTreeState testTree;
    std::unique_ptr<Recorder> recorder;
};
} // namespace testutil
