#pragma once

#include "cabfx/conv/CabBiquad.h"
#include "cabfx/conv/CabIrBank.h"
#include "cabfx/conv/Convolution.h"
#include "cabfx/conv/LinearRamp.h"
#include "cabfx/conv/MicDelay.h"

#include <juce_dsp/juce_dsp.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <memory>

namespace ircab
{
/** A guitar cabinet recorded with two microphones. Each microphone blends up to four impulse
    responses of the bank by its model, distance and position, convolves the amp's signal with the
    blend, and then gets its level, phase, pan and delay and the low and high cuts; the output
    level is the make-up plus the bank's level offset, then the output trim. In mono mode both
    outputs carry microphone 0's sound and microphone 1's settings are ignored.

    Threading:
    - [message thread] setters, setBank(), updateMicIr() (the blending and its allocations run
      here), listeners (notified on the message thread; a change made on another thread is
      delivered asynchronously).
    - [preparing thread, audio stopped] prepare(), release(), setOutputTrim().
    - [audio thread] process(): never allocates, frees, waits or logs. Ramp targets, delay targets
      and cut-filter coefficients are published atomically and taken at the start of a block;
      new blends are taken with a try-lock (a busy lock leaves them for the next block).
    The bank must not be replaced while audio runs. */
class IrCabFilter
{
public:
    /** Told about microphone, distance and position changes, in that order of slots. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void micChanged (IrCabFilter* filter, int mic, int micId) = 0;
        virtual void distanceChanged (IrCabFilter* filter, int mic, int distance) = 0;
        virtual void positionChanged (IrCabFilter* filter, int mic, int position) = 0;
    };

    /** One axis of the blend grid: the lower cell and the integer weights (in hundredths) of it
        and of the next cell. */
    struct AxisBlend
    {
        int cell = 0;
        int weight0 = 100;
        int weight1 = 0;
        bool operator== (const AxisBlend& o) const noexcept { return cell == o.cell && weight0 == o.weight0 && weight1 == o.weight1; }
    };

    static constexpr int numMics = 2;

    IrCabFilter();
    virtual ~IrCabFilter();

    // [message thread] A microphone index >= numMics is ignored.
    void setMic (int mic, int micId, Listener* excluded = nullptr);
    void setDistance (int mic, int value, Listener* excluded = nullptr);
    void setPosition (int mic, int value, Listener* excluded = nullptr);
    /** 0 silences; 1..100 maps linearly to -6..+6 dB. */
    void setLevel (int mic, int value);
    /** 0..100; 50 is unity on both sides, the sides' gains are 2(1 - p) and 2p. */
    void setPan (int mic, int value);
    void setDelay (int mic, int milliseconds);
    void setPhase (int mic, bool inverted);
    /** Clamped to 20..500 Hz; off at 20 Hz. */
    void setLowCut (int mic, float hz);
    /** Clamped to 500..20000 Hz; off at 20000 Hz. */
    void setHighCut (int mic, float hz);
    void setOn (bool shouldBeOn);
    void setStereo (bool shouldBeStereo);
    void setMakeUp (float dB);

    /** Takes the bank (the old one is destroyed), recomputes every blend and the output levels. */
    void setBank (std::unique_ptr<CabIrBank> newBank);

    /** Computes the microphone's blend and leaves it for the audio thread (skipped when the grid
        inputs did not change, unless forced). Allocates. */
    void updateMicIr (int mic, bool force);
    void updateOutputLevels();

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    // [preparing thread]
    void prepare (double sampleRate, int blockSize);
    void release();
    /** Plain gain after the output level (the product sets -3 dB on every prepare). */
    void setOutputTrim (float gain) noexcept { outputTrim.store (gain); }

    /** [audio thread] Processes the first two channels in place (the amp's signal in each). Before
        prepare() the block passes unchanged, and so it does while switched off: nothing runs
        then, and the first block after the switch comes on again starts from silence (cleared
        convolutions, delay lines and cuts). Both outputs of STEREO are kept running whichever
        one sounds, so a switch of STEREO brings back only what came in just before. */
    void process (juce::dsp::AudioBlock<float> block) noexcept;

    /** [audio thread] A block the cabinet is not run in although switched on (its owner runs
        nothing of its path then): the next block it runs starts from silence, as after its own
        switch, rather than with what it last heard. */
    void skipBlock() noexcept { ranLastBlock = false; }

    int getMic (int mic) const noexcept { return isMic (mic) ? micIds[(size_t) mic].load() : -1; }
    int getDistance (int mic) const noexcept { return isMic (mic) ? micDistances[(size_t) mic].load() : 0; }
    int getPosition (int mic) const noexcept { return isMic (mic) ? micPositions[(size_t) mic].load() : 0; }
    /** [audio thread] Whether the microphone's convolution crossfades to a newly adopted engine
        (for tests and diagnostics). */
    bool isMicFading (int mic) const noexcept;
    /** [audio thread] The microphones' delays stand at their targets at once instead of gliding
        there: while the output is silent (a preset arriving), where a glide would only sweep
        the two microphones' sum through combs neither setting makes after it is heard again. */
    void restDelaysAtTargets() noexcept;
    /** [audio thread] True when no blend waits for its convolution, no convolution is loading
        and none crossfades: the cabinet sounds as its settings say. False while the hand-over
        lock is busy. */
    bool isFullyLoaded() noexcept;
    bool isOn() const noexcept { return on.load(); }
    bool isStereo() const noexcept { return stereo.load(); }
    const CabIrBank* getBank() const noexcept { return bank.get(); }
    float getOutputTrim() const noexcept { return outputTrim.load(); }
    /** The microphone's level gain (0 when muted), taken by the audio thread at its next block. */
    float getLevelGain (int mic) const noexcept { return isMic (mic) ? levelTargets[(size_t) mic].load() : 0.0f; }
    /** The microphone's left and right pan gains (1 and 1 at the centre). */
    float getPanLeftGain (int mic) const noexcept { return isMic (mic) ? panLeftTargets[(size_t) mic].load() : 0.0f; }
    float getPanRightGain (int mic) const noexcept { return isMic (mic) ? panRightTargets[(size_t) mic].load() : 0.0f; }
    bool isPhaseInverted (int mic) const noexcept { return isMic (mic) && phaseInverted[(size_t) mic].load(); }
    /** The delay the microphone glides to, in seconds. */
    double getDelaySeconds (int mic) const noexcept { return isMic (mic) ? delays[(size_t) mic]->getTargetSeconds() : 0.0; }
    /** The cut filters' frequencies (after clamping) and whether each is switched in. */
    float getLowCutHz (int mic) const noexcept { return isMic (mic) ? lowCuts[(size_t) mic]->getParameters().frequencyHz : 0.0f; }
    float getHighCutHz (int mic) const noexcept { return isMic (mic) ? highCuts[(size_t) mic]->getParameters().frequencyHz : 0.0f; }
    bool isLowCutActive (int mic) const noexcept { return isMic (mic) && lowCuts[(size_t) mic]->active.load(); }
    bool isHighCutActive (int mic) const noexcept { return isMic (mic) && highCuts[(size_t) mic]->active.load(); }
    /** [message thread] The make-up gain in dB and the output gain it gives with the bank's offset. */
    float getMakeUpDb() const noexcept { return makeUpDb; }
    float getOutputGain (int side) const noexcept { return side == 0 || side == 1 ? outputTargets[(size_t) side].load() : 0.0f; }

    /** The grid position of a value 0..100 on an axis of `count` cells. Axes of fewer than two
        cells give the first cell with full weight. */
    static AxisBlend computeAxis (int count, int value) noexcept;

    /** wo0 (wi0 IR(o,i) + wi1 IR(o,i+1)) + wo1 (wi0 IR(o+1,i) + wi1 IR(o+1,i+1)), in hundredths;
        missing IRs count as silence. Allocates. */
    static juce::AudioBuffer<float> blendGroup (const CabMicGroup& group, const AxisBlend& outer, const AxisBlend& inner);

    /** Ramp length of levels, pans and output levels: floor(0.05 * rate), 0.05 in single precision. */
    static int rampLengthSamples (double sampleRate) noexcept;

private:
    static bool isMic (int mic) noexcept { return mic >= 0 && mic < numMics; }

    struct BlendKey
    {
        int micId = -1;
        AxisBlend outer, inner;
        bool operator== (const BlendKey& o) const noexcept { return micId == o.micId && outer == o.outer && inner == o.inner; }
    };

    struct PendingIr
    {
        juce::AudioBuffer<float> buffer;
        double sampleRate = CabIrBank::bankSampleRate;
        bool waiting = false;
    };

    template <typename Notify>
    void notifyListeners (Listener* excluded, Notify&& notify);

    template <typename Notify>
    void callListeners (Listener* excluded, const Notify& notify);

    void handOverPendingIrs() noexcept;
    void takeRampTargets() noexcept;
    void processChunk (juce::dsp::AudioBlock<float> block, bool isStereoNow) noexcept;
    void clearAudioState() noexcept;
    static void fillGains (cnv::LinearRamp& ramp, float* gains, int n) noexcept;

    std::atomic<bool> on { true };
    bool ranLastBlock = false; // [audio thread] false while switched off or skipped (and before the first block)
    double sampleRate = 0.0;
    int blockSize = 0;
    std::array<std::atomic<int>, numMics> micIds { { -1, -1 } };
    std::array<std::atomic<int>, numMics> micDistances { { 0, 0 } };
    std::array<std::atomic<int>, numMics> micPositions { { 0, 0 } };
    std::unique_ptr<CabIrBank> bank;
    std::atomic<bool> stereo { true };
    std::array<BlendKey, numMics> blendCache;

    juce::CriticalSection lock;
    std::array<PendingIr, numMics> pendingIrs;
    // [audio thread] Whether a microphone's new response waits or loads (its gains wait for it).
    std::array<bool, numMics> irInFlight { { false, false } };
    std::array<std::unique_ptr<cnv::Convolution>, numMics> convolutions;

    std::array<cnv::LinearRamp, numMics> levelRamps;
    std::array<cnv::LinearRamp, 2> outputRamps;
    std::array<cnv::LinearRamp, numMics> panLeftRamps, panRightRamps;
    std::array<std::atomic<float>, numMics> levelTargets { { 1.0f, 1.0f } };
    std::array<std::atomic<float>, 2> outputTargets { { 1.0f, 1.0f } };
    std::array<std::atomic<float>, numMics> panLeftTargets { { 0.5f, 0.5f } };
    std::array<std::atomic<float>, numMics> panRightTargets { { 0.5f, 0.5f } };
    float makeUpDb = 0.0f;
    std::atomic<float> outputTrim { 1.0f };
    std::array<std::atomic<bool>, numMics> phaseInverted { { false, false } };

    std::array<std::unique_ptr<MicDelay>, numMics> delays;
    std::array<std::unique_ptr<CabBiquad>, numMics> lowCuts, highCuts;
    std::unique_ptr<CabBiquad> lowCutTwin, highCutTwin;

    juce::AudioBuffer<float> workBuffer; // mic 0, mic 1, left, right
    juce::AudioBuffer<float> gainBuffer; // per-sample gains: three rows of work, microphone 0's left and right pan
    juce::Array<Listener*> listeners; // message thread

    JUCE_DECLARE_WEAK_REFERENCEABLE (IrCabFilter)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IrCabFilter)
};
} // namespace ircab
