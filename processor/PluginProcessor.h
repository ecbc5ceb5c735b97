#pragma once

#include "processor/FftAnalyser.h"
#include "processor/DummyProcessor.h"
#include "processor/FlaggedAsyncUpdater.h"
#include "processor/LevelMeasurer.h"
#include "processor/StateChangeDuck.h"
#include "cabfx/conv/LinearRamp.h"
#include "app/services/SignalGuard.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>

namespace cmn
{
class SettingsFile;
class MidiDeviceManager;

/** The processor base: the 54 parameters, the other state, the A/B slots, the view values and
    the frame of every block (input level, dry copy, bypass crossfade, input routing into a
    two-channel work buffer, output level, taps). Subclasses supply the DSP through
    prepareProcessing / processAudio / releaseProcessing. */
class PluginProcessor : public juce::AudioProcessor,
                        public juce::AudioProcessorValueTreeState::Listener,
                        public FlaggedAsyncUpdater,
                        public juce::ActionBroadcaster
{
public:
    PluginProcessor();
    ~PluginProcessor() override;

    static constexpr const char* defaultPresetUid = "{04C6D348-F041-D486-003F-DD970C58DE41}";

    /** The stored view values a restore accepts. An editor side (pixels) is at most
        maxEditorSide, more than any arrangement of screens shows: a larger one would only make
        the editor lay out (and its lists fill) a window nobody sees. The view scale runs from
        minViewScale to maxViewScale, the factors the compact editor's size limits are made of
        (a quarter to four times its control panel). A side outside counts as absent (-1), a
        scale outside as 1. */
    static constexpr int maxEditorSide = 16384;
    static constexpr float minViewScale = 0.25f;
    static constexpr float maxViewScale = 4.0f;

    /** The element "state" of a stored state (the framework's binary XML wrapper: "VC2!", a
        32-bit length, the UTF-8 text and a terminating zero), read through the guarded reader;
        null, with the reason in whyNot, when setStateInformation would ignore the data. Any
        thread. */
    static std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes, juce::String* whyNot = nullptr);

    /** Broadcast after every perform and undo of an A/B switch. */
    static constexpr const char* abSwitchMessage = "ABSC";

    /** The undoable A/B actions (processor/ABStateActions.h). */
    class SwitchABStatesAction;
    class CopyABStatesAction;
    /** The marks at both ends of an undo step set in silence (processor/SilentStepMark.h). */
    class SilentStepMark;
    /** The preset uid a preset load's undo step puts back and sets again (processor/PresetUidChange.h). */
    class PresetUidChange;

    //==============================================================================
    // Parameter changes
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void handleAsyncUpdate() override;

    //==============================================================================
    // Subclass hooks
    virtual void prepareProcessing (int maximumBlockSize, double sampleRate) = 0;
    virtual void releaseProcessing() = 0;
    virtual void resetProcessing() {}
    virtual void processAudio (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) = 0;
    virtual void processAudioBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) {}
    /** Whether every part has taken the settings it was last given (no model set, response
        or circuit still on its way or fading in): the output stays silent after a preset or an
        A/B switch until it is (StateChangeDuck). Never waits. [the thread that runs the blocks] */
    virtual bool isSettledForOutput() noexcept { return true; }
    /** Clears what the time effects still ring with, before the output fades in after such a
        change: the new sound starts clean. [the thread that runs the blocks] */
    virtual void clearTails() noexcept {}
    /** Ends at once the glides that exist only to be heard smoothly, while the output is held
        silent after such a change. [the thread that runs the blocks] */
    virtual void finishGlidesWhileSilent() noexcept {}

    /** The value the DSP uses for a raw parameter value: a linear gain for the two level
        faders (20 ln x + 6 dB; silence at -100 dB or below), the raw value otherwise. */
    virtual float toProcessingValue (const juce::String& parameterID, float rawValue);

    virtual juce::AudioProcessorValueTreeState::SliderAttachment* createSliderAttachment (const juce::String& id, juce::Slider&);
    virtual juce::AudioProcessorValueTreeState::ButtonAttachment* createButtonAttachment (const juce::String& id, juce::Button&);
    virtual juce::AudioProcessorValueTreeState::ComboBoxAttachment* createComboBoxAttachment (const juce::String& id, juce::ComboBox&);

    virtual void installFactoryPresets (const juce::File& presetsFolder) = 0;

    //==============================================================================
    // Dialog services (through the dialogs the controls library registers,
    // processor/DialogServices.h). [message thread]

    /** Shows content in a full-window dialog over the open editor (dim alpha 0.25); the dialog
        then owns it and this returns true. With no editor open (or no dialogs registered, or no
        content) nothing is shown, false is returned and the caller keeps content. */
    virtual bool showDialog (const juce::String& title, juce::Component* content, bool showDismissButton,
                             bool closeOnOutsideClick);

    /** Posts a question box (buttonText = 1, "Cancel" = 0) for the editor open when the post
        runs. Takes ownership of callback: when nothing is shown (empty question, the processor
        or the editor gone by then) it is deleted uncalled. */
    void showAskUser (const juce::String& question, juce::ModalComponentManager::Callback* callback,
                      const juce::String& buttonText);

    /** Posts a message box with the result's error text and "Okay" for the editor open when the
        post runs. A successful result shows nothing. Takes ownership of callback, deleted
        uncalled when nothing is shown. */
    void showErrorMessage (const juce::Result& result, juce::ModalComponentManager::Callback* callback);

    virtual void copyParametersState (bool);
    virtual void storeParametersToTree (juce::XmlElement& element);
    virtual void loadParametersFromTree (juce::XmlElement& element);
    virtual bool isTreeEqualToParameters (juce::XmlElement& element);
    /** Whether loading the element would change any parameter, compared as the parameters hold
        their values (a value between two steps lands on one). */
    bool changesParameters (const juce::XmlElement& element);
    /** What the preset manager does with a preset: loadParametersFromTree as an undo step of its
        own, named transactionName, whose undo and redo are set in silence as the load is; its undo
        brings back the preset uid from before the load, its redo the one the load set. A load
        that changes no parameter records no step. [message thread] */
    void loadParametersAsUndoStep (juce::XmlElement& element, const juce::String& transactionName);
    virtual juce::XmlElement& getDefaultPreset() { return defaultPreset; }

    //==============================================================================
    // juce::AudioProcessor
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void memoryWarningReceived() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    void reset() override { resetProcessing(); }
    juce::AudioProcessorParameter* getBypassParameter() const override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    juce::AudioProcessorValueTreeState& getParameterTree() noexcept { return parameters; }
    juce::AudioProcessorValueTreeState& getOtherState() noexcept { return otherState; }
    juce::UndoManager& getUndoManager() noexcept { return undoManager; }

    /** Sets the view scale unless it is within 0.001 of the current one; mirrors it into the
        global settings. */
    void setViewScale (float newScale);

    double getCurrentSampleRate() const noexcept { return currentSampleRate; }
    int getMaximumBlockSize() const noexcept { return maximumBlockSize; }

    /** The toolbar's slot buttons: nothing when that slot is already active (returns false);
        otherwise a new undo transaction "a_state" (slot 0) or "b_state" (slot 1) that performs a
        SwitchABStatesAction. [message thread] */
    bool selectABState (int slotIndex);

    /** The toolbar's sync command: nothing when the two slots are equivalent (returns false);
        otherwise a new undo transaction "sync_state" that performs a CopyABStatesAction.
        [message thread] */
    bool syncABStates();

    LevelMeasurer::Ptr getInputMeasurer() const noexcept { return inputMeasurer; }
    LevelMeasurer::Ptr getOutputMeasurer() const noexcept { return outputMeasurer; }
    FftAnalyser<float>::Ptr getInputAnalyser() const noexcept { return inputAnalyser; }
    FftAnalyser<float>::Ptr getOutputAnalyser() const noexcept { return outputAnalyser; }
    MidiDeviceManager& getMidiDeviceManager() noexcept { return *midiDeviceManager; }

    /** Stored callables run on the "otherState" element after the base read or wrote it. */
    std::function<void (juce::XmlElement&)> stateReadHook, stateWriteHook;

    // A/B slots and the view values; message thread.
    juce::XmlElement abStates[2] { juce::XmlElement ("ab_state"), juce::XmlElement ("ab_state") };
    bool bState = false;
    int viewMode = 1;
    float viewScale = 1.0f;
    int editorWidth = -1, editorHeight = -1;
    float ctrlX = 0.5f, ctrlY = 0.0f;
    juce::String currentPresetUid { defaultPresetUid };

    /** Analyser taps: called on the audio thread with (block, first channel, channel count). */
    using Tap = std::function<void (const juce::AudioBuffer<float>&, int, int)>;
    Tap inputTap, outputTap;

    /** Blocks whose input held a non-finite sample or one beyond the input ceiling (they were
        replaced by 0 or clipped), and blocks whose output still held a bad sample (cleared).
        [any thread] */
    std::uint32_t getInputFaultCount() const noexcept { return inputFaults.get(); }
    std::uint32_t getOutputFaultCount() const noexcept { return outputFaults.get(); }

protected:
    /** The bypass wet factor (1 = processed, 0 = dry); read by tests and meters. */
    const cnv::LinearRamp& getBypassMix() const noexcept { return bypassMix; }

public:
    /** The silence around a change of many parameters at once; read by tests. */
    const StateChangeDuck& getStateChangeDuck() const noexcept { return stateChangeDuck; }

private:
    StateChangeDuck stateChangeDuck;

private:
    signalguard::FaultCounter inputFaults, outputFaults;

    struct Smoothing
    {
        std::atomic<bool> pending { false };
        std::atomic<bool> hasNewTarget { false };
        std::atomic<float> newTarget { 0.0f };
        cnv::LinearRamp ramp; // advanced by the audio thread (and reset by prepareToPlay)
    };

    void applyNewTarget (Smoothing& s) noexcept;
    void postRescanTask (const juce::File& folder);

    /** Records `change`, which sets many parameters at once, as the undo step transactionName
        between two SilentStepMarks. [message thread] */
    void performStepInSilence (const juce::String& transactionName, bool silences, const std::function<void()>& change);
    // Called by the marks while an undo or a redo replays such a step. [message thread]
    void beginStepInSilence (bool silences);
    void endStepInSilence();
    std::unique_ptr<StateChangeDuck::Scope> stepSilence;

    DummyProcessor dummyProcessor;
    juce::UndoManager undoManager { 500000, 30 };
    juce::AudioProcessorValueTreeState parameters;
    juce::AudioProcessorValueTreeState otherState;

    double currentSampleRate = 0.0;
    int maximumBlockSize = 1024;

    juce::AudioBuffer<float> dryCopy, workBuffer;
    cnv::LinearRamp bypassMix;
    std::atomic<float>* bypassValue = nullptr;
    std::atomic<float>* inModeValue = nullptr;

    std::map<juce::String, std::unique_ptr<Smoothing>> smoothing;
    Smoothing* inLevelSmoothing = nullptr;
    Smoothing* outLevelSmoothing = nullptr;

    juce::XmlElement defaultPreset;
    std::unique_ptr<MidiDeviceManager> midiDeviceManager;
    bool hostBypass = false;
    std::shared_ptr<SettingsFile> settingsFile;

    LevelMeasurer::Ptr inputMeasurer, outputMeasurer;
    FftAnalyser<float>::Ptr inputAnalyser, outputAnalyser;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PluginProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginProcessor)
};
} // namespace cmn
