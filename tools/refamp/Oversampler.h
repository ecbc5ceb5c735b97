#pragma once

#include <vector>

namespace refamp
{

/** Linear-phase 4x interpolator and decimator. Both filters are windowed-sinc FIRs of 257 taps
    at the oversampled rate, so up plus down adds exactly 256 oversampled samples (64 base-rate
    samples) of delay; callers that want a time-aligned output drop that many samples. */
class Oversampler
{
public:
    static constexpr int factor = 4;
    static constexpr int taps = 257;
    static constexpr int latencyBaseSamples = (taps - 1) / factor;

    Oversampler();

    /** Writes factor samples at the oversampled rate for one base-rate input sample. */
    void upsample (float input, double* out4) noexcept;
    /** Takes factor oversampled samples and returns one base-rate sample. */
    float downsample (const double* in4) noexcept;

private:
    std::vector<double> kernel;
    std::vector<double> upHistory;   // base-rate inputs, doubled ring for contiguous reads
    std::vector<double> downHistory; // oversampled inputs, doubled ring
    int upPos = 0;
    int downPos = 0;
};

} // namespace refamp
