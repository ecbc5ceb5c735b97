// Cost of each effect per second of audio at a 48 kHz host rate in 512-sample blocks:
// the gate, the overdrive (with its 96 kHz resampling), the booster, and the chorus and each
// reverb behind the post-effects resampling (48 kHz <-> 44.1 kHz); and what one raise of the
// hall's wet level costs.
#include "cabfx/fx/BrimtorEffectChain.h"
#include "cabfx/fx/KorvReverbHall.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace
{
constexpr double hostRate = 48000.0;
constexpr int blockSize = 512;
constexpr int blocksPerSecond = (int) hostRate / blockSize;

enum class Stage
{
    gate,
    overdrive,
    booster,
    chorus,
    room,
    hall
};

std::unique_ptr<BrimtorEffectChain> makeChain (Stage stage)
{
    auto chain = std::make_unique<BrimtorEffectChain>();
    chain->prepare (hostRate, blockSize);
    chain->handleParameter ("ngate_on", stage == Stage::gate ? 1.0f : 0.0f);
    chain->handleParameter ("odrv_on", stage == Stage::overdrive ? 1.0f : 0.0f);
    chain->handleParameter ("boost_on", stage == Stage::booster ? 1.0f : 0.0f);
    chain->handleParameter ("chorus_on", stage == Stage::chorus ? 1.0f : 0.0f);
    chain->handleParameter ("reverb_on", stage == Stage::room || stage == Stage::hall ? 1.0f : 0.0f);
    chain->handleParameter ("reverb_hall", stage == Stage::hall ? 1.0f : 0.0f);
    chain->handleParameter ("reverb_time", 7.0f);
    chain->handleParameter ("chorus_drywet", 5.0f);
    return chain;
}

void runOneSecond (benchmark::State& state, Stage stage, bool post)
{
    auto chain = makeChain (stage);
    std::vector<float> noise ((size_t) (blocksPerSecond * blockSize));
    std::uint32_t seed = 1u;
    for (auto& v : noise)
    {
        seed = seed * 1664525u + 1013904223u;
        v = 0.3f * ((float) (seed >> 8) / 8388608.0f - 1.0f);
    }
    std::vector<float> left (blockSize), right (blockSize);

    for (auto _ : state)
    {
        for (int b = 0; b < blocksPerSecond; ++b)
        {
            const float* source = noise.data() + b * blockSize;
            std::copy (source, source + blockSize, left.begin());
            std::copy (source, source + blockSize, right.begin());
            float* channels[2] { left.data(), right.data() };
            if (post)
                chain->processPostEffects (channels, 2, blockSize);
            else
                chain->processPedals (channels, 2, blockSize);
        }
        benchmark::DoNotOptimize (left.data());
    }
    state.SetLabel ("per second of 48 kHz stereo audio");
}

// A raise of the hall's wet level while it rings scales everything the reverb holds down by as
// much (on the audio thread, at the start of the next block): the cost of one such raise.
void BM_HallWetRaised (benchmark::State& state)
{
    auto hall = korv_effects::KorvReverbHall::create();
    std::vector<float> left (blockSize, 0.3f), right (blockSize, -0.3f);
    float* channels[2] { left.data(), right.data() };
    for (int b = 0; b < blocksPerSecond; ++b)
        hall->process (channels, channels, blockSize);

    for (auto _ : state)
    {
        // Down, one sample for the gain to start its glide, then up past where it is.
        hall->setParameter (4, 20.0f);
        hall->process (channels, channels, 1);
        hall->setParameter (4, 50.0f);
        benchmark::ClobberMemory();
    }
    state.SetLabel ("per raise");
}

void BM_NoiseGate (benchmark::State& s) { runOneSecond (s, Stage::gate, false); }
void BM_Overdrive (benchmark::State& s) { runOneSecond (s, Stage::overdrive, false); }
void BM_Booster (benchmark::State& s) { runOneSecond (s, Stage::booster, false); }
void BM_PostResamplingOnly (benchmark::State& s) { runOneSecond (s, Stage::gate, true); }
void BM_Chorus (benchmark::State& s) { runOneSecond (s, Stage::chorus, true); }
void BM_RoomReverb (benchmark::State& s) { runOneSecond (s, Stage::room, true); }
void BM_HallReverb (benchmark::State& s) { runOneSecond (s, Stage::hall, true); }
} // namespace

BENCHMARK (BM_NoiseGate)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_Overdrive)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_Booster)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_PostResamplingOnly)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_Chorus)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_RoomReverb)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_HallReverb)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_HallWetRaised)->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
