/*
 * Sorts the block times once, reads each percentile from the sorted list as a time that was really
 * measured, without interpolation, and formats the figures as one line.
 */
#include "processor/BlockTimes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace cmn
{

namespace
{
// The smallest time that at least `fraction` of the sorted times do not exceed.
double nearestRank (const std::vector<double>& sorted, double fraction)
{
    // Ranks count from 1: five times at 0.5 give ceil (2.5) = 3, so index 2. Ten times at 0.999
    // give rank 10, the same entry as the worst.
    const auto rank = (size_t) std::ceil (fraction * (double) sorted.size());
    return sorted[std::clamp<size_t> (rank, 1, sorted.size()) - 1];
}
} // namespace

BlockTimeFigures summariseBlockTimes (std::vector<double>& seconds)
{
    BlockTimeFigures figures;
    // No times leave all figures at zero; nearestRank() needs at least one entry.
    if (seconds.empty())
        return figures;

    std::sort (seconds.begin(), seconds.end());
    figures.blocks = (int) seconds.size();
    figures.medianMs = 1000.0 * nearestRank (seconds, 0.5);
    figures.p99Ms = 1000.0 * nearestRank (seconds, 0.99);
    figures.p999Ms = 1000.0 * nearestRank (seconds, 0.999);
    figures.worstMs = 1000.0 * seconds.back();
    return figures;
}

std::string describeBlockTimes (const BlockTimeFigures& f)
{
    char text[160];
    std::snprintf (text, sizeof (text), "median %.3f ms, 99 %% %.3f ms, 99.9 %% %.3f ms, worst %.3f ms", f.medianMs, f.p99Ms,
                   f.p999Ms, f.worstMs);
    return text;
}

} // namespace cmn
