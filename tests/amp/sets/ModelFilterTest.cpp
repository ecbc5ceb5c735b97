#include "amp/sets/CommandQueue.h"
#include "amp/sets/EngineQueue.h"
#include "amp/sets/KorvModelFilter.h"
#include "amp/sets/ModelSet.h"
#include "tests/amp/sets/SetTestSupport.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

using nmdl::KorvModelFilter;

namespace
{
constexpr double hostRate = 48000.0;
constexpr int block = 480;

/** Builds gain sets from test packs, records every build and can hold the loader inside a
    build until released. */
struct RecordingBuilder
{
    struct State
    {
        std::mutex lock;
        std::vector<std::vector<float>> built;
        std::atomic<bool> holdNext { false };
        juce::WaitableEvent entered, release;
    };

    std::shared_ptr<State> state = std::make_shared<State>();

    KorvModelFilter::SetBuilder builder() const
    {
        auto s = state;
        return [s] (const juce::MemoryBlock& pack, double rateHz, int maxBlock, float levelDb) -> std::unique_ptr<KorvModelFilter::ModelSet> {
            const auto gains = settest::gainsOf (pack);
            {
                const std::lock_guard<std::mutex> g (s->lock);
                s->built.push_back (gains);
            }
            if (s->holdNext.exchange (false))
            {
                s->entered.signal();
                s->release.wait (-1);
            }
            if (gains.empty())
                return nullptr; // an empty pack fails to load
            return settest::makeGainSet (gains, rateHz, maxBlock, levelDb);
        };
    }

    std::vector<std::vector<float>> built() const
    {
        const std::lock_guard<std::mutex> g (state->lock);
        return state->built;
    }
};

struct NoOp
{
    void call() {}
};

/** Runs blocks of constant input (in place) until the condition holds; false on time-out. */
template <typename Condition>
bool processUntil (KorvModelFilter& filter, Condition condition, std::vector<float>* lastBlock = nullptr, float knob = 0.5f)
{
    std::vector<float> io ((size_t) block, 1.0f);
    for (int i = 0; i < 5000; ++i)
    {
        std::fill (io.begin(), io.end(), 1.0f);
        filter.process (io.data(), io.data(), block, knob);
        if (condition())
        {
            if (lastBlock != nullptr)
                *lastBlock = io;
            return true;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return false;
}

bool waitFor (const std::function<bool()>& condition)
{
    for (int i = 0; i < 5000; ++i)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return false;
}

juce::MemoryBlock pack (std::vector<float> gains) { return settest::makeGainPack (gains); }
} // namespace

TEST (KorvModelFilter, WithoutASetTheSignalPassesUnchanged)
{
    RecordingBuilder rec;
    KorvModelFilter filter (std::make_shared<KorvModelFilter::CommandQueue>(), rec.builder());
    filter.prepare (hostRate, block);

    std::vector<float> io ((size_t) block), original;
    for (int i = 0; i < block; ++i)
        io[(size_t) i] = (float) std::sin (0.1 * i);
    original = io;
    filter.process (io.data(), io.data(), block, 0.5f);
    EXPECT_EQ (io, original);

    // a pack that fails to load changes nothing either
    auto bad = pack ({});
    ASSERT_TRUE (filter.loadPack (bad, 0.0f));
    ASSERT_TRUE (waitFor ([&] { return rec.built().size() == 1; }));
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    filter.process (io.data(), io.data(), block, 0.5f);
    EXPECT_FALSE (filter.hasSet());
    EXPECT_EQ (io, original);
}

TEST (KorvModelFilter, FirstSetFadesInFromDryOver50Ms)
{
    RecordingBuilder rec;
    KorvModelFilter filter (std::make_shared<KorvModelFilter::CommandQueue>(), rec.builder());
    filter.prepare (hostRate, block);
    ASSERT_EQ (KorvModelFilter::crossfadeSamplesFor (hostRate), 2400);

    auto p = pack ({ 1, 2, 3, 4 });
    ASSERT_TRUE (filter.loadPack (p, 0.0f));
    EXPECT_EQ (p.getSize(), 0u) << "the filter took the pack";

    std::vector<float> out;
    ASSERT_TRUE (processUntil (filter, [&] { return filter.hasSet(); }, &out));
    ASSERT_TRUE (filter.isCrossfading());

    // dry (1) -> set at knob 0.5 (2): output = 2 (1 - r) + r with r falling from 1 to 0 over 2400 samples
    std::vector<float> all = out;
    std::vector<float> io ((size_t) block);
    for (int b = 1; b < 6; ++b)
    {
        std::fill (io.begin(), io.end(), 1.0f);
        filter.process (io.data(), io.data(), block, 0.5f);
        all.insert (all.end(), io.begin(), io.end());
    }

    for (int i = 0; i < 2400; ++i)
    {
        const float r = 1.0f - (float) (i + 1) / 2400.0f;
        ASSERT_NEAR (all[(size_t) i], 2.0f * (1.0f - r) + r, 1.0e-4f) << "sample " << i;
    }
    EXPECT_FLOAT_EQ (all[2399], 2.0f);
    EXPECT_FLOAT_EQ (all.back(), 2.0f);
    EXPECT_FALSE (filter.isCrossfading());
}

TEST (KorvModelFilter, ASetFinishingMidFadeIsAdoptedAfterTheFade)
{
    RecordingBuilder rec;
    KorvModelFilter filter (std::make_shared<KorvModelFilter::CommandQueue>(), rec.builder());
    filter.prepare (hostRate, block);

    auto first = pack ({ 1, 2, 3, 4 });
    ASSERT_TRUE (filter.loadPack (first, 0.0f));
    ASSERT_TRUE (processUntil (filter, [&] { return filter.hasSet(); }));
    auto* firstSet = filter.getCurrentSet();

    auto second = pack ({ 10, 20, 30, 40 });
    ASSERT_TRUE (filter.loadPack (second, 0.0f));
    ASSERT_TRUE (waitFor ([&] { return filter.isSetWaiting(); }));

    // the remaining four blocks of the first fade keep the first set
    std::vector<float> io ((size_t) block);
    for (int b = 1; b < 5; ++b)
    {
        std::fill (io.begin(), io.end(), 1.0f);
        filter.process (io.data(), io.data(), block, 0.5f);
        EXPECT_EQ (filter.getCurrentSet(), firstSet) << "block " << b;
    }
    EXPECT_FLOAT_EQ (io.back(), 2.0f);
    EXPECT_FALSE (filter.isCrossfading());

    // the next block adopts the second set and fades from the first (2x) to it (20x)
    std::fill (io.begin(), io.end(), 1.0f);
    filter.process (io.data(), io.data(), block, 0.5f);
    EXPECT_NE (filter.getCurrentSet(), firstSet);
    EXPECT_TRUE (filter.isCrossfading());
    EXPECT_NEAR (io[0], 2.0f + 18.0f / 2400.0f, 1.0e-3f);
}

// While a requested pack builds, the set playing is the one before: no pack pending in the
// filter, no set waiting, no fade, and yet not the sound asked for. Callers that wait for the
// amp to have loaded (offline renders, the preset-switch test) see it as loading.
TEST (KorvModelFilter, ALoadIsInFlightUntilItsBuildEnds)
{
    RecordingBuilder rec;
    KorvModelFilter filter (std::make_shared<KorvModelFilter::CommandQueue>(), rec.builder());
    filter.prepare (hostRate, block);
    EXPECT_FALSE (filter.isLoading());

    auto first = pack ({ 1, 2, 3, 4 });
    ASSERT_TRUE (filter.loadPack (first, 0.0f));
    EXPECT_TRUE (filter.isLoading());
    ASSERT_TRUE (processUntil (filter, [&] { return filter.hasSet() && ! filter.isCrossfading(); }));
    EXPECT_FALSE (filter.isLoading());

    rec.state->holdNext.store (true);
    auto second = pack ({ 10, 20, 30, 40 });
    ASSERT_TRUE (filter.loadPack (second, 0.0f));
    EXPECT_TRUE (filter.isLoading());
    ASSERT_TRUE (rec.state->entered.wait (5000));
    std::vector<float> io ((size_t) block, 1.0f);
    filter.process (io.data(), io.data(), block, 0.5f);
    EXPECT_TRUE (filter.hasSet() && ! filter.isSetWaiting() && ! filter.isCrossfading());
    EXPECT_TRUE (filter.isLoading()) << "the old set plays while the new one builds";

    rec.state->release.signal();
    ASSERT_TRUE (waitFor ([&] { return ! filter.isLoading(); }));
    EXPECT_TRUE (filter.isSetWaiting()) << "no gap between the build ending and the set waiting";

    // A pack that fails to build ends its load too. The build is held so that the load is seen
    // in flight (an empty pack fails at once), and blocks go on as a device runs them: they post
    // a load the loader's queue could not take at the first try.
    ASSERT_TRUE (processUntil (filter, [&] { return ! filter.isSetWaiting() && ! filter.isCrossfading(); }));
    rec.state->holdNext.store (true);
    auto bad = pack ({});
    ASSERT_TRUE (filter.loadPack (bad, 0.0f));
    EXPECT_TRUE (filter.isLoading());
    ASSERT_TRUE (processUntil (filter, [&] { return rec.state->entered.wait (0); }));
    EXPECT_TRUE (filter.isLoading());
    rec.state->release.signal();
    ASSERT_TRUE (processUntil (filter, [&] { return ! filter.isLoading(); }));
    EXPECT_FALSE (filter.isSetWaiting());
}

TEST (KorvModelFilter, WithAFullRingOnlyTheNewestLoadRuns)
{
    RecordingBuilder rec;
    auto queue = std::make_shared<KorvModelFilter::CommandQueue>();
    KorvModelFilter filter (queue, rec.builder());
    filter.prepare (hostRate, block);

    rec.state->holdNext = true;
    auto held = pack ({ 1 });
    ASSERT_TRUE (filter.loadPack (held, 0.0f));
    ASSERT_TRUE (rec.state->entered.wait (5000));

    int filled = 0;
    for (auto c = KorvModelFilter::Command::make (NoOp {}); queue->post (c); c = KorvModelFilter::Command::make (NoOp {}))
        ++filled;
    EXPECT_EQ (filled, KorvModelFilter::CommandQueue::capacity - 1);

    auto older = pack ({ 2 }), newer = pack ({ 3 });
    ASSERT_TRUE (filter.loadPack (older, 0.0f));
    ASSERT_TRUE (filter.loadPack (newer, 0.0f));

    rec.state->release.signal();
    ASSERT_TRUE (processUntil (filter, [&] { return rec.built().size() >= 2 && filter.hasSet() && ! filter.isCrossfading(); }));
    std::this_thread::sleep_for (std::chrono::milliseconds (30));

    const auto built = rec.built();
    ASSERT_EQ (built.size(), 2u);
    EXPECT_EQ (built[0], std::vector<float> { 1 });
    EXPECT_EQ (built[1], std::vector<float> { 3 });
}

// Twenty loads 50 ms apart (a switch flicked on and off): the first is built at once, the ones
// in between are dropped before building, and the last is built once the burst has ended and
// is what plays.
TEST (KorvModelFilter, ABurstOfLoadsBuildsOnlyItsFirstAndItsLast)
{
    using Clock = std::chrono::steady_clock;
    const auto msBetween = [] (Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli> (b - a).count(); };

    // The loads form one burst only while they really come less than burstGapMs apart and end
    // within maxBurstDeferMs; a loaded machine may hold this thread up longer, which splits the
    // burst as it should. Such a run proves nothing and is repeated.
    for (int attempt = 0; attempt < 10; ++attempt)
    {
        RecordingBuilder rec;
        KorvModelFilter filter (std::make_shared<KorvModelFilter::CommandQueue>(), rec.builder());
        filter.prepare (hostRate, block);

        std::vector<float> io ((size_t) block);
        bool oneBurst = true;
        Clock::time_point firstBefore {}, previousBefore {};
        for (int k = 1; k <= 20; ++k)
        {
            auto p = pack ({ (float) k });
            const auto before = Clock::now();
            ASSERT_TRUE (filter.loadPack (p, 0.0f));
            const auto after = Clock::now();
            if (k == 1)
                firstBefore = before;
            // The filter stamps each load somewhere between before and after.
            else if (msBetween (previousBefore, after) >= KorvModelFilter::EngineQueue::burstGapMs - 20.0)
                oneBurst = false;
            previousBefore = before;

            const auto next = Clock::now() + std::chrono::milliseconds (50);
            while (Clock::now() < next)
            {
                std::fill (io.begin(), io.end(), 1.0f);
                filter.process (io.data(), io.data(), block, 1.0f);
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        }
        if (msBetween (firstBefore, Clock::now()) >= KorvModelFilter::EngineQueue::maxBurstDeferMs - 100.0)
            oneBurst = false;

        // At knob 1 a one-model set plays its model alone: the output is the last pack's gain.
        ASSERT_TRUE (processUntil (filter, [&] { return ! filter.isCrossfading() && rec.built().size() >= 2; }, &io, 1.0f));
        ASSERT_TRUE (processUntil (filter, [&] { return ! filter.isCrossfading() && ! filter.isSetWaiting(); }, &io, 1.0f));
        std::this_thread::sleep_for (std::chrono::milliseconds (2 * (int) KorvModelFilter::EngineQueue::burstGapMs));
        ASSERT_TRUE (processUntil (filter, [&] { return ! filter.isCrossfading(); }, &io, 1.0f));
        if (! oneBurst)
            continue;

        const auto built = rec.built();
        ASSERT_EQ (built.size(), 2u);
        EXPECT_EQ (built.front(), std::vector<float> { 1 });
        EXPECT_EQ (built.back(), std::vector<float> { 20 });
        EXPECT_NEAR (io.back(), 20.0f, 1.0e-3f);
        return;
    }
    FAIL() << "in ten tries the machine never let twenty loads come 50 ms apart";
}

TEST (KorvModelFilter, PrepareWithAReadySetSwitchesWithoutAFade)
{
    RecordingBuilder rec;
    KorvModelFilter filter (std::make_shared<KorvModelFilter::CommandQueue>(), rec.builder());
    filter.prepare (hostRate, block);

    auto p = pack ({ 1, 2, 3, 4 });
    ASSERT_TRUE (filter.loadPack (p, 0.0f));
    ASSERT_TRUE (waitFor ([&] { return filter.isSetWaiting(); }));

    filter.prepare (44100.0, 256);
    EXPECT_TRUE (filter.hasSet());
    EXPECT_FALSE (filter.isCrossfading());
    EXPECT_TRUE (filter.getCurrentSet()->isResampling()) << "prepared for the new host rate";

    std::vector<float> io (256, 1.0f);
    for (int b = 0; b < 4; ++b)
    {
        std::fill (io.begin(), io.end(), 1.0f);
        filter.process (io.data(), io.data(), 256, 0.5f);
    }
    EXPECT_NEAR (io.back(), 2.0f, 1.0e-3f);
}

namespace
{
/** Two channels' packs with their keys, as the amp hands them over. */
struct Channel
{
    std::vector<float> gains;
    std::uint64_t key = 0;

    explicit Channel (std::vector<float> g) : gains (std::move (g))
    {
        const auto p = settest::makeGainPack (gains);
        key = KorvModelFilter::packKeyOf (p.getData(), p.getSize(), 0.0f);
    }

    juce::MemoryBlock pack() const { return settest::makeGainPack (gains); }
};

/** A filter on a loader of its own, and two channels' packs. */
struct TwoChannels
{
    RecordingBuilder rec;
    KorvModelFilter filter { std::make_shared<KorvModelFilter::CommandQueue>(), rec.builder() };
    Channel normal { { 1, 2, 3, 4 } }, red { { 10, 20, 30, 40 } };

    TwoChannels() { filter.prepare (hostRate, block); }
};

std::uint64_t playingKey (const KorvModelFilter& filter)
{
    return filter.hasSet() ? filter.getCurrentSet()->getPackKey() : 0;
}

/** One block of constant input 1 at knob 0.5; the block's output. */
std::vector<float> oneBlock (KorvModelFilter& filter, int samples = block)
{
    std::vector<float> io ((size_t) samples, 1.0f);
    filter.process (io.data(), io.data(), samples, 0.5f);
    return io;
}

float lowest (const std::vector<float>& v) { return *std::min_element (v.begin(), v.end()); }

/** A filter playing channel a (its fade in over) with channel b built and standing by. */
void playWithOtherStandingBy (KorvModelFilter& filter, const Channel& a, const Channel& b)
{
    auto pa = a.pack(), pb = b.pack();
    ASSERT_TRUE (filter.loadPack (pa, 0.0f, a.key));
    ASSERT_TRUE (filter.standByPack (pb, 0.0f, b.key));
    ASSERT_TRUE (processUntil (filter, [&] {
        return playingKey (filter) == a.key && ! filter.isCrossfading() && filter.getStandbyKey() == b.key;
    }));
}
} // namespace

// The other channel's set stands by: a switch to it crossfades in the very block that asks for
// it, with the loader held inside a build all along, and the set that stopped playing stands by
// for the switch back. Two sets are built in all, however often the channel changes.
TEST (KorvModelFilter, ASwitchToTheSetStandingByCrossfadesAtOnceAndTheOldOneStandsByInTurn)
{
    TwoChannels t;
    auto& [rec, filter, normal, red] = t;
    playWithOtherStandingBy (filter, normal, red);
    rec.state->holdNext = true; // a build would hold the loader (and fail this test's timing)

    for (int flip = 0; flip < 4; ++flip)
    {
        const auto& to = flip % 2 == 0 ? red : normal;
        const auto& from = flip % 2 == 0 ? normal : red;
        ASSERT_EQ (filter.getStandbyKey(), to.key) << "flip " << flip;

        auto p = to.pack();
        ASSERT_TRUE (filter.loadPack (p, 0.0f, to.key));
        const auto first = oneBlock (filter);
        EXPECT_EQ (playingKey (filter), to.key) << "flip " << flip;
        EXPECT_TRUE (filter.isCrossfading());
        // knob 0.5 plays the second model: 2 (normal) or 20 (red), crossfading from the first sample
        const float fromLevel = from.gains[1], toLevel = to.gains[1];
        EXPECT_NEAR (first[0], fromLevel + (toLevel - fromLevel) / 2400.0f, 1.0e-3f) << "flip " << flip;

        ASSERT_TRUE (processUntil (filter, [&] { return ! filter.isCrossfading() && filter.getStandbyKey() == from.key; }));
        EXPECT_NEAR (oneBlock (filter).back(), toLevel, 1.0e-3f);
    }

    EXPECT_EQ (rec.built().size(), 2u) << "only the first two sets were built";
    EXPECT_FALSE (filter.isLoading());
    rec.state->holdNext = false;
}

// A switch back while the set it left still fades out (channels flicked quickly, or blocks
// running late): that set goes back to the loader, stands by and comes in again. The loader
// builds nothing, with a quiet gap before the flicks or none, and the output ends at the sound
// asked for last.
TEST (KorvModelFilter, ASwitchBackWithinTheCrossfadeTakesTheSetFadingOutWithoutABuild)
{
    for (const int idleMs : { 0, 2100 })
    {
        SCOPED_TRACE ("quiet before the flicks (ms): " + std::to_string (idleMs));
        TwoChannels t;
        auto& [rec, filter, normal, red] = t;
        playWithOtherStandingBy (filter, normal, red);
        std::this_thread::sleep_for (std::chrono::milliseconds (idleMs)); // no build for a while

        for (const auto* to : { &red, &normal })
        {
            auto p = to->pack();
            ASSERT_TRUE (filter.loadPack (p, 0.0f, to->key));
            oneBlock (filter);
            oneBlock (filter); // 20 ms of the 50 ms crossfade
        }
        ASSERT_TRUE (filter.isCrossfading()) << "the switch back came while the normal set faded out";

        std::vector<float> out;
        ASSERT_TRUE (processUntil (filter, [&] {
            return playingKey (filter) == normal.key && ! filter.isCrossfading() && ! filter.isLoading()
                   && filter.getStandbyKey() == red.key;
        }, &out));
        EXPECT_NEAR (out.back(), 2.0f, 1.0e-3f);
        EXPECT_EQ (rec.built().size(), 2u) << "a set on its way back was built again";
    }
}

// A set is built for a switch and waits to be taken, and a switch back to the set playing comes
// before the audio thread takes it: the set is passed over, stands by, and the next switch to it
// takes it at once. Nothing is built again.
TEST (KorvModelFilter, ASetPassedOverByASwitchBackStandsByAndIsNotBuiltAgain)
{
    TwoChannels t;
    auto& [rec, filter, normal, red] = t;
    auto pn = normal.pack();
    ASSERT_TRUE (filter.loadPack (pn, 0.0f, normal.key));
    ASSERT_TRUE (processUntil (filter, [&] { return filter.hasSet() && ! filter.isCrossfading(); }));

    // Red is built and waits, while no block runs to take it.
    auto pr = red.pack();
    ASSERT_TRUE (filter.loadPack (pr, 0.0f, red.key));
    ASSERT_TRUE (waitFor ([&] { return filter.isSetWaiting(); })) << "the loader did not build red";

    // Back to normal, which plays: red is passed over.
    auto pn2 = normal.pack();
    ASSERT_TRUE (filter.loadPack (pn2, 0.0f, normal.key));
    oneBlock (filter);
    EXPECT_EQ (playingKey (filter), normal.key);
    EXPECT_FALSE (filter.isSetWaiting());
    EXPECT_EQ (filter.getStandbyKey(), red.key) << "the set passed over stands by";

    // And to red: it comes in at the next block, from standing by.
    auto pr2 = red.pack();
    ASSERT_TRUE (filter.loadPack (pr2, 0.0f, red.key));
    oneBlock (filter);
    EXPECT_EQ (playingKey (filter), red.key);
    std::vector<float> out;
    ASSERT_TRUE (processUntil (filter, [&] {
        return ! filter.isCrossfading() && ! filter.isLoading() && filter.getStandbyKey() == normal.key;
    }, &out));
    EXPECT_NEAR (out.back(), 20.0f, 1.0e-3f);
    EXPECT_EQ (rec.built().size(), 2u) << "a set passed over was built again";
}

// The loader has not built the other channel's set yet when the switch comes: the set playing
// goes on as it is (never silence) until the other is there, which then crossfades in. A switch
// back before that keeps the set playing and builds nothing more.
TEST (KorvModelFilter, ASwitchBeforeTheOtherSetIsBuiltKeepsTheOldSetPlayingUntilItIs)
{
    for (const bool switchBack : { false, true })
    {
        SCOPED_TRACE (switchBack ? "switched back before the build ended" : "one switch");
        TwoChannels t;
        auto& [rec, filter, normal, red] = t;

        auto pn = normal.pack();
        ASSERT_TRUE (filter.loadPack (pn, 0.0f, normal.key));
        ASSERT_TRUE (processUntil (filter, [&] { return filter.hasSet() && ! filter.isCrossfading(); }));

        rec.state->holdNext = true;
        auto spare = red.pack();
        ASSERT_TRUE (filter.standByPack (spare, 0.0f, red.key));
        oneBlock (filter); // posts the build
        ASSERT_TRUE (rec.state->entered.wait (5000)) << "the loader did not start building the other set";

        auto pr = red.pack();
        ASSERT_TRUE (filter.loadPack (pr, 0.0f, red.key));
        if (switchBack)
        {
            oneBlock (filter);
            auto back = normal.pack();
            ASSERT_TRUE (filter.loadPack (back, 0.0f, normal.key));
        }

        for (int b = 0; b < 20; ++b)
        {
            const auto out = oneBlock (filter);
            ASSERT_EQ (playingKey (filter), normal.key) << "block " << b;
            ASSERT_NEAR (lowest (out), 2.0f, 1.0e-3f) << "block " << b << ": the set playing goes on";
        }

        rec.state->release.signal();
        const auto wanted = switchBack ? normal.key : red.key;
        std::vector<float> out;
        ASSERT_TRUE (processUntil (filter, [&] { return ! filter.isLoading() && filter.getStandbyKey() != 0; }, &out));
        ASSERT_TRUE (processUntil (filter, [&] { return ! filter.isCrossfading(); }, &out));
        EXPECT_EQ (playingKey (filter), wanted);
        EXPECT_NEAR (out.back(), switchBack ? 2.0f : 20.0f, 1.0e-3f);
        EXPECT_EQ (rec.built().size(), 2u) << "the load asked for was answered by the set built to stand by";
    }
}

/** Runs the loader's commands only once released: a machine so busy that the loader falls
    behind the switches (sets on their way back stay on their way). */
struct LoaderHold
{
    std::shared_ptr<juce::WaitableEvent> release = std::make_shared<juce::WaitableEvent> (true);

    struct Payload
    {
        std::shared_ptr<juce::WaitableEvent> release;
        void call() { release->wait (-1); }
    };

    void holdBack (KorvModelFilter::CommandQueue& queue) const
    {
        auto command = KorvModelFilter::Command::make (Payload { release });
        ASSERT_TRUE (queue.post (command));
    }

    ~LoaderHold() { release->signal(); }
};

// Channels flicked faster than the sets can come back: each request is held while its set is
// fading out or is here already, and the next one supersedes it, until the slots for superseded
// loads are full and the owner's newest pack can no longer be handed over. The held load then
// goes to the loader, superseded, instead of keeping the newest request out for good (the amp
// stayed on the channel chosen before the last, with its load pending for ever). With the loader
// free or held back meanwhile, the last choice plays and nothing is built.
TEST (KorvModelFilter, SwitchesFasterThanTheSetsComeBackEndOnTheLastChoiceWithoutABuild)
{
    for (const bool loaderHeldBack : { false, true })
    {
        SCOPED_TRACE (loaderHeldBack ? "loader held back during the switches" : "loader free");
        RecordingBuilder rec;
        auto queue = std::make_shared<KorvModelFilter::CommandQueue>();
        KorvModelFilter filter (queue, rec.builder());
        filter.prepare (hostRate, block);
        Channel normal { { 1, 2, 3, 4 } }, red { { 10, 20, 30, 40 } };
        playWithOtherStandingBy (filter, normal, red);
        rec.state->holdNext = true; // a build would hold the loader for good: the case would time out

        LoaderHold hold;
        if (loaderHeldBack)
        {
            hold.release->reset();
            hold.holdBack (*queue);
        }

        // To red (standing by: it plays at once, normal fades out), then back and forth with no
        // block between: every request is held, and the fourth fills the superseded slots.
        auto first = red.pack();
        ASSERT_TRUE (filter.loadPack (first, 0.0f, red.key));
        oneBlock (filter);
        ASSERT_EQ (playingKey (filter), red.key);

        for (int k = 0; k < 4; ++k)
        {
            const auto& to = k % 2 == 0 ? normal : red;
            auto p = to.pack();
            ASSERT_TRUE (filter.loadPack (p, 0.0f, to.key)) << "switch " << k;
        }

        // The last choice, normal, as the amp hands it over: retried each block while it is
        // refused, with the blocks told that a pack waits.
        auto last = normal.pack();
        bool handedOver = false;
        std::vector<float> io ((size_t) block, 1.0f);
        const auto runBlocks = [&] (int count) {
            for (int b = 0; b < count; ++b)
            {
                if (! handedOver)
                    handedOver = filter.loadPack (last, 0.0f, normal.key);
                std::fill (io.begin(), io.end(), 1.0f);
                filter.process (io.data(), io.data(), block, 0.5f, ! handedOver, false);
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        };

        runBlocks (20); // 200 ms of blocks: the crossfade is long over
        EXPECT_TRUE (handedOver) << "the newest pack was kept out";
        hold.release->signal();

        for (int b = 0; b < 5000 && ! (playingKey (filter) == normal.key && ! filter.isCrossfading() && ! filter.isLoading()); ++b)
            runBlocks (1);

        EXPECT_EQ (playingKey (filter), normal.key) << "the last choice is what plays";
        EXPECT_FALSE (filter.isLoading());
        EXPECT_NEAR (io.back(), 2.0f, 1.0e-3f);
        EXPECT_EQ (rec.built().size(), 2u) << "a set was built again";
        rec.state->holdNext = false;
        rec.state->release.signal();
    }
}

// A prepare brings the set standing by to the new format, so a switch right after it is as
// quick as before and plays at the new rate.
TEST (KorvModelFilter, AfterAPrepareTheSetStandingByFollowsTheNewFormat)
{
    TwoChannels t;
    auto& [rec, filter, normal, red] = t;
    playWithOtherStandingBy (filter, normal, red);

    filter.prepare (44100.0, 256);
    auto p = red.pack();
    ASSERT_TRUE (filter.loadPack (p, 0.0f, red.key));
    oneBlock (filter, 256);
    EXPECT_EQ (playingKey (filter), red.key);
    ASSERT_TRUE (filter.getCurrentSet()->isResampling()) << "prepared for the new host rate";
    EXPECT_EQ (rec.built().size(), 2u);
}

TEST (KorvModelFilter, ALoadForADestroyedAmpOnlyFreesItsPack)
{
    RecordingBuilder rec;
    auto queue = std::make_shared<KorvModelFilter::CommandQueue>();
    {
        KorvModelFilter filter (queue, rec.builder());
        filter.prepare (hostRate, block);

        rec.state->holdNext = true;
        auto running = pack ({ 1 }), queued = pack ({ 2 });
        ASSERT_TRUE (filter.loadPack (running, 0.0f));
        ASSERT_TRUE (rec.state->entered.wait (5000));
        ASSERT_TRUE (filter.loadPack (queued, 0.0f));
        EXPECT_EQ (queue->getNumWaiting(), 1);
    }

    rec.state->release.signal();
    ASSERT_TRUE (waitFor ([&] { return queue->getNumWaiting() == 0; }));
    queue.reset(); // joins the loader
    EXPECT_EQ (rec.built().size(), 1u);
}

TEST (KorvModelFilter, CommandsLeftInTheRingAreDiscardedWithTheQueue)
{
    RecordingBuilder rec;
    auto queue = std::make_shared<KorvModelFilter::CommandQueue>();
    std::atomic<int> ran { 0 }, destroyed { 0 };

    struct Count
    {
        std::atomic<int>* ran;
        std::atomic<int>* destroyed;
        Count (std::atomic<int>* r, std::atomic<int>* d) : ran (r), destroyed (d) {}
        Count (Count&& other) noexcept : ran (std::exchange (other.ran, nullptr)), destroyed (std::exchange (other.destroyed, nullptr)) {}
        ~Count()
        {
            if (destroyed != nullptr)
                ++*destroyed;
        }
        void call() { ++*ran; }
    };

    {
        KorvModelFilter filter (queue, rec.builder());
        filter.prepare (hostRate, block);
        rec.state->holdNext = true;
        auto running = pack ({ 1 });
        ASSERT_TRUE (filter.loadPack (running, 0.0f));
        ASSERT_TRUE (rec.state->entered.wait (5000));
    }

    auto c = KorvModelFilter::Command::make (Count { &ran, &destroyed });
    ASSERT_TRUE (queue->post (c));

    // the queue asks its thread to stop before the held load is released, so the loader ends
    // after that load and the waiting command is destroyed without running
    std::thread releaser ([&] {
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        rec.state->release.signal();
    });
    queue.reset();
    releaser.join();

    EXPECT_EQ (ran.load(), 0);
    EXPECT_EQ (destroyed.load(), 1);
}

TEST (KorvModelFilter, LoaderThreadIsTheSharedKorvAmpQueue)
{
    auto a = KorvModelFilter::CommandQueue::getShared();
    auto b = KorvModelFilter::CommandQueue::getShared();
    EXPECT_EQ (a, b);
    EXPECT_EQ (a->getThreadName(), "KorvAmp command queue");
}

TEST (KorvModelFilter, LoaderSleepsWhileNothingIsQueuedAndWakesForAPost)
{
    // A loader that looked for work every few milliseconds went to sleep (a voluntary context
    // switch) that often; one that waits for a post does not wake at all.
    auto queue = KorvModelFilter::CommandQueue::getShared();
    struct Flag
    {
        std::atomic<int>* count;
        explicit Flag (std::atomic<int>* c) : count (c) {}
        Flag (Flag&& other) noexcept : count (std::exchange (other.count, nullptr)) {}
        void call() { ++*count; }
    };
    std::atomic<int> ran { 0 };
    const auto postAndWait = [&] (int expectedRuns) {
        auto command = KorvModelFilter::Command::make (Flag { &ran });
        ASSERT_TRUE (queue->post (command));
        ASSERT_TRUE (waitFor ([&] { return ran.load() == expectedRuns; }));
    };
    postAndWait (1);

    const auto before = testutil::voluntarySwitchesOfThreads ("KorvAmp command");
    ASSERT_GE (before, 0);
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    // One for a loader that was still on its way to sleep when counted.
    EXPECT_LE (testutil::voluntarySwitchesOfThreads ("KorvAmp command") - before, 1);

    // A try-post, as the audio thread makes, wakes it as well.
    auto command = KorvModelFilter::Command::make (Flag { &ran });
    ASSERT_TRUE (queue->tryPost (command));
    ASSERT_TRUE (waitFor ([&] { return ran.load() == 2; }));
}
