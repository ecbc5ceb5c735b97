// The tools' loudness meter (BS.1770-4) against the recommendation's own reference figures: a
// 997 Hz sine at 0 dBFS on one channel reads -3.01 LUFS, on both channels 0 LUFS; and its gates.
#include "tools/presets/LoudnessMeter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
std::vector<float> sine (double hz, double amplitude, double seconds, double rateHz)
{
    std::vector<float> x ((size_t) std::llround (seconds * rateHz));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (float) (amplitude * std::sin (2.0 * M_PI * hz * (double) i / rateHz));
    return x;
}

std::vector<float> concat (std::vector<float> a, const std::vector<float>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}
} // namespace

TEST (LoudnessMeter, ReferenceSineOnOneAndOnTwoChannels)
{
    struct Case { double rateHz; bool stereo; double lufs; };
    const Case cases[] = {
        { 48000.0, false, -3.01 }, { 48000.0, true, 0.0 },
        { 44100.0, false, -3.01 }, { 96000.0, true, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.rateHz) + (c.stereo ? " stereo" : " mono"));
        const auto x = sine (997.0, 1.0, 5.0, c.rateHz);
        std::vector<std::vector<float>> channels { x };
        if (c.stereo)
            channels.push_back (x);
        EXPECT_NEAR (loudness::integratedLufs (channels, c.rateHz), c.lufs, 0.02);
    }

    // One channel silent and the other at full scale is the mono figure: channels add power.
    const auto x = sine (997.0, 1.0, 5.0, 48000.0);
    EXPECT_NEAR (loudness::integratedLufs ({ x, std::vector<float> (x.size(), 0.0f) }, 48000.0), -3.01, 0.02);
    EXPECT_NEAR (loudness::samplePeakDbfs ({ x }), 0.0, 0.01);
}

TEST (LoudnessMeter, KWeightingShapesTheLevel)
{
    // The high-pass takes several dB off 30 Hz; the shelf lifts 10 kHz about 3.3 dB above 1 kHz
    // (4 dB above the flat region, which already reads 0.69 dB high at 997 Hz).
    const double rate = 48000.0;
    const double mid = loudness::integratedLufs ({ sine (997.0, 0.5, 4.0, rate) }, rate);
    EXPECT_LT (loudness::integratedLufs ({ sine (30.0, 0.5, 4.0, rate) }, rate), mid - 5.0);
    EXPECT_NEAR (loudness::integratedLufs ({ sine (10000.0, 0.5, 4.0, rate) }, rate), mid + 3.3, 0.3);
}

TEST (LoudnessMeter, GatesLeaveOutSilenceAndQuietPassages)
{
    const double rate = 48000.0;
    const auto loud = sine (997.0, 0.5, 4.0, rate);         // -9.03 LUFS
    const auto quiet = sine (997.0, 0.5 * 0.01, 4.0, rate); // 40 dB down: below the relative gate
    const auto level = loudness::integratedLufs ({ loud }, rate);
    EXPECT_NEAR (level, -9.03, 0.02);

    // Silence (absolute gate) and a passage 40 dB down (relative gate) do not pull it down; only
    // the three blocks across the boundary, partly loud, count (0.17 dB here; ungated, the
    // silence would take 3 dB off).
    EXPECT_NEAR (loudness::integratedLufs ({ concat (loud, std::vector<float> (loud.size(), 0.0f)) }, rate), level - 0.17, 0.03);
    EXPECT_NEAR (loudness::integratedLufs ({ concat (loud, quiet) }, rate), level - 0.17, 0.03);

    // A passage 6 dB down passes both gates: the level is that of the mean power.
    const auto lower = sine (997.0, 0.25, 4.0, rate);
    const double meanPower = 10.0 * std::log10 ((1.0 + 0.25) / 2.0);
    EXPECT_NEAR (loudness::integratedLufs ({ concat (loud, lower) }, rate), level + meanPower, 0.1);

    // Nothing to measure: silence, or less than one 400 ms block.
    EXPECT_EQ (loudness::integratedLufs ({ std::vector<float> (48000, 0.0f) }, rate), loudness::silentLufs);
    EXPECT_EQ (loudness::integratedLufs ({ sine (997.0, 0.5, 0.3, rate) }, rate), loudness::silentLufs);
}
