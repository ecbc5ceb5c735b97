// The product processor's whole chain at a 48 kHz host, as the audio host runs it (input level,
// routing, pedals, amp, cabinet, post-effects, output level): every stage on, no stage on, and
// each stage alone on, in 64- and 256-frame blocks; every stage and the amp alone also with the
// model pair rendered on the audio thread (workers:0) instead of the render workers. Each
// iteration renders one second of a guitar-like input, so the times are per audio second: 10 ms
// is 1 % of one core.
//
// The reported time is wall-clock and "CPU" is the whole process's CPU time, so the amp's render
// workers (the multi-core model pair) count too. Timing starts once the models, the cabinet's
// responses and the tone stack have loaded and every fade has finished.
//
// ChainBlockTimes runs 60 s of audio with every stage on and the gain knob between two models (so
// both models of a pair render), at 64 and 256 frames, and reports the distribution of the
// single blocks' wall-clock times (median, 99th and 99.9th percentile, worst) in ms beside the
// process's CPU per audio second.
//
// BENCH_CHAIN_PACK=FILE hands that model pack to the amp block instead of the embedded one
// (to measure a pack before it is committed as a resource).
#include "amp/tone/KorvNAmpFilter.h"
#include "app/services/AlsaMessages.h"
#include "processor/BlockTimes.h"
#include "processor/BrimtorProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <random>

namespace
{
constexpr double hostRateHz = 48000.0;

// Stage switches, in chain order; the benchmark argument picks one of them (or all / none).
const char* const stageIds[] = { "ngate_on", "odrv_on", "boost_on", "amp_on", "cab_on", "chorus_on", "reverb_on" };
constexpr int numStages = (int) std::size (stageIds);
constexpr int allStages = -1;
constexpr int noStage = -2;
constexpr int hallReverbAlone = numStages; // the reverb alone in hall mode

const char* stageName (int stage)
{
    if (stage == allStages) return "every stage";
    if (stage == noStage) return "no stage";
    if (stage == hallReverbAlone) return "reverb_on (hall)";
    return stageIds[stage];
}

/** One second of plucked notes (a few decaying strings, like a DI guitar), on both channels. */
const juce::AudioBuffer<float>& guitarSecond()
{
    static const juce::AudioBuffer<float> signal = []
    {
        const int n = (int) hostRateHz;
        juce::AudioBuffer<float> b (2, n);
        b.clear();
        std::mt19937 rng (3);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        const double notesHz[] = { 82.41, 110.0, 146.83, 196.0 };

        for (int note = 0; note < 4; ++note)
        {
            const int start = note * n / 4;
            const int period = (int) std::round (hostRateHz / notesHz[note]);
            std::vector<float> line ((size_t) period);
            for (auto& s : line)
                s = 0.4f * noise (rng);

            for (int i = 0; start + i < n; ++i)
            {
                auto& s = line[(size_t) (i % period)];
                s = 0.498f * (s + line[(size_t) ((i + 1) % period)]);
                b.addSample (0, start + i, s);
            }
        }
        b.copyFrom (1, 0, b, 0, 0, n);
        return b;
    }();
    return signal;
}

void setParameter (BrimtorProcessor& p, const char* id, float value)
{
    if (auto* param = p.getParameterTree().getParameter (id))
        param->setValueNotifyingHost (param->convertTo0to1 (value));
}

double wallSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_MONOTONIC, &ts);
    return (double) ts.tv_sec + (double) ts.tv_nsec * 1e-9;
}

double processCpuSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + (double) ts.tv_nsec * 1e-9;
}

/** The model pack named by BENCH_CHAIN_PACK, empty when unset or unreadable. */
const juce::MemoryBlock& overridePack()
{
    static const juce::MemoryBlock pack = []
    {
        juce::MemoryBlock bytes;
        if (const char* path = std::getenv ("BENCH_CHAIN_PACK"))
            if (! juce::File (juce::String::fromUTF8 (path)).loadFileAsData (bytes))
                bytes.reset();
        return bytes;
    }();
    return pack;
}

bool overridePackLoaded (BrimtorProcessor& p)
{
    auto* amp = p.getAmpBlock();
    if (overridePack().isEmpty() || amp == nullptr || p.isAmpBypassed())
        return true; // a bypassed amp block never takes the pack

    auto& models = amp->getStage().getModelFilter();
    return ! amp->hasPendingPack() && models.hasSet() && ! models.isSetWaiting() && ! models.isCrossfading();
}

bool toneStackSettled (BrimtorProcessor& p)
{
    auto* amp = p.getAmpBlock();
    if (amp == nullptr || p.isAmpBypassed())
        return true;

    const auto& toneStack = amp->getToneControls().getToneStack();
    return toneStack.getNumCircuits() == 1;
}

/** A processor prepared for the block size with the chosen stages on, fed until everything has
    loaded and settled; null when that takes more than 30 seconds. */
std::unique_ptr<BrimtorProcessor> makeSettledProcessor (int blockSize, int stage, bool workers, float ampGain = -1.0f)
{
    auto p = std::make_unique<BrimtorProcessor>();
    p->setPlayConfigDetails (2, 2, hostRateHz, blockSize);

    setParameter (*p, "in_mode", 0.0f);
    for (int s = 0; s < numStages; ++s)
    {
        const bool on = stage == allStages || s == stage || (stage == hallReverbAlone && s == numStages - 1);
        setParameter (*p, stageIds[s], on ? 1.0f : 0.0f);
    }
    setParameter (*p, "reverb_hall", stage == hallReverbAlone ? 1.0f : 0.0f);
    if (ampGain >= 0.0f)
        setParameter (*p, "amp_gain", ampGain);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    p->prepareToPlay (hostRateHz, blockSize);

    // The product renders the model pair on the render workers; workers:0 keeps it on this thread.
    if (! workers && p->getAmpBlock() != nullptr)
        p->getAmpBlock()->setMultiCpu (false);

    if (! overridePack().isEmpty() && p->getAmpBlock() != nullptr)
        p->getAmpBlock()->setModelPack (overridePack().getData(), overridePack().getSize(), BrimtorProcessor::ampPackLevelDb);

    // Loads finish on their own threads and the tone stack is built on this (message) thread;
    // fades only move while blocks run. At least one second of blocks, then until loaded.
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    const int minimumBlocks = (int) std::ceil (hostRateHz / blockSize);
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 30000.0;

    for (int b = 0; b < minimumBlocks || ! p->isFullyLoaded() || ! overridePackLoaded (*p)
                    || ! toneStackSettled (*p); ++b)
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return nullptr;

        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, guitarSecond(), ch, (b * blockSize) % ((int) hostRateHz - blockSize), blockSize);
        p->processBlock (block, midi);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    return p;
}

void Chain (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    const int stage = (int) state.range (1);
    const bool workers = state.range (2) != 0;
    state.SetLabel ((juce::String (stageName (stage)) + (overridePack().isEmpty() ? "" : ", BENCH_CHAIN_PACK")).toStdString());

    auto p = makeSettledProcessor (blockSize, stage, workers);
    if (p == nullptr)
    {
        state.SkipWithError ("the models, responses or tone stack did not load in 30 s");
        return;
    }

    const auto& input = guitarSecond();
    const int blocksPerSecond = (int) hostRateHz / blockSize;
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    const auto cpuBefore = processCpuSeconds();

    for (auto _ : state)
    {
        for (int b = 0; b < blocksPerSecond; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, input, ch, b * blockSize, blockSize);
            p->processBlock (block, midi);
        }
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    // Share of one core: CPU seconds of the whole process per second of audio (at 256 frames an
    // iteration is 187 blocks, a little short of a second).
    const double audioSeconds = (double) state.iterations() * blocksPerSecond * blockSize / hostRateHz;
    state.counters["cpu_percent"] = audioSeconds > 0.0 ? 100.0 * (processCpuSeconds() - cpuBefore) / audioSeconds : 0.0;
    p->releaseResources();
}

void ChainBlockTimes (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    constexpr double audioSeconds = 60.0;
    // Gain 3.7 sets the knob at 0.37, between the packs' models at 0.25 and 0.5.
    constexpr float gainBetweenModels = 3.7f;
    state.SetLabel ((juce::String ("every stage, gain between two models, 60 s")
                     + (overridePack().isEmpty() ? "" : ", BENCH_CHAIN_PACK")).toStdString());

    auto p = makeSettledProcessor (blockSize, allStages, true, gainBetweenModels);
    if (p == nullptr)
    {
        state.SkipWithError ("the models, responses or tone stack did not load in 30 s");
        return;
    }

    const auto& input = guitarSecond();
    const int blocks = (int) std::ceil (audioSeconds * hostRateHz / blockSize);
    const int blocksPerSecond = (int) hostRateHz / blockSize;
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    std::vector<double> blockSeconds ((size_t) blocks);
    double cpuSpent = 0.0;

    for (auto _ : state)
    {
        const auto cpuBefore = processCpuSeconds();
        for (int b = 0; b < blocks; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, input, ch, (b % blocksPerSecond) * blockSize, blockSize);
            const auto before = wallSeconds();
            p->processBlock (block, midi);
            blockSeconds[(size_t) b] = wallSeconds() - before;
        }
        cpuSpent = processCpuSeconds() - cpuBefore;
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    const auto figures = cmn::summariseBlockTimes (blockSeconds);
    const double renderedSeconds = (double) blocks * blockSize / hostRateHz;
    state.counters["cpu_ms_per_s"] = 1000.0 * cpuSpent / renderedSeconds;
    state.counters["median_ms"] = figures.medianMs;
    state.counters["p99_ms"] = figures.p99Ms;
    state.counters["p99.9_ms"] = figures.p999Ms;
    state.counters["worst_ms"] = figures.worstMs;
    state.counters["budget_ms"] = 1000.0 * blockSize / hostRateHz;
    p->releaseResources();
}

void chainArguments (benchmark::internal::Benchmark* b)
{
    for (int blockSize : { 64, 256 })
    {
        b->Args ({ blockSize, allStages, 1 });
        b->Args ({ blockSize, allStages, 0 });
        b->Args ({ blockSize, noStage, 1 });
        for (int s = 0; s <= hallReverbAlone; ++s)
            b->Args ({ blockSize, s, 1 });
        b->Args ({ blockSize, 3, 0 }); // the amp alone without the render workers
    }
}
} // namespace

BENCHMARK (ChainBlockTimes)->ArgName ("block")->Arg (64)->Arg (256)->Iterations (1)->Unit (benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK (Chain)->ArgNames ({ "block", "stage", "workers" })->Apply (chainArguments)->Unit (benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

int main (int argc, char** argv)
{
    // The processor keeps a presets folder and a settings file under HOME: use a scratch one.
    const auto scratchHome = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                 .getNonexistentChildFile ("bench_chain_home", "", false);
    scratchHome.createDirectory();
    setenv ("HOME", scratchHome.getFullPathName().toRawUTF8(), 1);

    // The processor lists the MIDI ports; without a sequencer device ALSA would print a line
    // for every try, as it would in the application.
    cmn::quietenAlsaLibraryMessages();

    int status = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceInit;
        benchmark::Initialize (&argc, argv);
        if (benchmark::ReportUnrecognizedArguments (argc, argv))
            status = 1;
        else
            benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }

    scratchHome.deleteRecursively();
    return status;
}
