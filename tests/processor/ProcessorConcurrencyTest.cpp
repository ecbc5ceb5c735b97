#include <gtest/gtest.h>

#include "amp/model/ModelFormats.h"
#include "amp/model/ShippedShape.h"
#include "amp/tone/KorvNAmpFilter.h"
#include "app/services/EmbeddedResources.h"
#include "cabfx/conv/IrCabFilter.h"
#include "processor/BrimtorProcessor.h"
#include "tests/common/TestSupport.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>

namespace
{
juce::AudioProcessorParameter* findParameter (cmn::PluginProcessor& p, const char* id)
{
    return p.getParameterTree().getParameter (id);
}

void setNormalised (cmn::PluginProcessor& p, const char* id, float normalised)
{
    if (auto* param = findParameter (p, id))
        param->setValueNotifyingHost (normalised);
}

// The whole product processor under a host's load: a fake audio thread runs processBlock without
// pause while this test's thread (the message thread) moves every parameter the way a host or the
// editor does, switches the amp channel (a new model pack each time) and changes the cabinet's
// microphones both through their parameters and through the cabinet itself (the cabinet view's
// path, which writes the parameters back); now and then it restores a saved state or switches the
// A/B slot. The message loop is pumped between rounds so that the asynchronous hand-overs
// (parameter targets, listener notifications, model loads) really happen while audio runs. Run
// under ThreadSanitizer by `make tsan`; everywhere it checks that every block stays finite and
// that the audio thread neither allocates nor frees.
TEST (ProcessorConcurrencyStress, EveryParameterAmpChannelAndMicsMoveWhileAudioRuns)
{
    constexpr int blockSize = 128;
    constexpr double sampleRate = 48000.0;

    BrimtorProcessor p;
    for (auto* id : { "ngate_on", "odrv_on", "boost_on", "chorus_on", "reverb_on" })
        setNormalised (p, id, 1.0f);
    testutil::runMessageLoopFor (10);
    p.prepareToPlay (sampleRate, blockSize);

    auto* cabinet = p.getCabinet();
    ASSERT_NE (cabinet, nullptr);

    // While the two amp packs are not authored, "amp_red" changes nothing; small packs of the
    // product's model shape, handed to the amp block at the same moments, keep the model loader
    // and the set crossfade in the race.
    const bool embeddedPacks = getEmbeddedResource (1) != nullptr && getEmbeddedResource (2) != nullptr;
    juce::MemoryBlock testPacks[2];
    for (int k = 0; k < 2; ++k)
    {
        std::vector<nmdl::ModelData> models;
        for (int m = 0; m < 3; ++m)
        {
            nmdl::WaveshaperSpec shaper;
            shaper.driveGain = 1.0f + (float) m + 2.0f * (float) k;
            shaper.knobPosition = (float) m / 2.0f;
            models.push_back (nmdl::makeWaveshaperDescription (shaper));
        }
        testPacks[k] = nmdl::writeModelPack (models);
    }

    // The editor's readers: a meter record on each level measurer, a consumer on each analyser.
    cmn::LevelMeasurer::Client inputMeter, outputMeter;
    p.getInputMeasurer()->addClient (&inputMeter);
    p.getOutputMeasurer()->addClient (&outputMeter);
    cmn::FftAnalyser<float>::Consumer inputDisplay, outputDisplay;
    p.getInputAnalyser()->addConsumer (&inputDisplay);
    p.getOutputAnalyser()->addConsumer (&outputDisplay);
    std::vector<float> spectrum;

    std::atomic<bool> running { true };
    std::atomic<bool> allFinite { true };
    std::atomic<long> blocksDone { 0 };
    std::atomic<long> audioAllocations { 0 }, audioFrees { 0 };

    std::thread audio ([&] {
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        std::minstd_rand rng (3);
        std::uniform_real_distribution<float> noise (-0.3f, 0.3f);
        testutil::ScopedAllocationCounter counter;

        while (running.load())
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    block.setSample (ch, i, noise (rng));

            p.processBlock (block, midi);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    if (! std::isfinite (block.getSample (ch, i)))
                        allFinite = false;

            ++blocksDone;
        }

        audioAllocations = counter.allocations();
        audioFrees = counter.deallocations();
    });

    juce::MemoryBlock savedState;
    p.getStateInformation (savedState);

    std::minstd_rand rng (11);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    const auto params = p.getParameters();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);

    constexpr int rounds = 24;
    int round = 0;
    for (; round < rounds && std::chrono::steady_clock::now() < deadline; ++round)
    {
        // Every parameter to a new value; the amp channel and the bypass are set on purpose below.
        for (auto* param : params)
            param->setValueNotifyingHost (unit (rng));

        setNormalised (p, "bypass", 0.0f);
        setNormalised (p, "amp_on", 1.0f);
        setNormalised (p, "amp_red", (round % 2) == 0 ? 1.0f : 0.0f);
        if (! embeddedPacks)
            p.getAmpBlock()->setModelPack (testPacks[round % 2].getData(), testPacks[round % 2].getSize(),
                                           BrimtorProcessor::ampPackLevelDb);

        // A preset or session restore and an A/B switch, as the host and the toolbar do them
        // while audio runs (both set every parameter at once).
        if (round % 6 == 3)
            p.setStateInformation (savedState.getData(), (int) savedState.getSize());
        if (round % 6 == 5)
            p.selectABState (p.bState ? 0 : 1);

        // The four microphone choices through the parameters, then through the cabinet itself.
        setNormalised (p, "cab_mic1", (float) (round % 4) / 3.0f);
        setNormalised (p, "cab_mic2", (float) ((round + 1) % 4) / 3.0f);
        testutil::runMessageLoopFor (2);

        for (int ch = 0; ch < 2; ++ch)
            inputMeter.takePeakLevelDb (ch), outputMeter.takePeakLevelDb (ch);
        if (outputDisplay.newFrame.exchange (false))
            p.getOutputAnalyser()->copyAverageSpectrum (spectrum);
        if (inputDisplay.newFrame.exchange (false))
            p.getInputAnalyser()->copyPeakHold (spectrum);

        cabinet->setMic (round % 2, p.micIndexToIrMic ((round + 2) % 4));
        cabinet->setDistance (round % 2, (round * 17) % 101);
        cabinet->setPosition ((round + 1) % 2, (round * 29) % 101);
        testutil::runMessageLoopFor (5);
    }

    // Let the last pack reach the loader and a few hundred milliseconds of loads and fades run
    // against the audio thread before stopping it.
    EXPECT_TRUE (testutil::runMessageLoopUntil ([&] { return ! p.getAmpBlock()->hasPendingPack(); }, 20000));
    const auto blocksBeforeStop = blocksDone.load();
    testutil::runMessageLoopUntil ([&] { return blocksDone.load() > blocksBeforeStop + 100; }, 3000);

    running = false;
    audio.join();

    p.getInputMeasurer()->removeClient (&inputMeter);
    p.getOutputMeasurer()->removeClient (&outputMeter);
    p.getInputAnalyser()->removeConsumer (&inputDisplay);
    p.getOutputAnalyser()->removeConsumer (&outputDisplay);

    // Then, as offline rendering does, keep processing on this thread until everything settled:
    // the last set must have been adopted, whatever the race did to the ones before it.
    {
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        bool settled = false;
        for (int i = 0; i < 20000 && ! settled; ++i)
        {
            block.clear();
            p.processBlock (block, midi);
            testutil::runMessageLoopFor (1);
            settled = p.isFullyLoaded() && p.getAmpBlock()->getStage().getModelFilter().hasSet();
        }
        EXPECT_TRUE (settled);
    }

    EXPECT_GT (round, 4);
    EXPECT_GT (blocksDone.load(), (long) round);
    EXPECT_TRUE (allFinite.load());
    EXPECT_EQ (audioAllocations.load(), 0);
    EXPECT_EQ (audioFrees.load(), 0);

    // The cabinet view's changes came back into the parameters.
    const auto lastRound = round - 1;
    const int movedMic = lastRound % 2;
    const auto* micParam = findParameter (p, movedMic == 0 ? "cab_mic1" : "cab_mic2");
    ASSERT_NE (micParam, nullptr);
    EXPECT_NEAR (micParam->getValue(), (float) ((lastRound + 2) % 4) / 3.0f, 1e-4f);
}
} // namespace
