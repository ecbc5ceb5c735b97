// refamp_di: writes a synthetic guitar DI signal, raw float32 mono at 48 kHz.
//   refamp_di <seed> <seconds> <output.f32> [--playing] [--range QUIETEST_DB LOUDEST_DB]
// --playing leaves out the sine sweeps, noise bursts and long pauses; --range sets the phrase
// levels against a normally played note (default -30 to +6 dB).
#include "tools/refamp/AudioFile.h"
#include "tools/refamp/DiGenerator.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main (int argc, char** argv)
{
    const auto usage = []
    {
        std::fprintf (stderr, "usage: refamp_di <seed> <seconds> <output.f32> [--playing] [--range QUIETEST_DB LOUDEST_DB]\n");
        return 2;
    };
    if (argc < 4)
        return usage();

    // Bounded before anything is allocated: the signal is held whole in memory (an hour is
    // 690 MB), and the seed feeds a 32-bit generator.
    constexpr double maxSeconds = 3600.0, maxSeed = 4294967295.0, maxRangeDb = 60.0;
    refamp::DiSettings settings;
    double seed = 0.0;
    if (! refamp::parseNumber (argv[1], 0.0, maxSeed, seed) || seed != std::floor (seed)
        || ! refamp::parseNumber (argv[2], 0.001, maxSeconds, settings.seconds))
    {
        std::fprintf (stderr, "refamp_di: give a whole seed from 0 to %.0f and 0.001 to %.0f seconds\n", maxSeed, maxSeconds);
        return usage();
    }
    settings.seed = (uint32_t) seed;
    for (int i = 4; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--playing") == 0)
            settings.playingOnly = true;
        else if (std::strcmp (argv[i], "--range") == 0 && i + 2 < argc
                 && refamp::parseNumber (argv[i + 1], -maxRangeDb, maxRangeDb, settings.quietestDb)
                 && refamp::parseNumber (argv[i + 2], -maxRangeDb, maxRangeDb, settings.loudestDb))
            i += 2;
        else
            return usage();
    }
    if (std::string whyNot; ! refamp::checkOutput (argv[3], {}, whyNot))
    {
        std::fprintf (stderr, "refamp_di: %s\n", whyNot.c_str());
        return 1;
    }
    const auto signal = refamp::generateDi (settings);
    if (std::string whyNotWritten; ! refamp::writeRawFloats (argv[3], signal, whyNotWritten))
    {
        std::fprintf (stderr, "refamp_di: %s\n", whyNotWritten.c_str());
        return 1;
    }
    return 0;
}
