// The whole amp block (drive, model stage, DC blocker, clip, presence, tone stack of amp type 23,
// master and level) at a 48 kHz host in 128-sample blocks. Each iteration renders one second of
// audio, so the reported time in ms is the cost per audio second.
// "FiltersOnly" runs before any model set is loaded (the clean path); "WithPack" plays the
// embedded normal-channel pack (resource 1) or, while that is not authored, a set of four
// shipped-shape WaveNets with random weights. workers:1 renders the pair on the render pool.
#include "amp/model/Activation.h"
#include "amp/model/ModelFactory.h"
#include "amp/model/NoSoundModel.h"
#include "amp/model/ShippedShape.h"
#include "amp/sets/ModelSet.h"
#include "amp/tone/KorvNAmpFilter.h"
#include "app/services/EmbeddedResources.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <thread>

namespace
{
constexpr double hostRateHz = 48000.0;
constexpr int hostBlock = 128;

std::unique_ptr<nmdl::KorvModelFilter::ModelSet> makeRandomShippedSet (double rate, int maxBlock, float levelDb)
{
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

    return std::make_unique<nmdl::KorvModelFilter::ModelSet> (std::move (models), levelDb, rate, 48000.0, maxBlock);
}

std::unique_ptr<nmdl::KorvNAmpFilter> makeAmp (bool withPack, bool workers)
{
    nmdl::useFastTanh = true; // as in the running application

    juce::MemoryBlock pack;
    const bool embedded = loadEmbeddedResource (1, pack) && pack.getSize() > 0;
    nmdl::KorvModelFilter::SetBuilder builder;

    if (! embedded)
    {
        const float placeholder = 0.0f;
        pack = juce::MemoryBlock (&placeholder, sizeof (placeholder));
        builder = [] (const juce::MemoryBlock&, double rate, int maxBlock, float levelDb)
        { return makeRandomShippedSet (rate, maxBlock, levelDb); };
    }

    auto amp = std::make_unique<nmdl::KorvNAmpFilter> (nullptr, builder);
    amp->setGain (0.6f);
    amp->setMaster (0.6f);
    amp->setPresence (0.6f);
    amp->setOutputLevel (0.0f);
    amp->setAmpType (23);
    amp->setToneStackEnabled (true);
    amp->setMultiCpu (workers);
    amp->prepare (hostBlock, hostRateHz);

    auto& toneStack = amp->getToneControls().getToneStack();
    toneStack.cancelPendingUpdate();
    toneStack.handleAsyncUpdate();

    juce::AudioBuffer<float> silence (2, hostBlock);

    if (withPack)
    {
        amp->setModelPack (pack.getData(), pack.getSize(), -15.6f);

        for (int tries = 0; tries < 20000 && ! amp->getStage().getModelFilter().hasSet(); ++tries)
        {
            silence.clear();
            amp->process (silence, nmdl::KorvNAmpFilter::StereoInput::no);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }

    for (int b = 0; b < 100; ++b) // past every fade-in
    {
        silence.clear();
        amp->process (silence, nmdl::KorvNAmpFilter::StereoInput::no);
    }

    return amp;
}

void runAmp (benchmark::State& state, bool withPack)
{
    const bool workers = state.range (0) != 0;
    auto amp = makeAmp (withPack, workers);

    if (withPack && ! amp->getStage().getModelFilter().hasSet())
    {
        state.SkipWithError ("the model set did not load");
        return;
    }

    juce::AudioBuffer<float> buffer (2, hostBlock);
    const int blocksPerSecond = (int) std::ceil (hostRateHz / hostBlock);
    long sample = 0;

    for (auto _ : state)
    {
        for (int b = 0; b < blocksPerSecond; ++b)
        {
            for (int i = 0; i < hostBlock; ++i, ++sample)
                buffer.setSample (0, i, 0.3f * (float) std::sin (2.0 * 3.14159265 * 196.0 * (double) sample / hostRateHz));

            amp->process (buffer, nmdl::KorvNAmpFilter::StereoInput::no);
        }

        benchmark::DoNotOptimize (buffer.getReadPointer (1));
    }

}

void FiltersOnly (benchmark::State& state) { runAmp (state, false); }
void WithPack (benchmark::State& state) { runAmp (state, true); }
} // namespace

BENCHMARK (FiltersOnly)->ArgName ("workers")->Arg (0)->Unit (benchmark::kMillisecond);
BENCHMARK (WithPack)->ArgName ("workers")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
