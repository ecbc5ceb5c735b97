#include "amp/model/SmallProduct.h"

namespace nmdl
{

namespace
{
// Four output columns at a time: each weight column is loaded once for four frames, and the four
// independent accumulators hide the latency of the additions.
constexpr int framesPerStep = 4;

template <int Rows>
void multiplyFixed (const SmallProduct& p, const float* in, Eigen::Index inStride, Eigen::Index inStart, int n, float* out,
                    Eigen::Index outStride, bool accumulate) noexcept
{
    using Vec = Eigen::Matrix<float, Rows, 1>;
    const auto cols = p.weights[0].cols();
    int t = 0;
    for (; t + framesPerStep <= n; t += framesPerStep)
    {
        Vec acc[framesPerStep];
        for (int f = 0; f < framesPerStep; ++f)
            acc[f] = accumulate ? Vec (Eigen::Map<const Vec> (out + (t + f) * outStride)) : Vec::Zero();
        for (int k = 0; k < p.taps; ++k)
        {
            const float* x = in + (inStart + t + (Eigen::Index) p.dilation * (k + 1 - p.taps)) * inStride;
            const float* w = p.weights[k].data();
            for (Eigen::Index c = 0; c < cols; ++c)
            {
                const Vec wc = Eigen::Map<const Vec> (w + c * Rows);
                for (int f = 0; f < framesPerStep; ++f)
                    acc[f].noalias() += wc * x[c + f * inStride];
            }
        }
        for (int f = 0; f < framesPerStep; ++f)
        {
            if (p.bias != nullptr)
                acc[f] += Eigen::Map<const Vec> (p.bias);
            Eigen::Map<Vec> (out + (t + f) * outStride) = acc[f];
        }
    }
    for (; t < n; ++t)
    {
        Eigen::Map<Vec> target (out + t * outStride);
        Vec acc = accumulate ? Vec (target) : Vec::Zero();
        for (int k = 0; k < p.taps; ++k)
        {
            const float* x = in + (inStart + t + (Eigen::Index) p.dilation * (k + 1 - p.taps)) * inStride;
            const float* w = p.weights[k].data();
            for (Eigen::Index c = 0; c < cols; ++c)
                acc.noalias() += Eigen::Map<const Vec> (w + c * Rows) * x[c];
        }
        if (p.bias != nullptr)
            acc += Eigen::Map<const Vec> (p.bias);
        target = acc;
    }
}

void multiplyAnySize (const SmallProduct& p, const float* in, Eigen::Index inStride, Eigen::Index inStart, int n, float* out,
                      Eigen::Index outStride, bool accumulate) noexcept
{
    const auto rows = p.weights[0].rows();
    const auto cols = p.weights[0].cols();
    for (int t = 0; t < n; ++t)
    {
        Eigen::Map<Eigen::VectorXf> target (out + t * outStride, rows);
        if (! accumulate)
            target.setZero();
        for (int k = 0; k < p.taps; ++k)
        {
            const float* x = in + (inStart + t + (Eigen::Index) p.dilation * (k + 1 - p.taps)) * inStride;
            target.noalias() += p.weights[k] * Eigen::Map<const Eigen::VectorXf> (x, cols);
        }
        if (p.bias != nullptr)
            target += Eigen::Map<const Eigen::VectorXf> (p.bias, rows);
    }
}
} // namespace

void multiplyColumns (const SmallProduct& p, const float* in, Eigen::Index inStride, Eigen::Index inStart, int n, float* out,
                      Eigen::Index outStride, bool accumulate) noexcept
{
    if (n <= 0 || p.taps <= 0)
        return;
    switch (p.weights[0].rows())
    {
        case 1: multiplyFixed<1> (p, in, inStride, inStart, n, out, outStride, accumulate); break;
        case 2: multiplyFixed<2> (p, in, inStride, inStart, n, out, outStride, accumulate); break;
        case 3: multiplyFixed<3> (p, in, inStride, inStart, n, out, outStride, accumulate); break;
        case 4: multiplyFixed<4> (p, in, inStride, inStart, n, out, outStride, accumulate); break;
        case 5: multiplyFixed<5> (p, in, inStride, inStart, n, out, outStride, accumulate); break;
        case 6: multiplyFixed<6> (p, in, inStride, inStart, n, out, outStride, accumulate); break;
        case 7: multiplyFixed<7> (p, in, inStride, inStart, n, out, outStride, accumulate); break;
        case 8: multiplyFixed<8> (p, in, inStride, inStart, n, out, outStride, accumulate); break;
        case 10: multiplyFixed<10> (p, in, inStride, inStart, n, out, outStride, accumulate); break;
        case 12: multiplyFixed<12> (p, in, inStride, inStart, n, out, outStride, accumulate); break;
        case 16: multiplyFixed<16> (p, in, inStride, inStart, n, out, outStride, accumulate); break;
        case 20: multiplyFixed<20> (p, in, inStride, inStart, n, out, outStride, accumulate); break;
        case 24: multiplyFixed<24> (p, in, inStride, inStart, n, out, outStride, accumulate); break;
        case 32: multiplyFixed<32> (p, in, inStride, inStart, n, out, outStride, accumulate); break;
        default: multiplyAnySize (p, in, inStride, inStart, n, out, outStride, accumulate); break;
    }
}

} // namespace nmdl
