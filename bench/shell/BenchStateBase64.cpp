// Cost of the stored state's Base64 at the sizes a state takes: a usual state (a few kB), and
// states of 1 and 4 MB (a very long preset uid). The time per byte should stay the same at every
// size; the encoder once grew with the square of the length (seconds at quit for 1 MB).
#include "app/shell/StateBase64.h"

#include <benchmark/benchmark.h>

namespace
{
juce::MemoryBlock randomBytes (size_t size)
{
    juce::MemoryBlock data (size);
    juce::Random (7).fillBitsRandomly (data.getData(), data.getSize());
    return data;
}

void encode (benchmark::State& state)
{
    const auto data = randomBytes ((size_t) state.range (0));
    for (auto _ : state)
        benchmark::DoNotOptimize (cmn::stateBase64::encode (data.getData(), data.getSize()));
    state.SetBytesProcessed (state.iterations() * state.range (0));
}

void decode (benchmark::State& state)
{
    const auto data = randomBytes ((size_t) state.range (0));
    const auto text = cmn::stateBase64::encode (data.getData(), data.getSize());
    for (auto _ : state)
        benchmark::DoNotOptimize (cmn::stateBase64::decode (text));
    state.SetBytesProcessed (state.iterations() * state.range (0));
}

BENCHMARK (encode)->Arg (8 * 1024)->Arg (1024 * 1024)->Arg (4 * 1024 * 1024)->Unit (benchmark::kMillisecond);
BENCHMARK (decode)->Arg (8 * 1024)->Arg (1024 * 1024)->Arg (4 * 1024 * 1024)->Unit (benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
