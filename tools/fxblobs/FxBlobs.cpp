// Writes the five effect state blobs from their authored words:
//   fx1 chorus.bin (204 bytes), fx2 hall.bin (1900), fx3 room.bin (2660),
//   fx4 common-constants.bin (192), fx5 common-state.bin (324).
// Every word is a little-endian 32-bit float or integer. The resource generator compresses
// them into the effect-blob entries of the embedded table (resources/manifest.txt).
//
// Usage: fxblobs <output folder>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace
{
struct Words
{
    std::vector<std::uint32_t> words;

    explicit Words (size_t count) : words (count, 0u) {}

    void setFloat (size_t index, float value)
    {
        std::uint32_t bits;
        std::memcpy (&bits, &value, sizeof (bits));
        words.at (index) = bits;
    }

    void setInt (size_t index, std::int32_t value) { words.at (index) = (std::uint32_t) value; }
};

// The chorus's own part: delay mask, filter coefficients, base and modulated delay, output mode.
Words chorusWords()
{
    Words w (51);
    w.setInt (0, 131071);
    w.setFloat (2, 0.03142238f);
    w.setFloat (3, 0.06284488f);
    w.setFloat (4, 0.03142238f);
    w.setFloat (6, 0.042810325f);
    w.setFloat (7, -0.04419029f);
    w.setFloat (11, 1.0f);
    w.setFloat (15, 0.012f);
    w.setFloat (16, 0.012f);
    w.setInt (19, 1);
    w.setFloat (21, 0.9943334f);
    w.setFloat (22, -0.9943334f);
    w.setFloat (25, 0.9886668f);
    return w;
}

enum class Voicing
{
    hall,
    room
};

// One 380-byte reverb template: masks, input low-pass, all-pass coefficients, area sizes.
Words reverbTemplate (Voicing v)
{
    const bool hall = v == Voicing::hall;
    Words w (95);
    for (size_t i = 0; i < 4; ++i)
        w.setInt (i, 32767);
    for (size_t i = 4; i < 12; ++i)
        w.setInt (i, 8191);
    w.setFloat (16, 0.70794576f);
    w.setFloat (17, 1.0f);
    w.setFloat (18, hall ? 0.59289986f : 0.7224999f);
    w.setFloat (43, hall ? 0.18939212f : 0.08334351f);
    w.setFloat (44, hall ? 0.17422487f : 0.113647476f);
    w.setFloat (45, hall ? 0.41665655f : 0.4090882f);
    w.setFloat (46, hall ? 0.39392096f : 0.43939215f);
    w.setInt (83, 32768);
    w.setInt (84, 65536);
    w.setInt (85, 131072);
    return w;
}

// The blob repeats the template; only the first copy is state, the rest lands in the start of
// the pre-delay line, which overwrites it before it is read.
Words repeated (const Words& one, size_t copies)
{
    Words w (one.words.size() * copies);
    for (size_t c = 0; c < copies; ++c)
        std::copy (one.words.begin(), one.words.end(), w.words.begin() + (long) (c * one.words.size()));
    return w;
}

// Twelve groups of four equal words.
Words commonConstants()
{
    Words w (48);
    const float values[] { 0.0f, 1.0f, -1.0f, 0.5f, -0.5f, 2.0f, -2.0f };
    for (size_t g = 0; g < 7; ++g)
        for (size_t i = 0; i < 4; ++i)
            w.setFloat (4 * g + i, values[g]);
    for (size_t i = 0; i < 4; ++i)
    {
        w.setInt (28 + i, 0x7FFFFFFF);
        w.words[32 + i] = 0x80000000u;
        w.setFloat (36 + i, 0.01f);
        w.setFloat (40 + i, 2147483648.0f);
        w.setFloat (44 + i, 4.656612873077393e-10f); // 2^-31
    }
    return w;
}

Words commonState()
{
    Words w (81);
    w.setFloat (0, 0.9960917f);
    w.setFloat (2, 1.0f);
    w.setFloat (3, 0.7777778f);
    w.setFloat (4, 0.7777778f);
    w.setFloat (5, 1.0f);
    for (size_t i = 9; i <= 12; ++i)
        w.setFloat (i, 0.995f);
    w.setFloat (17, 44100.0f);
    w.setInt (18, 256);
    w.setFloat (20, 120.0f);
    w.setFloat (50, 0.5f);
    w.setFloat (51, 0.5f);
    for (size_t i = 57; i <= 64; ++i)
        w.setFloat (i, 0.5f);
    for (size_t i = 73; i <= 76; ++i)
        w.setFloat (i, 0.995f);
    return w;
}

bool writeWords (const std::string& path, const Words& w)
{
    std::ofstream out (path, std::ios::binary | std::ios::trunc);
    for (auto word : w.words)
    {
        const unsigned char bytes[4] { (unsigned char) (word & 0xFF), (unsigned char) ((word >> 8) & 0xFF),
                                       (unsigned char) ((word >> 16) & 0xFF), (unsigned char) (word >> 24) };
        out.write (reinterpret_cast<const char*> (bytes), 4);
    }
    out.close();

    if (! out)
    {
        std::cerr << "fxblobs: cannot write " << path << "\n";
        return false;
    }
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    const std::string arg = argc == 2 ? argv[1] : "";
    if (arg == "--help" || arg == "-h")
    {
        std::cout << "usage: fxblobs <output folder>\n";
        return 0;
    }
    // An option is never taken for the folder (a folder whose name starts with '-' is given as ./-name).
    if (argc != 2 || arg.empty() || arg[0] == '-')
    {
        std::cerr << (argc == 2 && ! arg.empty() ? "fxblobs: unknown option " + arg + "\n" : std::string())
                  << "usage: fxblobs <output folder>\n";
        return 2;
    }

    const std::string folder = argv[1];
    const bool ok = writeWords (folder + "/chorus.bin", chorusWords())
                    && writeWords (folder + "/hall.bin", repeated (reverbTemplate (Voicing::hall), 5))
                    && writeWords (folder + "/room.bin", repeated (reverbTemplate (Voicing::room), 7))
                    && writeWords (folder + "/common-constants.bin", commonConstants())
                    && writeWords (folder + "/common-state.bin", commonState());

    return ok ? 0 : 1;
}
