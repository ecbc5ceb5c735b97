// refamp_render: runs one model of a pack, record or JSON model text through the product's
// engine, the way a model set runs it (prepared, warmed up on silence, blocks of 512 frames).
//   refamp_render <model file> <model number 1..> <input.f32> <output.f32>
#include "amp/model/Activation.h"
#include "amp/model/ModelPack.h"
#include "app/services/ToolInput.h"
#include "tools/refamp/AudioFile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

int main (int argc, char** argv)
{
    if (argc != 5)
    {
        std::fprintf (stderr, "usage: refamp_render <model file> <model number 1..> <input.f32> <output.f32>\n");
        return 2;
    }
    // The whole text, a whole number: "2x" or "x" names no model.
    double number = 0.0;
    if (! cmn::ToolInput::parseNumberInRange (juce::String::fromUTF8 (argv[2]), 1.0, 1000000.0,
                                              cmn::ToolInput::Kind::wholeNumber, number))
    {
        std::fprintf (stderr, "refamp_render: model number %s: give a whole number from 1\n", argv[2]);
        return 2;
    }
    if (std::string whyNot; ! refamp::checkOutput (argv[4], { argv[1], argv[3] }, whyNot))
    {
        std::fprintf (stderr, "refamp_render: %s\n", whyNot.c_str());
        return 1;
    }
    nmdl::useFastTanh = true; // "Tanh" layers run as the product runs them
    juce::MemoryBlock bytes;
    juce::String error;
    if (! cmn::ToolInput::readFile (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1])),
                                    cmn::ToolInput::maxInputFileBytes, bytes, error))
    {
        std::fprintf (stderr, "refamp_render: cannot read %s\n", error.toRawUTF8());
        return 1;
    }
    auto loaded = nmdl::loadModelPack (bytes.getData(), bytes.getSize());
    if (! loaded.succeeded() || number >= (double) loaded.models.size())
    {
        std::fprintf (stderr, "refamp_render: no model %.0f in %s %s\n", number, argv[1], loaded.failure.c_str());
        return 1;
    }
    std::vector<float> input;
    std::string whyNot;
    if (! refamp::readRawFloats (argv[3], input, whyNot))
    {
        std::fprintf (stderr, "refamp_render: cannot read %s: %s\n", argv[3], whyNot.c_str());
        return 1;
    }
    constexpr int blockFrames = 512;
    auto& model = *loaded.models[(size_t) number];
    model.prepare (loaded.modelRateHz, blockFrames);
    std::vector<float> output (input.size());
    for (size_t start = 0; start < input.size(); start += blockFrames)
        model.process (input.data() + start, output.data() + start, (int32_t) std::min<size_t> (blockFrames, input.size() - start));
    if (std::string whyNotWritten; ! refamp::writeRawFloats (argv[4], output, whyNotWritten))
    {
        std::fprintf (stderr, "refamp_render: %s\n", whyNotWritten.c_str());
        return 1;
    }
    return 0;
}
