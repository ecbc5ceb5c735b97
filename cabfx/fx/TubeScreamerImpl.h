#pragma once

#include "amp/sets/LanczosResampler.h"

#include <array>
#include <atomic>
#include <vector>

namespace korv_effects
{
/** The overdrive pedal: an op-amp gain stage (500 kOhm drive pot in series with 55.7 kOhm,
    47 nF), a pair of anti-parallel diodes in the feedback path (a 100-row table of diode
    voltages), a one-pole tone low-pass and an output level smoothed per sample.

    The circuit always runs at 96000 Hz; at any other host rate the block passes through the
    pedal's own LanczosResampler on the way in and out (and carries its latency).

    Switching the pedal fades between its input and its output over switchFadeSeconds. A pedal
    switched on from silence (off and its fade done) starts from a cleared circuit, empty
    resampler rings and its level already at the set value, as if it had been on all along in
    front of silence; nothing from the last time it was on comes back.

    Threading: setters from any thread (atomic stores, read once per block); prepare() while
    audio is stopped (allocates); process() on the audio thread, no allocation or lock. */
template <typename SampleType, int NumChannels>
class TubeScreamerImpl
{
public:
    static constexpr int innerRateHz = 96000;
    static constexpr int clipTableSize = 100;
    static constexpr double switchFadeSeconds = 0.01;

    TubeScreamerImpl();

    void setOn (bool shouldBeOn) noexcept { on.store (shouldBeOn, std::memory_order_relaxed); }
    bool isOn() const noexcept { return on.load (std::memory_order_relaxed); }
    /** True while process() changes the audio: switched on, or still fading out. [audio thread] */
    bool isAudible() const noexcept { return isOn() || wetShare > 0.0; }
    /** Drive 0..1 (clamped). Non-finite values are ignored by every setter. [any thread] */
    void setDrive (float newDrive) noexcept;
    /** Output level in dB. [any thread] */
    void setLevelDb (float newLevelDb) noexcept;
    /** Tone corner in Hz, clamped to 1 Hz .. 40 kHz so the prewarped corner stays finite. */
    void setToneHz (float newToneHz) noexcept;
    float getDrive() const noexcept { return drive.load (std::memory_order_relaxed); }
    float getLevelDb() const noexcept { return levelDb.load (std::memory_order_relaxed); }
    float getToneHz() const noexcept { return toneHz.load (std::memory_order_relaxed); }

    /** Stores the host rate, prepares the resampler for maxBlockSize host samples, sets the
        circuit coefficients (always for 96000 Hz), sizes the scratch and clears the circuit
        state; the switch is taken as it is, without a fade. Allocates. */
    void prepare (double hostRateHz, int maxBlockSize);
    void prepare (int, double) = delete; // rate first: a swapped call does not compile

    /** Clears the circuit state and the resampler's rings (a prepare with unchanged values
        allocates nothing). [audio thread] */
    void reset() noexcept
    {
        state.fill (ChannelState {});
        if (preparedBlockSize > 0 && ! runsAtInnerRate())
            resampler.prepare (preparedBlockSize, hostRate);
    }

    /** Runs the pedal from input to output ({left, right}; in place allowed). A null right
        input or output processes the left channel alone. While off (its fade done), input is
        copied to output. Blocks longer than the prepared maximum are split. [audio thread] */
    void process (const SampleType* const input[NumChannels], SampleType* const output[NumChannels], int count) noexcept;

    /** The circuit at 96000 Hz on count samples of every channel. [audio thread] */
    void processStage (const SampleType* const* input, SampleType* const* output, int count) noexcept;

    /** Host samples of delay added by the resampling (0 when the host runs at 96000 Hz). */
    int getLatencySamples() const noexcept;

    /** The diode-pair voltages: row i is -v with v + 1.102e-5 sinh (v / 0.03) = 3q / (1 - q),
        q = i / 101.97. */
    static const std::array<double, clipTableSize>& getClipTable() noexcept;

    /** The clipper alone: the sample after the diode pair for input x and stage output o. */
    double clip (double x, double o) const noexcept;

    double getDriveFactor() const noexcept { return driveFactor; }
    double getFeedbackKeep() const noexcept { return feedbackKeep; }
    double getFeedbackNorm() const noexcept { return feedbackNorm; }
    double getToneWarp() const noexcept { return toneWarp; }
    double getSmoothedLevel (int channel) const noexcept { return state[(size_t) channel].level; }

private:
    struct ChannelState
    {
        double level = 0.0, previousInput = 0.0, previousStage = 0.0, previousClip = 0.0, previousTone = 0.0;
    };

    void processChunk (const SampleType* const* input, SampleType* const* output, int count) noexcept;
    void startFromSilence() noexcept;
    bool runsAtInnerRate() const noexcept;

    const double clipTableStart = 0.0;
    const double clipTableEnd = 100.0 / 103.0;
    const double clipTableScale = 101.97;
    std::array<double, clipTableSize> clipTable;

    LanczosResampler resampler;

    std::atomic<bool> on { true };
    std::atomic<float> drive { 0.5f };
    std::atomic<float> levelDb { -16.0f };
    std::atomic<float> toneHz { 400.0f };

    double hostRate = 48000.0;
    int preparedBlockSize = 0;
    double wetShare = 1.0;     // 1 the pedal's output, 0 its input; moves while a switch fades
    double wetShareStep = 1.0; // per host sample

    std::vector<SampleType> scratch;     // resampled output, NumChannels x preparedBlockSize
    std::vector<SampleType> spareInput;  // silence for an absent channel
    std::vector<SampleType> spareOutput; // discarded output of an absent channel
    std::vector<SampleType> dry;         // the input while a switch fades, NumChannels x preparedBlockSize

    double driveFactor = 0.0, feedbackKeep = 0.0, feedbackNorm = 0.0, toneWarp = 0.0;
    std::array<ChannelState, NumChannels> state {};
};

extern template class TubeScreamerImpl<float, 2>;
} // namespace korv_effects
