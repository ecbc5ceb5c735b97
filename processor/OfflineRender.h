#pragma once

#include "processor/BlockTimes.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace cmn
{
class PluginProcessor;

/** The largest block a render takes (a host's blocks are far shorter). */
inline constexpr int maxRenderBlockSize = 65536;

/** Runs a processor headless over a sound file the way the audio host would: parameters set
    through the parameter tree with the message loop pumped, loads and fades finished before the
    file is fed, then block by block with CPU time measured. */
struct OfflineRenderOptions
{
    juce::File input, output;     // output may be left empty (nothing written)
    double sampleRate = 0.0;      // 0: the input file's rate; else 8 to 768 kHz
    int blockSize = 512;          // 1 to maxRenderBlockSize
    juce::StringPairArray parameterValues; // id -> value in the parameter's own units
    juce::File presetFile;        // optional preset file (values as normalised attributes)
    int loadTimeoutMs = 30000;
};

struct OfflineRenderResult
{
    bool ok = false;
    juce::String error;
    juce::AudioBuffer<float> output;
    double sampleRate = 0.0;
    double cpuSecondsPerAudioSecond = 0.0;
    double worstBlockMs = 0.0;    // the audio thread's CPU time of its costliest block
    double blockDurationMs = 0.0;
    BlockTimeFigures blockTimes;  // wall-clock time of each block (render workers included)
    juce::StringArray notices;    // for the user, e.g. a value clamped to its parameter's range
};

using ProcessorMaker = std::function<std::unique_ptr<PluginProcessor>()>;
/** True once the processor has nothing left to load or fade in. */
using ReadinessCheck = std::function<bool (PluginProcessor&)>;
/** What the processor still loads or fades in, each part named for the user ("the amp models");
    asked only when a render gives up waiting, so that its message says what it waited for. */
using PendingLoads = std::function<juce::StringArray (PluginProcessor&)>;

/** Renders a buffer at a given rate (the input is already at that rate).

    Before the input, silence runs through the processor in blocks of the render's own (fixed)
    settle size until at least 0.2 s has passed and isReady says everything has loaded; then the
    processor is prepared again at options.blockSize and a fixed 0.2 s of silence lets the fades
    of that preparation run out. A processor whose bypass is on is not waited for: it plays its
    input through the levels alone, as the application plays it. The wait gives up after
    options.loadTimeoutMs of wall time, naming what describePending says is missing. */
OfflineRenderResult renderBuffer (const juce::AudioBuffer<float>& input, double sampleRate,
                                  const OfflineRenderOptions& options,
                                  const ProcessorMaker& makeProcessor, const ReadinessCheck& isReady,
                                  const PendingLoads& describePending = {});

/** Reads the WAV options.input (checked by readWavFile in app/services/WavFile.h), converts it to
    options.sampleRate when given, renders it and writes a 32-bit float WAV in place of
    options.output (writeFloatWavFile: a target that is not a regular file is refused before the
    render and left as it is; a failed write leaves nothing). */
OfflineRenderResult renderFile (const OfflineRenderOptions& options,
                                const ProcessorMaker& makeProcessor, const ReadinessCheck& isReady,
                                const PendingLoads& describePending = {});

} // namespace cmn
