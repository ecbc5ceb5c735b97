/*
 * Checks BrimtorProcessor from outside: parameters are set or read and the result is looked for in
 * the amp block, the cabinet, the A/B slot or the audio. Routing tests build a processor, let its
 * pending updates run, then compare what the parameter tree says with what the blocks report, in
 * both directions. Audio tests either feed processBlock by hand, block by block, or go through the
 * offline renderer, which makes its own processor for each render. Both kinds use the same
 * synthetic plucked phrase, so no sound file is needed.
 */
#include <gtest/gtest.h>

#include "amp/tone/KorvNAmpFilter.h"
#include "cabfx/fx/BrimtorEffectChain.h"
#include "processor/BrimtorProcessor.h"
#include "processor/OfflineRender.h"
#include "tests/common/TestSupport.h"
#include "tests/processor/ProcessorTestSupport.h"

#include <cmath>

namespace
{
using processortest::deliverUpdates;
using processortest::setParam;

/** A plucked-string phrase on one channel, like a DI guitar. */
juce::AudioBuffer<float> guitarLikeSignal (double rate, double seconds)
{
    processortest::PluckedNotes notes;
    notes.rateHz = rate;
    notes.seconds = seconds;
    return notes.make();
}

// The sum is kept in double so that long buffers don't lose small squares. A start at or past the
// end leaves no samples and gives 0 instead of a division by zero.
float rms (const juce::AudioBuffer<float>& b, int channel, int start = 0)
{
    double sum = 0.0;
    const int n = b.getNumSamples() - start;
    for (int i = start; i < b.getNumSamples(); ++i)
        sum += (double) b.getSample (channel, i) * b.getSample (channel, i);
    return n > 0 ? (float) std::sqrt (sum / n) : 0.0f;
}

bool allFinite (const juce::AudioBuffer<float>& b)
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (ch, i)))
                return false;
    return true;
}

// Every call gets a new processor from the factory, so no state carries over between renders. The
// cast in the second callback holds because that factory makes nothing but BrimtorProcessor. Keys
// in values are parameter ids, and an empty array overrides nothing.
cmn::OfflineRenderResult render (const juce::AudioBuffer<float>& in, double rate, int block,
                                 juce::StringPairArray values = {})
{
    cmn::OfflineRenderOptions options;
    options.blockSize = block;
    options.parameterValues = values;
    return cmn::renderBuffer (in, rate, options,
                              [] { return std::make_unique<BrimtorProcessor>(); },
                              [] (cmn::PluginProcessor& p) { return static_cast<BrimtorProcessor&> (p).isFullyLoaded(); });
}
} // namespace

TEST (BrimtorProcessor, MicrophoneTables)
{
    BrimtorProcessor p;
    // The position in this array is the choice index and the entry is the cabinet's microphone
    // number, so index 2 must give 15 and 15 must give 2 back.
    const int ids[] = { 7, 0, 15, 5 };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (p.micIndexToIrMic (i), ids[i]);
        EXPECT_EQ (p.irMicToMicIndex (ids[i]), i);
    }
    // Both lookups answer -1 when there is no match: 4 and -1 lie just outside the four indices,
    // and 1 is not among the microphone numbers.
    EXPECT_EQ (p.micIndexToIrMic (4), -1);
    EXPECT_EQ (p.micIndexToIrMic (-1), -1);
    EXPECT_EQ (p.irMicToMicIndex (1), -1);
}

// A new processor's cabinet plays (and its view shows) the microphones its parameters start
// with, before any parameter has changed and without an audio device.
TEST (BrimtorProcessor, CabinetStartsWithTheMicrophonesOfItsParameters)
{
    BrimtorProcessor p;
    auto* cab = p.getCabinet();
    ASSERT_NE (cab, nullptr);
    auto& tree = p.getParameterTree();
    // The expected values are read from the parameter tree rather than written out, so changing a
    // default doesn't break the test. Raw values are floats, hence the rounding before they serve
    // as an index.
    const int expected[] = { p.micIndexToIrMic ((int) std::lround (tree.getRawParameterValue ("cab_mic1")->load())),
                             p.micIndexToIrMic ((int) std::lround (tree.getRawParameterValue ("cab_mic2")->load())) };
    for (int mic = 0; mic < 2; ++mic)
    {
        // Without this check, an index with no microphone would give -1, and a cabinet also
        // reporting -1 would pass the comparison below.
        EXPECT_GE (expected[mic], 0) << mic;
        EXPECT_EQ (cab->getMic (mic), expected[mic]) << mic;
    }
    EXPECT_EQ (cab->getPosition (1), (int) std::lround (tree.getRawParameterValue ("cab_position2")->load()));
    EXPECT_EQ (cab->getDistance (0), (int) std::lround (tree.getRawParameterValue ("cab_mic1_distance")->load()));
}

TEST (BrimtorProcessor, RackRouting)
{
    BrimtorProcessor p;
    deliverUpdates();
    p.prepareToPlay (48000.0, 256);
    auto* amp = p.getAmpBlock();
    auto* cab = p.getCabinet();
    ASSERT_NE (amp, nullptr);
    ASSERT_NE (cab, nullptr);

    struct PresenceCase { float knob, db; };
    // Knob 5 is the neutral point and the two sides scale differently. Below it the cases fit 0.8
    // dB per unit: 2.5 gives (2.5 - 5) * 0.8 = -2 dB. Above it, five units reach 12 dB.
    for (auto c : { PresenceCase { 5.0f, 0.0f }, { 10.0f, 12.0f }, { 0.0f, -4.0f }, { 2.5f, -2.0f } })
    {
        setParam (p, "amp_presence", c.knob);
        EXPECT_NEAR (amp->getPresenceGainDb(), c.db, 1e-5f) << c.knob;
    }

    // The parameter holds a choice index while getMic reports the microphone number: index 1
    // becomes 0, and index 2 becomes 15.
    setParam (p, "cab_mic1", 1.0f);
    EXPECT_EQ (cab->getMic (0), 0);
    setParam (p, "cab_mic2", 2.0f);
    EXPECT_EQ (cab->getMic (1), 15);
    setParam (p, "cab_position2", 30.0f);
    EXPECT_EQ (cab->getPosition (1), 30);
    setParam (p, "cab_mic1_distance", 70.0f);
    EXPECT_EQ (cab->getDistance (0), 70);

    setParam (p, "amp_on", 0.0f);
    EXPECT_TRUE (p.isAmpBypassed());
    setParam (p, "cab_on", 0.0f);
    EXPECT_FALSE (cab->isOn());
    setParam (p, "cab_stereo", 0.0f);
    EXPECT_FALSE (cab->isStereo());

    // The cabinet view moving a microphone moves its parameters.
    cab->setPosition (0, 12);
    EXPECT_FLOAT_EQ (p.getParameterTree().getRawParameterValue ("cab_position1")->load(), 12.0f);
    // The reverse path: the cabinet is given microphone number 5, and the parameter must receive
    // its choice index, 3.
    cab->setMic (1, 5);
    EXPECT_FLOAT_EQ (p.getParameterTree().getRawParameterValue ("cab_mic2")->load(), 3.0f);

    // The product's pedal conversions land in the effects.
    EXPECT_TRUE (p.getEffects().handleParameter ("odrv_tone", 3.5f));
}

TEST (BrimtorProcessor, AmpPackSwitching)
{
    BrimtorProcessor p;
    deliverUpdates(); // the construction's own update of every parameter
    EXPECT_EQ (p.getLoadedAmpPack(), -1);
    p.prepareToPlay (48000.0, 256);
    EXPECT_EQ (p.getLoadedAmpPack(), 0); // the first preparation installs the normal pack
    setParam (p, "amp_red", 1.0f);
    EXPECT_EQ (p.getLoadedAmpPack(), 1);
    // Runs the pending updates before the slot is read, so a late write of amp_red would show up
    // in the check.
    deliverUpdates();
    // "amp_red" never reaches the A/B slot through the parameter path.
    EXPECT_NEAR (p.abStates[0].getDoubleAttribute ("amp_red"), 0.0, 1e-9);
}

TEST (BrimtorProcessor, BypassNullsAfterTheRamp)
{
    BrimtorProcessor p;
    setParam (p, "bypass", 1.0f);
    setParam (p, "in_mode", 0.0f);
    deliverUpdates();
    p.prepareToPlay (48000.0, 256);

    auto in = guitarLikeSignal (48000.0, 0.5);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> block (2, 256);
    for (int start = 0; start + 256 <= in.getNumSamples(); start += 256)
    {
        // processBlock works in place, so both channels are refilled from the mono input before
        // every block.
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, in, 0, start, 256);
        p.processBlock (block, midi);
        // The first 4800 frames (100 ms) are left to the ramp. With 256-frame blocks the first one
        // compared starts at frame 4864.
        if (start < 48000 / 10)
            continue;
        for (int i = 0; i < 256; ++i)
        {
            // Input and output are compared at the same index, so even a bypass that only delayed
            // the signal would fail.
            ASSERT_NEAR (block.getSample (0, i), in.getSample (0, start + i), 1e-6f);
        }
    }
}

TEST (BrimtorProcessor, SteadyChainDoesNotAllocateRealTime)
{
    for (int blockSize : { 64, 256 })
    {
        BrimtorProcessor p;
        for (auto* id : { "ngate_on", "odrv_on", "boost_on", "chorus_on", "reverb_on" })
            setParam (p, id, 1.0f);
        deliverUpdates();
        p.prepareToPlay (48000.0, blockSize);

        auto in = guitarLikeSignal (48000.0, 0.25);
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> block (2, blockSize);
        auto feed = [&] (int index)
        {
            // Wraps the read position so that a whole block always fits. With 12000 input samples
            // and 64-frame blocks, start stays below 11936.
            const int start = (index * blockSize) % (in.getNumSamples() - blockSize);
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, in, 0, start, blockSize);
            p.processBlock (block, midi);
        };

        // Let the models and responses load and every fade settle first.
        for (int i = 0; i < 400 || ! p.isFullyLoaded(); ++i)
        {
            feed (i);
            testutil::runMessageLoopFor (1);
            // The loop goes on until loading has finished, however long that takes; this bound
            // turns a load that never ends into a failure.
            ASSERT_LT (i, 20000);
        }

        // Counting starts only after the warm-up, and the message loop is not run while it lasts,
        // so the figures belong to the blocks alone.
        testutil::ScopedAllocationCounter counter;
        for (int i = 0; i < 1000; ++i)
            feed (i);
        EXPECT_EQ (counter.allocations(), 0) << blockSize;
        EXPECT_EQ (counter.deallocations(), 0) << blockSize;
    }
}

TEST (BrimtorProcessor, RendersThroughEveryStage)
{
    juce::StringPairArray everythingOn;
    for (auto* id : { "ngate_on", "odrv_on", "boost_on", "chorus_on", "reverb_on" })
        everythingOn.set (id, "1");

    for (double rate : { 44100.0, 48000.0 })
    {
        const auto in = guitarLikeSignal (rate, 1.0);
        for (int block : { 32, 64, 256, 512 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, block " + juce::String (block));
            const auto result = render (in, rate, block, everythingOn);
            ASSERT_TRUE (result.ok) << result.error;
            // Must stop the test on a mismatch, because the loop below indexes the output by the
            // input's length.
            ASSERT_EQ (result.output.getNumSamples(), in.getNumSamples());
            EXPECT_TRUE (allFinite (result.output));
            EXPECT_GT (rms (result.output, 0), 1e-4f);

            // The mean absolute difference from the input catches a chain that merely passes its
            // input through, which the finite and level checks would accept.
            double diff = 0.0;
            for (int i = 0; i < in.getNumSamples(); ++i)
                diff += std::abs (result.output.getSample (0, i) - in.getSample (0, i));
            EXPECT_GT (diff / in.getNumSamples(), 1e-3);
        }
    }
}

TEST (BrimtorProcessor, AmpIsInThePathAtSmallBlocks)
{
    // With only the amp and the cabinet on, the output must differ clearly from the input even
    // at 64-frame blocks, and switching the amp off must change it.
    const double rate = 48000.0;
    const auto in = guitarLikeSignal (rate, 1.0);

    // ampOn stays empty on purpose: that render uses the parameters' starting values, and the
    // other differs from it only in amp_on.
    juce::StringPairArray ampOn, ampOff;
    ampOff.set ("amp_on", "0");
    const auto withAmp = render (in, rate, 64, ampOn);
    const auto withoutAmp = render (in, rate, 64, ampOff);
    ASSERT_TRUE (withAmp.ok) << withAmp.error;
    ASSERT_TRUE (withoutAmp.ok) << withoutAmp.error;

    double diff = 0.0;
    for (int i = 0; i < in.getNumSamples(); ++i)
        diff += std::abs (withAmp.output.getSample (0, i) - withoutAmp.output.getSample (0, i));
    EXPECT_GT (diff / in.getNumSamples(), 1e-3);
}

TEST (BrimtorProcessor, OutOfRangeValuesAreClampedAndReported)
{
    // `render --set amp_gain=99` used to be taken silently; the value is clamped and the user told.
    const double rate = 48000.0;
    const auto in = guitarLikeSignal (rate, 0.1);

    juce::StringPairArray values;
    values.set ("amp_gain", "99");
    values.set ("amp_bass", "-3");
    values.set ("amp_treble", "4");
    const auto result = render (in, rate, 256, values);
    ASSERT_TRUE (result.ok) << result.error;
    // Three values go in but only two notices come out: amp_treble=4 is within range and must not
    // be reported.
    ASSERT_EQ (result.notices.size(), 2) << result.notices.joinIntoString ("\n");
    const auto all = result.notices.joinIntoString ("\n");
    EXPECT_TRUE (all.contains ("amp_gain=99 is outside 0 to 10: clamped to 10")) << all;
    EXPECT_TRUE (all.contains ("amp_bass=-3 is outside 0 to 10: clamped to 0")) << all;
}
