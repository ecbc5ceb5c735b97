/*
 * Feeds short sample blocks to cmn::DevicePeakMeter and compares the held peaks of channels 0 and
 * 1, and the overall level, with expected values. The cases are written as lists of samples, which
 * the feed helper turns into the pointer array that measure takes. A meter keeps its peaks between
 * calls, so the order of the blocks matters and each table case starts with a new meter.
 */
#include "app/services/DevicePeakLevels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// Expected values are built from the meter's own decay factor: 0.8 followed by three silent
// samples is held as 0.8 * d * d * d.
constexpr float d = cmn::DevicePeakMeter::decayPerSample;

/** Feeds one block of the given channels (an empty channel = a null pointer). A device hands
    every channel the whole block, so a shorter channel is padded with silence. */
void feed (cmn::DevicePeakMeter& meter, const std::vector<std::vector<float>>& channels)
{
    size_t numSamples = 0;
    for (const auto& c : channels)
        numSamples = std::max (numSamples, c.size());

    std::vector<std::vector<float>> block;
    std::vector<const float*> pointers;
    block.reserve (channels.size());
    for (const auto& c : channels)
    {
        // The pointers refer to these padded copies, so block has to live until measure returns.
        block.push_back (c);
        if (! c.empty())
            block.back().resize (numSamples, 0.0f);
        pointers.push_back (c.empty() ? nullptr : block.back().data());
    }
    meter.measure (pointers.data(), (int) pointers.size(), (int) numSamples);
}
} // namespace

TEST (DevicePeakLevels, HoldsDecaysAndDropsToSilence)
{
    struct Case
    {
        const char* what;
        std::vector<std::vector<float>> first, second; // two blocks
        float peak0, peak1;
    };
    const std::vector<float> zeros2000 (2000, 0.0f);
    const Case cases[] {
        { "negative samples count by size", { { -0.5f }, { 0.25f } }, {}, 0.5f, 0.25f },
        { "a louder sample takes over", { { 0.2f, 0.0f, 0.6f }, { 0.0f } }, {}, 0.6f, 0.0f },
        { "held peak decays per sample", { { 0.8f, 0.0f, 0.0f, 0.0f } }, {}, 0.8f * d * d * d, 0.0f },
        { "decay carries across blocks", { { 0.8f } }, { { 0.1f, 0.1f } }, 0.8f * d * d, 0.0f },
        { "at or below the floor it drops at once", { { 0.001f, 0.0f } }, {}, 0.0f, 0.0f },
        { "above the floor it decays down to it, then drops", { { 0.0011f } }, { zeros2000 }, 0.0f, 0.0f },
        { "a mono block clears channel 1", { { 0.3f }, { 0.3f } }, { { 0.1f } }, 0.3f * d, 0.0f },
        { "a missing channel reads 0", { {}, { 0.4f } }, {}, 0.0f, 0.4f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        cmn::DevicePeakMeter meter;
        feed (meter, c.first);
        // An empty second list means the case ends after one block; feeding it would be a further
        // call with zero channels.
        if (! c.second.empty())
            feed (meter, c.second);
        EXPECT_NEAR (meter.getPeak (0), c.peak0, 1.0e-7f);
        EXPECT_NEAR (meter.getPeak (1), c.peak1, 1.0e-7f);
        EXPECT_FLOAT_EQ (meter.getLevel(), std::max (c.peak0, c.peak1));
    }
}

TEST (DevicePeakLevels, NoChannelsAndOtherIndexesReadSilence)
{
    cmn::DevicePeakMeter meter;
    feed (meter, { { 0.7f }, { 0.9f }, { 1.0f } }); // a third channel is not measured
    EXPECT_FLOAT_EQ (meter.getLevel(), 0.9f);
    EXPECT_EQ (meter.getPeak (2), 0.0f);
    EXPECT_EQ (meter.getPeak (-1), 0.0f);

    meter.measure (nullptr, 0, 64); // a direction the device does not open
    EXPECT_EQ (meter.getLevel(), 0.0f);

    // Raises the peaks again, since the call above left nothing for reset to clear.
    feed (meter, { { 0.7f }, { 0.9f } });
    meter.reset();
    EXPECT_EQ (meter.getLevel(), 0.0f);
}
