// The model kernels are built for several instruction-set levels and one is chosen when the
// process starts: the widest the CPU has. Every level must compute the same network.
#include "ModelTestUtil.h"

#include "amp/model/Activation.h"
#include "amp/model/Kernels.h"
#include "amp/model/ModelFactory.h"
#include "amp/model/ShippedShape.h"
#include "amp/model/SmallProduct.h"
#include "amp/model/WaveNet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits>
#include <random>

namespace
{
/** The levels this build has and the CPU runs, narrowest first. */
std::vector<const nmdl::kernels::Table*> runnableLevels()
{
    std::vector<const nmdl::kernels::Table*> levels;
    for (const char* name : { "baseline", "x86-64-v3", "x86-64-v4" })
        if (const auto* table = nmdl::kernels::find (name))
            levels.push_back (table);
    return levels;
}

/** Restores the process's level when a test that switched it ends. */
struct ScopedLevel
{
    explicit ScopedLevel (const nmdl::kernels::Table& table) : saved (nmdl::kernels::active()) { nmdl::kernels::useForTests (table); }
    ~ScopedLevel() { nmdl::kernels::useForTests (saved); }
    const nmdl::kernels::Table& saved;
};
} // namespace

TEST (KernelLevels, TheWidestLevelTheCpuHasIsChosen)
{
    const auto& chosen = nmdl::kernels::active();
    std::cout << "model kernels: " << chosen.name << (nmdl::kernels::chosenAtRunTime() ? " (chosen at run time)" : " (native build)")
              << std::endl;
    RecordProperty ("kernels", chosen.name);

    const auto levels = runnableLevels();
    ASSERT_FALSE (levels.empty());
    EXPECT_STREQ (chosen.name, levels.back()->name);

#if defined(__x86_64__)
    if (nmdl::kernels::chosenAtRunTime())
    {
        __builtin_cpu_init();
        const char* expected = __builtin_cpu_supports ("x86-64-v4")   ? "x86-64-v4"
                               : __builtin_cpu_supports ("x86-64-v3") ? "x86-64-v3"
                                                                      : "baseline";
        EXPECT_STREQ (chosen.name, expected);
    }
#endif
}

TEST (KernelLevels, EveryLevelComputesTheSameShippedShapeNetwork)
{
    const bool savedFastTanh = nmdl::useFastTanh;
    nmdl::useFastTanh = true; // as the product runs
    auto d = nmdl::makeShippedShapeDescription();
    modeltest::randomiseWeights (d, 17, 0.15f);
    const auto x = modeltest::makeSignal (6000, 5);

    std::vector<float> reference;
    for (const auto* level : runnableLevels())
    {
        SCOPED_TRACE (level->name);
        ScopedLevel use (*level);
        for (const bool fused : { true, false })
        {
            auto model = nmdl::createModel (d);
            dynamic_cast<nmdl::wavenet::WaveNet&> (*model).setFusedLayers (fused);
            model->prepare (48000.0, 64);
            const auto y = modeltest::runInBlocks (*model, x, 64);
            if (reference.empty())
            {
                reference = y;
                continue;
            }
            // Levels differ only in rounding (contracted multiply-adds where the CPU has FMA).
            float peak = 0.0f, worst = 0.0f;
            for (size_t t = 0; t < y.size(); ++t)
            {
                peak = std::max (peak, std::abs (reference[t]));
                worst = std::max (worst, std::abs (y[t] - reference[t]));
            }
            ASSERT_GT (peak, 1e-3f);
            EXPECT_LE (worst, 1e-5f * peak) << (fused ? "fused" : "step by step");
        }
    }
    nmdl::useFastTanh = savedFastTanh;
}

// The vector fast tanh of every level against the scalar form, bit for bit, over a sweep and
// the values at the edges (signed zeros, the input limit, infinities, NaN), in runs whose
// length is not a whole number of vectors.
TEST (KernelLevels, EveryLevelsFastTanhGivesTheScalarBits)
{
    std::vector<float> inputs;
    for (int i = -40000; i <= 40000; ++i)
        inputs.push_back (0.0005f * (float) i);
    const float inf = std::numeric_limits<float>::infinity();
    for (const float v : { 0.0f, 1.0e-45f, 1.0e-38f, 1.0e-20f, 0.5f, 1.0f, 3.0f, 9.99f, 1.0e7f, 1.0e8f, 1.5e8f, 1.0e9f, 3.4e38f, inf })
    {
        inputs.push_back (v);
        inputs.push_back (-v);
    }
    inputs.push_back (std::numeric_limits<float>::quiet_NaN());
    inputs.push_back (7.0f); // 80023 values: no level's vector divides it

    auto bitsOf = [] (float v) {
        uint32_t b;
        std::memcpy (&b, &v, sizeof b);
        return b;
    };
    for (const auto* level : runnableLevels())
    {
        SCOPED_TRACE (level->name);
        auto values = inputs;
        level->fastTanh (values.data(), (int64_t) values.size());
        for (size_t i = 0; i < values.size(); ++i)
        {
            const float expected = nmdl::fastTanh (inputs[i]);
            if (std::isnan (expected))
                ASSERT_TRUE (std::isnan (values[i])) << inputs[i];
            else
                ASSERT_EQ (bitsOf (values[i]), bitsOf (expected)) << inputs[i] << " -> " << values[i] << " vs " << expected;
        }
    }
}

// The planar product (frames in the vector lanes, signals channel by channel) against the
// small product (channels in the lanes, frame by frame) on the same sums: every level, row
// counts below, at and above the row group, taps and dilation, bias, accumulation, and block
// lengths that leave every kind of remainder. Same order of additions: the same bits.
TEST (KernelLevels, PlanarProductGivesTheSmallProductsBits)
{
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    struct Shape
    {
        int rows, cols, taps, dilation;
        bool bias, accumulate;
    };
    const Shape shapes[] = { { 1, 1, 1, 0, false, false }, { 6, 12, 1, 0, false, false }, { 12, 6, 1, 0, true, true },
                             { 12, 12, 3, 64, true, false }, { 6, 6, 3, 512, true, false }, { 16, 16, 3, 3, false, true },
                             { 13, 5, 2, 7, true, true },   { 1, 6, 1, 0, true, false } };
    for (const auto* level : runnableLevels())
    {
        SCOPED_TRACE (level->name);
        ScopedLevel scoped (*level);
        for (const auto& shape : shapes)
        {
            SCOPED_TRACE (testing::Message() << shape.rows << "x" << shape.cols << " taps " << shape.taps);
            std::vector<Eigen::MatrixXf> taps ((size_t) shape.taps, Eigen::MatrixXf (shape.rows, shape.cols));
            for (auto& tap : taps)
                for (Eigen::Index i = 0; i < tap.size(); ++i)
                    tap.data()[i] = value (rng);
            Eigen::VectorXf bias (shape.bias ? shape.rows : 0);
            for (Eigen::Index i = 0; i < bias.size(); ++i)
                bias (i) = value (rng);
            nmdl::SmallProduct small;
            small.pack (taps, bias, shape.dilation);
            std::vector<float> planarWeights;
            for (const auto& tap : taps)
                planarWeights.insert (planarWeights.end(), tap.data(), tap.data() + tap.size());

            for (const int n : { 1, 7, 16, 31, 32, 37, 64, 100 })
            {
                SCOPED_TRACE (n);
                const int start = shape.dilation * (shape.taps - 1) + 3;
                const int frames = start + n;
                Eigen::MatrixXf in (shape.cols, frames), out (shape.rows, n);
                for (Eigen::Index i = 0; i < in.size(); ++i)
                    in.data()[i] = value (rng);
                for (Eigen::Index i = 0; i < out.size(); ++i)
                    out.data()[i] = value (rng);
                const Eigen::MatrixXf inPlanar = in.transpose();
                Eigen::MatrixXf outPlanar = out.transpose();

                small.multiply (in.data(), in.rows(), start, n, out.data(), out.rows(), shape.accumulate);
                nmdl::kernels::PlanarArgs a {};
                a.weights = planarWeights.data();
                a.rows = shape.rows;
                a.cols = shape.cols;
                a.taps = shape.taps;
                a.dilation = shape.dilation;
                a.in = inPlanar.data();
                a.inStride = frames;
                a.inStart = start;
                a.n = n;
                a.out = outPlanar.data();
                a.outStride = n;
                a.accumulate = shape.accumulate;
                a.bias = shape.bias ? bias.data() : nullptr;
                level->planar (a);

                for (int r = 0; r < shape.rows; ++r)
                    for (int t = 0; t < n; ++t)
                        ASSERT_EQ (outPlanar (t, r), out (r, t)) << "row " << r << " frame " << t;
            }
        }
    }
}

// The whole-array kernel (every layer of an array in one call, the fast tanh in its registers)
// against the same layers run one by one through the planar products and the separate tanh:
// the same bits at every level, for the shipped shape and for odd channel counts (5, and 16
// whose tile does not fit the registers), in block lengths that leave every kind of remainder,
// and across a rewind of the histories.
TEST (KernelLevels, ArrayKernelGivesTheLayerByLayerBits)
{
    const bool savedFastTanh = nmdl::useFastTanh;
    nmdl::useFastTanh = true;
    auto odd = modeltest::makeOddChannelDescription();

    struct Run
    {
        const nmdl::ModelData* description;
        int block;
        size_t frames;
    };
    auto shipped = nmdl::makeShippedShapeDescription();
    modeltest::randomiseWeights (shipped, 23, 0.15f);
    modeltest::randomiseWeights (odd, 29, 0.15f);
    const Run runs[] = { { &shipped, 1, 1500 }, { &shipped, 37, 3000 }, { &shipped, 64, 3000 }, { &odd, 13, 3000 },
                         { &odd, 4096, 17 * 4096 } };

    for (const auto* level : runnableLevels())
    {
        SCOPED_TRACE (level->name);
        ScopedLevel scoped (*level);
        for (const auto& run : runs)
        {
            SCOPED_TRACE (testing::Message() << run.description->layers[0].channels << " channels, block " << run.block);
            auto whole = nmdl::createModel (*run.description);
            auto oneByOne = nmdl::createModel (*run.description);
            auto& wholeNet = dynamic_cast<nmdl::wavenet::WaveNet&> (*whole);
            auto& oneByOneNet = dynamic_cast<nmdl::wavenet::WaveNet&> (*oneByOne);
            oneByOneNet.setArrayKernels (false);
            ASSERT_TRUE (wholeNet.isPlanar());
            ASSERT_TRUE (oneByOneNet.isPlanar());
            for (size_t i = 0; i < wholeNet.getLayerArrays().size(); ++i)
            {
                EXPECT_TRUE (wholeNet.getLayerArrays()[i].runsArrayKernel());
                EXPECT_FALSE (oneByOneNet.getLayerArrays()[i].runsArrayKernel());
            }
            whole->prepare (48000.0, run.block);
            oneByOne->prepare (48000.0, run.block);
            const auto x = modeltest::makeSignal (run.frames, 7);
            const auto expected = modeltest::runInBlocks (*oneByOne, x, run.block);
            const auto y = modeltest::runInBlocks (*whole, x, run.block);
            float peak = 0.0f;
            for (size_t t = 0; t < x.size(); ++t)
            {
                peak = std::max (peak, std::abs (expected[t]));
                ASSERT_EQ (y[t], expected[t]) << "frame " << t;
            }
            EXPECT_GT (peak, 1e-3f);
        }
    }
    nmdl::useFastTanh = savedFastTanh;
}
