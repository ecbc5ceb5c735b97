// One shipped-shape WaveNet at 48 kHz: CPU per second of audio at several block lengths.
// Every iteration renders one second of audio, so the reported CPU time in ms is the
// figure to compare with the budget (ms of CPU per audio second).
// The history-room cases render the same second with layer histories of other widths (the
// room beyond the receptive field, 65536 frames being the old width), and the rewind case
// times one rewind of both arrays: its cost per audio second is that times 48000 / room.
#include "amp/model/Activation.h"
#include "amp/model/Kernels.h"
#include "amp/model/ModelFactory.h"
#include "amp/model/ShippedShape.h"
#include "amp/model/WaveNet.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr double rateHz = 48000.0;

std::unique_ptr<nmdl::NeuralModel> makeModel (int blockFrames, int roomFrames = nmdl::wavenet::historyRoomFrames)
{
    nmdl::useFastTanh = true; // as in the running application
    auto d = nmdl::makeShippedShapeDescription();
    std::mt19937 rng (42);
    std::uniform_real_distribution<float> value (-0.15f, 0.15f);
    for (auto& w : d.weights)
        w = value (rng);
    d.weights.back() = 0.02f;
    auto model = nmdl::createModel (d);
    if (auto* waveNet = dynamic_cast<nmdl::wavenet::WaveNet*> (model.get()))
        waveNet->setHistoryRoom (roomFrames);
    model->prepare (rateHz, blockFrames);
    return model;
}

void renderSeconds (benchmark::State& state, nmdl::NeuralModel& model, int blockFrames)
{
    // One second of audio per iteration.
    const int frames = (int) rateHz;
    std::vector<float> input ((size_t) frames), output ((size_t) frames);
    for (int i = 0; i < frames; ++i)
        input[(size_t) i] = 0.5f * std::sin (0.01f * (float) i) + 0.1f * std::sin (0.37f * (float) i);

    for (auto _ : state)
    {
        for (int start = 0; start < frames; start += blockFrames)
            model.process (input.data() + start, output.data() + start, std::min (blockFrames, frames - start));
        benchmark::DoNotOptimize (output.data());
        benchmark::ClobberMemory();
    }
}

void shippedWaveNet (benchmark::State& state)
{
    const int blockFrames = (int) state.range (0);
    auto model = makeModel (blockFrames);
    state.SetLabel (nmdl::kernels::active().name);
    renderSeconds (state, *model, blockFrames);
}

// Arguments: room, block.
void shippedWaveNetHistoryRoom (benchmark::State& state)
{
    const int roomFrames = (int) state.range (0), blockFrames = (int) state.range (1);
    auto model = makeModel (blockFrames, roomFrames);
    renderSeconds (state, *model, blockFrames);
}

// One rewind of both arrays of a shipped-shape model laid out as the product runs it (channel
// by channel), each time from a full history.
void shippedWaveNetRewind (benchmark::State& state)
{
    nmdl::useFastTanh = true;
    const auto d = nmdl::makeShippedShapeDescription();
    std::vector<nmdl::wavenet::LayerArray> arrays;
    for (const auto& a : d.layers)
    {
        nmdl::wavenet::LayerArrayParams params;
        params.inputSize = a.input_size;
        params.conditionSize = a.condition_size;
        params.headSize = a.head_size;
        params.channels = a.channels;
        params.kernelSize = a.kernel_size;
        params.dilations = a.dilations;
        params.activation = nmdl::activationForCode (a.activation);
        params.gated = a.gated;
        params.headBias = a.head_bias;
        arrays.emplace_back (params);
        arrays.back().setPlanar (true);
        arrays.back().setMaxBlockSize (128);
    }
    for (auto _ : state)
    {
        for (auto& array : arrays)
        {
            array.advance ((int) (array.getHistoryColumns() - array.getWritePosition()));
            array.rewindIfNeeded (1);
        }
        benchmark::ClobberMemory();
    }
}
} // namespace

BENCHMARK (shippedWaveNet)->Arg (32)->Arg (64)->Arg (128)->Arg (512)->Arg (4096)->Unit (benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

BENCHMARK (shippedWaveNetHistoryRoom)
    ->ArgsProduct ({ { 1024, 2048, 4096, 8192, 65536 }, { 64, 128 } })
    ->Unit (benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK (shippedWaveNetRewind)->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
