#pragma once

#include <vector>

namespace loudness
{
/** Returned when nothing is loud enough to be measured (every block below the absolute gate). */
constexpr double silentLufs = -200.0;

/** Integrated loudness in LUFS of one or two channels (left and right, weight 1 each) as
    ITU-R BS.1770-4 defines it: K-weighting (the high shelf and the high-pass of the
    recommendation, designed for the given rate: at 48 kHz they are its published coefficients),
    mean square over 400 ms blocks every 100 ms, an absolute gate at -70 LUFS, then a relative
    gate 10 LU below the loudness of the blocks that passed the first. Only whole blocks count;
    a signal shorter than one block, or gated out entirely, gives silentLufs. */
double integratedLufs (const std::vector<std::vector<float>>& channels, double sampleRateHz);

/** The largest absolute sample value of all channels, in dBFS (silentLufs for silence). */
double samplePeakDbfs (const std::vector<std::vector<float>>& channels);
} // namespace loudness
