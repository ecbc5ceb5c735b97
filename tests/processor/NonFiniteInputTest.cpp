/*
 * Renders the same plucked notes with and without a burst of bad samples and compares the results,
 * for single effects, for the amp and the cabinet, and for the whole chain. withGlitch spoils a
 * copy of the input, runBlocks drives the code under test in place, and expectFiniteAndRecovered
 * compares levels window by window. Where a stage runs alone, its fault counter must also have
 * moved, which shows that the guard acted. Two further tests compare reset effects with fresh ones
 * and count allocations while the guard works. Tests that drive a processor directly run the
 * message loop until its loads are in.
 */
#include <gtest/gtest.h>

#include "cabfx/fx/BrimtorEffectChain.h"
#include "processor/BrimtorProcessor.h"
#include "processor/OfflineRender.h"
#include "tests/common/TestSupport.h"
#include "tests/processor/ProcessorTestSupport.h"

#include <cmath>
#include <functional>
#include <limits>

// One NaN burst (10 samples) then an absurd one (10 samples of 1e30), into each stage alone and
// into the whole chain: the output stays finite and is back at the clean render's level within
// 200 ms.
namespace
{
constexpr double seconds = 1.2;
// At 48 kHz the glitch starts at sample 19200 of 57600. Comparison begins 200 ms later, at 28800,
// which leaves 0.6 s of notes to judge the recovery by.
constexpr double glitchAtSeconds = 0.4;
constexpr int blockSize = 256;

using processortest::deliverUpdates;
using processortest::setParam;

/** Plucked notes every 0.25 s, like a DI guitar, on two channels. */
juce::AudioBuffer<float> guitarLikeSignal (double rate)
{
    processortest::PluckedNotes notes;
    notes.rateHz = rate;
    notes.seconds = seconds;
    notes.channels = 2;
    return notes.make();
}

int glitchStart (double rate) { return (int) (rate * glitchAtSeconds); }

juce::AudioBuffer<float> withGlitch (const juce::AudioBuffer<float>& clean, double rate)
{
    // Works on a copy, since the callers also render the clean signal. Samples at to at + 9 become
    // NaN and the next ten 1e30, which is still a finite float but overflows to infinity once
    // squared. The buffer must reach at least 20 samples past the start.
    auto b = clean;
    const int at = glitchStart (rate);
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < 10; ++i)
        {
            b.setSample (ch, at + i, std::numeric_limits<float>::quiet_NaN());
            b.setSample (ch, at + 10 + i, 1.0e30f);
        }
    return b;
}

double windowRms (const juce::AudioBuffer<float>& b, int channel, int start, int length)
{
    // Sums in double, so long windows lose little precision. The length must be above zero and the
    // window must lie inside the buffer.
    double sum = 0.0;
    for (int i = start; i < start + length; ++i)
        sum += (double) b.getSample (channel, i) * b.getSample (channel, i);
    return std::sqrt (sum / length);
}

/** The glitched render is finite throughout and, from 200 ms after the glitch, every window
    (20 ms unless given) is within 1 dB of the clean render's level. A render whose timing is not exactly
    repeatable (the chorus's modulation phase follows how long the loads took) passes a second
    clean render: its own spread against the first is allowed on top. */
void expectFiniteAndRecovered (const juce::AudioBuffer<float>& clean, const juce::AudioBuffer<float>& glitched, double rate,
                               const juce::AudioBuffer<float>* secondClean = nullptr, double windowSeconds = 0.02)
{
    // A failed ASSERT leaves only this helper, so the calling test carries on. Equal lengths are
    // required because the same indices read both buffers.
    ASSERT_EQ (clean.getNumSamples(), glitched.getNumSamples());
    for (int ch = 0; ch < glitched.getNumChannels(); ++ch)
        for (int i = 0; i < glitched.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (glitched.getSample (ch, i))) << "channel " << ch << " sample " << i;

    const int window = (int) (rate * windowSeconds);
    // At 48 kHz the default window is 960 samples, so 30 of them fit between sample 28800 and the
    // end. A last part shorter than a window is not compared.
    const int from = glitchStart (rate) + (int) (rate * 0.2);
    EXPECT_GT (windowRms (clean, 0, 0, clean.getNumSamples()), 1.0e-3) << "the clean render must carry sound";

    for (int ch = 0; ch < clean.getNumChannels(); ++ch)
        for (int start = from; start + window <= clean.getNumSamples(); start += window)
        {
            const auto a = windowRms (clean, ch, start, window);
            const auto b = windowRms (glitched, ch, start, window);
            auto toleranceDb = 1.0;
            // The spread is taken per window: if the two clean renders differ by 0.5 dB here, 1.5
            // dB is allowed. The floor of 1e-6 keeps the logarithm finite when the second render
            // is silent.
            if (secondClean != nullptr && a >= 1.0e-4)
                toleranceDb += std::abs (20.0 * std::log10 (std::max (windowRms (*secondClean, ch, start, window), 1.0e-6) / a));
            // Near silence a ratio in dB says little, so the glitched render only has to stay
            // quiet as well. In the other branch a silent result gives minus infinity and fails,
            // so a stage that stays muted is caught.
            if (a < 1.0e-4)
                EXPECT_LT (b, 1.0e-3) << "channel " << ch << " at " << start / rate << " s";
            else
                EXPECT_NEAR (20.0 * std::log10 (b / a), 0.0, toleranceDb) << "channel " << ch << " at " << start / rate << " s (clean " << a << ", after the glitch " << b << ")";
        }
}

// Runs blocks of input through process (in place).
juce::AudioBuffer<float> runBlocks (juce::AudioBuffer<float> audio, const std::function<void (float* const*, int, int)>& process)
{
    for (int offset = 0; offset < audio.getNumSamples(); offset += blockSize)
    {
        // The last block may be short: 52920 samples at 44.1 kHz make 206 full blocks and one of
        // 184.
        const int n = std::min (blockSize, audio.getNumSamples() - offset);
        // Takes exactly two channels, so the buffer must have at least that many.
        float* pair[2] { audio.getWritePointer (0) + offset, audio.getWritePointer (1) + offset };
        process (pair, 2, n);
    }
    return audio;
}

const double rates[] = { 44100.0, 48000.0 };
} // namespace

TEST (NonFiniteInput, EachEffectStageAloneRecovers)
{
    struct Stage
    {
        const char* name;
        const char* onId;
        bool post;
        std::function<std::uint32_t (const BrimtorEffectChain&)> faults;
    };
    const Stage stages[] = {
        { "gate", "ngate_on", false, [] (const BrimtorEffectChain& c) { return c.getFaults().gate.get(); } },
        { "overdrive", "odrv_on", false, [] (const BrimtorEffectChain& c) { return c.getFaults().overdrive.get(); } },
        { "booster", "boost_on", false, [] (const BrimtorEffectChain& c) { return c.getFaults().booster.get(); } },
        // The post effects' input is cleared in front of their resampler, ahead of either stage.
        { "chorus", "chorus_on", true, [] (const BrimtorEffectChain& c) { return c.getFaults().chorus.get() + c.getFaults().postInput.get(); } },
        { "reverb", "reverb_on", true, [] (const BrimtorEffectChain& c) { return c.getFaults().reverb.get() + c.getFaults().postInput.get(); } },
    };

    for (const auto rate : rates)
        for (const auto& stage : stages)
        {
            SCOPED_TRACE (juce::String (stage.name) + " at " + juce::String (rate));
            const auto clean = guitarLikeSignal (rate);

            const auto render = [&] (const juce::AudioBuffer<float>& in, std::uint32_t* faultCount)
            {
                BrimtorEffectChain chain;
                // Switches the other four stages off, so that none of them can hide what this one
                // does. The ids are compared as strings, not as pointers.
                for (const auto* id : { "ngate_on", "odrv_on", "boost_on", "chorus_on", "reverb_on" })
                    chain.handleParameter (id, juce::String (id) == stage.onId ? 1.0f : 0.0f);
                chain.prepare (rate, blockSize);
                auto out = runBlocks (in, [&] (float* const* ch, int numChannels, int n)
                {
                    if (stage.post)
                        chain.processPostEffects (ch, numChannels, n);
                    else
                        chain.processPedals (ch, numChannels, n);
                });
                // The counter belongs to the chain, which is gone when this lambda returns, so it
                // is read here. Building a new chain per render also keeps the clean and glitched
                // runs apart.
                if (faultCount != nullptr)
                    *faultCount = stage.faults (chain);
                return out;
            };

            std::uint32_t faults = 0;
            const auto reference = render (clean, nullptr);
            const auto glitched = render (withGlitch (clean, rate), &faults);
            expectFiniteAndRecovered (reference, glitched, rate);
            // A finite result alone could be luck; the count proves that the bad input was
            // noticed.
            EXPECT_GT (faults, 0u);
        }
}

// The chorus and reverb are cleared by restoring their images as built, with the values set
// since applied again: afterwards they sound exactly like fresh ones.
TEST (NonFiniteInput, ChorusAndReverbResetToTheirBuiltState)
{
    const auto rate = 44100.0;
    const auto in = guitarLikeSignal (rate);
    const auto makeChain = []
    {
        auto chain = std::make_unique<BrimtorEffectChain>();
        chain->handleParameter ("chorus_on", 1.0f);
        chain->handleParameter ("chorus_depth", 7.0f);
        chain->handleParameter ("reverb_on", 1.0f);
        chain->handleParameter ("reverb_time", 6.0f);
        chain->prepare (44100.0, blockSize);
        return chain;
    };

    auto used = makeChain();
    // The output is dropped: this pass only fills the effects with sound, so that the resets have
    // something to clear.
    runBlocks (in, [&] (float* const* ch, int numChannels, int n) { used->processPostEffects (ch, numChannels, n); });
    ASSERT_NE (used->getChorus(), nullptr);
    ASSERT_NE (used->getReverb(), nullptr);
    used->getChorus()->reset();
    used->getReverb()->reset();

    auto fresh = makeChain();
    const auto a = runBlocks (in, [&] (float* const* ch, int numChannels, int n) { used->processPostEffects (ch, numChannels, n); });
    const auto b = runBlocks (in, [&] (float* const* ch, int numChannels, int n) { fresh->processPostEffects (ch, numChannels, n); });
    EXPECT_GT (windowRms (b, 0, 0, b.getNumSamples()), 1.0e-3);
    // Compares sample by sample, within the few units in the last place that ASSERT_FLOAT_EQ
    // allows. A leftover tail or a lost depth or time setting would show up here.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_FLOAT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << "channel " << ch << " sample " << i;
}

TEST (NonFiniteInput, AmpAndCabinetAloneRecover)
{
    for (const auto rate : rates)
        for (const bool ampAlone : { true, false })
        {
            SCOPED_TRACE (juce::String (ampAlone ? "amp" : "cabinet") + " at " + juce::String (rate));
            const auto clean = guitarLikeSignal (rate);

            const auto render = [&] (const juce::AudioBuffer<float>& in, std::uint32_t& faults)
            {
                BrimtorProcessor p;
                setParam (p, "ngate_on", 0.0f);
                // Switches off the other one of the pair: with ampAlone the cabinet is off,
                // otherwise the amp.
                setParam (p, ampAlone ? "cab_on" : "amp_on", 0.0f);
                deliverUpdates();
                p.prepareToPlay (rate, blockSize);

                juce::MidiBuffer midi;
                juce::AudioBuffer<float> silence (2, blockSize);
                // The cabinet's responses load on their own thread and the processor does not
                // report them: give them a second past the models.
                const auto settled = juce::Time::getMillisecondCounterHiRes() + 1000.0;
                // Runs until the models are in and the extra second has passed, whichever comes
                // later. Each turn processes silence and runs the message loop; the cap on turns
                // keeps a stuck load from hanging the test.
                for (int i = 0; ! p.isFullyLoaded() || juce::Time::getMillisecondCounterHiRes() < settled; ++i)
                {
                    silence.clear();
                    p.processBlock (silence, midi);
                    testutil::runMessageLoopFor (1);
                    if (i > 20000)
                        break;
                }

                // processAudio directly: the processor's own input guard is not in the way.
                auto out = runBlocks (in, [&] (float* const* ch, int numChannels, int n)
                {
                    // The view refers to the caller's samples without copying them, so the
                    // processed audio lands in the buffer that runBlocks returns.
                    juce::AudioBuffer<float> view (ch, numChannels, n);
                    p.processAudio (view, midi);
                });
                faults = ampAlone ? p.getAmpFaultCount() : p.getCabinetFaultCount();
                return out;
            };

            std::uint32_t faults = 0;
            const auto reference = render (clean, faults);
            const auto secondReference = render (clean, faults);
            // Every render overwrites faults, so the glitched one must come last for the check
            // below to see its count.
            const auto glitched = render (withGlitch (clean, rate), faults);
            expectFiniteAndRecovered (reference, glitched, rate, &secondReference);
            EXPECT_GT (faults, 0u);
        }
}

TEST (NonFiniteInput, TheWholeChainRecovers)
{
    // Every stage on, the chorus included: the render starts every time-varying part from the
    // same point however long the loads took, so the clean and the glitched render differ only
    // by the glitch.
    juce::StringPairArray everythingOn;
    for (const auto* id : { "ngate_on", "odrv_on", "boost_on", "chorus_on", "reverb_on" })
        everythingOn.set (id, "1");

    for (const auto rate : rates)
    {
        SCOPED_TRACE (rate);
        const auto clean = guitarLikeSignal (rate);
        const auto render = [&] (const juce::AudioBuffer<float>& in)
        {
            cmn::OfflineRenderOptions options;
            options.blockSize = blockSize;
            options.parameterValues = everythingOn;
            // The cast in the loaded check holds because the factory beside it makes a
            // BrimtorProcessor.
            return cmn::renderBuffer (in, rate, options, [] { return std::make_unique<BrimtorProcessor>(); },
                                      [] (cmn::PluginProcessor& p) { return static_cast<BrimtorProcessor&> (p).isFullyLoaded(); });
        };
        const auto reference = render (clean);
        const auto glitched = render (withGlitch (clean, rate));
        ASSERT_TRUE (reference.ok) << reference.error;
        ASSERT_TRUE (glitched.ok) << glitched.error;
        // Before the glitch the two renders are the same samples.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < glitchStart (rate); ++i)
                ASSERT_EQ (reference.output.getSample (ch, i), glitched.output.getSample (ch, i)) << "channel " << ch << " sample " << i;
        // No second clean render is needed, as the two match exactly up to the glitch. The windows
        // are 50 ms here, 2400 samples at 48 kHz.
        expectFiniteAndRecovered (reference.output, glitched.output, rate, nullptr, 0.05);
    }
}

TEST (NonFiniteInput, GuardedBlocksDoNotAllocateRealTime)
{
    BrimtorProcessor p;
    for (auto* id : { "ngate_on", "odrv_on", "boost_on", "chorus_on", "reverb_on" })
        setParam (p, id, 1.0f);
    deliverUpdates();
    p.prepareToPlay (48000.0, blockSize);

    const auto in = guitarLikeSignal (48000.0);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> block (2, blockSize);
    // Runs at least 400 blocks, and longer if loading takes longer, so that loading and first-use
    // work is over before allocations are counted.
    for (int i = 0; i < 400 || ! p.isFullyLoaded(); ++i)
    {
        // The remainder keeps the read inside the input: with 57600 samples it wraps at 57344, so
        // block 224 starts at 0 again.
        block.copyFrom (0, 0, in, 0, (i * blockSize) % (in.getNumSamples() - blockSize), blockSize);
        block.copyFrom (1, 0, block, 0, 0, blockSize);
        p.processBlock (block, midi);
        testutil::runMessageLoopFor (1);
        ASSERT_LT (i, 20000);
    }

    const auto bad = withGlitch (in, 48000.0);
    const int at = glitchStart (48000.0);
    // Created only after the buffers and the glitched input exist, so that their allocations are
    // not counted.
    testutil::ScopedAllocationCounter counter;
    for (int i = 0; i < 50; ++i)
    {
        // Each block holds 5 clean samples, then the 20 bad ones, then clean ones again. It is
        // refilled every time because processBlock works in place.
        block.copyFrom (0, 0, bad, 0, at - 5, blockSize);
        block.copyFrom (1, 0, bad, 1, at - 5, blockSize);
        p.processBlock (block, midi);
    }
    EXPECT_EQ (counter.allocations(), 0);
    EXPECT_EQ (counter.deallocations(), 0);
    // One fault per block, not per bad sample or channel: 50 blocks give 50.
    EXPECT_EQ (p.getInputFaultCount(), 50u);
}
