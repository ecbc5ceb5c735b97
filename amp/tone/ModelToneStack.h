#pragma once

#include "amp/tone/HandOverFifo.h"
#include "amp/tone/ToneStackCircuit.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace nmdl
{
/** The circuit model of the amp's tone controls. Every change of a knob, of the amp type or of
    the format builds a new ToneStackCircuit on the message thread; the audio thread takes it
    whole at the start of its next block and crossfades it in. The circuits run side by side on
    the same input (or the older ones on an input of their own: the amp's old sound while its
    model stage moves) and their outputs are mixed, (1 - w) * older + w * newer, w running
    0 .. 1 over 5 ms, or along a weight the owner gives (the amp's whole-path crossfade), so the
    new tone arrives with the sound it belongs to. Run in series instead, a half-faded pair
    would be partly both tone stacks at once and partly no tone stack at all, louder than
    either.

    Threading:
    - message thread: setAmpType, setKnob, handleAsyncUpdate (builds, designs and prepares a
      circuit before the audio thread can see it) and the collection of retired circuits;
    - audio device thread with audio stopped: prepare (may allocate and free);
    - audio thread: takeNewCircuits and process, which never allocate, free, lock or wait.
      Circuits that have faded out are handed back to the message thread to be freed.
    Several knob moves before the message thread runs give one rebuild with the latest values. */
template <typename SampleType>
class ModelToneStack : public juce::AsyncUpdater
{
public:
    static constexpr int maxCircuits = 16;

    ModelToneStack();
    ~ModelToneStack() override;

    // [message thread]
    /** 1..25 selects an amp type, 0 none (the owner then uses its fallback bands). */
    void setAmpType (int type);
    /** Knob 0 bass, 1 middle, 2 treble, position 0..1; other indexes do nothing. */
    void setKnob (int index, double position);
    void handleAsyncUpdate() override;
    /** Frees circuits the audio thread has retired; also run by a timer. */
    void collectRetired();

    // [audio device thread, audio stopped]
    /** Stores the format, keeps only the newest circuit (a circuit that was fading out is
        dropped, never restarted) and prepares it again, which restarts its fade-in. */
    void prepare (double sampleRate, int blockSize);
    void prepare (int, double) = delete; // rate first: a swapped call does not compile

    // [audio thread]
    enum class Arrival
    {
        fade,   // over 5 ms
        follow, // along the weights given to process() (its newest circuit only)
        jump    // at once (the output is silent)
    };

    /** Takes a newly built circuit, if any, and starts the crossfade to it; true if one came. */
    bool takeNewCircuits (Arrival arrival = Arrival::fade) noexcept;
    /** Runs the circuits and mixes them. `newestWeights` (numSamples values, or null) guides a
        circuit taken with Arrival::follow: its weight becomes the largest of them seen so far
        (never back). With `olderInput` the circuits older than the newest run on that signal
        instead of `data` (the old path's own input, when what comes before the tone stack
        changes along with it). Circuits hidden under one fully faded in are handed to the
        message thread. */
    void process (SampleType* data, int numSamples, const float* newestWeights = nullptr,
                  const SampleType* olderInput = nullptr) noexcept;
    /** Whether a built circuit waits to be taken. [audio thread] */
    bool hasNewCircuit() const noexcept { return incoming.getNumReady() > 0; }

    int getAmpType() const noexcept { return ampType.load(); }
    double getKnob (int index) const noexcept;

    // For tests and diagnostics.
    int getNumCircuits() const noexcept { return numCircuits; }
    const ToneStackCircuit* getCircuit (int index) const noexcept;
    /** How far circuit `index` has faded in over the ones older than it (0 .. 1). */
    float getFadeWeight (int index) const noexcept;
    int getNumBuilds() const noexcept { return numBuilds.load(); }
    /** True when no rebuild is pending or running and no built circuit waits for the audio
        thread: the newest circuit reflects the latest type and knobs. */
    bool isUpToDate() const noexcept { return ! isUpdatePending() && ! building.load() && incoming.getNumReady() == 0; }

private:
    struct Collector : juce::Timer
    {
        explicit Collector (ModelToneStack& o) : owner (o) {}
        void timerCallback() override { owner.collectRetired(); }
        ModelToneStack& owner;
    };

    void offerWaiting();
    bool retire (std::unique_ptr<ToneStackCircuit>& circuit) noexcept;
    void discard (std::unique_ptr<ToneStackCircuit>& circuit) noexcept;
    void dropHiddenCircuits() noexcept;

    std::atomic<double> sampleRate { 44100.0 };
    std::atomic<int> blockSize { 0 };
    std::atomic<int> ampType { 0 };
    std::atomic<double> bass { 0.5 }, middle { 0.5 }, treble { 0.5 };
    std::atomic<std::uint32_t> formatGeneration { 0 };
    std::atomic<bool> building { false };
    std::atomic<int> numBuilds { 0 };

    // Message-thread side.
    std::unique_ptr<ToneStackCircuit> waiting;
    Collector collector { *this };

    HandOverFifo<ToneStackCircuit, 8> incoming;
    HandOverFifo<ToneStackCircuit, 64> retired;

    // Audio side: newest first.
    std::array<std::unique_ptr<ToneStackCircuit>, maxCircuits> circuits;
    std::array<float, maxCircuits> fadeWeights {};
    int numCircuits = 0;
    bool newestFollows = false;
    float fadeStep = 1.0f;
    std::vector<float> inputScratch, circuitScratch;

    JUCE_DECLARE_NON_COPYABLE (ModelToneStack)
};
} // namespace nmdl
