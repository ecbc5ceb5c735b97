#include <gtest/gtest.h>

#include "processor/BrimtorProcessor.h"
#include "processor/OfflineRender.h"
#include "tests/common/TestSupport.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

// The offline render waits for every load, prepares again and lets a fixed length of silence
// run: the same command gives the same bytes however long the loads took, and the block size
// changes the output only by the rounding of the cabinet's convolution.
namespace
{
constexpr double rate = 48000.0;

/** Plucked notes on both channels, 1.5 s. */
juce::AudioBuffer<float> pluckedNotes()
{
    const int n = (int) (1.5 * rate);
    juce::AudioBuffer<float> b (2, n);
    b.clear();
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    const double notesHz[] = { 82.41, 146.83, 246.94, 196.0 };

    for (int note = 0, start = 0; start < n; ++note, start += (int) (0.3 * rate))
    {
        std::vector<float> line ((size_t) std::lround (rate / notesHz[note % 4]));
        for (auto& s : line)
            s = noise (rng) * 0.4f;
        for (int i = 0; i < std::min (n - start, (int) (0.6 * rate)); ++i)
        {
            auto& s = line[(size_t) i % line.size()];
            s = 0.996f * 0.5f * (s + line[(size_t) (i + 1) % line.size()]);
            b.addSample (0, start + i, s);
        }
    }
    b.copyFrom (1, 0, b, 0, 0, n);
    return b;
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

// Every stage but the cabinet is sample for sample the same at any block size. The cabinet's
// convolution partitions follow the block size, so its rounding differs (about -125 dB of the
// peak); its low and high cuts, single-precision recurrences whose own rounding noise sits near
// -80 dB at an 80 Hz cut, turn that into differences at their noise floor. So the -120 dB bound
// holds with the cuts switched off, and the product's default cuts get their floor's bound.
TEST (RepeatableRender, BlockSizesAgree)
{
    struct Case
    {
        const char* name;
        bool cutsOff;
        double boundDb;
    };
    const Case cases[] = { { "cabinet cuts off", true, -120.0 }, { "cabinet cuts at their defaults", false, -70.0 } };
    const auto input = pluckedNotes();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto values = everyStageOn();
        if (c.cutsOff)
            for (const auto* id : { "cab_lowcut1", "cab_lowcut2" })
                values.set (id, "20");
        if (c.cutsOff)
            for (const auto* id : { "cab_hicut1", "cab_hicut2" })
                values.set (id, "20000");

        const auto reference = render (input, 512, values);
        ASSERT_TRUE (reference.ok) << reference.error;
        for (const int block : { 64, 256 })
        {
            const auto other = render (input, block, values);
            ASSERT_TRUE (other.ok) << other.error;
            const auto db = differenceDb (reference.output, other.output);
            std::printf ("[ figures  ] %s, block %d against 512: %.1f dB of the peak\n", c.name, block, db);
            EXPECT_LT (db, c.boundDb) << "block " << block;
        }
    }
}
