#pragma once

#include "amp/sets/LinearRamp.h"
#include "amp/tone/AtomicSnapshot.h"
#include "amp/tone/Biquad.h"
#include "amp/tone/GainGlide.h"
#include "amp/tone/NeuralAmpStage.h"
#include "amp/tone/ToneControls.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace nmdl
{
/** The amplifier of the rack, one mono path on channel 0: drive gain, the neural model stage
    (model set, DC blocker, clip), presence band, tone controls, master gain and output level;
    channel 0 is then copied into the other channels.

    Threading:
    - message thread: the setters and setModelPack. Every value is stored as an atomic target
      (the master's two gains as one snapshot) that the audio thread applies at the start of its
      next block, so it never sees half a change. setModelPack copies the pack and waits for the
      pack mutex, which the audio thread only ever tries.
    - audio device thread: prepare (allocates).
    - audio thread: process, which allocates nothing; a new pack is handed to the model filter,
      whose loader thread builds the set. */
class KorvNAmpFilter
{
public:
    enum class StereoInput
    {
        no,
        yes
    };

    static constexpr float presenceMaxDb = 12.0f;
    static constexpr float presenceMinDb = -4.0f;
    static constexpr float masterDriveDb = 6.0f;
    static constexpr float masterPostDb = 8.0f;
    static constexpr double gainRampSeconds = 0.005;
    static constexpr double filterMoveSeconds = 0.01;
    static constexpr double maxToneWaitSeconds = 0.05;
    /** How long after a move of the model stage the models that came in with it may still hold
        input from when they last played (their look-back, beyond what the move fed them). */
    static constexpr double modelHistorySeconds = 0.05;
    /** How long the amp's output still answers to input it heard: the models' look-back, the
        resampler, the DC blocker and the tone filters. With every knob at its loudest, the red
        channel and the level at +18 dB, the output of a chord (+31 dBFS) has fallen below
        -150 dBFS after it. */
    static constexpr double memorySeconds = 0.5;

    // A change of the presence or the tone stack is a move of the whole path after the model
    // stage: the old filters keep playing their path while the new ones take over theirs, in
    // step with the model stage's crossfade when one runs (else over 10 ms), with the output gain
    // following the same move. Settings wait (at most 50 ms) for a tone-stack circuit that is
    // still being built, so a preset's tone arrives together with its level and model.
    // While a new channel's set is on its way, the current set plays on with the drive, knob and
    // output gain it had; the new channel's settings arrive with its set, which crossfades in
    // (50 ms). The other channel's set stands by (setSparePack), so that comes at once. The
    // output gain moves in step with every crossfade of the model stage (GainGlide); alone a
    // gain ramps in 5 ms.

    /** queue/builder: see KorvModelFilter (null/empty for the process-wide loader). */
    explicit KorvNAmpFilter (std::shared_ptr<KorvModelFilter::CommandQueue> queue = nullptr,
                             KorvModelFilter::SetBuilder builder = {});
    ~KorvNAmpFilter();

    // [message thread]
    /** "amp_gain" / 10, clamped to 0..1: the model set's knob. */
    void setGain (float normalised);
    /** "amp_presence" normalised 0..1: band gain -4 dB .. 0 at the centre .. +12 dB. */
    void setPresence (float normalised);
    /** "amp_master" normalised 0..1. */
    void setMaster (float normalised);
    /** "amp_level" in dB (-18..18); -100 dB and below is silence. */
    void setOutputLevel (float levelDb);
    /** "amp_bass", "amp_middle", "amp_treble" as index 0..2, position 0..1. */
    void setToneControl (int index, float position) { toneControls.setToneControl (index, position); }
    void setAmpType (int type) { toneControls.setAmpType (type); }
    void setMultiCpu (bool shouldUseWorkers) noexcept { multiCpu.store (shouldUseWorkers); }
    void setToneStackEnabled (bool shouldRun) noexcept { toneStackEnabled.store (shouldRun); }
    /** Hands over an inflated model pack to be loaded with an output level; a pack still
        waiting from an earlier call is replaced. Copies the bytes (allocates); waits for the
        pack mutex at most for one audio block's hand-over. */
    void setModelPack (const void* packData, size_t packSize, float levelDb);
    /** Hands over the pack the amp is likely to be switched to next (the other channel): its
        set is built once the loads asked for before it are done and stands by, so that a
        later setModelPack of the same bytes and level crossfades at once instead of waiting
        for the loader. A set that stops playing stands by as well. Copies the bytes. */
    void setSparePack (const void* packData, size_t packSize, float levelDb);

    // [audio device thread]
    void prepare (int blockSize, double sampleRate);

    // [audio thread]
    /** With StereoInput::yes and two or more channels the two inputs are folded into channel 0
        as (left + right) / 2 before the drive. Non-finite input samples, and absurd ones (beyond
        cmn::signalguard::absurdLevel), are taken as 0: the amp comes back after them within
        memorySeconds, whoever calls. */
    void process (juce::AudioBuffer<float>& buffer, StereoInput stereoInput) noexcept;
    /** In place of process() for a block in which the amp is not heard (switched off, or the
        whole path bypassed). Its models keep their time memory inside and are never reset
        here, so an amp that stopped running would come back playing what it last heard,
        seconds or minutes ago. Instead, for memorySeconds after process() was last called it
        goes on running on silence, its output discarded: heard again, it holds its response to
        silence, as its models do after their warm-up. After that it does nothing. Allocates
        nothing. */
    void runUnheard (int numSamples) noexcept;
    /** Whether the amp plays what it was last given: no pack waiting or loading for the set
        that plays, no crossfade of the model stage or move within its set (nor one within the
        models' look-back, modelHistorySeconds), no tone-stack circuit on its way. Never waits. */
    bool isSettled() noexcept;

    // Read-outs for tests and the processor.
    float getPresenceGainDb() const { return presenceTargetDb.load(); }
    const LinearRamp& getPreGain() const noexcept { return preGain; }
    /** The master's post gain and the level as last applied, and the output gain (their
        product) on its way. */
    float getPostGainTarget() const noexcept { return postGainTarget; }
    float getLevelGainTarget() const noexcept { return levelGainTarget; }
    const GainGlide& getOutputGain() const noexcept { return outputGain; }
    bool hasPendingPack();
    ToneControls& getToneControls() noexcept { return toneControls; }
    NeuralAmpStage& getStage() noexcept { return *stage; }

    /** The master law: drive (pre) and post gains for a normalised master position. */
    struct MasterGains
    {
        float pre = 1.0f, post = 1.0f;
    };
    static MasterGains masterGainsFor (float normalised) noexcept;
    static float presenceGainDbFor (float normalised) noexcept;

private:
    /** No crossfade of the model stage and no move within its set. [audio thread] */
    bool isModelStageStill() noexcept;

    void handOver (juce::MemoryBlock& slot, float& slotLevelDb, std::uint64_t& slotKey, const void* packData, size_t packSize,
                   float levelDb);
    void takePendingPack() noexcept;
    void applyDriveTarget() noexcept;
    void applyOutputTarget() noexcept;
    void startPresenceChange() noexcept;
    bool isToneComing (int numSamples) noexcept;
    void processAfterStage (float* mono, int n, const float* fromPath) noexcept;
    bool isChannelChanging() noexcept;

    double sampleRate = 48000.0;
    int blockSize = 1024;

    std::mutex packMutex;
    juce::MemoryBlock pendingPack, sparePack;
    float pendingLevelDb = 0.0f, spareLevelDb = 0.0f;
    std::uint64_t pendingKey = 0, spareKey = 0;
    std::atomic<bool> packWaiting { false }; // pendingPack holds a pack (read without the lock)

    std::unique_ptr<NeuralAmpStage> stage;
    std::atomic<bool> multiCpu { false };
    std::atomic<bool> toneStackEnabled { false };
    /** A filter change crossfading along the output gain: when the gain moves with it, by the
        weight that makes gain times mix a crossfade of the two whole paths; else its weight runs
        from `base` at `anchor` (the move's progress when it began) to 1 at the move's end. Never
        back. */
    struct FilterMove
    {
        bool active = false, withGain = false;
        float anchor = 0.0f, base = 0.0f, weight = 0.0f;

        void start (float progress, bool gainMoves) noexcept { *this = { true, gainMoves, progress, 0.0f, 0.0f }; }
        /** A new move of the stage took over: the rest of the fade follows that one. */
        void restart() noexcept { anchor = 0.0f, base = weight; }
        float follow (float progress, float byGain) noexcept
        {
            const float v = anchor < 1.0f ? (progress - anchor) / (1.0f - anchor) : 1.0f;
            const float ownWay = base + (1.0f - base) * std::max (0.0f, v);
            weight = std::max (weight, std::min (1.0f, withGain ? byGain : ownWay));
            return weight;
        }
    };

    // The presence band runs twice on the audio thread: the band playing, and the other one on
    // the same signal, kept warm, which takes a new gain and is crossfaded in; then the two swap.
    std::atomic<float> presenceTargetDb { 0.0f };
    BiquadCore presenceBands[2] { BiquadCore ({ BiquadType::peak, 2500.0f, 0.3f, 0.0f }),
                                  BiquadCore ({ BiquadType::peak, 2500.0f, 0.3f, 0.0f }) };
    int presenceLive = 0;
    FilterMove presenceMove, toneMove;
    int filterMoveSamples = 480, maxToneWaitSamples = 2400, toneWaitedSamples = 0;
    int historySamples = 2400, samplesSinceModelMove = 2400; // see modelHistorySeconds
    // How much longer runUnheard() runs on silence (see memorySeconds), and the silence it runs on.
    int memorySamples = 24000, unheardSamplesLeft = 0;
    std::vector<float> silenceScratch;
    std::vector<float> gainScratch, weightScratch, presenceScratch, toneWeightScratch;
    // The model stage's two sounds while it moves, and whether the filters that changed with
    // that move run one on each (set when they begin in the block the move begins).
    std::vector<float> fromScratch, modelWeightScratch, fromInputScratch;
    bool pathsApart = false;

    AtomicSnapshot<MasterGains> masterTarget { MasterGains { 0.0f, 0.0f } };
    std::atomic<float> levelTarget { 0.0f };
    MasterGains masterApplied { 0.0f, 0.0f };
    LinearRamp preGain;
    float postGainTarget = 0.0f, levelGainTarget = 0.0f;
    GainGlide outputGain; // post gain times level

    ToneControls toneControls;

    JUCE_DECLARE_NON_COPYABLE (KorvNAmpFilter)
};
} // namespace nmdl
