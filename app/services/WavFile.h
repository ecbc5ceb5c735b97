#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

/*  WAV input and output of the command-line tools (render, modeltool amp, modeltool render).

    Reading walks the RIFF chunks against the file's real length before anything is allocated:
    a header that claims more channels, frames or bytes than the file can hold is refused with a
    one-line reason rather than trusted. Writing goes to a temporary file beside the target that
    replaces it by a rename once every byte is on disk, so a failed write leaves the target as it
    was and no partial file behind; a target that exists and is not a regular file (a device, a
    directory) is refused and left alone.

    Plain functions for tool threads; nothing here is for the audio thread. */
namespace cmn
{
/** Bounds a WAV file (and a tool's --rate) must keep to. */
struct WavLimits
{
    static constexpr double minRateHz = 8000.0;
    static constexpr double maxRateHz = 768000.0;
    static constexpr int maxChannels = 64;
    /** Frames times channels: 1 GiB of 32-bit samples. */
    static constexpr juce::int64 maxSamples = (juce::int64) 1 << 28;
};

/** True for a finite rate inside WavLimits' bounds. */
bool isUsableSampleRate (double rateHz) noexcept;

/** Reads a PCM (8, 16, 24 or 32-bit) or floating-point (32 or 64-bit) WAV into buffer (one
    channel per file channel). False with a one-line reason, naming the file, when the file is
    missing, not a regular file, truncated, without a format or data chunk, without samples, in
    another encoding or outside WavLimits; buffer and rate are then left as they were. */
bool readWavFile (const juce::File& file, juce::AudioBuffer<float>& buffer, double& sampleRateHz,
                  juce::String& error);

/** Whether target may be written by writeFloatWavFile: its folder exists and the target is
    missing or a regular file (a link is judged by what it points to). False with a one-line
    reason otherwise; tools call it before their work so they fail early. */
bool canReplaceFile (const juce::File& target, juce::String& error);

/** Writes the first numFrames frames of buffer as a 32-bit float WAV in place of target: to a
    temporary file in the target's folder, flushed to disk, then renamed over the target (through
    a link, over the file it names). A replaced file keeps its permissions. False with a one-line
    reason, target untouched and nothing left behind, when the target is refused
    (canReplaceFile), the rate is outside WavLimits or a write fails. */
bool writeFloatWavFile (const juce::File& target, const juce::AudioBuffer<float>& buffer, int numFrames,
                        double sampleRateHz, juce::String& error);
} // namespace cmn
