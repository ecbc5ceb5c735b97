#include <gtest/gtest.h>

#include "processor/BlockTimes.h"

#include <algorithm>
#include <random>

// Nearest-rank percentiles: the smallest time that at least that share of the blocks did not
// exceed. 1000 blocks of 1..1000 us in shuffled order give round figures.
TEST (BlockTimes, PercentilesByNearestRank)
{
    struct Case
    {
        int blocks;
        double median, p99, p999, worst; // ms
    };
    for (const auto& c : { Case { 1000, 0.500, 0.990, 0.999, 1.000 }, Case { 10, 0.005, 0.010, 0.010, 0.010 },
                           Case { 1, 0.001, 0.001, 0.001, 0.001 } })
    {
        SCOPED_TRACE (c.blocks);
        std::vector<double> seconds;
        for (int i = 1; i <= c.blocks; ++i)
            seconds.push_back (i * 1.0e-6);
        std::shuffle (seconds.begin(), seconds.end(), std::mt19937 (3));

        const auto f = cmn::summariseBlockTimes (seconds);
        EXPECT_EQ (f.blocks, c.blocks);
        EXPECT_NEAR (f.medianMs, c.median, 1e-12);
        EXPECT_NEAR (f.p99Ms, c.p99, 1e-12);
        EXPECT_NEAR (f.p999Ms, c.p999, 1e-12);
        EXPECT_NEAR (f.worstMs, c.worst, 1e-12);
    }

    std::vector<double> none;
    EXPECT_EQ (cmn::summariseBlockTimes (none).blocks, 0);
    EXPECT_EQ (cmn::describeBlockTimes (cmn::BlockTimeFigures { 0.5, 0.99, 0.999, 1.25, 1000 }),
               "median 0.500 ms, 99 % 0.990 ms, 99.9 % 0.999 ms, worst 1.250 ms");
}
