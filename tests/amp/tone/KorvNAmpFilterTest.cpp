#include "amp/model/Linear.h"
#include "amp/model/NoSoundModel.h"
#include "amp/sets/ModelSet.h"
#include "amp/tone/KorvNAmpFilter.h"
#include "tests/amp/tone/ToneTestSignals.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;

/** Builds sets whose models are plain gains; the "pack" is the gain as one float. Records every
    pack it was asked to build. */
struct GainSetBuilder
{
    std::mutex mutex;
    std::vector<float> built;

    nmdl::KorvModelFilter::SetBuilder get()
    {
        return [this] (const juce::MemoryBlock& pack, double hostRateHz, int maxBlockSize, float levelDb)
        {
            const float gain = *static_cast<const float*> (pack.getData());
            {
                const std::lock_guard<std::mutex> lock (mutex);
                built.push_back (gain);
            }
            std::vector<std::unique_ptr<nmdl::NeuralModel>> models;
            models.push_back (std::make_unique<nmdl::NoSoundModel>());
            for (int i = 0; i < 3; ++i)
                models.push_back (std::make_unique<nmdl::Linear> (1, false, std::vector<float> { gain }));
            return std::make_unique<nmdl::KorvModelFilter::ModelSet> (std::move (models), levelDb, hostRateHz, 48000.0,
                                                                      maxBlockSize);
        };
    }

    std::vector<float> builtPacks()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return built;
    }
};

/** An amp block with neutral settings: master centre, level 0 dB, presence centre. */
std::unique_ptr<nmdl::KorvNAmpFilter> makeAmp (nmdl::KorvModelFilter::SetBuilder builder = {})
{
    auto amp = std::make_unique<nmdl::KorvNAmpFilter> (nullptr, std::move (builder));
    amp->setMaster (0.5f);
    amp->setOutputLevel (0.0f);
    amp->setPresence (0.5f);
    amp->setGain (1.0f);
    amp->prepare (blockSize, rate);
    return amp;
}

void runBlock (nmdl::KorvNAmpFilter& amp, juce::AudioBuffer<float>& buffer)
{
    amp.process (buffer, nmdl::KorvNAmpFilter::StereoInput::no);
}

/** A 1 kHz sine of amplitude 0.1 through the amp, one block at a time; each block's peak. */
struct SinePlayer
{
    nmdl::KorvNAmpFilter& amp;
    juce::AudioBuffer<float> buffer { 1, blockSize };
    int played = 0;

    explicit SinePlayer (nmdl::KorvNAmpFilter& a) : amp (a) {}

    float block()
    {
        for (int i = 0; i < blockSize; ++i, ++played)
            buffer.setSample (0, i, 0.1f * (float) std::sin (2.0 * tonetest::pi * 1000.0 * played / rate));
        runBlock (amp, buffer);
        return buffer.getMagnitude (0, 0, blockSize);
    }
};

double ampGainDb (nmdl::KorvNAmpFilter& amp, double hz, float amplitude = 0.1f)
{
    const int n = (int) rate / 2;
    juce::AudioBuffer<float> buffer (1, blockSize);
    double inSum = 0.0, outSum = 0.0;

    for (int offset = 0; offset < n; offset += blockSize)
    {
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (0, i, amplitude * (float) std::sin (2.0 * tonetest::pi * hz * (offset + i) / rate));

        const double in = tonetest::rms (buffer.getReadPointer (0), blockSize);
        runBlock (amp, buffer);

        if (offset >= n / 2)
        {
            inSum += in * in;
            outSum += std::pow (tonetest::rms (buffer.getReadPointer (0), blockSize), 2.0);
        }
    }

    return 10.0 * std::log10 (outSum / inSum);
}

template <typename Condition>
bool processUntil (nmdl::KorvNAmpFilter& amp, Condition condition, int timeoutMs = 5000)
{
    juce::AudioBuffer<float> buffer (1, blockSize);
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        buffer.clear();
        runBlock (amp, buffer);
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    return true;
}
} // namespace

TEST (KorvNAmpFilter, MasterTable)
{
    struct Case { float master; float pre; float post; };
    const Case cases[] { { 1.0f, 1.9953f, 2.5119f }, { 0.75f, 1.4125f, 1.5849f }, { 0.5f, 1.0f, 1.0f },
                         { 0.25f, 1.0f, 0.5f },      { 0.0f, 1.0f, 0.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.master);
        const auto g = nmdl::KorvNAmpFilter::masterGainsFor (c.master);
        EXPECT_NEAR (g.pre, c.pre, 1.0e-4f);
        EXPECT_NEAR (g.post, c.post, 1.0e-4f);

        auto amp = makeAmp();
        amp->setMaster (c.master);
        amp->prepare (blockSize, rate);
        EXPECT_NEAR (amp->getPreGain().target, c.pre, 1.0e-4f);
        EXPECT_NEAR (amp->getPostGainTarget(), c.post, 1.0e-4f);
    }

    // Master 0 is silence.
    auto amp = makeAmp();
    amp->setMaster (0.0f);
    EXPECT_LT (ampGainDb (*amp, 1000.0), -100.0);
}

TEST (KorvNAmpFilter, MasterMoveRampsWithinFiveMilliseconds)
{
    auto amp = makeAmp();
    amp->setMaster (1.0f);
    amp->prepare (blockSize, rate);
    amp->setMaster (0.25f);
    juce::AudioBuffer<float> buffer (1, 240);
    buffer.clear();
    amp->process (buffer, nmdl::KorvNAmpFilter::StereoInput::no);

    EXPECT_FALSE (amp->getPreGain().isMoving());
    EXPECT_FLOAT_EQ (amp->getPreGain().current, 1.0f);
    EXPECT_FALSE (amp->getOutputGain().isMoving());
    EXPECT_FLOAT_EQ (amp->getOutputGain().getCurrent(), 0.5f);
}

TEST (KorvNAmpFilter, PresenceTable)
{
    struct Case { float knob; float gainDb; };
    const Case cases[] { { 0.0f, -4.0f }, { 0.25f, -2.0f }, { 0.5f, 0.0f }, { 0.75f, 6.0f }, { 1.0f, 12.0f } };
    auto amp = makeAmp();

    for (const auto& c : cases)
    {
        amp->setPresence (c.knob);
        EXPECT_FLOAT_EQ (amp->getPresenceGainDb(), c.gainDb) << c.knob;
    }

    amp->setPresence (0.51f);
    EXPECT_GT (amp->getPresenceGainDb(), 0.0f);
    EXPECT_LT (amp->getPresenceGainDb(), 0.5f);
    amp->setPresence (0.49f);
    EXPECT_LT (amp->getPresenceGainDb(), 0.0f);
    EXPECT_GT (amp->getPresenceGainDb(), -0.5f);

    // The band's dB value doubles at its centre: +12 is heard as +24 dB at 2500 Hz.
    amp->setPresence (1.0f);
    EXPECT_NEAR (ampGainDb (*amp, 2500.0, 0.01f), 24.0, 0.1);
}

TEST (KorvNAmpFilter, LevelTable)
{
    struct Case { float db; float gain; };
    const Case cases[] { { -18.0f, 0.1259f }, { 18.0f, 7.9433f }, { 0.0f, 1.0f }, { -100.0f, 0.0f }, { -120.0f, 0.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.db);
        auto amp = makeAmp();
        amp->setOutputLevel (c.db);
        amp->prepare (blockSize, rate);
        EXPECT_NEAR (amp->getLevelGainTarget(), c.gain, 1.0e-4f);
    }
}

TEST (KorvNAmpFilter, CleanPathBeforeTheFirstSet)
{
    auto amp = makeAmp();
    // Drive, DC blocker, presence and gains pass a mid-band sine unchanged at centre settings.
    EXPECT_NEAR (ampGainDb (*amp, 1000.0), 0.0, 0.05);

    // The clip holds the driven signal inside full scale; the level after it may exceed it.
    amp->setOutputLevel (6.0f);
    juce::AudioBuffer<float> buffer (1, blockSize);

    for (int b = 0; b < 10; ++b)
    {
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (0, i, 3.0f * (float) std::sin (0.1 * i));
        runBlock (*amp, buffer);
    }

    EXPECT_NEAR (buffer.getMagnitude (0, 0, blockSize), std::pow (10.0f, 6.0f / 20.0f), 0.02f);
}

TEST (KorvNAmpFilter, ToneStackRunsOnlyWhenEnabled)
{
    auto amp = makeAmp();
    amp->setAmpType (23);
    testutil::runMessageLoopFor (20);
    EXPECT_NEAR (ampGainDb (*amp, 5000.0), 0.0, 0.05);
    amp->setToneStackEnabled (true);

    ToneStackCircuit reference (23, rate);
    reference.prepare (blockSize, rate);

    for (const double hz : { 100.0, 5000.0 })
    {
        double expectedDb = reference.getNetwork().gainDb (hz, rate) + 20.0 * std::log10 (reference.getLevel());

        for (int i = 0; i < reference.getNumSections(); ++i)
            expectedDb += eqDesignGainDb (reference.getSection (i).getDesign(), hz, rate);

        EXPECT_NEAR (ampGainDb (*amp, hz), expectedDb, 0.05) << hz;
    }
}

TEST (KorvNAmpFilter, ChannelOneEqualsChannelZeroAndStereoFolds)
{
    auto amp = makeAmp();
    amp->setPresence (0.8f);
    juce::AudioBuffer<float> buffer (2, blockSize);

    for (int i = 0; i < blockSize; ++i)
    {
        buffer.setSample (0, i, 0.2f * (float) std::sin (0.05 * i));
        buffer.setSample (1, i, 0.6f);
    }

    runBlock (*amp, buffer);

    for (int i = 0; i < blockSize; ++i)
        ASSERT_EQ (buffer.getSample (1, i), buffer.getSample (0, i)) << i;

    // Stereo input: (left + right) / 2 enters the amp.
    auto folded = makeAmp();
    auto reference = makeAmp();
    juce::AudioBuffer<float> stereo (2, blockSize), mono (1, blockSize);

    for (int i = 0; i < blockSize; ++i)
    {
        stereo.setSample (0, i, 0.2f);
        stereo.setSample (1, i, 0.4f);
        mono.setSample (0, i, 0.3f);
    }

    folded->process (stereo, nmdl::KorvNAmpFilter::StereoInput::yes);
    reference->process (mono, nmdl::KorvNAmpFilter::StereoInput::no);

    for (int i = 0; i < blockSize; ++i)
        ASSERT_FLOAT_EQ (stereo.getSample (0, i), mono.getSample (0, i)) << i;
}

TEST (KorvNAmpFilter, FirstSetFadesInAndOnlyTheLastPackIsLoaded)
{
    GainSetBuilder builder;
    auto amp = makeAmp (builder.get());

    const float first = 3.0f, second = 2.0f;
    amp->setModelPack (&first, sizeof (first), 0.0f);
    amp->setModelPack (&second, sizeof (second), 0.0f);

    ASSERT_TRUE (processUntil (*amp, [&] { return amp->getStage().getModelFilter().hasSet(); }));
    EXPECT_EQ (builder.builtPacks(), std::vector<float> { second });
    EXPECT_FALSE (amp->hasPendingPack());

    // The set fades in over 50 ms (2400 samples) from the dry path: a sine doubles.
    juce::AudioBuffer<float> buffer (1, 4800);
    for (int i = 0; i < 4800; ++i)
        buffer.setSample (0, i, 0.1f * (float) std::sin (2.0 * tonetest::pi * 1000.0 * i / rate));

    amp->process (buffer, nmdl::KorvNAmpFilter::StereoInput::no);
    const auto windowRms = [&] (int start) { return tonetest::rms (buffer.getReadPointer (0) + start, 240); };
    const double dry = 0.1 / std::sqrt (2.0);

    // The block in which the set was adopted already ran the first blockSize samples of the fade.
    for (const int start : { 0, 960, 1920 })
    {
        const double faded = std::min (1.0, (blockSize + start + 120) / 2400.0);
        EXPECT_NEAR (windowRms (start), dry * (1.0 + faded), dry * 0.02) << start;
    }

    EXPECT_NEAR (windowRms (4560), dry * 2.0, dry * 0.01);
}

TEST (KorvNAmpFilterRealTime, ProcessAllocatesNothingWithFiltersAndSet)
{
    GainSetBuilder builder;
    auto amp = makeAmp (builder.get());
    amp->setAmpType (23);
    amp->setToneStackEnabled (true);
    amp->setMultiCpu (false);
    testutil::runMessageLoopFor (20);
    const float gain = 1.5f;
    amp->setModelPack (&gain, sizeof (gain), 0.0f);
    ASSERT_TRUE (processUntil (*amp, [&] { return amp->getStage().getModelFilter().hasSet(); }));

    juce::AudioBuffer<float> buffer (2, blockSize);
    const auto noise = tonetest::makeNoise (blockSize);
    long allocations = 0, deallocations = 0;
    {
        testutil::ScopedAllocationCounter counter;

        for (int b = 0; b < 100; ++b)
        {
            buffer.copyFrom (0, 0, noise.data(), blockSize);
            amp->process (buffer, nmdl::KorvNAmpFilter::StereoInput::no);
        }

        allocations = counter.allocations();
        deallocations = counter.deallocations();
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (deallocations, 0);

    // Changes like a preset's: tone stack, presence, level and knob at once, so the filters
    // crossfade on the model stage's two sounds while the knob moves.
    for (int change = 0; change < 4; ++change)
    {
        amp->setToneControl (change % 3, 0.2f + 0.2f * (float) change);
        amp->setPresence (0.25f * (float) change);
        amp->setOutputLevel (-3.0f * (float) change);
        amp->setGain (change % 2 == 0 ? 0.4f : 0.9f);
        testutil::runMessageLoopFor (20); // builds the new circuit

        testutil::ScopedAllocationCounter counter;
        for (int b = 0; b < 20; ++b)
        {
            buffer.copyFrom (0, 0, noise.data(), blockSize);
            amp->process (buffer, nmdl::KorvNAmpFilter::StereoInput::no);
        }
        EXPECT_EQ (counter.allocations(), 0) << change;
        EXPECT_EQ (counter.deallocations(), 0) << change;
    }
}

TEST (KorvNAmpFilterConcurrency, SettersWhileAudioRuns)
{
    GainSetBuilder builder;
    auto amp = makeAmp (builder.get());
    amp->setAmpType (23);
    amp->setToneStackEnabled (true);
    testutil::runMessageLoopFor (20);

    std::atomic<bool> stop { false }, finite { true };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        int n = 0;
        while (! stop.load())
        {
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (0, i, 0.3f * (float) std::sin (0.03 * n++));
            amp->process (buffer, nmdl::KorvNAmpFilter::StereoInput::no);
            for (int i = 0; i < blockSize; ++i)
                if (! std::isfinite (buffer.getSample (1, i)))
                    finite.store (false);
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }
    });

    for (int i = 0; i < 40; ++i)
    {
        const float x = (float) (i % 10) / 9.0f;
        amp->setMaster (x);
        amp->setPresence (1.0f - x);
        amp->setOutputLevel (-18.0f + 36.0f * x);
        amp->setGain (x);
        amp->setToneControl (i % 3, x);
        if (i % 10 == 0)
        {
            const float g = 1.0f + x;
            amp->setModelPack (&g, sizeof (g), -3.0f);
        }
        testutil::runMessageLoopFor (3);
    }

    stop.store (true);
    audio.join();
    EXPECT_TRUE (finite.load());
}

// The output gain moving in step with a crossfade of the model stage makes the whole path
// crossfade: gain times mix never rises above the louder of the old and the new path, where a
// linear gain ramp of the same length overshoots (a quiet model fading in under a gain that has
// already risen).
TEST (GainGlide, FollowingACrossfadeNeverRisesAboveEitherPath)
{
    struct Case { float g0, g1, v0, v1; bool linearOvershoots; };
    const Case cases[] { { 1.0f, 4.0f, 1.0f, 0.25f, true }, { 4.0f, 1.0f, 0.25f, 1.0f, true }, { 0.5f, 2.0f, 1.0f, 1.0f, false },
                         { 2.0f, 0.5f, 0.3f, 1.2f, true }, { 1.0e-6f, 1.0f, 1.0f, 1.0f, false } };
    const int length = 1200;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.g0 << " -> " << c.g1);
        const float louder = std::max (c.g0 * c.v0, c.g1 * c.v1);
        nmdl::GainGlide glide;
        glide.setRampLength (240);
        glide.jumpTo (c.g0);
        glide.startMove (length);
        glide.setTarget (c.g1);
        float worstLinear = 0.0f;

        for (int i = 0; i < length + 100; ++i)
        {
            const float u = std::min (1.0f, (float) (i + 1) / (float) length);
            float sample = (1.0f - u) * c.v0 + u * c.v1;
            worstLinear = std::max (worstLinear, (c.g0 + (c.g1 - c.g0) * u) * sample);
            glide.process (&sample, 1);
            ASSERT_LE (sample, louder * 1.00001f) << i;
        }

        EXPECT_FLOAT_EQ (glide.getCurrent(), c.g1);
        EXPECT_FALSE (glide.isMoving());
        EXPECT_EQ (worstLinear > louder * 1.01f, c.linearOvershoots);
    }

    // A target set halfway through follows the rest of the crossfade from the gain reached.
    nmdl::GainGlide glide;
    glide.setRampLength (240);
    glide.jumpTo (1.0f);
    glide.startMove (1000);
    std::vector<float> ones (500, 1.0f);
    glide.process (ones.data(), 500);
    EXPECT_FLOAT_EQ (ones.back(), 1.0f);
    glide.setTarget (2.0f);
    EXPECT_TRUE (glide.isFollowing());
    std::vector<float> rest (500, 1.0f);
    glide.process (rest.data(), 500);
    EXPECT_NEAR (rest[249], 1.0f / (0.5f / 1.0f + 0.5f / 2.0f), 1.0e-2f);
    EXPECT_FLOAT_EQ (rest.back(), 2.0f);

    // Without a crossfade a new target ramps straight over the ramp length.
    glide.setTarget (1.0f);
    EXPECT_FALSE (glide.isFollowing());
    std::vector<float> straight (240, 1.0f);
    glide.process (straight.data(), 240);
    EXPECT_NEAR (straight[119], 1.5f, 1.0e-2f);
    EXPECT_FLOAT_EQ (straight.back(), 1.0f);
}

// Another channel's pack that is not built yet: the set playing goes on as it was (the level
// given meanwhile belongs to the new set, however loud it would make the old one), never
// silent, until the new set is there; that crossfades in at the settings given meanwhile, never
// above where it ends.
TEST (KorvNAmpFilter, AChannelChangeKeepsTheOldSetPlayingUntilTheNewOneIsBuilt)
{
    std::atomic<bool> release { false };
    GainSetBuilder gains;
    auto inner = gains.get();
    auto amp = makeAmp ([&] (const juce::MemoryBlock& pack, double hostRateHz, int maxBlockSize, float levelDb)
                        {
                            if (*static_cast<const float*> (pack.getData()) == 2.0f)
                                while (! release.load())
                                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
                            return inner (pack, hostRateHz, maxBlockSize, levelDb);
                        });
    const float first = 1.0f, second = 2.0f;
    amp->setModelPack (&first, sizeof (first), 0.0f);
    ASSERT_TRUE (processUntil (*amp, [&] { auto& f = amp->getStage().getModelFilter(); return f.hasSet() && ! f.isCrossfading(); }));

    SinePlayer play (*amp);
    const float before = play.block();
    ASSERT_GT (before, 0.01f);

    // The new channel with a level 12 dB up: the old set must not play it.
    amp->setModelPack (&second, sizeof (second), 0.0f);
    amp->setOutputLevel (12.0f);
    for (int b = 0; b < 20; ++b)
        ASSERT_NEAR (play.block(), before, before * 0.005f) << "block " << b << ": the set playing goes on as it was";

    release.store (true);
    ASSERT_TRUE (processUntil (*amp, [&] { return ! amp->getStage().getModelFilter().isLoadInFlight(); }));
    const float after = 0.1f * 2.0f * std::pow (10.0f, 12.0f / 20.0f);
    float last = 0.0f;
    for (int b = 0; b < 30; ++b)
    {
        last = play.block();
        ASSERT_LE (last, after * 1.005f) << b;
        ASSERT_GE (last, before * 0.995f) << b;
    }
    EXPECT_NEAR (last, after, after * 0.01f);
}

// The other channel's pack handed over as the spare stands by once built: the change to it
// starts crossfading in the block that follows, with the settings given for it, and nothing is
// built again for it or for the way back.
TEST (KorvNAmpFilter, WithTheOtherChannelStandingByAChannelChangeCrossfadesAtOnce)
{
    GainSetBuilder gains;
    auto amp = makeAmp (gains.get());
    const float first = 1.0f, second = 2.0f;
    amp->setModelPack (&first, sizeof (first), 0.0f);
    amp->setSparePack (&second, sizeof (second), 0.0f);
    auto& models = amp->getStage().getModelFilter();
    ASSERT_TRUE (processUntil (*amp, [&] { return models.hasSet() && ! models.isCrossfading() && models.getStandbyKey() != 0; }));

    SinePlayer play (*amp);
    const float before = play.block();
    const auto master = nmdl::KorvNAmpFilter::masterGainsFor (0.75f);
    const float after = 0.1f * 2.0f * master.pre * master.post * std::pow (10.0f, 12.0f / 20.0f);

    // The new channel with its drive and level: both come with its set, in the first block.
    amp->setModelPack (&second, sizeof (second), 0.0f);
    amp->setOutputLevel (12.0f);
    amp->setMaster (0.75f);
    std::vector<float> peaks;
    for (int b = 0; b < 20; ++b)
    {
        peaks.push_back (play.block());
        if (b == 0)
        {
            EXPECT_FLOAT_EQ (amp->getPreGain().target, master.pre) << "the drive came after the set";
        }
    }

    EXPECT_GT (peaks[0], before * 1.01f) << "the new set and its level come in the first block";
    for (size_t b = 0; b < peaks.size(); ++b)
        ASSERT_LE (peaks[b], after * 1.005f) << b;
    EXPECT_NEAR (peaks.back(), after, after * 0.01f);

    // and back, as quick: the set that stopped playing stands by
    ASSERT_TRUE (processUntil (*amp, [&] { return models.getStandbyKey() != 0 && ! models.isCrossfading(); }));
    amp->setModelPack (&first, sizeof (first), 0.0f);
    amp->setOutputLevel (0.0f);
    amp->setMaster (0.5f);
    play.block();
    EXPECT_TRUE (models.isCrossfading());
    EXPECT_EQ (gains.builtPacks(), (std::vector<float> { 1.0f, 2.0f }));
}

namespace
{
/** Sets whose three real models grow louder along the knob (1x, 2x, 4x the packed gain), so a
    knob move is a move between two sounds. */
nmdl::KorvModelFilter::SetBuilder risingSetBuilder()
{
    return [] (const juce::MemoryBlock& pack, double hostRateHz, int maxBlockSize, float levelDb)
    {
        const float gain = *static_cast<const float*> (pack.getData());
        std::vector<std::unique_ptr<nmdl::NeuralModel>> models;
        models.push_back (std::make_unique<nmdl::NoSoundModel>());
        for (const float step : { 1.0f, 2.0f, 4.0f })
            models.push_back (std::make_unique<nmdl::Linear> (1, false, std::vector<float> { gain * step }));
        return std::make_unique<nmdl::KorvModelFilter::ModelSet> (std::move (models), levelDb, hostRateHz, 48000.0, maxBlockSize);
    };
}

struct AmpSetting
{
    float knob, bass, treble, presence, levelDb;
};

void applySetting (nmdl::KorvNAmpFilter& amp, const AmpSetting& s)
{
    amp.setGain (s.knob);
    amp.setToneControl (0, s.bass);
    amp.setToneControl (1, 0.5f);
    amp.setToneControl (2, s.treble);
    amp.setPresence (s.presence);
    amp.setOutputLevel (s.levelDb);
}

/** Plays a 3 kHz sine: a few blocks, or 100 ms. Returns the peak of the last `measured` blocks. */
float playSine (nmdl::KorvNAmpFilter& amp, int& phase, int blocks, int measured)
{
    juce::AudioBuffer<float> buffer (1, blockSize);
    float peak = 0.0f;
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < blockSize; ++i, ++phase)
            buffer.setSample (0, i, 0.05f * (float) std::sin (2.0 * tonetest::pi * 3000.0 * phase / rate));
        runBlock (amp, buffer);
        if (b >= blocks - measured)
            peak = std::max (peak, buffer.getMagnitude (0, 0, blockSize));
    }
    return peak;
}
} // namespace

// A preset change moves the tone stack, the presence, the level and often the model together.
// Each of the two settings plays the sine at about the same level (a bright tone stack at a low
// level, a dark one at a high level): on the way from one to the other no sample may stand out,
// as it does when the new level meets the old tone stack, or the tone stacks fade in series
// through the untoned signal, or the new tone stack plays the old model's louder sound.
TEST (KorvNAmpFilter, ToneLevelAndModelChangingTogetherNeverRiseAboveEitherSetting)
{
    const AmpSetting bright { 0.6f, 0.0f, 1.0f, 1.0f, 0.0f }, dark { 0.6f, 1.0f, 0.0f, 0.0f, 0.0f };
    struct Case
    {
        const char* name;
        float fromKnob, toKnob;
    };
    const Case cases[] { { "no model move", 0.6f, 0.6f }, { "to a louder model", 0.4f, 0.95f }, { "to a quieter model", 0.95f, 0.4f } };

    for (const auto& c : cases)
    {
        for (const bool brightFirst : { true, false })
        {
            SCOPED_TRACE (testing::Message() << c.name << (brightFirst ? ", bright to dark" : ", dark to bright"));
            auto amp = makeAmp (risingSetBuilder());
            amp->setAmpType (23);
            amp->setToneStackEnabled (true);
            const float packGain = 1.0f;
            amp->setModelPack (&packGain, sizeof (packGain), 0.0f);
            ASSERT_TRUE (processUntil (*amp, [&] { return amp->getStage().getModelFilter().hasSet(); }));

            // Each setting's own level, the dark one raised to play as loud as the bright one.
            AmpSetting from = brightFirst ? bright : dark, to = brightFirst ? dark : bright;
            from.knob = c.fromKnob;
            to.knob = c.toKnob;
            int phase = 0;
            const auto settle = [&] (const AmpSetting& s)
            {
                applySetting (*amp, s);
                testutil::runMessageLoopFor (20);
                return playSine (*amp, phase, 40, 10);
            };
            const float brightPeak = settle (brightFirst ? from : to);
            const float darkPeak = settle (brightFirst ? to : from);
            const float raiseDb = std::clamp (20.0f * std::log10 (brightPeak / darkPeak), -18.0f, 18.0f);
            (brightFirst ? to : from).levelDb = raiseDb;
            const float toPeak = settle (to);
            const float fromPeak = settle (from);
            ASSERT_GT (raiseDb, 6.0f) << "the dark setting must need a much higher level for the case to mean anything";

            applySetting (*amp, to);
            testutil::runMessageLoopFor (20);
            const float switchPeak = playSine (*amp, phase, 20, 20);
            EXPECT_LE (20.0f * std::log10 (switchPeak / std::max (fromPeak, toPeak)), 0.5f);
        }
    }
}
