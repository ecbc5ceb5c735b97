// modeltool waveshaper OUT.vnfw [--voicing normal|red] [--json DIR] [--echo E] [--offset B]
// [--models N] — interim content: a pack of shipped-shape WaveNets whose output is a known
// waveshaper, y = 0.5 x (tanh(drive x) + tanh(E x x(t - 256)) + B), drive rising with the knob.
// The test fixture tests/amp/model/fixtures/waveshaper.vnfw is
//   modeltool waveshaper waveshaper.vnfw --echo 0.75 --offset 0.125 --models 1
#include "ModelToolCommand.h"

#include "amp/model/ModelFormats.h"
#include "amp/model/ShippedShape.h"
#include "app/services/SafeFileWriter.h"

#include <cmath>
#include <iostream>

namespace
{
int runWaveshaper (const std::vector<std::string>& args)
{
    auto arguments = args;
    const std::string voicing = modeltool::takeOption (arguments, "voicing").value_or ("normal");
    const auto jsonFolder = modeltool::takeOption (arguments, "json");
    const float echo = std::stof (modeltool::takeOption (arguments, "echo").value_or ("0"));
    const float offset = std::stof (modeltool::takeOption (arguments, "offset").value_or ("0"));
    const int modelCount = std::stoi (modeltool::takeOption (arguments, "models").value_or ("4"));
    if (modelCount < 1 || modelCount > 4)
        return modeltool::fail ("--models takes 1 to 4");
    if (arguments.size() != 1 || (voicing != "normal" && voicing != "red"))
        return modeltool::fail ("usage: modeltool waveshaper OUT.vnfw [--voicing normal|red] [--json DIR]");
    if (! modeltool::checkOutput (arguments[0], {}))
        return 1;

    const float drives[2][4] { { 1.0f, 2.5f, 5.0f, 9.0f }, { 6.0f, 12.0f, 24.0f, 40.0f } };
    const int row = voicing == "red" ? 1 : 0;
    std::vector<nmdl::ModelData> descriptions;
    for (int k = 0; k < modelCount; ++k)
    {
        nmdl::WaveshaperSpec shaper;
        shaper.driveGain = drives[row][k];
        shaper.echoGain = echo;
        shaper.offset = offset;
        shaper.headScale = 0.5f;
        shaper.knobPosition = 0.25f * (float) (k + 1);
        auto d = nmdl::makeWaveshaperDescription (shaper);
        // Loudness of a full-scale sine through the curve, in dB: a description of the model only.
        double sum = 0.0;
        constexpr int steps = 4800;
        for (int i = 0; i < steps; ++i)
        {
            const double y = shaper.headScale * std::tanh (shaper.driveGain * std::sin (2.0 * M_PI * i / steps));
            sum += y * y;
        }
        d.loudness = 10.0 * std::log10 (sum / steps);
        descriptions.push_back (d);

        if (jsonFolder)
        {
            const auto text = nmdl::writeModelJson (d);
            const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (*jsonFolder).getChildFile (
                voicing + "_" + std::to_string (k + 1) + ".json");
            if (! text)
                return modeltool::fail ("cannot write " + file.getFullPathName().toStdString() + ": the model has no JSON text");
            if (const auto written = cmn::SafeFileWriter::writeText (file, *text, cmn::SafeFileWriter::Report::toCallerOnly);
                written.failed())
                return modeltool::fail (written.getErrorMessage().toStdString());
        }
    }

    const auto pack = nmdl::writeModelPack (descriptions);
    if (! modeltool::writeOutput (arguments[0], pack))
        return 1;
    std::cout << "wrote " << arguments[0] << " (" << voicing << "): " << modelCount << " models, " << pack.getSize() << " bytes\n";
    return 0;
}

const modeltool::Registration registration { { "waveshaper", "waveshaper OUT.vnfw [--voicing normal|red] [--json DIR] [--echo E] [--offset B] [--models N]   interim pack of known curves",
                                               runWaveshaper } };
} // namespace
