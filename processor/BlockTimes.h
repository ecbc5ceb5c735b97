#pragma once

#include <string>
#include <vector>

namespace cmn
{

/** The distribution of the times single blocks took, in milliseconds. */
struct BlockTimeFigures
{
    double medianMs = 0.0;
    double p99Ms = 0.0;   ///< 99 % of the blocks took at most this long
    double p999Ms = 0.0;  ///< 99.9 % of the blocks took at most this long
    double worstMs = 0.0;
    int blocks = 0;
};

/** Nearest-rank percentiles of block times given in seconds (the vector is sorted in place). */
BlockTimeFigures summariseBlockTimes (std::vector<double>& seconds);

/** "median 0.41 ms, 99 % 0.62 ms, 99.9 % 0.90 ms, worst 1.20 ms" */
std::string describeBlockTimes (const BlockTimeFigures& figures);

} // namespace cmn
