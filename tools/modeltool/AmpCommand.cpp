// modeltool amp IN.wav OUT.wav --pack 1|2|FILE [--gain G] [--bass B] [--middle M] [--treble T]
// [--presence P] [--master X] [--level DB] — a WAV through a whole amp block (drive, model set of
// the pack, DC blocker, clip, presence, tone stack, master and level) at the WAV's own rate; the
// result as a 32-bit float WAV with the input's channel count.
#include "ModelToolCommand.h"

#include "amp/model/Activation.h"
#include "amp/tone/AmpRender.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <iostream>

namespace
{
constexpr const char* usage = "usage: modeltool amp IN.wav OUT.wav --pack 1|2|FILE [--gain G] [--bass B] [--middle M] "
                              "[--treble T] [--presence P] [--master X] [--level DB]   (knobs 0..10, level -18..18 dB)";

bool readKnob (std::vector<std::string>& arguments, const std::string& name, float low, float high, float& value)
{
    if (const auto text = modeltool::takeOption (arguments, name))
    {
        const auto parsed = juce::String (*text).trim();

        if (! parsed.containsOnly ("0123456789.-+") || parsed.isEmpty())
            return false;

        value = parsed.getFloatValue();
    }

    return value >= low && value <= high;
}

int runAmp (const std::vector<std::string>& args)
{
    auto arguments = args;
    const auto packChoice = modeltool::takeOption (arguments, "pack");
    AmpRenderSettings settings;

    const bool knobsValid = readKnob (arguments, "gain", 0.0f, 10.0f, settings.gain)
                            && readKnob (arguments, "bass", 0.0f, 10.0f, settings.bass)
                            && readKnob (arguments, "middle", 0.0f, 10.0f, settings.middle)
                            && readKnob (arguments, "treble", 0.0f, 10.0f, settings.treble)
                            && readKnob (arguments, "presence", 0.0f, 10.0f, settings.presence)
                            && readKnob (arguments, "master", 0.0f, 10.0f, settings.master)
                            && readKnob (arguments, "level", -18.0f, 18.0f, settings.levelDb);

    if (! knobsValid || ! packChoice || arguments.size() != 2)
        return modeltool::fail (usage);

    // The product turns the fast tanh on before any model is built.
    nmdl::useFastTanh = true;

    const std::string packSource = (*packChoice == "1" || *packChoice == "2") ? "res:" + *packChoice : *packChoice;
    const auto pack = modeltool::readModelBlock (packSource);
    if (! pack)
        return 1;

    juce::WavAudioFormat wav;
    const auto inFile = juce::File::getCurrentWorkingDirectory().getChildFile (arguments[0]);
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (inFile.createInputStream().release(), true));
    if (reader == nullptr)
        return modeltool::fail ("cannot read " + arguments[0] + " as WAV");

    const double rate = reader->sampleRate;
    const int channels = (int) reader->numChannels;
    const int frames = (int) reader->lengthInSamples;
    juce::AudioBuffer<float> audio (std::max (1, channels), std::max (frames, 1));
    audio.clear();
    reader->read (&audio, 0, frames, 0, true, true);

    const auto result = renderThroughAmp (audio, rate, *pack, settings);
    if (! result.ok)
        return modeltool::fail (result.message.toStdString());

    const auto outFile = juce::File::getCurrentWorkingDirectory().getChildFile (arguments[1]);
    outFile.deleteFile();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (outFile.createOutputStream().release(), rate, (unsigned int) audio.getNumChannels(), 32, {}, 0));
    if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (audio, 0, frames))
        return modeltool::fail ("cannot write " + arguments[1]);

    std::cout << "rendered " << frames << " samples at " << rate << " Hz through the amp into " << arguments[1] << "\n";
    return 0;
}

const modeltool::Registration registration { { "amp", "amp IN.wav OUT.wav --pack 1|2|FILE [--gain G] [--bass B] [--middle M] [--treble T] [--presence P] [--master X] [--level DB]   a WAV through the whole amp block",
                                               runAmp } };
} // namespace
