// A model set of four shipped-shape WaveNets (48 kHz) played by the gain knob: wall-clock
// milliseconds per second of audio, in 64 and 256-sample host blocks at a 48 kHz host (no
// resampling) and 128-sample blocks at a 44.1 kHz host (through the set's resampler). "fixed"
// holds the knob inside a pair of two real models; "sweep" moves it every block across pairs
// 1..3, so the pair position ramps and pair changes are included. Each iteration renders one
// second of audio, so the reported time in ms is the cost per audio second; cpu_percent is the
// whole process's CPU time (render workers included) per audio second, 1 % being 10 ms.
// workers:0 renders the two models of the pair one after the other on the calling thread,
// workers:1 as the product does (the second model offered to a render worker while that makes
// renders shorter), workers:2 offers it on every block.
#include "amp/model/Activation.h"
#include "amp/model/ModelFactory.h"
#include "amp/model/NoSoundModel.h"
#include "amp/model/ShippedShape.h"
#include "amp/sets/ModelSet.h"
#include "amp/sets/RenderOffloadPolicy.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <random>
#include <vector>

namespace
{
constexpr double modelRateHz = 48000.0;

double processCpuSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + (double) ts.tv_nsec * 1e-9;
}

std::unique_ptr<nmdl::KorvModelFilter::ModelSet> makeSet (double hostRateHz, int hostBlock)
{
    nmdl::useFastTanh = true; // as in the running application
    std::vector<std::unique_ptr<nmdl::NeuralModel>> models;
    models.push_back (std::make_unique<nmdl::NoSoundModel>());

    for (int m = 0; m < 4; ++m)
    {
        auto d = nmdl::makeShippedShapeDescription();
        std::mt19937 rng ((unsigned) (42 + m));
        std::uniform_real_distribution<float> value (-0.15f, 0.15f);
        for (auto& w : d.weights)
            w = value (rng);
        d.weights.back() = 0.02f;
        models.push_back (nmdl::createModel (d));
    }

    return std::make_unique<nmdl::KorvModelFilter::ModelSet> (std::move (models), -15.6f, hostRateHz, modelRateHz, hostBlock);
}

void runSet (benchmark::State& state, bool sweep)
{
    const double hostRateHz = (double) state.range (0);
    const int hostBlock = (int) state.range (1);
    const int workers = (int) state.range (2);
    auto set = makeSet (hostRateHz, hostBlock);
    set->setMultiCpu (workers != 0);
    nmdl::RenderOffloadPolicy::setAlwaysOffer (workers == 2);

    const int blocksPerSecond = (int) std::ceil (hostRateHz / hostBlock);
    std::vector<float> io ((size_t) hostBlock);
    long blockIndex = 0;
    const auto cpuBefore = processCpuSeconds();

    for (auto _ : state)
    {
        for (int b = 0; b < blocksPerSecond; ++b, ++blockIndex)
        {
            for (int i = 0; i < hostBlock; ++i)
                io[(size_t) i] = 0.3f * (float) std::sin (0.031 * (double) (blockIndex * hostBlock + i));

            // sweep: 0.3 .. 0.95 and back over about two seconds; fixed: inside pair 2
            const float knob = sweep ? 0.625f + 0.325f * (float) std::sin ((double) blockIndex * 0.004) : 0.6f;
            set->render (io.data(), io.data(), hostBlock, knob);
        }
        benchmark::DoNotOptimize (io.data());
    }

    const double audioSeconds = (double) state.iterations() * blocksPerSecond * hostBlock / hostRateHz;
    state.counters["cpu_percent"] = audioSeconds > 0.0 ? 100.0 * (processCpuSeconds() - cpuBefore) / audioSeconds : 0.0;
    nmdl::RenderOffloadPolicy::setAlwaysOffer (false);
}

void BM_SetFixedKnob (benchmark::State& state) { runSet (state, false); }
void BM_SetSweepingKnob (benchmark::State& state) { runSet (state, true); }

void hostRates (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "host", "block", "workers" });
    for (const int block : { 64, 256 })
        for (const int workers : { 1, 0, 2 })
            b->Args ({ 48000, block, workers });
    for (const int workers : { 1, 0, 2 })
        b->Args ({ 44100, 128, workers });
    b->Unit (benchmark::kMillisecond)->UseRealTime();
}
} // namespace

BENCHMARK (BM_SetFixedKnob)->Apply (hostRates);
BENCHMARK (BM_SetSweepingKnob)->Apply (hostRates);

BENCHMARK_MAIN();
