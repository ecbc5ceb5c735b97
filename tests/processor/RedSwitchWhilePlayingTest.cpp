// The amp's RED switch flipped while a held chord plays through the product processor, in real
// time, with the amp's own loader thread at its own pace and nobody waiting for it: the sound
// changes channel without a hole, at once when the other channel's set stands by, and, when the
// loader is slow, the channel that played goes on until the other one is there.
#include "amp/sets/EngineQueue.h"
#include "amp/sets/ModelSet.h"
#include "amp/tone/KorvNAmpFilter.h"
#include "processor/BrimtorProcessor.h"
#include "tests/processor/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 128;
constexpr int windowSamples = 480; // 10 ms
constexpr int hopSamples = 48;
constexpr double gapLimitDb = -20.0;

/** Plays an E major chord, held at a steady level, block by block at the pace of real time,
    and keeps channel 0 of the output. */
class HeldChord
{
public:
    explicit HeldChord (BrimtorProcessor& processorToPlay) : processor (processorToPlay) {}

    void playBlock()
    {
        static constexpr double notesHz[] { 82.41, 123.47, 164.81, 207.65, 246.94, 329.63 };
        for (int i = 0; i < blockSize; ++i)
        {
            double s = 0.0;
            for (const double f : notesHz)
                s += 0.04 * std::sin (2.0 * juce::MathConstants<double>::pi * f * (double) (position + i) / sampleRate);
            block.setSample (0, i, (float) s);
            block.setSample (1, i, (float) s);
        }
        processor.processBlock (block, midi);
        output.insert (output.end(), block.getReadPointer (0), block.getReadPointer (0) + blockSize);
        position += blockSize;

        next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (std::chrono::duration<double> (blockSize / sampleRate));
        std::this_thread::sleep_until (next);
    }

    /** Plays until the condition holds after a block; false after timeoutSeconds of playing. */
    template <typename Condition>
    bool playUntil (Condition condition, double timeoutSeconds = 60.0)
    {
        for (int b = 0; b < (int) (timeoutSeconds * sampleRate / blockSize); ++b)
        {
            playBlock();
            if (condition())
                return true;
        }
        return false;
    }

    void playFor (double seconds)
    {
        for (int b = 0; b < (int) (seconds * sampleRate / blockSize); ++b)
            playBlock();
    }

    int samples() const noexcept { return (int) output.size(); }

    /** The median level of the 10 ms windows in [from, to), and the quietest one against it. */
    struct Levels
    {
        double medianDb = 0.0, quietestDb = 0.0;
    };

    Levels levels (int from, int to) const
    {
        std::vector<double> windowsDb;
        for (int w = from; w + windowSamples <= to; w += hopSamples)
        {
            double e = 0.0;
            for (int i = w; i < w + windowSamples; ++i)
                e += (double) output[(size_t) i] * output[(size_t) i];
            windowsDb.push_back (10.0 * std::log10 (std::max (e / windowSamples, 1.0e-20)));
        }
        Levels l;
        if (windowsDb.empty())
            return l;
        auto sorted = windowsDb;
        std::sort (sorted.begin(), sorted.end());
        l.medianDb = sorted[sorted.size() / 2];
        l.quietestDb = sorted.front() - l.medianDb;
        return l;
    }

private:
    BrimtorProcessor& processor;
    juce::AudioBuffer<float> block { 2, blockSize };
    juce::MidiBuffer midi;
    long position = 0;
    std::vector<float> output;
    std::chrono::steady_clock::time_point next = std::chrono::steady_clock::now();
};

nmdl::KorvModelFilter& modelsOf (BrimtorProcessor& p) { return p.getAmpBlock()->getStage().getModelFilter(); }

std::uint64_t playingKey (BrimtorProcessor& p)
{
    auto& models = modelsOf (p);
    return models.hasSet() ? models.getCurrentSet()->getPackKey() : 0;
}

void setRed (BrimtorProcessor& p, bool red) { processortest::setParam (p, "amp_red", red ? 1.0f : 0.0f); }

struct ScopedBuildDelay
{
    explicit ScopedBuildDelay (int ms) { nmdl::KorvModelFilter::EngineQueue::setBuildDelayForTests (ms); }
    ~ScopedBuildDelay() { nmdl::KorvModelFilter::EngineQueue::setBuildDelayForTests (0); }
};
} // namespace

// Six flips 300 ms apart: each finds the other channel's set standing by (the one that played
// before it, back at its rest) and crossfades to it in the block that follows.
TEST (RedSwitchWhilePlaying, EveryFlipCrossfadesAtOnceWithoutAGap)
{
    BrimtorProcessor p;
    processortest::setParam (p, "amp_on", 1.0f);
    setRed (p, false);
    p.prepareToPlay (sampleRate, blockSize);
    HeldChord chord (p);

    ASSERT_TRUE (chord.playUntil ([&] {
        auto& m = modelsOf (p);
        return m.hasSet() && ! m.isCrossfading() && ! m.isLoading() && m.getStandbyKey() != 0;
    })) << "the first set and the other channel's did not come";
    chord.playFor (0.5);
    const int from = chord.samples() - (int) (0.3 * sampleRate);

    int immediate = 0;
    for (int flip = 0; flip < 6; ++flip)
    {
        const auto before = playingKey (p), standing = modelsOf (p).getStandbyKey();
        setRed (p, flip % 2 == 0);
        chord.playBlock();
        chord.playBlock();
        if (standing != 0 && standing != before)
        {
            EXPECT_EQ (playingKey (p), standing) << "flip " << flip << ": the set standing by was not taken at once";
            ++immediate;
        }
        chord.playFor (0.3);
    }
    chord.playFor (0.3);

    const auto l = chord.levels (from, chord.samples());
    std::printf ("[ figures  ] %d of 6 flips found the other set standing by; level %.1f dB, quietest 10 ms %.1f dB under it\n",
                 immediate, l.medianDb, -l.quietestDb);
    EXPECT_GE (immediate, 5) << "the set that stopped playing should stand by well within 300 ms";
    EXPECT_GT (l.medianDb, -40.0);
    EXPECT_GT (l.quietestDb, gapLimitDb) << "a flip left a gap";
}

// Every build takes 500 ms longer: the flip comes before the other channel's set is built. The
// normal channel plays on, unchanged, until the red one is there, then crossfades; never a gap.
TEST (RedSwitchWhilePlaying, WithASlowLoaderTheOldChannelPlaysUntilTheOtherIsBuilt)
{
    ScopedBuildDelay slow (500);
    BrimtorProcessor p;
    processortest::setParam (p, "amp_on", 1.0f);
    setRed (p, false);
    p.prepareToPlay (sampleRate, blockSize);
    HeldChord chord (p);

    ASSERT_TRUE (chord.playUntil ([&] { return modelsOf (p).hasSet() && ! modelsOf (p).isCrossfading(); }));
    chord.playFor (0.1);
    ASSERT_EQ (modelsOf (p).getStandbyKey(), 0u) << "the other channel's set came sooner than the delay allows";
    const auto normal = playingKey (p);
    const int from = chord.samples() - (int) (0.1 * sampleRate);

    setRed (p, true);
    int blocksBefore = 0;
    ASSERT_TRUE (chord.playUntil ([&] {
        ++blocksBefore;
        return playingKey (p) != normal;
    }, 10.0)) << "the red channel never came";
    chord.playFor (0.3);

    const auto l = chord.levels (from, chord.samples());
    const double waitedMs = blocksBefore * blockSize * 1000.0 / sampleRate;
    std::printf ("[ figures  ] the red set came %.0f ms after the flip; level %.1f dB, quietest 10 ms %.1f dB under it\n",
                 waitedMs, l.medianDb, -l.quietestDb);
    EXPECT_GT (waitedMs, 100.0) << "the slowed loader cannot have built the set that soon";
    EXPECT_GT (l.quietestDb, gapLimitDb) << "the wait for the other set left a gap";
    EXPECT_FALSE (modelsOf (p).isLoading());
}
