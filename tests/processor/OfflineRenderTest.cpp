#include <gtest/gtest.h>

#include "processor/BrimtorProcessor.h"
#include "processor/OfflineRender.h"
#include "tests/common/TestSupport.h"
#include "tests/processor/ProcessorTestSupport.h"

#include <cmath>
#include <cstdio>
#include <memory>

// The offline render's wait for the loads: what it waits for, what it does not wait for (a
// bypassed processor), and that the wait does not grow with the render's block size.
namespace
{
juce::AudioBuffer<float> notes (double rateHz, double seconds)
{
    processortest::PluckedNotes n;
    n.rateHz = rateHz;
    n.seconds = seconds;
    n.channels = 2;
    n.spacingSeconds = std::min (0.25, seconds / 2.0);
    return n.make();
}

cmn::OfflineRenderResult renderProduct (const juce::AudioBuffer<float>& input, double rateHz,
                                        const cmn::OfflineRenderOptions& options)
{
    return cmn::renderBuffer (
        input, rateHz, options, [] { return std::make_unique<BrimtorProcessor>(); },
        [] (cmn::PluginProcessor& p) { return static_cast<BrimtorProcessor&> (p).isFullyLoaded(); },
        [] (cmn::PluginProcessor& p) { return static_cast<BrimtorProcessor&> (p).describeUnfinishedLoads(); });
}

float peakOf (const juce::AudioBuffer<float>& b)
{
    float peak = 0.0f;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        peak = std::max (peak, b.getMagnitude (ch, 0, b.getNumSamples()));
    return peak;
}

/** The largest difference between expected * gain and actual, in dB of the expected peak. */
double differenceDb (const juce::AudioBuffer<float>& expected, float gain, const juce::AudioBuffer<float>& actual)
{
    float worst = 0.0f;
    for (int ch = 0; ch < actual.getNumChannels(); ++ch)
        for (int i = 0; i < actual.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (expected.getSample (std::min (ch, expected.getNumChannels() - 1), i) * gain
                                               - actual.getSample (ch, i)));
    return worst > 0.0f ? 20.0 * std::log10 (worst / (peakOf (expected) * gain)) : -400.0;
}
} // namespace

// With bypass on the application plays the input through the input and output levels alone; a
// render of it used to wait for loads that bypassed blocks never drive, and gave up after 30 s
// blaming them. Set on the command line or saved in a preset, it renders what is played.
TEST (OfflineRender, ABypassedProcessorRendersItsInputThroughTheLevels)
{
    const auto folder = testutil::makeTempFolder ("bypassed-render");
    const auto preset = folder.getChildFile ("Bypassed.bt_preset");
    ASSERT_TRUE (preset.replaceWithText ("<Velunor-Brimtor bypass=\"1\" amp_gain=\"0.9\" preset_name=\"Bypassed\"/>"));

    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, const char*>> values;
        bool fromPreset;
        float gainDb;
    };
    const Case cases[] {
        { "--set bypass=1", { { "bypass", "1" } }, false, 0.0f },
        // The faders' positions: 20 ln(x) + 6 dB, so e^-0.6 is -6 dB and e^-0.15 is +3 dB.
        { "bypass with input -6 dB and output +3 dB", { { "bypass", "1" }, { "in_level", "0.5488116" }, { "out_level", "0.8607080" } }, false, -3.0f },
        { "bypass with the amp on the red channel", { { "bypass", "1" }, { "amp_red", "1" } }, false, 0.0f },
        { "a preset saved with Bypass on", {}, true, 0.0f },
    };

    const auto input = notes (48000.0, 0.5);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        cmn::OfflineRenderOptions options;
        options.blockSize = 128;
        for (const auto& [id, value] : c.values)
            options.parameterValues.set (id, value);
        if (c.fromPreset)
            options.presetFile = preset;

        const auto result = renderProduct (input, 48000.0, options);
        ASSERT_TRUE (result.ok) << result.error;
        ASSERT_EQ (result.output.getNumSamples(), input.getNumSamples());
        EXPECT_LT (differenceDb (input, std::pow (10.0f, c.gainDb / 20.0f), result.output), -100.0);
    }
    folder.deleteRecursively();
}

// The wait for the loads runs in blocks of its own, so a tiny block at a high rate renders like
// any other (one-sample blocks at 192 kHz used to take 38 s of message-loop turns for 0.2 s of
// silence, past the 30 s limit). Each pair within the documented ranges renders, and agrees
// with the same render in blocks of 512 up to the convolution's rounding.
TEST (OfflineRender, SmallBlocksAtHighRatesRender)
{
    struct Case
    {
        double rateHz;
        int block;
    };
    const Case cases[] { { 192000.0, 1 }, { 768000.0, 4 }, { 48000.0, 1 }, { 8000.0, 3 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rateHz) + " Hz, block " + juce::String (c.block));
        const auto input = notes (c.rateHz, 0.02);
        cmn::OfflineRenderOptions options;
        options.blockSize = c.block;
        const auto small = renderProduct (input, c.rateHz, options);
        ASSERT_TRUE (small.ok) << small.error;
        ASSERT_EQ (small.output.getNumSamples(), input.getNumSamples());

        options.blockSize = 512;
        const auto reference = renderProduct (input, c.rateHz, options);
        ASSERT_TRUE (reference.ok) << reference.error;
        ASSERT_GT (peakOf (reference.output), 1.0e-4f) << "the render must carry sound";
        const auto db = differenceDb (reference.output, 1.0f, small.output);
        std::printf ("[ figures  ] %.0f Hz, block %d against 512: %.1f dB of the peak\n", c.rateHz, c.block, db);
        EXPECT_LT (db, -100.0);
    }
}

// A wait that gives up says what it waited for; a bypassed processor is not waited for at all.
TEST (OfflineRender, AWaitThatGivesUpNamesWhatItWaitedFor)
{
    struct Case
    {
        const char* name;
        bool bypassed;
        cmn::PendingLoads describe;
        const char* error; // null: the render succeeds
    };
    const Case cases[] {
        { "two parts missing", false,
          [] (cmn::PluginProcessor&) { return juce::StringArray { "the amp models", "the cabinet responses" }; },
          "timed out after 300 ms waiting for the amp models and the cabinet responses" },
        { "three parts missing", false,
          [] (cmn::PluginProcessor&) { return juce::StringArray { "the tone stack", "the amp models", "the cabinet responses" }; },
          "timed out after 300 ms waiting for the tone stack, the amp models and the cabinet responses" },
        { "nothing said", false, {}, "timed out after 300 ms waiting for the processor to finish loading" },
        { "bypassed", true, {}, nullptr },
    };

    juce::AudioBuffer<float> silence (2, 64);
    silence.clear();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        cmn::OfflineRenderOptions options;
        options.loadTimeoutMs = 300;
        if (c.bypassed)
            options.parameterValues.set ("bypass", "1");
        const auto result = cmn::renderBuffer (
            silence, 48000.0, options, [] { return std::make_unique<BrimtorProcessor>(); },
            [] (cmn::PluginProcessor&) { return false; }, c.describe);
        EXPECT_EQ (result.ok, c.error == nullptr) << result.error;
        if (c.error != nullptr)
        {
            EXPECT_EQ (result.error, juce::String (c.error));
        }
    }
}

// The names the render's message uses come from the processor: something while it loads,
// nothing once everything is in.
TEST (OfflineRender, TheProcessorNamesWhatItStillLoads)
{
    BrimtorProcessor p;
    p.setPlayConfigDetails (2, 2, 48000.0, 512);
    p.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;

    const juce::StringArray known { "the tone stack", "the amp models", "the cabinet responses" };
    const auto atStart = p.describeUnfinishedLoads();
    EXPECT_FALSE (atStart.isEmpty());
    for (const auto& part : atStart)
        EXPECT_TRUE (known.contains (part)) << part;

    for (int i = 0; i < 4000 && ! p.isFullyLoaded(); ++i)
    {
        block.clear();
        p.processBlock (block, midi);
        testutil::runMessageLoopFor (1);
    }
    ASSERT_TRUE (p.isFullyLoaded());
    EXPECT_TRUE (p.describeUnfinishedLoads().isEmpty()) << p.describeUnfinishedLoads().joinIntoString (", ");
    p.releaseResources();
}
