// refamp_di: writes a synthetic guitar DI signal, raw float32 mono at 48 kHz.
//   refamp_di <seed> <seconds> <output.f32> [--playing] [--range QUIETEST_DB LOUDEST_DB]
// --playing leaves out the sine sweeps, noise bursts and long pauses; --range sets the phrase
// levels against a normally played note (default -30 to +6 dB).
#include "tools/refamp/AudioFile.h"
#include "tools/refamp/DiGenerator.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main (int argc, char** argv)
{
    const auto usage = []
    {
        std::fprintf (stderr, "usage: refamp_di <seed> <seconds> <output.f32> [--playing] [--range QUIETEST_DB LOUDEST_DB]\n");
        return 2;
    };
    if (argc < 4)
        return usage();

    refamp::DiSettings settings;
    settings.seed = (uint32_t) std::strtoul (argv[1], nullptr, 10);
    settings.seconds = std::atof (argv[2]);
    for (int i = 4; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--playing") == 0)
            settings.playingOnly = true;
        else if (std::strcmp (argv[i], "--range") == 0 && i + 2 < argc)
        {
            settings.quietestDb = std::atof (argv[++i]);
            settings.loudestDb = std::atof (argv[++i]);
        }
        else
            return usage();
    }
    const auto signal = refamp::generateDi (settings);
    if (! refamp::writeRawFloats (argv[3], signal))
    {
        std::fprintf (stderr, "refamp_di: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
