// modeltool render FILE IN.wav OUT.wav [--index K] [--fast-tanh] — one model over a mono WAV at
// the model's own rate, after its warm-up; the result as a 32-bit float WAV.
#include "ModelToolCommand.h"

#include "amp/model/Activation.h"
#include "app/services/WavFile.h"

#include <cmath>
#include <iostream>

namespace
{
constexpr int renderBlockFrames = 4096;

int runRender (const std::vector<std::string>& args)
{
    // A working copy, because taking an option removes it from the list. The count of three below
    // therefore holds only once both options have been taken, and only the positional arguments
    // are left.
    auto arguments = args;
    const auto index = modeltool::takeNumberOption (arguments, "index", 0.0, 0.0, modeltool::maxModelIndex,
                                                    cmn::ToolInput::Kind::wholeNumber);
    if (! index)
        return 1;
    // Assigned whether or not the flag is given, and before the model is loaded and run.
    nmdl::useFastTanh = modeltool::takeFlag (arguments, "fast-tanh");
    if (arguments.size() != 3)
        return modeltool::fail ("usage: modeltool render FILE IN.wav OUT.wav [--index K] [--fast-tanh]");
    if (! modeltool::checkOutput (arguments[2], { arguments[0], arguments[1] }))
        return 1;

    const auto block = modeltool::readModelBlock (arguments[0]);
    if (! block)
        return 1;
    double modelRateHz = 0.0;
    auto model = modeltool::loadOneModel (*block, (int) *index, modelRateHz);
    if (model == nullptr)
        return 1;

    const auto inFile = juce::File::getCurrentWorkingDirectory().getChildFile (arguments[1]);
    const auto outFile = juce::File::getCurrentWorkingDirectory().getChildFile (arguments[2]);
    juce::String error;
    // Tested before the input is read and rendered, so an output that cannot be replaced ends the
    // command early.
    if (! cmn::canReplaceFile (outFile, error))
        return modeltool::fail (error.toStdString());

    juce::AudioBuffer<float> audio;
    double fileRateHz = 0.0;
    if (! cmn::readWavFile (inFile, audio, fileRateHz, error))
        return modeltool::fail (error.toStdString());
    if (audio.getNumChannels() != 1)
        return modeltool::fail (arguments[1] + " has " + std::to_string (audio.getNumChannels()) + " channels; give a mono file");
    // Rates are compared as whole hertz, so 47999.8 matches 48000 but 44100 does not. Nothing here
    // resamples: a mismatch is an error.
    if (std::lround (fileRateHz) != std::lround (modelRateHz))
        return modeltool::fail (arguments[1] + " is at " + std::to_string (fileRateHz) + " Hz but the model runs at "
                                + std::to_string (modelRateHz) + " Hz; resample it first");

    const int frames = audio.getNumSamples();
    // The block size given here is the largest that the loop passes to process, so the two must
    // change together.
    model->prepare (modelRateHz, renderBlockFrames); // warms up on silence
    float* data = audio.getWritePointer (0);
    // Renders in place, input and output being the same samples. The blocks must run in order on
    // the one model, since its state carries over from each to the next. The last block may be
    // short: 10000 frames go as 4096, 4096 and 1808. With no frames the loop does nothing.
    for (int start = 0; start < frames; start += renderBlockFrames)
        model->process (data + start, data + start, std::min (renderBlockFrames, frames - start));

    if (! cmn::writeFloatWavFile (outFile, audio, frames, fileRateHz, error))
        return modeltool::fail (error.toStdString());
    std::cout << "rendered " << frames << " samples at " << modelRateHz << " Hz into " << arguments[2] << "\n";
    return 0;
}

const modeltool::Registration registration { { "render", "render FILE IN.wav OUT.wav [--index K] [--fast-tanh]   run one model over a mono WAV",
                                               runRender } };
} // namespace
