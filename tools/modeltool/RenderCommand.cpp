// modeltool render FILE IN.wav OUT.wav [--index K] [--fast-tanh] — one model over a mono WAV at
// the model's own rate, after its warm-up; the result as a 32-bit float WAV.
#include "ModelToolCommand.h"

#include "amp/model/Activation.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <iostream>

namespace
{
constexpr int renderBlockFrames = 4096;

int runRender (const std::vector<std::string>& args)
{
    auto arguments = args;
    const auto index = modeltool::takeOption (arguments, "index");
    nmdl::useFastTanh = modeltool::takeFlag (arguments, "fast-tanh");
    if (arguments.size() != 3)
        return modeltool::fail ("usage: modeltool render FILE IN.wav OUT.wav [--index K] [--fast-tanh]");

    const auto block = modeltool::readModelBlock (arguments[0]);
    if (! block)
        return 1;
    double modelRateHz = 0.0;
    auto model = modeltool::loadOneModel (*block, index ? std::stoi (*index) : 0, modelRateHz);
    if (model == nullptr)
        return 1;

    juce::WavAudioFormat wav;
    const auto inFile = juce::File::getCurrentWorkingDirectory().getChildFile (arguments[1]);
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (inFile.createInputStream().release(), true));
    if (reader == nullptr)
        return modeltool::fail ("cannot read " + arguments[1] + " as WAV");
    if (reader->numChannels != 1)
        return modeltool::fail (arguments[1] + " has " + std::to_string (reader->numChannels) + " channels; give a mono file");
    if (std::lround (reader->sampleRate) != std::lround (modelRateHz))
        return modeltool::fail (arguments[1] + " is at " + std::to_string (reader->sampleRate) + " Hz but the model runs at "
                                + std::to_string (modelRateHz) + " Hz; resample it first");

    const int frames = (int) reader->lengthInSamples;
    juce::AudioBuffer<float> audio (1, std::max (frames, 1));
    audio.clear();
    reader->read (&audio, 0, frames, 0, true, false);

    model->prepare (modelRateHz, renderBlockFrames); // warms up on silence
    float* data = audio.getWritePointer (0);
    for (int start = 0; start < frames; start += renderBlockFrames)
        model->process (data + start, data + start, std::min (renderBlockFrames, frames - start));

    const auto outFile = juce::File::getCurrentWorkingDirectory().getChildFile (arguments[2]);
    outFile.deleteFile();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (outFile.createOutputStream().release(), reader->sampleRate, 1, 32, {}, 0));
    if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (audio, 0, frames))
        return modeltool::fail ("cannot write " + arguments[2]);
    std::cout << "rendered " << frames << " samples at " << modelRateHz << " Hz into " << arguments[2] << "\n";
    return 0;
}

const modeltool::Registration registration { { "render", "render FILE IN.wav OUT.wav [--index K] [--fast-tanh]   run one model over a mono WAV",
                                               runRender } };
} // namespace
