// The model kernels are built for several instruction-set levels and one is chosen when the
// process starts: the widest the CPU has. Every level must compute the same network.
#include "ModelTestUtil.h"

#include "amp/model/Activation.h"
#include "amp/model/Kernels.h"
#include "amp/model/ModelFactory.h"
#include "amp/model/ShippedShape.h"
#include "amp/model/WaveNet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>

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
