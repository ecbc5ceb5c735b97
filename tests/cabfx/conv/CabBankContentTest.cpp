/*
 * Tests the cabinet bank stored with the sources, not the code that plays it. loadCommittedBank()
 * decodes the file, and the tests then check its grid of microphones, distances and positions, the
 * sanity of each response, and how the sound changes across the grid. The acoustic checks turn
 * responses into magnitude spectra and reduce those to band energy, a centroid or a distance in
 * dB. Replacing the bank file can fail these tests with no code changed.
 */
#include "cabfx/conv/CabIrBank.h"
#include "cabfx/conv/FftImpl.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Finds the bank relative to this source file's path at compile time, so the source tree must
// still be there when the test runs. An unreadable file gives null, which the callers assert on.
std::unique_ptr<CabIrBank> loadCommittedBank()
{
    const auto file = juce::File (__FILE__).getParentDirectory().getChildFile ("../../../resources/cab/cabinet.vncb");
    juce::MemoryBlock bytes;

    if (! file.loadFileAsData (bytes))
        return {};

    return CabIrBank::decode (bytes.getData(), bytes.getSize()).bank;
}

/** Magnitude spectrum of an IR on a 16384-point grid (bins of 2.69 Hz at 44100 Hz). */
std::vector<double> spectrum (const CabIrItem& item)
{
    // Longer than the 10120 samples a response may have, so nothing is cut off and the rest stays
    // zero.
    constexpr std::size_t n = 16384;
    cnv::FftImpl fft;
    fft.setSize (n);
    std::vector<float> x (n, 0.0f);

    for (int i = 0; i < std::min<int> (item.getNumSamples(), static_cast<int> (n)); ++i)
        x[static_cast<std::size_t> (i)] = item.getSample (i);

    fft.getCalc().forward (x.data(), fft.re.data(), fft.im.data());
    // A real signal has a mirrored spectrum, so bins 0 to 8192, up to 22050 Hz, hold all of it.
    std::vector<double> mag (n / 2 + 1);

    for (std::size_t k = 0; k < mag.size(); ++k)
        mag[k] = std::hypot (fft.re[k], fft.im[k]);

    return mag;
}

double binHz() { return 44100.0 / 16384.0; }

// Both edges are rounded down to a bin and both bins are included: 80 to 250 Hz covers bins 29 to
// 92. The upper edge must not pass 22050 Hz, or the index leaves the spectrum.
double bandEnergy (const std::vector<double>& mag, double loHz, double hiHz)
{
    double e = 0.0;

    for (auto k = static_cast<std::size_t> (loHz / binHz()); k <= static_cast<std::size_t> (hiHz / binHz()); ++k)
        e += mag[k] * mag[k];

    return e;
}

// Mean frequency weighted by energy; a higher value means a brighter sound. A silent response
// would give 0/0, and the resulting NaN fails the comparisons below.
double centroidHz (const std::vector<double>& mag)
{
    double num = 0.0, den = 0.0;

    for (std::size_t k = 0; k < mag.size(); ++k)
        num += k * binHz() * mag[k] * mag[k], den += mag[k] * mag[k];

    return num / den;
}

/** RMS difference in dB over sixth-octave bands from 60 Hz to 12 kHz: the colour as heard, without
    the fine comb structure of the floor reflection. */
double logSpectralDistance (const std::vector<double>& a, const std::vector<double>& b)
{
    double sum = 0.0;
    int count = 0;

    // Gives 46 bands, since 12000 / 60 is about 45.9 sixth-octave steps.
    for (double centre = 60.0; centre < 12000.0; centre *= std::pow (2.0, 1.0 / 6.0), ++count)
    {
        const double lo = centre * std::pow (2.0, -1.0 / 12.0), hi = centre * std::pow (2.0, 1.0 / 12.0);
        // The small constant keeps the logarithm finite for an empty band. Levels are not
        // normalised, so a plain doubling of amplitude already counts as about 6 dB.
        const double d = 10.0 * std::log10 ((bandEnergy (a, lo, hi) + 1e-18) / (bandEnergy (b, lo, hi) + 1e-18));
        sum += d * d;
    }

    return std::sqrt (sum / count);
}

TEST (CabBankContent, CommittedBankHasTheGridStructure)
{
    const auto bank = loadCommittedBank();
    ASSERT_NE (bank, nullptr);
    EXPECT_EQ (bank->levelOffsetDb, 0.0);
    EXPECT_EQ (bank->maxIrLength, 10120);

    std::vector<int> ids;

    for (const auto& [id, group] : bank->micGroups)
    {
        ids.push_back (id);
        ASSERT_EQ (group.distances.size(), 4u);
        const int rowIds[] { 0, 33, 66, 100 };

        for (std::size_t r = 0; r < 4; ++r)
        {
            EXPECT_EQ (group.distances[r].id, rowIds[r]);
            ASSERT_EQ (group.distances[r].items.size(), 6u);

            for (std::size_t i = 0; i < 6; ++i)
            {
                const auto& item = group.distances[r].items[i];
                EXPECT_EQ (item.id, static_cast<int> (i) * 20);
                EXPECT_EQ (static_cast<std::size_t> (item.rawSize), item.data.getSize());
            }
        }
    }

    // Also requires that the groups are visited in ascending order of id.
    EXPECT_EQ (ids, (std::vector<int> { 0, 5, 7, 15 }));
}

TEST (CabBankContent, EveryResponseIsPlausible)
{
    const auto bank = loadCommittedBank();
    ASSERT_NE (bank, nullptr);

    for (const auto& [id, group] : bank->micGroups)
    {
        for (std::size_t r = 0; r < group.distances.size(); ++r)
        {
            for (std::size_t i = 0; i < group.distances[r].items.size(); ++i)
            {
                SCOPED_TRACE ("mic " + std::to_string (id) + " row " + std::to_string (r) + " item " + std::to_string (i));
                const auto& item = group.distances[r].items[i];
                const int n = item.getNumSamples();
                ASSERT_GE (n, 5500);
                ASSERT_LE (n, 10120);
                float peak = 0.0f, tailPeak = 0.0f;

                for (int s = 0; s < n; ++s)
                {
                    const float v = item.getSample (s);
                    ASSERT_TRUE (std::isfinite (v));
                    peak = std::max (peak, std::abs (v));

                    // For 10000 samples this is the range from 9500 on.
                    if (s >= n - n / 20)
                        tailPeak = std::max (tailPeak, std::abs (v));
                }

                EXPECT_LE (tailPeak, peak * 1e-3f); // the last 5 % at least 60 dB below the peak

                const auto mag = spectrum (item);
                // The nearest bins are 7 and 372. The limit of -12 dB means that 20 Hz has at most
                // about a quarter of the amplitude at 1 kHz.
                const double at20 = mag[static_cast<std::size_t> (std::lround (20.0 / binHz()))];
                const double at1k = mag[static_cast<std::size_t> (std::lround (1000.0 / binHz()))];
                EXPECT_LE (20.0 * std::log10 (at20 / at1k), -12.0);
            }
        }
    }
}

TEST (CabBankContent, PositionDistanceAndNeighboursBehaveLikeACabinet)
{
    const auto bank = loadCommittedBank();
    ASSERT_NE (bank, nullptr);

    for (const auto& [id, group] : bank->micGroups)
    {
        SCOPED_TRACE ("mic " + std::to_string (id));
        // Indexed by row, then item. Each spectrum is kept because several comparisons below use
        // it.
        std::vector<std::vector<std::vector<double>>> mags;

        for (const auto& row : group.distances)
        {
            mags.emplace_back();

            for (const auto& item : row.items)
                mags.back().push_back (spectrum (item));
        }

        for (std::size_t r = 0; r < mags.size(); ++r)
        {
            // From the cap (position 0) to the edge (100) the sound darkens.
            for (std::size_t i = 0; i + 1 < mags[r].size(); ++i)
                EXPECT_GT (centroidHz (mags[r][i]), centroidHz (mags[r][i + 1])) << "row " << r << " item " << i;

            // Neighbouring positions are closer than positions two apart.
            for (std::size_t i = 0; i + 2 < mags[r].size(); ++i)
                EXPECT_LT (logSpectralDistance (mags[r][i], mags[r][i + 1]), logSpectralDistance (mags[r][i], mags[r][i + 2]));
        }

        // Directional microphones lose proximity bass with distance; neighbouring rows are closer.
        for (std::size_t i = 0; i < mags[0].size(); ++i)
        {
            for (std::size_t r = 0; r + 1 < mags.size(); ++r)
            {
                // Bass relative to the midrange, so that a mere difference in loudness between two
                // rows cancels out.
                const auto ratio = [&] (std::size_t row) { return bandEnergy (mags[row][i], 80.0, 250.0) / bandEnergy (mags[row][i], 800.0, 2000.0); };
                EXPECT_GT (ratio (r), ratio (r + 1)) << "item " << i << " row " << r;
            }

            for (std::size_t r = 0; r + 2 < mags.size(); ++r)
                EXPECT_LT (logSpectralDistance (mags[r][i], mags[r + 1][i]), logSpectralDistance (mags[r][i], mags[r + 2][i]));
        }
    }
}
} // namespace
