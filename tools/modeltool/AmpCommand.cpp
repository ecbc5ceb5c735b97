// modeltool amp IN.wav OUT.wav --pack 1|2|FILE [--gain G] [--bass B] [--middle M] [--treble T]
// [--presence P] [--master X] [--level DB] — a WAV through a whole amp block (drive, model set of
// the pack, DC blocker, clip, presence, tone stack, master and level) at the WAV's own rate; the
// result as a 32-bit float WAV with the input's channel count.
#include "ModelToolCommand.h"

#include "amp/model/Activation.h"
#include "amp/tone/AmpRender.h"
#include "app/services/WavFile.h"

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
    const bool embeddedPack = *packChoice == "1" || *packChoice == "2";
    std::vector<std::string> inputs { arguments[0] };
    if (! embeddedPack)
        inputs.push_back (*packChoice);
    if (! modeltool::checkOutput (arguments[1], inputs))
        return 1;

    // The product turns the fast tanh on before any model is built.
    nmdl::useFastTanh = true;

    const std::string packSource = embeddedPack ? "res:" + *packChoice : *packChoice;
    const auto pack = modeltool::readModelBlock (packSource);
    if (! pack)
        return 1;

    const auto inFile = juce::File::getCurrentWorkingDirectory().getChildFile (arguments[0]);
    const auto outFile = juce::File::getCurrentWorkingDirectory().getChildFile (arguments[1]);
    juce::String error;
    if (! cmn::canReplaceFile (outFile, error))
        return modeltool::fail (error.toStdString());

    juce::AudioBuffer<float> audio;
    double rate = 0.0;
    if (! cmn::readWavFile (inFile, audio, rate, error))
        return modeltool::fail (error.toStdString());

    const int frames = audio.getNumSamples();
    const auto result = renderThroughAmp (audio, rate, *pack, settings);
    if (! result.ok)
        return modeltool::fail (result.message.toStdString());

    if (! cmn::writeFloatWavFile (outFile, audio, frames, rate, error))
        return modeltool::fail (error.toStdString());

    std::cout << "rendered " << frames << " samples at " << rate << " Hz through the amp into " << arguments[1] << "\n";
    return 0;
}

const modeltool::Registration registration { { "amp", "amp IN.wav OUT.wav --pack 1|2|FILE [--gain G] [--bass B] [--middle M] [--treble T] [--presence P] [--master X] [--level DB]   a WAV through the whole amp block",
                                               runAmp } };
} // namespace
