/*
 * Runs a small concrete processor block by block to check what cmn::PluginProcessor does around
 * its DSP: routing the input, applying levels, crossfading to bypass, collecting parameter changes
 * into the A/B slots, and saving and restoring state. The test DSP adds 1 to each sample, so the
 * output shows whether it took the processed or the dry path. Parameter changes reach the slots
 * once deliverUpdates() has run, while a bypass switch acts on the next block without it. The
 * first block after prepareToPlay is dry, so tests of processed audio run more than one.
 */
#include <gtest/gtest.h>

#include "processor/ParameterLayout.h"
#include "processor/PluginProcessor.h"
#include "tests/common/TestSupport.h"
#include "tests/processor/ProcessorTestSupport.h"

#include <cmath>

namespace
{
// A processor base with a recognisable DSP: it adds 1 to every sample it is given.
struct TestProcessor : cmn::PluginProcessor
{
    void prepareProcessing (int, double) override {}
    void releaseProcessing() override {}
    void processAudio (juce::AudioBuffer<float>& b, juce::MidiBuffer&) override
    {
        ++processedBlocks;
        lastProcessedChannels = b.getNumChannels();
        // Copied before the 1 is added, so captured holds what the base class routed in. Off by
        // default, since the first copy allocates and would fall inside the counted blocks of the
        // allocation test.
        if (capture)
            captured.makeCopyOf (b, true);
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            for (int i = 0; i < b.getNumSamples(); ++i)
                b.setSample (ch, i, b.getSample (ch, i) + 1.0f);
    }
    void processAudioBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override { ++bypassedBlocks; }
    void installFactoryPresets (const juce::File&) override {}
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }

    // Takes real units and converts them, since the host call expects 0..1: amp_gain 7.5 is sent
    // as 0.75. The id must exist in the layout.
    void set (const char* id, float value)
    {
        auto* p = getParameterTree().getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    using cmn::PluginProcessor::getBypassMix;

    int processedBlocks = 0, bypassedBlocks = 0, lastProcessedChannels = 0;
    bool capture = false;
    juce::AudioBuffer<float> captured;
};

using processortest::deliverUpdates;

// Fills channel n with the nth value. Surplus values are dropped, but a channel without a value
// keeps the undefined contents of a new juce::AudioBuffer, so pass one value per channel.
juce::AudioBuffer<float> constantBlock (int channels, int samples, std::initializer_list<float> values)
{
    juce::AudioBuffer<float> b (channels, samples);
    int ch = 0;
    for (auto v : values)
    {
        if (ch >= channels)
            break;
        for (int i = 0; i < samples; ++i)
            b.setSample (ch, i, v);
        ++ch;
    }
    return b;
}
} // namespace

TEST (PluginProcessor, BasicFacts)
{
    TestProcessor p;
    EXPECT_EQ (p.getName(), juce::String ("Velunor-Brimtor"));
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_TRUE (p.hasEditor());
    ASSERT_NE (p.getBypassParameter(), nullptr);
    EXPECT_EQ (p.getBypassParameter(), p.getParameterTree().getParameter ("bypass"));

    using Set = juce::AudioChannelSet;
    auto layout = [] (Set in, Set out) { juce::AudioProcessor::BusesLayout l; l.inputBuses.add (in); l.outputBuses.add (out); return l; };
    // Input and output must match and be mono or stereo: mono to stereo fails on the mismatch, 5.1
    // on its channel count.
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (Set::stereo(), Set::stereo())));
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (Set::mono(), Set::mono())));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (Set::mono(), Set::stereo())));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (Set::create5point1(), Set::create5point1())));
}

TEST (PluginProcessor, DefaultPresetInBothSlots)
{
    TestProcessor p;
    for (auto& slot : p.abStates)
    {
        EXPECT_EQ (slot.getTagName(), juce::String ("Velunor-Brimtor"));
        EXPECT_EQ (slot.getStringAttribute ("uid"), juce::String (cmn::PluginProcessor::defaultPresetUid));
        EXPECT_NEAR (slot.getDoubleAttribute ("in_level"), 0.7408182, 1e-6);
        // Slots store normalised values, so index 1 of four choices is 1/3.
        EXPECT_NEAR (slot.getDoubleAttribute ("cab_mic2"), 1.0 / 3.0, 1e-6);
        // The 54 parameters plus the uid.
        EXPECT_EQ (slot.getNumAttributes(), 55);
    }
}

// A level position x becomes a linear gain. The expected figures fit 10 to the power of (ln x +
// 0.3): x = 1 gives 1.9952623 and the default 0.7408182 gives 1. Results under 1e-5 become exactly
// 0, which puts 0.005 just above the cut and 0.00499 just below it. amp_gain is not a level and
// passes through unchanged.
TEST (PluginProcessor, LevelLaw)
{
    TestProcessor p;
    struct Case { const char* id; float x, expected, tolerance; };
    const Case cases[] = {
        { "in_level", 1.0f, 1.9952623f, 1e-5f },
        { "in_level", 0.7408182f, 1.0f, 1e-6f },
        { "out_level", 0.5f, 0.40444f, 1e-4f },
        { "in_level", 0.005f, 1.0039e-5f, 1e-8f },
        { "in_level", 0.00499f, 0.0f, 0.0f },
        { "in_level", 0.0f, 0.0f, 0.0f },
        { "amp_gain", 7.5f, 7.5f, 0.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (p.toProcessingValue (c.id, c.x), c.expected, c.tolerance) << c.id << " " << c.x;
}

// Modes 0 to 3 feed the DSP both channels as they are, the left twice, the right twice, or the
// mean twice. The inputs arrive unscaled because the default in_level is unity gain.
TEST (PluginProcessor, InputRoutingModes)
{
    struct Case { int mode; int channels; std::initializer_list<float> in; std::vector<float> seen; };
    const Case cases[] = {
        { 0, 2, { 0.2f, 0.4f }, { 0.2f, 0.4f } },
        { 1, 2, { 0.2f, 0.4f }, { 0.2f, 0.2f } },
        { 2, 2, { 0.2f, 0.4f }, { 0.4f, 0.4f } },
        { 3, 2, { 1.0f, 0.0f }, { 0.5f, 0.5f } },
        { 3, 1, { 0.3f }, { 0.3f } }, // a mono block is processed as it is
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        TestProcessor p;
        p.capture = true;
        p.set ("in_mode", (float) c.mode);
        deliverUpdates();
        p.prepareToPlay (48000.0, 64);

        juce::MidiBuffer midi;
        for (int block = 0; block < 2; ++block) // the first block only starts the fade-in
        {
            auto b = constantBlock (c.channels, 64, c.in);
            p.processBlock (b, midi);
        }

        ASSERT_EQ (p.captured.getNumChannels(), (int) c.seen.size());
        for (size_t ch = 0; ch < c.seen.size(); ++ch)
            EXPECT_NEAR (p.captured.getSample ((int) ch, 10), c.seen[ch], 1e-6f);
    }

    // Four channels in stereo mode get work channels 0, 1, 0, 1 back.
    TestProcessor p;
    p.set ("in_mode", 0.0f);
    p.set ("bypass", 0.0f);
    deliverUpdates();
    p.prepareToPlay (48000.0, 64);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> b;
    // The fade takes 3600 samples, about 57 blocks of 64, so the last block is fully processed.
    for (int block = 0; block < 200; ++block) // past the 75 ms fade-in
    {
        b = constantBlock (4, 64, { 0.1f, 0.2f, 0.3f, 0.4f });
        p.processBlock (b, midi);
    }
    EXPECT_NEAR (b.getSample (0, 5), 1.1f, 1e-5f);
    EXPECT_NEAR (b.getSample (1, 5), 1.2f, 1e-5f);
    EXPECT_NEAR (b.getSample (2, 5), 1.1f, 1e-5f);
    EXPECT_NEAR (b.getSample (3, 5), 1.2f, 1e-5f);
}

TEST (PluginProcessor, BypassCrossfade)
{
    TestProcessor p;
    p.set ("in_mode", 0.0f);
    deliverUpdates();
    p.prepareToPlay (48000.0, 512);
    EXPECT_EQ (p.getBypassMix().getLength(), 3600);

    juce::MidiBuffer midi;
    auto run = [&] { auto b = constantBlock (2, 512, { 0.5f, 0.5f }); p.processBlock (b, midi); return b; };

    // After a preparation the first block is dry and the processing fades in.
    auto first = run();
    EXPECT_EQ (p.processedBlocks, 0);
    EXPECT_EQ (p.bypassedBlocks, 1);
    EXPECT_NEAR (first.getSample (0, 0), 0.5f, 1e-6f);
    for (int i = 0; i < 10; ++i)
        run();
    EXPECT_FALSE (p.getBypassMix().isMoving());
    EXPECT_NEAR (run().getSample (0, 100), 1.5f, 1e-6f);

    // Bypass on: 8 blocks are still processed (the 8th ends the 3600-sample ramp), the 9th not.
    p.set ("bypass", 1.0f);
    // No deliverUpdates() comes between the switch and the blocks. Seven blocks cover 3584
    // samples, 16 short of the ramp, which is why the eighth still needs the DSP.
    p.processedBlocks = p.bypassedBlocks = 0;
    for (int i = 0; i < 9; ++i)
        run();
    EXPECT_EQ (p.processedBlocks, 8);
    EXPECT_EQ (p.bypassedBlocks, 1);
    EXPECT_NEAR (run().getSample (1, 7), 0.5f, 1e-6f); // output = input × levels

    // Bypass off: the first block is still dry although the ramp has started.
    p.set ("bypass", 0.0f);
    p.processedBlocks = p.bypassedBlocks = 0;
    auto b = run();
    EXPECT_EQ (p.bypassedBlocks, 1);
    EXPECT_NEAR (b.getSample (0, 0), 0.5f, 1e-6f);
}

TEST (PluginProcessor, ChangesCoalesceIntoOneUpdateAndRamp)
{
    TestProcessor p;
    deliverUpdates();
    p.prepareToPlay (48000.0, 480);

    // The three changes wait for one delivery and the last value wins. It goes to slot A because
    // bState is still false.
    p.set ("out_level", 0.1f);
    p.set ("out_level", 0.2f);
    p.set ("out_level", 1.0f);
    EXPECT_NEAR (p.abStates[0].getDoubleAttribute ("out_level"), 0.7408182, 1e-6); // not yet
    deliverUpdates();
    EXPECT_NEAR (p.abStates[0].getDoubleAttribute ("out_level"), 1.0, 1e-6);
    EXPECT_NEAR (p.abStates[1].getDoubleAttribute ("out_level"), 0.7408182, 1e-6);

    // The output gain ramps to +6 dB over 2400 samples (50 ms at 48 kHz), bypass fade aside.
    juce::MidiBuffer midi;
    // After a preparation the mix starts dry, so bypassing now keeps the DSP's added 1 out of the
    // output.
    p.set ("bypass", 1.0f); // compare levels on the dry path
    deliverUpdates();
    juce::AudioBuffer<float> b;
    float lastGain = 0.0f;
    // Five blocks of 480 are exactly the 2400 samples of the ramp: the last sample read lands on
    // the target, while the fifth block still begins below it.
    for (int block = 0; block < 5; ++block)
    {
        b = constantBlock (2, 480, { 1.0f, 1.0f });
        p.processBlock (b, midi);
        lastGain = b.getSample (0, 479);
    }
    EXPECT_NEAR (lastGain, 1.9952623f, 1e-5f);
    EXPECT_LT (b.getSample (0, 0), 1.9952623f);

    // With slot B active, changes go to slot B.
    p.bState = true;
    p.set ("amp_gain", 7.5f);
    deliverUpdates();
    // Stored normalised: 7.5 of 10 is 0.75.
    EXPECT_NEAR (p.abStates[1].getDoubleAttribute ("amp_gain"), 0.75, 1e-6);
    EXPECT_NEAR (p.abStates[0].getDoubleAttribute ("amp_gain"), 0.5, 1e-6);
}

TEST (PluginProcessor, RampLengthsFollowTheRate)
{
    // The lengths are 50 ms and 75 ms at each rate; 0.075 * 44100 is 3307.5 and is cut to 3307,
    // not rounded up.
    for (auto [rate, params, bypass] : { std::tuple { 48000.0, 2400, 3600 }, { 44100.0, 2205, 3307 } })
    {
        TestProcessor p;
        p.prepareToPlay (rate, 256);
        EXPECT_EQ (p.getBypassMix().getLength(), bypass);
        // A level change takes params samples to land.
        deliverUpdates();
        p.set ("in_level", 1.0f);
        deliverUpdates();
        p.set ("bypass", 1.0f);
        deliverUpdates();
        juce::MidiBuffer midi;
        // One call far longer than the 256 frames prepared for must still work. It stops one
        // sample before the ramp ends; a linear ramp from 1 moves about 4.1e-4 per sample at 48
        // kHz, so a margin of 1e-4 can tell the last step from the target.
        auto b = constantBlock (1, params - 1, { 1.0f });
        p.processBlock (b, midi);
        EXPECT_LT (b.getSample (0, params - 2), 1.9952623f - 1e-4f); // one step short of the target
        auto c = constantBlock (1, 1, { 1.0f });
        p.processBlock (c, midi);
        EXPECT_NEAR (c.getSample (0, 0), 1.9952623f, 1e-5f);
    }
}

TEST (PluginProcessor, SteadyBlocksDoNotAllocateRealTime)
{
    TestProcessor p;
    deliverUpdates();
    p.prepareToPlay (48000.0, 256);
    juce::MidiBuffer midi;
    auto b = constantBlock (2, 256, { 0.1f, 0.2f });

    // Run before the counter exists, so one-time work in the first block is not counted. The 1000
    // blocks after it still include the bypass fade-in.
    p.processBlock (b, midi);
    testutil::ScopedAllocationCounter counter;
    for (int i = 0; i < 1000; ++i)
        p.processBlock (b, midi);
    EXPECT_EQ (counter.allocations(), 0);
    EXPECT_EQ (counter.deallocations(), 0);
}

TEST (PluginProcessor, StateRoundTripAndRejectedBlocks)
{
    juce::MemoryBlock saved;
    {
        TestProcessor p;
        p.set ("amp_gain", 7.5f);
        p.set ("cab_mic1", 2.0f);
        deliverUpdates();
        p.currentPresetUid = "{00000000-0000-0000-0000-000000000001}";
        p.editorWidth = 900;
        p.ctrlX = 0.25f;
        p.viewMode = 2;
        p.bState = true;
        p.getStateInformation (saved);
    }

    // The block is a 4-byte mark, a little-endian length, the text and a closing zero; the length
    // leaves out the 9 bytes that are not text. Fatal, because the reads below need those bytes.
    ASSERT_GT (saved.getSize(), 9u);
    const auto* bytes = static_cast<const char*> (saved.getData());
    EXPECT_EQ (juce::String (bytes, 4), juce::String ("VC2!"));
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) saved.getSize() - 9);
    EXPECT_EQ (bytes[saved.getSize() - 1], 0);

    TestProcessor q;
    q.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_FLOAT_EQ (q.getParameterTree().getRawParameterValue ("amp_gain")->load(), 7.5f);
    EXPECT_FLOAT_EQ (q.getParameterTree().getRawParameterValue ("cab_mic1")->load(), 2.0f);
    EXPECT_EQ (q.currentPresetUid, juce::String ("{00000000-0000-0000-0000-000000000001}"));
    EXPECT_EQ (q.editorWidth, 900);
    // Not set on p, so it must still read -1 after the trip.
    EXPECT_EQ (q.editorHeight, -1);
    EXPECT_FLOAT_EQ (q.ctrlX, 0.25f);
    EXPECT_EQ (q.viewMode, 2);
    EXPECT_TRUE (q.bState);

    // Saving the restored state must give identical bytes, so a saved field that is lost on the
    // way shows up even without a check of its own.
    juce::MemoryBlock again;
    q.getStateInformation (again);
    EXPECT_EQ (again, saved);

    // Blocks that must change nothing.
    auto withHeader = [] (const char* magic, juce::int32 length, const juce::String& text)
    {
        // The length is written as given, so a block can claim a wrong one. Streaming a
        // juce::String adds no terminator, hence the zero byte.
        juce::MemoryOutputStream out;
        out.write (magic, 4);
        out.writeInt (length);
        out << text;
        out.writeByte (0);
        return out.getMemoryBlock();
    };
    const juce::String xmlText = "<state><params/></state>";
    // In turn: a header with no text, a wrong mark, a zero length, a negative length and a wrong
    // root element. The last length, 11, is correct (8 characters and 3 spaces), so the root name
    // alone must cause the refusal.
    const juce::MemoryBlock rejected[] = {
        juce::MemoryBlock (saved.getData(), 8),
        withHeader ("VC3!", xmlText.length(), xmlText),
        withHeader ("VC2!", 0, xmlText),
        withHeader ("VC2!", -5, xmlText),
        withHeader ("VC2!", 11, "<other/>   "),
    };
    for (const auto& block : rejected)
    {
        TestProcessor r;
        r.currentPresetUid = "keep";
        r.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (r.currentPresetUid, juce::String ("keep"));
    }

    // Upper-case root accepted; non-finite values never reach a parameter.
    const juce::String upper = "<STATE><params><PARAM id=\"amp_gain\" value=\"nan\"/><PARAM id=\"amp_bass\" value=\"inf\"/>"
                               "<PARAM id=\"amp_treble\" value=\"99\"/></params><otherState b_state=\"yes\"/></STATE>";
    auto block = withHeader ("VC2!", upper.getNumBytesAsUTF8(), upper);
    TestProcessor u;
    u.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_TRUE (u.bState);
    // nan and inf leave the default 5 in place, whereas 99 is finite and is clamped to the end of
    // the range, 10.
    EXPECT_FLOAT_EQ (u.getParameterTree().getRawParameterValue ("amp_gain")->load(), 5.0f);
    EXPECT_FLOAT_EQ (u.getParameterTree().getRawParameterValue ("amp_bass")->load(), 5.0f);
    EXPECT_FLOAT_EQ (u.getParameterTree().getRawParameterValue ("amp_treble")->load(), 10.0f);
    EXPECT_TRUE (u.currentPresetUid.isEmpty());
}
