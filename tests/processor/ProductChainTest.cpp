#include <gtest/gtest.h>

#include "amp/tone/KorvNAmpFilter.h"
#include "cabfx/fx/BrimtorEffectChain.h"
#include "processor/BrimtorProcessor.h"
#include "processor/OfflineRender.h"
#include "tests/common/TestSupport.h"
#include "tests/processor/ProcessorTestSupport.h"

#include <cmath>
#include <functional>

namespace
{
using processortest::setParam;

float dbToGain (float db) { return std::pow (10.0f, db / 20.0f); }

/** Plucked notes on a two-channel input (the right one quieter), each a few harmonics with a
    sharp attack and a decay, over a faint hiss; the notes stop after notesSeconds, leaving the
    hiss alone for a gate to close on. */
juce::AudioBuffer<float> pluckedPhrase (double rate, double seconds, double notesSeconds = 1.0e9)
{
    const int n = (int) (rate * seconds);
    juce::AudioBuffer<float> b (2, n);
    juce::Random random (11);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
            b.setSample (ch, i, 0.0005f * (2.0f * random.nextFloat() - 1.0f));

    const double fundamentalsHz[] = { 110.0, 146.83 };
    const int noteLength = (int) (rate * 0.35);
    const int notePeriod = (int) (rate * 0.5);

    const int notesEnd = (int) std::min ((double) n, rate * notesSeconds);
    for (int start = 0, note = 0; start < notesEnd; start += notePeriod, ++note)
    {
        const auto f0 = fundamentalsHz[note % 2];
        for (int i = 0; i < noteLength && start + i < notesEnd; ++i)
        {
            const auto t = i / rate;
            const auto envelope = 0.5 * std::exp (-8.0 * t);
            double s = 0.0;
            for (int h = 1; h <= 6; ++h)
                s += std::sin (juce::MathConstants<double>::twoPi * f0 * h * t) / h;
            b.addSample (0, start + i, (float) (envelope * s));
            b.addSample (1, start + i, (float) (0.8 * envelope * s));
        }
    }
    return b;
}

const char* const stageSwitches[] = { "ngate_on", "odrv_on", "boost_on", "amp_on", "cab_on", "chorus_on", "reverb_on" };

juce::StringPairArray everyStageOff()
{
    juce::StringPairArray values;
    values.set ("in_mode", "0"); // stereo: both channels go through as they are
    for (auto* id : stageSwitches)
        values.set (id, "0");
    return values;
}

cmn::OfflineRenderResult renderProduct (const juce::AudioBuffer<float>& in, double rate, int block,
                                        const juce::StringPairArray& values)
{
    cmn::OfflineRenderOptions options;
    options.blockSize = block;
    options.parameterValues = values;
    return cmn::renderBuffer (in, rate, options,
                              [] { return std::make_unique<BrimtorProcessor>(); },
                              [] (cmn::PluginProcessor& p) { return static_cast<BrimtorProcessor&> (p).isFullyLoaded(); });
}

double meanAbsDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channel)
{
    const int n = std::min (a.getNumSamples(), b.getNumSamples());
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += std::abs ((double) a.getSample (channel, i) - b.getSample (channel, i));
    return n > 0 ? sum / n : 0.0;
}
} // namespace

// The pedal parameters as the product converts them, read back from the effect objects.
TEST (ProductChain, PedalConversions)
{
    BrimtorProcessor p;
    testutil::runMessageLoopFor (20);
    auto& fx = p.getEffects();

    struct Case
    {
        const char* id;
        float value;
        std::function<float()> read;
        float expected;
    };
    const auto sensitivity = [&fx] { return fx.getGate().getSensitivity(); };
    const auto toneHz = [&fx] { return fx.getOverdrive().getToneHz(); };
    const auto levelDb = [&fx] { return fx.getOverdrive().getLevelDb(); };
    const auto drive = [&fx] { return fx.getOverdrive().getDrive(); };
    const auto boost = [&fx] { return fx.getBooster().getLevel(); };

    const Case cases[] = {
        { "ngate_sens", 5.0f, sensitivity, 0.5f },
        { "ngate_sens", 10.0f, sensitivity, 1.0f },
        { "ngate_sens", 0.04f, sensitivity, 0.0f }, // 10 x 0.04 rounds to 0
        { "ngate_sens", 0.0f, sensitivity, 0.0f },
        { "odrv_tone", 3.5f, toneHz, 415.0f },
        { "odrv_tone", 0.0f, toneHz, 100.0f },
        { "odrv_tone", 10.0f, toneHz, 1000.0f },
        { "odrv_level", 5.0f, levelDb, -8.0f },
        { "odrv_level", 0.0f, levelDb, -20.0f },
        { "odrv_level", 10.0f, levelDb, 4.0f },
        { "odrv_drive", 5.0f, drive, 0.5f },
        { "odrv_drive", 10.0f, drive, 1.0f },
        { "boost_level", 5.0f, boost, 0.5f },
        { "boost_level", 0.0f, boost, 0.0f },
        { "boost_level", 10.0f, boost, 1.0f },
    };

    for (const auto& c : cases)
    {
        // Values on the knobs' 0.1 grid go through the parameter tree as a host would set them;
        // the others straight into the product's handler (the tree would snap them).
        const bool onGrid = std::abs (c.value * 10.0f - std::round (c.value * 10.0f)) < 1e-4f;
        if (onGrid)
            setParam (p, c.id, c.value);
        else
            p.parameterChanged (c.id, c.value);

        EXPECT_NEAR (c.read(), c.expected, 1e-4f) << c.id << " " << c.value;
    }

    // The on switches: above 0.5 is on.
    struct Switch { const char* id; std::function<bool()> isOn; };
    const Switch switches[] = {
        { "ngate_on", [&fx] { return fx.getGate().isOn(); } },
        { "odrv_on", [&fx] { return fx.getOverdrive().isOn(); } },
        { "boost_on", [&fx] { return fx.getBooster().isOn(); } },
        { "chorus_on", [&fx] { return fx.getChorus() != nullptr && fx.getChorus()->isOn(); } },
        { "reverb_on", [&fx] { return fx.getReverb() != nullptr && fx.getReverb()->isReverbOn(); } },
    };
    for (const auto& s : switches)
    {
        setParam (p, s.id, 1.0f);
        EXPECT_TRUE (s.isOn()) << s.id;
        setParam (p, s.id, 0.0f);
        EXPECT_FALSE (s.isOn()) << s.id;
    }
}

// A preparation re-applies the tree's values, so the effects always start from the parameters
// (here values set before the processor was ever prepared, and changed behind its back).
TEST (ProductChain, PreparationReappliesThePedals)
{
    BrimtorProcessor p;
    setParam (p, "odrv_tone", 7.0f);
    setParam (p, "boost_on", 1.0f);
    testutil::runMessageLoopFor (20);

    auto& fx = p.getEffects();
    fx.getOverdrive().setToneHz (123.0f);
    fx.getBooster().setOn (false);

    p.prepareToPlay (48000.0, 64);
    EXPECT_NEAR (fx.getOverdrive().getToneHz(), 730.0f, 1e-3f);
    EXPECT_TRUE (fx.getBooster().isOn());
    p.releaseResources();
}

// Every "amp_" knob reaches the amp block with its conversion.
TEST (ProductChain, AmpRouting)
{
    BrimtorProcessor p;
    testutil::runMessageLoopFor (20);
    p.prepareToPlay (48000.0, 64);
    auto* amp = p.getAmpBlock();
    ASSERT_NE (amp, nullptr);

    juce::AudioBuffer<float> block (2, 64);
    juce::MidiBuffer midi;
    // The gain targets are taken by the audio thread at the start of its next block.
    // (the first blocks after a preparation are the bypass fade-in, which may skip the chain).
    // The amp holds them while a tone-stack circuit for new knobs is still being built on the
    // message thread, as it is after the tone knobs above: the message loop runs first.
    auto runBlock = [&]
    {
        testutil::runMessageLoopFor (5);
        for (int i = 0; i < 4; ++i)
        {
            block.clear();
            p.processBlock (block, midi);
        }
    };

    struct KnobCase { const char* id; float value; std::function<float()> read; float expected; };
    auto& tone = amp->getToneControls().getToneStack();
    const KnobCase knobs[] = {
        { "amp_gain", 7.5f, [amp] { return amp->getStage().getGainKnob(); }, 0.75f },
        { "amp_gain", 0.0f, [amp] { return amp->getStage().getGainKnob(); }, 0.0f },
        { "amp_bass", 2.0f, [&tone] { return (float) tone.getKnob (0); }, 0.2f },
        { "amp_middle", 8.0f, [&tone] { return (float) tone.getKnob (1); }, 0.8f },
        { "amp_treble", 10.0f, [&tone] { return (float) tone.getKnob (2); }, 1.0f },
    };
    for (const auto& c : knobs)
    {
        setParam (p, c.id, c.value);
        EXPECT_NEAR (c.read(), c.expected, 1e-6f) << c.id << " " << c.value;
    }

    // "amp_master": 5 leaves both gains at 1; above the centre +6 dB before and +8 dB after the
    // model at the top; below it the after-gain falls to 0.
    struct MasterCase { float knob, pre, post; };
    for (auto c : { MasterCase { 5.0f, 1.0f, 1.0f }, { 10.0f, dbToGain (6.0f), dbToGain (8.0f) },
                    { 7.5f, dbToGain (3.0f), dbToGain (4.0f) }, { 0.0f, 1.0f, 0.0f }, { 2.5f, 1.0f, 0.5f } })
    {
        setParam (p, "amp_master", c.knob);
        runBlock();
        EXPECT_NEAR (amp->getPreGain().target, c.pre, 1e-5f) << c.knob;
        EXPECT_NEAR (amp->getPostGainTarget(), c.post, 1e-5f) << c.knob;
    }

    // "amp_level" in dB becomes the output gain.
    struct LevelCase { float db, gain; };
    for (auto c : { LevelCase { 0.0f, 1.0f }, { -6.0f, 0.5011872f }, { 18.0f, 7.943282f }, { -18.0f, 0.1258925f } })
    {
        setParam (p, "amp_level", c.db);
        runBlock();
        EXPECT_NEAR (amp->getLevelGainTarget(), c.gain, 1e-5f) << c.db;
    }

    // "amp_on" off bypasses the block, on brings it back.
    setParam (p, "amp_on", 0.0f);
    EXPECT_TRUE (p.isAmpBypassed());
    setParam (p, "amp_on", 1.0f);
    EXPECT_FALSE (p.isAmpBypassed());
    p.releaseResources();
}

// Every "cab_" setting of both microphones reaches the cabinet with its conversion.
TEST (ProductChain, CabinetRouting)
{
    BrimtorProcessor p;
    testutil::runMessageLoopFor (20);
    p.prepareToPlay (48000.0, 64);
    auto* cab = p.getCabinet();
    ASSERT_NE (cab, nullptr);

    const char* const levelIds[] = { "cab_level1", "cab_level2" };
    const char* const panIds[] = { "cab_pan1", "cab_pan2" };
    const char* const lowCutIds[] = { "cab_lowcut1", "cab_lowcut2" };
    const char* const highCutIds[] = { "cab_hicut1", "cab_hicut2" };
    const char* const phaseIds[] = { "cab_phase1", "cab_phase2" };
    const char* const delayIds[] = { "cab_delay1", "cab_delay2" };

    for (int mic = 0; mic < 2; ++mic)
    {
        SCOPED_TRACE (mic);

        // Level: 0 mutes, 1..100 runs from -6 to +6 dB.
        struct LevelCase { float value, gain; };
        for (auto c : { LevelCase { 0.0f, 0.0f }, { 1.0f, dbToGain (-6.0f) }, { 100.0f, dbToGain (6.0f) },
                        { 50.0f, dbToGain (49.0f * 12.0f / 99.0f - 6.0f) } })
        {
            setParam (p, levelIds[mic], c.value);
            EXPECT_NEAR (cab->getLevelGain (mic), c.gain, 1e-5f) << c.value;
        }

        // Pan: 50 is unity on both sides; the sides are 2(1 - p) and 2p.
        struct PanCase { float value, left, right; };
        for (auto c : { PanCase { 50.0f, 1.0f, 1.0f }, { 0.0f, 2.0f, 0.0f }, { 100.0f, 0.0f, 2.0f }, { 25.0f, 1.5f, 0.5f } })
        {
            setParam (p, panIds[mic], c.value);
            EXPECT_NEAR (cab->getPanLeftGain (mic), c.left, 1e-6f) << c.value;
            EXPECT_NEAR (cab->getPanRightGain (mic), c.right, 1e-6f) << c.value;
        }

        // Cuts: the low cut is out at 20 Hz, the high cut at 20000 Hz.
        setParam (p, lowCutIds[mic], 150.0f);
        EXPECT_FLOAT_EQ (cab->getLowCutHz (mic), 150.0f);
        EXPECT_TRUE (cab->isLowCutActive (mic));
        setParam (p, lowCutIds[mic], 20.0f);
        EXPECT_FALSE (cab->isLowCutActive (mic));

        setParam (p, highCutIds[mic], 5000.0f);
        EXPECT_FLOAT_EQ (cab->getHighCutHz (mic), 5000.0f);
        EXPECT_TRUE (cab->isHighCutActive (mic));
        setParam (p, highCutIds[mic], 20000.0f);
        EXPECT_FALSE (cab->isHighCutActive (mic));

        // Phase: any value above 0 inverts.
        setParam (p, phaseIds[mic], 1.0f);
        EXPECT_TRUE (cab->isPhaseInverted (mic));
        setParam (p, phaseIds[mic], 0.0f);
        EXPECT_FALSE (cab->isPhaseInverted (mic));

        // Delay in milliseconds.
        setParam (p, delayIds[mic], 3.0f);
        EXPECT_NEAR (cab->getDelaySeconds (mic), 0.003, 1e-7);
        setParam (p, delayIds[mic], 100.0f);
        EXPECT_NEAR (cab->getDelaySeconds (mic), 0.1, 1e-7);
        setParam (p, delayIds[mic], 0.0f);
        EXPECT_NEAR (cab->getDelaySeconds (mic), 0.0, 1e-9);
    }

    // Make-up in dB; the output gain carries it on top of the bank's level offset.
    setParam (p, "cab_makeup", 0.0f);
    const auto baseGain = cab->getOutputGain (0);
    ASSERT_GT (baseGain, 0.0f);
    for (float db : { 6.0f, -18.0f, 18.0f })
    {
        setParam (p, "cab_makeup", db);
        EXPECT_NEAR (cab->getMakeUpDb(), db, 1e-5f);
        EXPECT_NEAR (cab->getOutputGain (0) / baseGain, dbToGain (db), 1e-4f * dbToGain (db)) << db;
        EXPECT_NEAR (cab->getOutputGain (1) / baseGain, dbToGain (db), 1e-4f * dbToGain (db)) << db;
    }

    // The product trims the cabinet's output by 3 dB on every preparation.
    EXPECT_NEAR (cab->getOutputTrim(), std::pow (10.0f, -0.15f), 1e-6f);
    p.releaseResources();
}

// With every stage switched off the product is transparent: the output is the input times the
// input and output levels, sample for sample (at 44.1 kHz the post-effects run without the
// resampler, so nothing else touches the signal).
TEST (ProductChain, EveryStageOffPassesTheInputTimesTheLevels)
{
    const double rate = 44100.0;
    const auto in = pluckedPhrase (rate, 1.0);

    auto values = everyStageOff();
    values.set ("in_level", "1.0");
    values.set ("out_level", "0.5");

    BrimtorProcessor levels;
    const auto gain = levels.toProcessingValue ("in_level", 1.0f) * levels.toProcessingValue ("out_level", 0.5f);
    ASSERT_GT (std::abs (gain - 1.0f), 0.1f); // the levels really scale

    for (int block : { 64, 256 })
    {
        SCOPED_TRACE (block);
        const auto result = renderProduct (in, rate, block, values);
        ASSERT_TRUE (result.ok) << result.error;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < in.getNumSamples(); ++i)
                ASSERT_NEAR (result.output.getSample (ch, i), in.getSample (ch, i) * gain, 1e-6f) << ch << " " << i;
    }
}

// At 48 kHz the post-effects still pass through their 44.1 kHz resampler when both are off, so
// "transparent" there means the input delayed by the resampler's latency and band-limited.
TEST (ProductChain, EveryStageOffAt48kIsTheDelayedInput)
{
    const double rate = 48000.0;
    const auto in = pluckedPhrase (rate, 1.0);
    const auto result = renderProduct (in, rate, 64, everyStageOff());
    ASSERT_TRUE (result.ok) << result.error;

    // The resampler's priming length is a lower bound of the delay; its interpolation kernels
    // add a little more. The best integer lag just above it must match.
    BrimtorEffectChain probe;
    probe.prepare (rate, 64);
    const int priming = probe.getPostEffectsLatencySamples();
    ASSERT_GT (priming, 0);

    double bestDb = 0.0;
    int bestLag = -1;
    for (int lag = priming; lag <= priming + 8; ++lag)
    {
        double error = 0.0, energy = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = lag; i < in.getNumSamples(); ++i)
            {
                const double d = result.output.getSample (ch, i) - in.getSample (ch, i - lag);
                error += d * d;
                energy += (double) in.getSample (ch, i - lag) * in.getSample (ch, i - lag);
            }
        const auto db = 10.0 * std::log10 (error / energy);
        if (db < bestDb)
        {
            bestDb = db;
            bestLag = lag;
        }
    }
    EXPECT_LT (bestDb, -45.0) << "best lag " << bestLag << ", priming " << priming;
}

// Switching any one stage on (the rest off) changes the output.
TEST (ProductChain, EachStageSwitchedOnAloneIsInThePath)
{
    const double rate = 44100.0;
    const auto in = pluckedPhrase (rate, 1.6, 1.0);
    const auto allOff = renderProduct (in, rate, 64, everyStageOff());
    ASSERT_TRUE (allOff.ok) << allOff.error;

    const int hissStart = (int) (1.4 * rate);
    const int hissLength = in.getNumSamples() - hissStart;

    for (auto* stage : stageSwitches)
    {
        SCOPED_TRACE (stage);
        auto values = everyStageOff();
        values.set (stage, "1");
        const auto on = renderProduct (in, rate, 64, values);
        ASSERT_TRUE (on.ok) << on.error;

        bool finite = true;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < on.output.getNumSamples(); ++i)
                finite = finite && std::isfinite (on.output.getSample (ch, i));
        EXPECT_TRUE (finite);

        if (juce::String (stage) == "ngate_on")
        {
            // The gate leaves the notes alone and closes on the hiss after them.
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_LT (on.output.getRMSLevel (ch, hissStart, hissLength),
                           0.25f * allOff.output.getRMSLevel (ch, hissStart, hissLength)) << ch;
            continue;
        }

        EXPECT_GT (meanAbsDifference (on.output, allOff.output, 0), 1e-4) << "left";
        EXPECT_GT (meanAbsDifference (on.output, allOff.output, 1), 1e-4) << "right";
    }
}

// The host may deliver any number of frames up to the prepared maximum, one frame included: the
// output must not depend on how the stream is cut into blocks.
TEST (ProductChain, OutputDoesNotDependOnHowTheHostSplitsBlocks)
{
    const double rate = 48000.0;
    const int maxBlock = 64;
    const auto in = pluckedPhrase (rate, 1.0);

    auto makeProcessor = [&]
    {
        auto p = std::make_unique<BrimtorProcessor>();
        p->setPlayConfigDetails (2, 2, rate, maxBlock);
        setParam (*p, "in_mode", 0.0f);
        for (auto* id : stageSwitches)
            setParam (*p, id, 1.0f);
        testutil::runMessageLoopFor (20);
        p->prepareToPlay (rate, maxBlock);
        return p;
    };

    auto fixed = makeProcessor();
    auto varied = makeProcessor();
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> silence (2, maxBlock);

    // Settle both on silence until loaded, then bring them to the same number of frames so that
    // every running phase (the chorus's sweep) lines up.
    auto settle = [&] (BrimtorProcessor& p)
    {
        int blocks = 0;
        for (; blocks < 200 || ! p.isFullyLoaded(); ++blocks)
        {
            silence.clear();
            p.processBlock (silence, midi);
            testutil::runMessageLoopFor (1);
            if (blocks > 20000)
                break;
        }
        return blocks;
    };
    const int fixedBlocks = settle (*fixed);
    const int variedBlocks = settle (*varied);
    for (int i = std::min (fixedBlocks, variedBlocks); i < std::max (fixedBlocks, variedBlocks); ++i)
    {
        silence.clear();
        (fixedBlocks < variedBlocks ? *fixed : *varied).processBlock (silence, midi);
    }

    auto run = [&] (BrimtorProcessor& p, const std::vector<int>& sizes)
    {
        juce::AudioBuffer<float> out (2, in.getNumSamples());
        juce::AudioBuffer<float> block (2, maxBlock);
        size_t k = 0;
        for (int start = 0; start < in.getNumSamples();)
        {
            const int n = std::min (sizes[k++ % sizes.size()], in.getNumSamples() - start);
            block.setSize (2, n, false, false, true);
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, in, ch, start, n);
            p.processBlock (block, midi);
            for (int ch = 0; ch < 2; ++ch)
                out.copyFrom (ch, start, block, ch, 0, n);
            start += n;
        }
        return out;
    };

    const auto a = run (*fixed, { maxBlock });
    const auto b = run (*varied, { 1, 17, 64, 5, 63, 32, 2, 48, 64, 11 });

    for (int ch = 0; ch < 2; ++ch)
    {
        double worst = 0.0;
        int worstAt = 0;
        for (int i = 0; i < in.getNumSamples(); ++i)
        {
            const double d = std::abs ((double) a.getSample (ch, i) - b.getSample (ch, i));
            if (d > worst) { worst = d; worstAt = i; }
        }
        EXPECT_LT (worst, 2e-4) << "channel " << ch << " at " << worstAt << "; rms " << a.getRMSLevel (ch, 0, a.getNumSamples());
    }
}

// A mono host layout gives the chain one-channel blocks: every stage runs on that channel alone
// (the post-effects keep their second channel to themselves) and nothing allocates.
TEST (ProductChain, OneChannelBlocksRealTime)
{
    const double rate = 48000.0;
    const int blockSize = 64;
    BrimtorProcessor p;
    p.setPlayConfigDetails (1, 1, rate, blockSize);
    for (auto* id : stageSwitches)
        setParam (p, id, 1.0f);
    testutil::runMessageLoopFor (20);
    p.prepareToPlay (rate, blockSize);

    const auto in = pluckedPhrase (rate, 1.0);
    juce::AudioBuffer<float> block (1, blockSize);
    juce::MidiBuffer midi;
    auto feed = [&] (int index)
    {
        block.copyFrom (0, 0, in, 0, (index * blockSize) % (in.getNumSamples() - blockSize), blockSize);
        p.processBlock (block, midi);
    };

    for (int i = 0; i < 200 || ! p.isFullyLoaded(); ++i)
    {
        feed (i);
        testutil::runMessageLoopFor (1);
        ASSERT_LT (i, 20000);
    }

    double energy = 0.0;
    bool finite = true;
    testutil::ScopedAllocationCounter counter;
    for (int i = 0; i < 750; ++i)
    {
        feed (i);
        for (int s = 0; s < blockSize; ++s)
        {
            finite = finite && std::isfinite (block.getSample (0, s));
            energy += (double) block.getSample (0, s) * block.getSample (0, s);
        }
    }
    EXPECT_EQ (counter.allocations(), 0);
    EXPECT_EQ (counter.deallocations(), 0);
    EXPECT_TRUE (finite);
    EXPECT_GT (energy / (750.0 * blockSize), 1e-8);
}
