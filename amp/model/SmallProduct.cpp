#include "amp/model/SmallProduct.h"

namespace nmdl
{

namespace
{
// Row counts that get an unrolled kernel, each with the padded height it computes.
constexpr int paddedHeightFor (int rows) noexcept
{
    if (rows <= 2)
        return rows;
    if (rows <= 4)
        return 4;
    if (rows <= 8)
        return 8;
    if (rows <= 12)
        return 12;
    if (rows <= 16)
        return 16;
    if (rows <= 24)
        return 24;
    if (rows <= 32)
        return 32;
    return rows; // the general kernel reads the plain layout
}

// Several output columns at a time: each weight column is loaded once for all of them, and the
// independent accumulators hide the latency of the additions. About eight vector registers of
// accumulators in every case.
constexpr int framesPerStepFor (int padded) noexcept
{
    return padded <= 8 ? 8 : (padded <= 16 ? 4 : 2);
}

struct Args
{
    const float* packed;
    const float* bias;
    int rows, cols, taps, dilation;
    const float* in;
    Eigen::Index inStride, inStart;
    int n;
    float* out;
    Eigen::Index outStride;
    bool accumulate;
};

template <int Rows, bool Accumulate>
void multiplyFixed (const Args& a) noexcept
{
    constexpr int Padded = paddedHeightFor (Rows);
    using Vec = Eigen::Matrix<float, Padded, 1>;
    using OutVec = Eigen::Matrix<float, Rows, 1>;
    constexpr int framesPerStep = framesPerStepFor (Padded);
    const Eigen::Index tapStride = (Eigen::Index) a.cols * Padded;

    auto load = [&] (Eigen::Index t) {
        Vec v = Vec::Zero();
        if constexpr (Accumulate)
            v.template head<Rows>() = Eigen::Map<const OutVec> (a.out + t * a.outStride);
        return v;
    };
    auto store = [&] (Eigen::Index t, Vec& v) {
        if (a.bias != nullptr)
            v += Eigen::Map<const Vec> (a.bias);
        Eigen::Map<OutVec> (a.out + t * a.outStride) = v.template head<Rows>();
    };

    int t = 0;
    for (; t + framesPerStep <= a.n; t += framesPerStep)
    {
        Vec acc[framesPerStep];
        for (int f = 0; f < framesPerStep; ++f)
            acc[f] = load (t + f);
        for (int k = 0; k < a.taps; ++k)
        {
            const float* x = a.in + (a.inStart + t + (Eigen::Index) a.dilation * (k + 1 - a.taps)) * a.inStride;
            const float* w = a.packed + k * tapStride;
            for (int c = 0; c < a.cols; ++c)
            {
                const Vec wc = Eigen::Map<const Vec> (w + c * Padded);
                for (int f = 0; f < framesPerStep; ++f)
                    acc[f].noalias() += wc * x[c + f * a.inStride];
            }
        }
        for (int f = 0; f < framesPerStep; ++f)
            store (t + f, acc[f]);
    }
    for (; t < a.n; ++t)
    {
        Vec acc = load (t);
        for (int k = 0; k < a.taps; ++k)
        {
            const float* x = a.in + (a.inStart + t + (Eigen::Index) a.dilation * (k + 1 - a.taps)) * a.inStride;
            const float* w = a.packed + k * tapStride;
            for (int c = 0; c < a.cols; ++c)
                acc.noalias() += Eigen::Map<const Vec> (w + c * Padded) * x[c];
        }
        store (t, acc);
    }
}

void multiplyAnySize (const Args& a) noexcept
{
    const Eigen::Index tapStride = (Eigen::Index) a.cols * a.rows;
    for (int t = 0; t < a.n; ++t)
    {
        Eigen::Map<Eigen::VectorXf> target (a.out + t * a.outStride, a.rows);
        if (! a.accumulate)
            target.setZero();
        for (int k = 0; k < a.taps; ++k)
        {
            const float* x = a.in + (a.inStart + t + (Eigen::Index) a.dilation * (k + 1 - a.taps)) * a.inStride;
            const Eigen::Map<const Eigen::MatrixXf> w (a.packed + k * tapStride, a.rows, a.cols);
            target.noalias() += w * Eigen::Map<const Eigen::VectorXf> (x, a.cols);
        }
        if (a.bias != nullptr)
            target += Eigen::Map<const Eigen::VectorXf> (a.bias, a.rows);
    }
}
template <bool Accumulate>
void dispatchRows (const Args& a) noexcept
{
    // Every height up to 32 has its unrolled kernel; the packed layout matches paddedHeightFor.
    switch (a.rows)
    {
        case 1: multiplyFixed<1, Accumulate> (a); break;
        case 2: multiplyFixed<2, Accumulate> (a); break;
        case 3: multiplyFixed<3, Accumulate> (a); break;
        case 4: multiplyFixed<4, Accumulate> (a); break;
        case 5: multiplyFixed<5, Accumulate> (a); break;
        case 6: multiplyFixed<6, Accumulate> (a); break;
        case 7: multiplyFixed<7, Accumulate> (a); break;
        case 8: multiplyFixed<8, Accumulate> (a); break;
        case 9: multiplyFixed<9, Accumulate> (a); break;
        case 10: multiplyFixed<10, Accumulate> (a); break;
        case 11: multiplyFixed<11, Accumulate> (a); break;
        case 12: multiplyFixed<12, Accumulate> (a); break;
        case 13: multiplyFixed<13, Accumulate> (a); break;
        case 14: multiplyFixed<14, Accumulate> (a); break;
        case 15: multiplyFixed<15, Accumulate> (a); break;
        case 16: multiplyFixed<16, Accumulate> (a); break;
        case 17: multiplyFixed<17, Accumulate> (a); break;
        case 18: multiplyFixed<18, Accumulate> (a); break;
        case 19: multiplyFixed<19, Accumulate> (a); break;
        case 20: multiplyFixed<20, Accumulate> (a); break;
        case 21: multiplyFixed<21, Accumulate> (a); break;
        case 22: multiplyFixed<22, Accumulate> (a); break;
        case 23: multiplyFixed<23, Accumulate> (a); break;
        case 24: multiplyFixed<24, Accumulate> (a); break;
        case 25: multiplyFixed<25, Accumulate> (a); break;
        case 26: multiplyFixed<26, Accumulate> (a); break;
        case 27: multiplyFixed<27, Accumulate> (a); break;
        case 28: multiplyFixed<28, Accumulate> (a); break;
        case 29: multiplyFixed<29, Accumulate> (a); break;
        case 30: multiplyFixed<30, Accumulate> (a); break;
        case 31: multiplyFixed<31, Accumulate> (a); break;
        case 32: multiplyFixed<32, Accumulate> (a); break;
        default: multiplyAnySize (a); break;
    }
}
} // namespace

void SmallProduct::pack (const std::vector<Eigen::MatrixXf>& tapMatrices, const Eigen::VectorXf& bias, int dilationFrames)
{
    taps = (int) tapMatrices.size();
    rows = taps > 0 ? (int) tapMatrices[0].rows() : 0;
    cols = taps > 0 ? (int) tapMatrices[0].cols() : 0;
    paddedRows = paddedHeightFor (rows);
    dilation = dilationFrames;
    packed.assign ((size_t) taps * (size_t) cols * (size_t) paddedRows, 0.0f);
    for (int k = 0; k < taps; ++k)
        for (int c = 0; c < cols; ++c)
            for (int r = 0; r < rows; ++r)
                packed[((size_t) k * (size_t) cols + (size_t) c) * (size_t) paddedRows + (size_t) r] = tapMatrices[(size_t) k] (r, c);
    hasBias = bias.size() > 0;
    paddedBias.assign ((size_t) paddedRows, 0.0f);
    for (int r = 0; r < rows && hasBias; ++r)
        paddedBias[(size_t) r] = bias (r);
}

void SmallProduct::multiply (const float* in, Eigen::Index inStride, Eigen::Index inStart, int n, float* out, Eigen::Index outStride,
                             bool accumulate) const noexcept
{
    if (n <= 0 || taps <= 0 || rows <= 0)
        return;
    const Args a { packed.data(), hasBias ? paddedBias.data() : nullptr, rows, cols, taps, dilation, in, inStride, inStart, n, out, outStride,
                   accumulate };
    if (accumulate)
        dispatchRows<true> (a);
    else
        dispatchRows<false> (a);
}

void addInPlace (float* dst, const float* src, int64_t count) noexcept
{
    for (int64_t i = 0; i < count; ++i)
        dst[i] += src[i];
}

} // namespace nmdl
