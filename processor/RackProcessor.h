#pragma once

#include "cabfx/conv/IrCabFilter.h"
#include "processor/PluginProcessor.h"

#include <atomic>
#include <memory>

namespace nmdl
{
class KorvNAmpFilter;
}

namespace cmn
{
/** The processor base with the two blocks every rack carries: the neural amp block and the
    two-microphone cabinet. Routes every "amp_" and "cab_" parameter to them, keeps the cabinet's
    microphones and their parameters in step both ways, and remembers the editor's show mode in
    the processor state. */
class RackProcessor : public PluginProcessor,
                      public ircab::IrCabFilter::Listener
{
public:
    RackProcessor();
    ~RackProcessor() override;

    /** A new editor for this processor, sized and initialised, or null. */
    virtual juce::AudioProcessorEditor* createEditorInstance() = 0;

    /** Microphone choice index (0..3) to cabinet bank id, -1 for any other index. */
    virtual int micIndexToIrMic (int index);
    /** Cabinet bank id to microphone choice index, -1 for an id without a choice. */
    virtual int irMicToMicIndex (int micId);

    juce::AudioProcessorEditor* createEditor() override;
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void handleAsyncUpdate() override { PluginProcessor::handleAsyncUpdate(); }

    void prepareProcessing (int maximumBlockSize, double sampleRate) override;
    void releaseProcessing() override;
    void processAudio (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    /** While the whole processed path is bypassed: for the amp's memory after it last ran on the
        input (KorvNAmpFilter::memorySeconds, the longest of the parts that cannot be cleared),
        the path (processAudio, with every stage of a subclass) goes on running on silence, its
        output discarded, so that the amp and the pedals come back holding their response to
        silence. Then nothing runs, and the cabinet and the time effects (clearTails) start from
        silence when the path is heard again, as after their own switches. The block itself
        passes unchanged. */
    void processAudioBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    bool isSettledForOutput() noexcept override;
    void finishGlidesWhileSilent() noexcept override;
    void installFactoryPresets (const juce::File&) override {}

    // ircab::IrCabFilter::Listener: a microphone moved elsewhere (the cabinet view).
    void micChanged (ircab::IrCabFilter* filter, int mic, int micId) override;
    void distanceChanged (ircab::IrCabFilter* filter, int mic, int distance) override;
    void positionChanged (ircab::IrCabFilter* filter, int mic, int position) override;

    nmdl::KorvNAmpFilter* getAmpBlock() noexcept { return ampBlock.get(); }
    ircab::IrCabFilter* getCabinet() noexcept { return cabinet; }
    bool isAmpBypassed() const noexcept { return ampBypassed.load(); }
    /** The cabinet plays the responses its settings ask for (a switched-off cabinet takes them
        when it is switched on again). Never waits. [the thread that runs the blocks] */
    bool isCabinetLoaded() noexcept;

    /** Blocks in which the amp block or the cabinet met a non-finite or absurd sample at its
        input (replaced by 0) or gave one (block silenced). [any thread] */
    std::uint32_t getAmpFaultCount() const noexcept { return ampFaults.get(); }
    std::uint32_t getCabinetFaultCount() const noexcept { return cabinetFaults.get(); }

    /** The rack editor's show mode; saved with the state as "editor_show_mode". */
    int editorShowMode = 0;

private:
    void setMicParameter (ircab::IrCabFilter* filter, int mic, const char* const ids[2], float normalised);

    std::atomic<bool> ampBypassed { false };
    // The processed path running down on silence while bypassed (processAudioBypassed). [the
    // thread that runs the blocks]
    juce::AudioBuffer<float> runDownSilence;
    int runDownSamples = 0, runDownSamplesLeft = 0;
    bool runningDown = false;
    std::unique_ptr<nmdl::KorvNAmpFilter> ampBlock;
    std::shared_ptr<ircab::IrCabFilter> cabinetOwner;
    ircab::IrCabFilter* cabinet = nullptr;
    signalguard::FaultCounter ampFaults, cabinetFaults;
};
} // namespace cmn
