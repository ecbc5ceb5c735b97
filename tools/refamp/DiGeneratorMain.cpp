// refamp_di: writes a synthetic guitar DI signal, raw float32 mono at 48 kHz.
//   refamp_di <seed> <seconds> <output.f32>
#include "tools/refamp/AudioFile.h"
#include "tools/refamp/DiGenerator.h"

#include <cstdio>
#include <cstdlib>

int main (int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf (stderr, "usage: refamp_di <seed> <seconds> <output.f32>\n");
        return 2;
    }
    refamp::DiSettings settings;
    settings.seed = (uint32_t) std::strtoul (argv[1], nullptr, 10);
    settings.seconds = std::atof (argv[2]);
    const auto signal = refamp::generateDi (settings);
    if (! refamp::writeRawFloats (argv[3], signal))
    {
        std::fprintf (stderr, "refamp_di: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
