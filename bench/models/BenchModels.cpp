// One shipped-shape WaveNet at 48 kHz: CPU per second of audio at several block lengths.
// Every iteration renders one second of audio, so the reported CPU time in ms is the
// figure to compare with the budget (ms of CPU per audio second).
#include "amp/model/Activation.h"
#include "amp/model/Kernels.h"
#include "amp/model/ModelFactory.h"
#include "amp/model/ShippedShape.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr double rateHz = 48000.0;

std::unique_ptr<nmdl::NeuralModel> makeModel (int blockFrames)
{
    nmdl::useFastTanh = true; // as in the running application
    auto d = nmdl::makeShippedShapeDescription();
    std::mt19937 rng (42);
    std::uniform_real_distribution<float> value (-0.15f, 0.15f);
    for (auto& w : d.weights)
        w = value (rng);
    d.weights.back() = 0.02f;
    auto model = nmdl::createModel (d);
    model->prepare (rateHz, blockFrames);
    return model;
}

void shippedWaveNet (benchmark::State& state)
{
    const int blockFrames = (int) state.range (0);
    auto model = makeModel (blockFrames);
    state.SetLabel (nmdl::kernels::active().name);
    // One second of audio per iteration.
    const int frames = (int) rateHz;
    std::vector<float> input ((size_t) frames), output ((size_t) frames);
    for (int i = 0; i < frames; ++i)
        input[(size_t) i] = 0.5f * std::sin (0.01f * (float) i) + 0.1f * std::sin (0.37f * (float) i);

    for (auto _ : state)
    {
        for (int start = 0; start < frames; start += blockFrames)
            model->process (input.data() + start, output.data() + start, std::min (blockFrames, frames - start));
        benchmark::DoNotOptimize (output.data());
        benchmark::ClobberMemory();
    }
}
} // namespace

BENCHMARK (shippedWaveNet)->Arg (32)->Arg (64)->Arg (128)->Arg (512)->Arg (4096)->Unit (benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

BENCHMARK_MAIN();
