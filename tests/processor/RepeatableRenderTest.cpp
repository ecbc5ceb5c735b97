#include <gtest/gtest.h>

#include "processor/BrimtorProcessor.h"
#include "processor/OfflineRender.h"
#include "tests/common/TestSupport.h"
#include "tests/processor/ProcessorTestSupport.h"

#include <cmath>
#include <cstring>
#include <memory>

// The offline render waits for every load, prepares again and lets a fixed length of silence
// run: the same command gives the same bytes however long the loads took, and the block size
// changes the output only by the rounding of the cabinet's convolution.
namespace
{
constexpr double rate = 48000.0;

/** Plucked notes on both channels, 1.5 s. */
juce::AudioBuffer<float> pluckedNotes()
{
    processortest::PluckedNotes notes;
    notes.rateHz = rate;
    notes.seconds = 1.5;
    notes.channels = 2;
    notes.seed = 11;
    notes.amplitude = 0.4f;
    notes.notesHz = { 82.41, 146.83, 246.94, 196.0 };
    notes.spacingSeconds = 0.3;
    notes.noteSeconds = 0.6;
    return notes.make();
}

/** Every stage on: the chorus's modulation, the reverb's tails and the post-effects resampler
    are the time-varying parts that used to start wherever the loading had left them. */
juce::StringPairArray everyStageOn()
{
    juce::StringPairArray values;
    for (const auto* id : { "ngate_on", "odrv_on", "boost_on", "chorus_on", "reverb_on", "cab_stereo" })
        values.set (id, "1");
    values.set ("chorus_depth", "7");
    values.set ("reverb_time", "6");
    return values;
}

/** Renders; the readiness check also waits for extraCalls calls, so that more silence runs
    while "loading" than the loads need. */
cmn::OfflineRenderResult render (const juce::AudioBuffer<float>& input, int blockSize, const juce::StringPairArray& values,
                                 int extraCalls = 0)
{
    cmn::OfflineRenderOptions options;
    options.blockSize = blockSize;
    options.parameterValues = values;
    const auto calls = std::make_shared<int> (0);
    return cmn::renderBuffer (input, rate, options, [] { return std::make_unique<BrimtorProcessor>(); },
                              [calls, extraCalls] (cmn::PluginProcessor& p)
                              { return ++*calls > extraCalls && static_cast<BrimtorProcessor&> (p).isFullyLoaded(); });
}

float peakOf (const juce::AudioBuffer<float>& b)
{
    float peak = 0.0f;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        peak = std::max (peak, b.getMagnitude (ch, 0, b.getNumSamples()));
    return peak;
}

/** The largest difference in dB of the first render's peak. */
double differenceDb (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float worst = 0.0f;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
    return worst > 0.0f ? 20.0 * std::log10 (worst / peakOf (a)) : -400.0;
}
} // namespace

TEST (RepeatableRender, TheSameCommandGivesTheSameBytes)
{
    const auto input = pluckedNotes();
    const auto values = everyStageOn();
    const auto first = render (input, 256, values);
    const auto second = render (input, 256, values, 300); // about 1.6 s more silence while loading
    ASSERT_TRUE (first.ok) << first.error;
    ASSERT_TRUE (second.ok) << second.error;
    ASSERT_EQ (first.output.getNumSamples(), input.getNumSamples());
    EXPECT_GT (peakOf (first.output), 0.01f) << "the render must carry sound";

    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (std::memcmp (first.output.getReadPointer (ch), second.output.getReadPointer (ch),
                                sizeof (float) * (size_t) input.getNumSamples()),
                   0)
            << "channel " << ch << ": " << differenceDb (first.output, second.output) << " dB";
}

// Every stage but the cabinet's convolution is sample for sample the same at any block size; the
// convolution's partitions follow the block size, so its rounding differs (about -125 dB of the
// peak), and its low and high cuts must not magnify that: checked with the product's default cuts
// and with the lowest low cut and highest high cut that still filter.
TEST (RepeatableRender, BlockSizesAgree)
{
    struct Case
    {
        const char* name;
        const char* lowCutHz;
        const char* highCutHz;
    };
    const Case cases[] = { { "cabinet cuts at their defaults", nullptr, nullptr },
                           { "cabinet cuts at the ends of their ranges", "21", "19000" } };
    const auto input = pluckedNotes();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto values = everyStageOn();
        if (c.lowCutHz != nullptr)
            for (const auto* id : { "cab_lowcut1", "cab_lowcut2" })
                values.set (id, c.lowCutHz);
        if (c.highCutHz != nullptr)
            for (const auto* id : { "cab_hicut1", "cab_hicut2" })
                values.set (id, c.highCutHz);

        const auto reference = render (input, 512, values);
        ASSERT_TRUE (reference.ok) << reference.error;
        for (const int block : { 64, 256 })
        {
            const auto other = render (input, block, values);
            ASSERT_TRUE (other.ok) << other.error;
            const auto db = differenceDb (reference.output, other.output);
            std::printf ("[ figures  ] %s, block %d against 512: %.1f dB of the peak\n", c.name, block, db);
            EXPECT_LT (db, -120.0) << "block " << block;
        }
    }
}
