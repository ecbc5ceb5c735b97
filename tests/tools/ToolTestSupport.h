#pragma once

// Inputs shared by the tests that run the command-line tools.
#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace tooltest
{
/** 0.1 s of silence at 48 kHz, 16-bit mono. */
inline bool writeSilence (const juce::File& file)
{
    juce::AudioBuffer<float> silence (1, 4800);
    silence.clear();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), 48000.0, 1, 16, {}, 0));
    return writer != nullptr && writer->writeFromAudioSampleBuffer (silence, 0, silence.getNumSamples());
}
} // namespace tooltest
