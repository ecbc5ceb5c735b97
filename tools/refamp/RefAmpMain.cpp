// refamp: runs the reference amplifier over a raw float32 mono 48 kHz signal.
//   refamp <normal|red> <gain 0..1> <input.f32> <output.f32>
#include "tools/refamp/AudioFile.h"
#include "tools/refamp/RefAmp.h"

#include <cstdio>
#include <cstdlib>
#include <string>

// Runs one whole-file pass: arguments, output check, read, process, write, with each stage
// returning early on failure. Exit code 2 means bad arguments, 1 a file problem.
int main (int argc, char** argv)
{
    refamp::Voicing voicing;
    double gain = 0.0;
    // The count is tested first, so argv[1] and argv[2] exist by the time they are parsed.
    if (argc != 5 || ! refamp::parseVoicing (argv[1], voicing) || ! refamp::parseNumber (argv[2], 0.0, 1.0, gain))
    {
        std::fprintf (stderr, "usage: refamp <normal|red> <gain 0..1> <input.f32> <output.f32>\n");
        return 2;
    }
    std::string whyNot;
    // Comes before the read, so a refused output path ends the run before anything is loaded or
    // written.
    if (! refamp::checkOutput (argv[4], { argv[3] }, whyNot))
    {
        std::fprintf (stderr, "refamp: %s\n", whyNot.c_str());
        return 1;
    }
    std::vector<float> input;
    if (! refamp::readRawFloats (argv[3], input, whyNot))
    {
        std::fprintf (stderr, "refamp: cannot read %s: %s\n", argv[3], whyNot.c_str());
        return 1;
    }
    std::vector<float> output (input.size());
    refamp::RefAmp amp (voicing, gain);
    amp.processSignal (input.data(), output.data(), (long) input.size());
    if (std::string whyNotWritten; ! refamp::writeRawFloats (argv[4], output, whyNotWritten))
    {
        std::fprintf (stderr, "refamp: %s\n", whyNotWritten.c_str());
        return 1;
    }
    return 0;
}
