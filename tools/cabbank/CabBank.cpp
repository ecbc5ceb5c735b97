// cabbank: writes the cabinet impulse-response bank, or lists one.
//
//   cabbank write OUT.vncb     synthesise the bank (deterministic) and write it
//   cabbank info BANK.vncb     list its groups, rows, items and lengths
//   cabbank info res:N         the same for embedded resource N (the shipped bank is res:3)
//
// Each response comes from a small physical picture of a closed-back 4x12 cabinet: the sealed
// box's low resonance under a second-order high-pass, cone break-up peaks in the upper mids, a
// high roll-off whose corner falls as the microphone moves from the dust cap to the cone edge,
// each microphone's own colour, proximity bass for these directional microphones that fades with
// distance, and a floor reflection that grows with distance. The magnitude is turned into a
// minimum-phase response, so every onset sits at the start and neighbouring cells blend without
// comb filtering.

#include "app/services/EmbeddedResources.h"
#include "app/services/SafeFileWriter.h"
#include "app/services/ToolInput.h"
#include "app/services/WavFile.h"
#include "tools/cabbank/VncbWriter.h"

#include <fftw3.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int fftSize = 32768;
constexpr int distanceIds[] { 0, 33, 66, 100 };
constexpr int distanceFiguresCm[] { 0, 12, 30, 75 };
constexpr int positionIds[] { 0, 20, 40, 60, 80, 100 };
constexpr int shortestIr = 5505;
constexpr int longestIr = 10120;

struct Microphone
{
    int id;
    const char* model;
    double proximityDb;   // bass lift at the grille, fading with distance
    double presenceHz, presenceDb, presenceQ;
    double lowRollHz;     // the capsule's own low-frequency corner
    double highRollHz;    // the capsule's own high-frequency corner
    double airDb;         // lift above 8 kHz (condenser)
};

// Ordered by bank id. Two dynamics, a condenser and a ribbon.
const Microphone microphones[] {
    { 0, "C414", 5.0, 4000.0, 1.5, 0.8, 40.0, 18000.0, 3.0 },
    { 5, "M421", 7.0, 2500.0, 3.0, 0.9, 60.0, 14000.0, 0.0 },
    { 7, "SM57", 8.0, 5500.0, 5.0, 1.4, 90.0, 13000.0, 0.0 },
    { 15, "M160", 10.0, 3000.0, -1.5, 0.7, 45.0, 7000.0, -2.0 },
};

double peakDb (double f, double centreHz, double gainDb, double q)
{
    const double x = std::log2 (f / centreHz) * q * 2.0;
    return gainDb * std::exp (-x * x);
}

/** Magnitude (linear) of the captured response at f for one cell of the grid. */
double magnitude (double f, const Microphone& mic, double distance01, double position01, const std::vector<double>& breakup)
{
    f = std::max (f, 1.0);
    // Sealed box: second-order high-pass at the box resonance with a modest resonance peak.
    const double fb = 95.0, qb = 1.1;
    const double r = f / fb;
    const double box = (r * r) / std::sqrt ((1.0 - r * r) * (1.0 - r * r) + (r / qb) * (r / qb));
    // Cone roll-off: corner falls from the cap (bright) to the edge (dark), fourth order.
    const double corner = 5200.0 * std::pow (0.45, position01);
    const double cone = 1.0 / std::sqrt (1.0 + std::pow (f / corner, 8.0));
    double dB = 20.0 * std::log10 (box * cone);

    for (std::size_t i = 0; i + 2 < breakup.size(); i += 3)
        dB += peakDb (f, breakup[i], breakup[i + 1] * (1.0 - 0.5 * position01), breakup[i + 2]);

    // Microphone capsule.
    dB += 20.0 * std::log10 ((f / mic.lowRollHz) / std::sqrt (1.0 + (f / mic.lowRollHz) * (f / mic.lowRollHz)));
    dB += -10.0 * std::log10 (1.0 + std::pow (f / mic.highRollHz, 4.0));
    dB += peakDb (f, mic.presenceHz, mic.presenceDb, mic.presenceQ);
    dB += mic.airDb / (1.0 + std::pow (8000.0 / f, 2.0));
    // Proximity: a low shelf near 200 Hz, strongest at the grille.
    const double proximity = mic.proximityDb * std::pow (1.0 - distance01, 1.5);
    dB += proximity / (1.0 + std::pow (f / 200.0, 2.0));
    // Farther away the room takes a little of the top.
    dB += -3.0 * distance01 / (1.0 + std::pow (6000.0 / f, 2.0));
    return std::pow (10.0, dB / 20.0);
}

/** Minimum-phase impulse response of a magnitude spectrum (real cepstrum, folded). */
std::vector<double> minimumPhase (const std::vector<double>& mag)
{
    const int n = fftSize;
    auto* buf = static_cast<fftwf_complex*> (fftwf_malloc (sizeof (fftwf_complex) * n));
    auto forward = fftwf_plan_dft_1d (n, buf, buf, FFTW_FORWARD, FFTW_ESTIMATE);
    auto backward = fftwf_plan_dft_1d (n, buf, buf, FFTW_BACKWARD, FFTW_ESTIMATE);

    for (int k = 0; k < n; ++k)
    {
        buf[k][0] = static_cast<float> (std::log (std::max (mag[static_cast<std::size_t> (k)], 1e-9)));
        buf[k][1] = 0.0f;
    }

    fftwf_execute (backward);

    for (int i = 0; i < n; ++i)
    {
        const float w = (i == 0 || i == n / 2) ? 1.0f : (i < n / 2 ? 2.0f : 0.0f);
        buf[i][0] *= w / n;
        buf[i][1] *= w / n;
    }

    fftwf_execute (forward);

    for (int k = 0; k < n; ++k)
    {
        const auto z = std::exp (std::complex<double> (buf[k][0], buf[k][1]));
        buf[k][0] = static_cast<float> (z.real());
        buf[k][1] = static_cast<float> (z.imag());
    }

    fftwf_execute (backward);
    std::vector<double> h (static_cast<std::size_t> (n));

    for (int i = 0; i < n; ++i)
        h[static_cast<std::size_t> (i)] = buf[i][0] / n;

    fftwf_destroy_plan (forward);
    fftwf_destroy_plan (backward);
    fftwf_free (buf);
    return h;
}

std::vector<float> synthesise (const Microphone& mic, int row, int item, const std::vector<double>& breakup)
{
    const double distance01 = distanceIds[row] / 100.0;
    const double position01 = positionIds[item] / 100.0;
    std::vector<double> mag (fftSize);

    for (int k = 0; k <= fftSize / 2; ++k)
    {
        const double f = k * sampleRate / fftSize;
        mag[static_cast<std::size_t> (k)] = magnitude (f, mic, distance01, position01, breakup);

        if (k > 0 && k < fftSize / 2)
            mag[static_cast<std::size_t> (fftSize - k)] = mag[static_cast<std::size_t> (k)];
    }

    auto h = minimumPhase (mag);

    // Floor reflection: path difference grows with the distance figure; its level grows too.
    const double figureM = distanceFiguresCm[row] / 100.0;
    const double pathM = std::sqrt (figureM * figureM + 4.0 * 0.35 * 0.35) - figureM;
    const int reflectionDelay = static_cast<int> (std::lround (pathM / 343.0 * sampleRate)) + 4;
    const double reflectionGain = 0.02 + 0.1 * distance01;
    std::vector<double> withRoom (h);
    double absorbed = 0.0; // the floor soaks up the top: the reflection passes a gentle low-pass

    for (std::size_t i = 0; i + static_cast<std::size_t> (reflectionDelay) < withRoom.size(); ++i)
    {
        absorbed += 0.25 * (h[i] - absorbed);
        withRoom[i + static_cast<std::size_t> (reflectionDelay)] += reflectionGain * absorbed;
    }

    // Length by distance and position, with a raised-cosine fade over the last fifth so that the
    // tail ends far below the peak.
    const int length = shortestIr + static_cast<int> (std::lround (distance01 * 3700.0 + position01 * 915.0));
    std::vector<float> out (static_cast<std::size_t> (length));
    const int fadeStart = length * 4 / 5;

    for (int i = 0; i < length; ++i)
    {
        double w = 1.0;

        if (i >= fadeStart)
            w = 0.5 * (1.0 + std::cos (M_PI * (i - fadeStart) / (length - fadeStart)));

        out[static_cast<std::size_t> (i)] = static_cast<float> (withRoom[static_cast<std::size_t> (i)] * w);
    }

    // Unity gain around 1 kHz, so that switching cells changes colour more than level.
    double re = 0.0, im = 0.0;

    for (int i = 0; i < length; ++i)
    {
        re += out[static_cast<std::size_t> (i)] * std::cos (2.0 * M_PI * 1000.0 * i / sampleRate);
        im -= out[static_cast<std::size_t> (i)] * std::sin (2.0 * M_PI * 1000.0 * i / sampleRate);
    }

    const double gain = 0.5 / std::max (1e-9, std::sqrt (re * re + im * im));

    for (auto& s : out)
        s = static_cast<float> (s * gain);

    return out;
}

cabbank::BankSpec makeBank()
{
    std::mt19937 rng (20240611u); // fixed seed: the bank is reproducible byte for byte
    std::uniform_real_distribution<double> uni (0.0, 1.0);
    std::vector<double> breakup;

    for (int i = 0; i < 4; ++i)
    {
        breakup.push_back (1400.0 * std::pow (2.0, i * 0.6 + 0.3 * uni (rng))); // centre Hz
        breakup.push_back (2.0 + 3.0 * uni (rng));                              // gain dB
        breakup.push_back (2.0 + 2.0 * uni (rng));                              // sharpness
    }

    cabbank::BankSpec bank;
    bank.bankId = "6B1F3C2E-9A40-4D7B-8E15-C0A2D3F41B97";
    bank.info1 = std::string (15, ' ');
    bank.info2 = std::string (19, ' ');
    bank.levelOffsetDb = 0.0;
    bank.longestIr = 0;

    for (const auto& mic : microphones)
    {
        cabbank::GroupSpec group;
        group.micId = mic.id;

        for (int row = 0; row < 4; ++row)
        {
            cabbank::RowSpec r;
            r.id = distanceIds[row];

            for (int item = 0; item < 6; ++item)
            {
                cabbank::ItemSpec it;
                it.id = positionIds[item];
                it.samples = synthesise (mic, row, item, breakup);
                it.name = std::string ("BT412 CB75 ") + mic.model + " " + std::to_string (distanceFiguresCm[row]) + " "
                          + std::to_string (50 - 10 * item);
                bank.longestIr = std::max (bank.longestIr, static_cast<std::int32_t> (it.samples.size()));
                r.items.push_back (std::move (it));
            }

            group.rows.push_back (std::move (r));
        }

        bank.groups.push_back (std::move (group));
    }

    return bank;
}

// The bytes of a bank file, or of embedded resource N when the argument reads "res:N".
bool readBankBytes (const std::string& fileOrResource, std::vector<std::uint8_t>& bytes)
{
    if (fileOrResource.rfind ("res:", 0) == 0)
    {
        const auto indexText = juce::String (fileOrResource.substr (4));
        juce::MemoryBlock block;
        if (! indexText.containsOnly ("0123456789") || indexText.isEmpty()
            || ! loadEmbeddedResource (indexText.getIntValue(), block) || block.getSize() == 0)
        {
            std::fprintf (stderr, "%s: embedded resource is missing or empty\n", fileOrResource.c_str());
            return false;
        }
        const auto* data = static_cast<const std::uint8_t*> (block.getData());
        bytes.assign (data, data + block.getSize());
        return true;
    }

    juce::MemoryBlock block;
    juce::String error;
    if (! cmn::ToolInput::readFile (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (fileOrResource.c_str())),
                                    cmn::ToolInput::maxInputFileBytes, block, error))
    {
        std::fprintf (stderr, "cabbank: cannot read %s\n", error.toRawUTF8());
        return false;
    }
    const auto* data = static_cast<const std::uint8_t*> (block.getData());
    bytes.assign (data, data + block.getSize());
    return true;
}

int info (const char* path)
{
    std::vector<std::uint8_t> bytes;
    if (! readBankBytes (path, bytes))
        return 1;
    // A minimal walk of the layout for listing (the product's decoder does the validation).
    std::size_t pos = 0;
    const auto need = [&] (std::size_t n) { return pos + n <= bytes.size(); };
    const auto i32 = [&] {
        std::int32_t v = 0;
        if (need (4))
            v = static_cast<std::int32_t> (bytes[pos] | (bytes[pos + 1] << 8) | (bytes[pos + 2] << 16) | (static_cast<std::uint32_t> (bytes[pos + 3]) << 24));
        pos += 4;
        return v;
    };
    const auto text = [&] {
        std::string s;
        while (pos < bytes.size() && bytes[pos] != 0)
            s.push_back (static_cast<char> (bytes[pos++]));
        ++pos;
        return s;
    };

    if (bytes.size() < 6 || std::string (bytes.begin(), bytes.begin() + 4) != "VNCB")
    {
        std::fprintf (stderr, "%s: not a VNCB bank\n", path);
        return 1;
    }

    pos = 6;
    std::printf ("bank %s\n", text().c_str());
    text();
    text();
    pos += 8;
    const int groups = i32();

    for (int g = 0; g < groups && pos < bytes.size(); ++g)
    {
        const int micId = i32(), rows = i32();
        std::printf ("mic %d: %d rows\n", micId, rows);

        for (int r = 0; r < rows && pos < bytes.size(); ++r)
        {
            const int rowId = i32(), items = i32();
            std::printf ("  distance %d:", rowId);

            for (int i = 0; i < items && pos < bytes.size(); ++i)
            {
                const int id = i32(), raw = i32(), stored = i32();
                pos += static_cast<std::size_t> (std::max (0, stored));
                text();
                std::printf (" %d:%d", id, (raw > 0 ? raw : stored) / 4);
            }

            std::printf ("\n");
        }
    }

    std::printf ("longest %d\n", i32());
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc == 3 && std::string (argv[1]) == "info")
        return info (argv[2]);

    constexpr const char* usage = "usage: cabbank write OUT.vncb | cabbank info BANK.vncb|res:N\n";
    if (argc == 2 && (std::string (argv[1]) == "--help" || std::string (argv[1]) == "-h"))
    {
        std::fputs (usage, stdout);
        return 0;
    }
    if (argc != 3 || std::string (argv[1]) != "write")
    {
        std::fputs (usage, stderr);
        return 2;
    }

    // The target is checked before the bank is synthesised (a few seconds), and written whole or
    // not at all: a failed write leaves what was there and says why.
    const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[2]));
    juce::String error;
    if (! cmn::canReplaceFile (target, error))
    {
        std::fprintf (stderr, "cabbank: %s\n", error.toRawUTF8());
        return 1;
    }
    const auto bytes = cabbank::writeBank (makeBank());
    const auto written = cmn::SafeFileWriter::write (target, bytes.data(), bytes.size(), cmn::SafeFileWriter::Report::toCallerOnly);
    if (written.failed())
    {
        std::fprintf (stderr, "cabbank: %s\n", written.getErrorMessage().toRawUTF8());
        return 1;
    }
    return 0;
}
