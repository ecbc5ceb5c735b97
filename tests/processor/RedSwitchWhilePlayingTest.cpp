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

#include <atomic>
#include <chrono>
#include <functional>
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

nmdl::KorvModelFilter& modelsOf (BrimtorProcessor& p) { return p.getAmpBlock()->getStage().getModelFilter(); }

/** Plays an E major chord, held at a steady level, into the processor on an audio thread of its
    own at the pace of real time, and keeps channel 0 of the output and, per block, what the
    model filter plays and holds ready after it. */
class HeldChord
{
public:
    explicit HeldChord (BrimtorProcessor& processorToPlay) : processor (processorToPlay)
    {
        output.reserve ((size_t) (maxSeconds * sampleRate));
        playing.reserve ((size_t) (maxSeconds * sampleRate / blockSize));
        thread = std::thread ([this] { run(); });
    }

    ~HeldChord() { stop(); }

    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

    /** What the audio thread saw after its last block. */
    struct State
    {
        std::uint64_t playingKey = 0, standbyKey = 0;
        bool crossfading = false, loading = false;
    };

    State latest() const
    {
        State s;
        s.playingKey = playingNow.load();
        s.standbyKey = standbyNow.load();
        s.crossfading = crossfadingNow.load();
        s.loading = loadingNow.load();
        return s;
    }

    int blocks() const { return blocksPlayed.load(); }

    /** Pumps the message loop while the chord plays on. */
    static void playFor (double seconds) { testutil::runMessageLoopFor ((int) (seconds * 1000.0)); }

    bool playUntil (const std::function<bool (const State&)>& condition, int timeoutMs = 60000)
    {
        return testutil::runMessageLoopUntil ([&] { return condition (latest()); }, timeoutMs);
    }

    // Read once the thread has stopped.
    const std::vector<float>& samples() const { return output; }
    const std::vector<std::uint64_t>& playingPerBlock() const { return playing; }

    /** The median level of the 10 ms windows from block `fromBlock` on, and the quietest one
        against it. */
    struct Levels
    {
        double medianDb = 0.0, quietestDb = 0.0;
    };

    Levels levels (int fromBlock) const
    {
        std::vector<double> windowsDb;
        for (int w = fromBlock * blockSize; w + windowSamples <= (int) output.size(); w += hopSamples)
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
    static constexpr double maxSeconds = 60.0;

    void run()
    {
        static constexpr double notesHz[] { 82.41, 123.47, 164.81, 207.65, 246.94, 329.63 };
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        auto& models = modelsOf (processor);
        auto next = std::chrono::steady_clock::now();
        long position = 0;

        while (running.load() && output.size() + blockSize <= output.capacity())
        {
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

            const auto key = models.hasSet() ? models.getCurrentSet()->getPackKey() : 0;
            playing.push_back (key);
            playingNow = key;
            standbyNow = models.getStandbyKey();
            crossfadingNow = models.isCrossfading();
            loadingNow = models.isLoading();
            ++blocksPlayed;

            next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (std::chrono::duration<double> (blockSize / sampleRate));
            std::this_thread::sleep_until (next);
        }
    }

    BrimtorProcessor& processor;
    std::vector<float> output;
    std::vector<std::uint64_t> playing;
    std::atomic<std::uint64_t> playingNow { 0 }, standbyNow { 0 };
    std::atomic<bool> crossfadingNow { false }, loadingNow { false }, running { true };
    std::atomic<int> blocksPlayed { 0 };
    std::thread thread;
};

void setRed (BrimtorProcessor& p, bool red) { processortest::setParam (p, "amp_red", red ? 1.0f : 0.0f); }

/** The first block at or after `from` whose set differs from the one before `from`; -1 if none. */
int firstBlockChanged (const std::vector<std::uint64_t>& playing, int from)
{
    for (int b = std::max (1, from); b < (int) playing.size(); ++b)
        if (playing[(size_t) b] != playing[(size_t) from - 1])
            return b;
    return -1;
}

void prepareOnTheNormalChannel (BrimtorProcessor& p)
{
    processortest::setParam (p, "amp_on", 1.0f);
    setRed (p, false);
    processortest::deliverUpdates();
    p.prepareToPlay (sampleRate, blockSize);
}

struct ScopedBuildDelay
{
    explicit ScopedBuildDelay (int ms) { nmdl::KorvModelFilter::EngineQueue::setBuildDelayForTests (ms); }
    ~ScopedBuildDelay() { nmdl::KorvModelFilter::EngineQueue::setBuildDelayForTests (0); }
};
} // namespace

// Six flips, each once the set that stopped playing stands by again (back at its rest): each
// crossfades to the set standing by, which the audio thread takes itself, with no build and no
// load on the loader between, and none leaves a gap. How many blocks that takes depends on how
// the machine runs the threads that share the slots (a loader or test thread that holds one
// while it is descheduled costs the audio thread a try), so the count is only printed.
TEST (RedSwitchWhilePlaying, EveryFlipCrossfadesAtOnceWithoutAGap)
{
    using Queue = nmdl::KorvModelFilter::EngineQueue;
    BrimtorProcessor p;
    prepareOnTheNormalChannel (p);
    HeldChord chord (p);

    ASSERT_TRUE (chord.playUntil ([] (const HeldChord::State& s) {
        return s.playingKey != 0 && ! s.crossfading && ! s.loading && s.standbyKey != 0;
    })) << "the first set and the other channel's did not come";
    chord.playFor (0.5);
    const int from = chord.blocks() - (int) (0.3 * sampleRate / blockSize);
    const int builtBefore = Queue::getSetsBuilt();
    const int answeredBefore = Queue::getLoadsAnsweredWithoutBuilding();

    struct Flip
    {
        int block = 0;
        std::uint64_t standingBy = 0; // the set standing by when the switch moved
    };
    std::vector<Flip> flips;
    for (int flip = 0; flip < 6; ++flip)
    {
        HeldChord::State before;
        ASSERT_TRUE (chord.playUntil ([&] (const HeldChord::State& s) {
            before = s;
            return s.standbyKey != 0 && s.standbyKey != s.playingKey && ! s.crossfading;
        })) << "flip " << flip << ": the set that stopped playing did not stand by again";
        flips.push_back ({ chord.blocks(), before.standbyKey });
        setRed (p, flip % 2 == 0);
        chord.playFor (0.2);
    }
    chord.playFor (0.3);
    chord.stop();
    const int built = Queue::getSetsBuilt() - builtBefore;
    const int answeredByLoader = Queue::getLoadsAnsweredWithoutBuilding() - answeredBefore;

    int slowest = 0;
    for (size_t f = 0; f < flips.size(); ++f)
    {
        const int changed = firstBlockChanged (chord.playingPerBlock(), flips[f].block);
        ASSERT_GE (changed, 0) << "flip " << f << " changed no set";
        EXPECT_EQ (chord.playingPerBlock()[(size_t) changed], flips[f].standingBy)
            << "flip " << f << " did not bring in the set standing by";
        slowest = std::max (slowest, changed - flips[f].block);
    }

    const auto l = chord.levels (from);
    std::printf ("[ figures  ] the slowest of 6 flips took %d blocks; %d sets built and %d loads answered by the loader "
                 "meanwhile; level %.1f dB, quietest 10 ms %.1f dB under it\n",
                 slowest, built, answeredByLoader, l.medianDb, -l.quietestDb);
    EXPECT_EQ (built, 0) << "a flip waited for a set to be built instead of taking the one standing by";
    EXPECT_EQ (answeredByLoader, 0) << "a flip waited for the loader to hand over the set standing by";
    EXPECT_GT (l.medianDb, -40.0);
    EXPECT_GT (l.quietestDb, gapLimitDb) << "a flip left a gap";
}

// Every build takes 500 ms longer: the flip comes before the other channel's set is built. The
// normal channel plays on, unchanged, until the red one is there, then crossfades; never a gap.
TEST (RedSwitchWhilePlaying, WithASlowLoaderTheOldChannelPlaysUntilTheOtherIsBuilt)
{
    ScopedBuildDelay slow (500);
    BrimtorProcessor p;
    prepareOnTheNormalChannel (p);
    HeldChord chord (p);

    ASSERT_TRUE (chord.playUntil ([] (const HeldChord::State& s) { return s.playingKey != 0 && ! s.crossfading; }));
    chord.playFor (0.1);
    ASSERT_EQ (chord.latest().standbyKey, 0u) << "the other channel's set came sooner than the delay allows";
    const auto normal = chord.latest().playingKey;
    const int from = chord.blocks() - (int) (0.1 * sampleRate / blockSize);

    const int flipBlock = chord.blocks();
    setRed (p, true);
    ASSERT_TRUE (chord.playUntil ([&] (const HeldChord::State& s) { return s.playingKey != normal; }, 10000))
        << "the red channel never came";
    chord.playFor (0.3);
    chord.stop();

    const int changed = firstBlockChanged (chord.playingPerBlock(), flipBlock);
    const double waitedMs = (changed - flipBlock) * blockSize * 1000.0 / sampleRate;
    const auto l = chord.levels (from);
    std::printf ("[ figures  ] the red set came %.0f ms after the flip; level %.1f dB, quietest 10 ms %.1f dB under it\n",
                 waitedMs, l.medianDb, -l.quietestDb);
    EXPECT_GT (waitedMs, 100.0) << "the slowed loader cannot have built the set that soon";
    EXPECT_GT (l.medianDb, -40.0);
    EXPECT_GT (l.quietestDb, gapLimitDb) << "the wait for the other set left a gap";
}
