#include "cabfx/conv/IrCabFilter.h"
#include "tests/cabfx/conv/CabTestBank.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <thread>

namespace
{
using ircab::IrCabFilter;

/** A filter over a 4 x 6 test bank (microphone ids 0, 5, 7, 15), both microphones on id 7, cuts
    off, prepared so that the blends are in place without a crossfade. */
struct CabFixture
{
    explicit CabFixture (double rate = 44100.0, int block = 64, bool stereo = true)
    {
        filter.setBank (cabtest::makeBank ({ 0, 5, 7, 15 }, 4, 6));
        filter.setStereo (stereo);

        for (int m = 0; m < 2; ++m)
        {
            filter.setMic (m, 7);
            filter.setLowCut (m, 20.0f);
            filter.setHighCut (m, 20000.0f);
            filter.setPan (m, 50);
            filter.setLevel (m, 50);
        }

        sampleRate = rate;
        blockSize = block;
    }

    /** Hands the current blends over and rebuilds the engines from them without a crossfade. */
    void settle()
    {
        filter.prepare (sampleRate, blockSize);
        juce::AudioBuffer<float> silence (2, blockSize);
        silence.clear();
        filter.process (juce::dsp::AudioBlock<float> (silence));
        filter.prepare (sampleRate, blockSize);
    }

    /** Runs an impulse on both channels through the filter. */
    juce::AudioBuffer<float> impulseResponse (int length)
    {
        juce::AudioBuffer<float> buffer (2, length);
        buffer.clear();
        buffer.setSample (0, 0, 1.0f);
        buffer.setSample (1, 0, 1.0f);

        for (int start = 0; start < length; start += blockSize)
        {
            auto block = juce::dsp::AudioBlock<float> (buffer).getSubBlock (static_cast<size_t> (start),
                                                                         static_cast<size_t> (std::min (blockSize, length - start)));
            filter.process (block);
        }

        return buffer;
    }

    juce::AudioBuffer<float> blendFor (int distance, int position, double hostRate) const
    {
        const auto& group = filter.getBank()->micGroups.at (7);
        const auto blend = IrCabFilter::blendGroup (group, IrCabFilter::computeAxis (4, distance), IrCabFilter::computeAxis (6, position));
        return cnv::Convolution::adaptToHostRate (blend, 44100.0, hostRate);
    }

    IrCabFilter filter;
    double sampleRate;
    int blockSize;
};

float levelGain (int value)
{
    return std::pow (10.0f, ((std::min (value, 100) - 1) * 12.0f / 99.0f - 6.0f) * 0.05f);
}

TEST (IrCabFilter, GridAxesFollowTheIntegerWeightRule)
{
    struct Case { int count; int value; int cell; int w0; int w1; };
    const Case cases[] {
        { 4, 15, 0, 55, 45 }, { 4, 33, 1, 100, 0 }, { 4, 34, 1, 98, 2 }, { 4, 40, 1, 80, 20 }, { 4, 41, 1, 77, 23 },
        { 4, 99, 2, 3, 97 }, { 4, 100, 2, 0, 100 }, { 6, 0, 0, 100, 0 }, { 6, 48, 2, 60, 40 }, { 6, 50, 2, 50, 50 },
        { 6, 100, 4, 0, 100 },
        // Outside the grid the Part defines: one cell, and more cells than 0..100 can address.
        { 1, 70, 0, 100, 0 }, { 0, 70, 0, 100, 0 }, { 200, 100, 100, 0, 100 }, { 6, -20, 0, 100, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.count) + " cells, value " + std::to_string (c.value));
        const auto a = IrCabFilter::computeAxis (c.count, c.value);
        EXPECT_EQ (a.cell, c.cell);
        EXPECT_EQ (a.weight0, c.w0);
        EXPECT_EQ (a.weight1, c.w1);
    }
}

TEST (IrCabFilter, MonoImpulseGivesLevelTimesPanTimesBlend)
{
    struct Case { double rate; int distance; int position; int level; int pan; };
    const Case cases[] { { 44100.0, 15, 48, 50, 50 }, { 48000.0, 40, 90, 100, 25 }, { 44100.0, 100, 0, 1, 80 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        CabFixture f (c.rate, 64, false);
        f.filter.setDistance (0, c.distance);
        f.filter.setPosition (0, c.position);
        f.filter.setLevel (0, c.level);
        f.filter.setPan (0, c.pan);
        f.filter.setPosition (1, 100); // ignored in mono mode
        f.settle();

        const auto out = f.impulseResponse (256);
        const auto expected = f.blendFor (c.distance, c.position, c.rate);
        const float p = c.pan / 100.0f;
        const float gain = levelGain (c.level);

        for (int k = 0; k < 200; ++k)
        {
            const float h = k < expected.getNumSamples() ? expected.getSample (0, k) : 0.0f;
            ASSERT_NEAR (out.getSample (0, k), h * gain * 2.0f * (1.0f - p), 2e-5f) << k;
            ASSERT_NEAR (out.getSample (1, k), h * gain * 2.0f * p, 2e-5f) << k;
        }
    }
}

TEST (IrCabFilter, StereoPansBothMicrophonesAndDelaysEachSide)
{
    CabFixture f (44100.0, 128, true);
    f.filter.setPosition (0, 20);
    f.filter.setPosition (1, 80);
    f.filter.setDistance (1, 66);
    f.filter.setPan (0, 25);
    f.filter.setPan (1, 75);
    f.filter.setLevel (0, 100);
    f.filter.setDelay (1, 10);
    f.settle();

    const auto out = f.impulseResponse (1024);
    const auto h0 = f.blendFor (0, 20, 44100.0);
    const auto h1 = f.blendFor (66, 80, 44100.0);
    const auto tap = [] (const juce::AudioBuffer<float>& h, int k) { return k >= 0 && k < h.getNumSamples() ? h.getSample (0, k) : 0.0f; };
    const float g0 = levelGain (100), g1 = levelGain (50);
    EXPECT_NEAR (g0, 1.9953f, 1e-4f);

    for (int k = 0; k < 600; ++k)
    {
        // Left: 1.5 m0 + 0.5 m1 one sample late; right: 0.5 m0 + 1.5 m1, 441 + 1 samples late.
        const float left = 1.5f * g0 * tap (h0, k - 1) + 0.5f * g1 * tap (h1, k - 1);
        const float right = 0.5f * g0 * tap (h0, k - 442) + 1.5f * g1 * tap (h1, k - 442);
        ASSERT_NEAR (out.getSample (0, k), left, 5e-5f) << k;
        ASSERT_NEAR (out.getSample (1, k), right, 5e-5f) << k;
    }
}

TEST (IrCabFilter, MakeUpOffsetTrimAndSilence)
{
    struct Case { float makeUpDb; double offsetDb; float trim; float expectedGain; };
    const Case cases[] { { -18.0f, 0.0, 1.0f, 0.12589f }, { 0.0f, 0.0, 0.70794576f, 0.70794576f },
                         { 6.0f, -6.0, 1.0f, 1.0f }, { -60.0f, -40.0, 1.0f, 0.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.makeUpDb);
        IrCabFilter filter;
        filter.setBank (cabtest::makeBank ({ 7 }, 2, 2, c.offsetDb));
        filter.setMakeUp (c.makeUpDb);
        filter.setStereo (false);
        filter.setPan (0, 50);
        filter.setLowCut (0, 20.0f);
        filter.setHighCut (0, 20000.0f);
        filter.prepare (44100.0, 64);
        filter.setOutputTrim (c.trim);

        // No microphone chosen: the convolution plays its unit impulse, so the gain shows directly.
        juce::AudioBuffer<float> buffer (2, 64);
        buffer.clear();
        buffer.setSample (0, 0, 1.0f);
        buffer.setSample (1, 0, 1.0f);
        filter.process (juce::dsp::AudioBlock<float> (buffer));
        EXPECT_NEAR (buffer.getSample (0, 0), c.expectedGain * 1.0f, 1e-4f);
        EXPECT_NEAR (buffer.getSample (1, 0), c.expectedGain * 1.0f, 1e-4f);
    }
}

TEST (IrCabFilter, OffPassesTheSignalAndUnknownMicrophonesAreIgnored)
{
    CabFixture f;
    f.settle();
    f.filter.setOn (false);
    juce::AudioBuffer<float> buffer (2, 64);

    for (int i = 0; i < 64; ++i)
        buffer.setSample (0, i, 0.01f * i), buffer.setSample (1, i, -0.01f * i);

    juce::AudioBuffer<float> copy (buffer);
    f.filter.process (juce::dsp::AudioBlock<float> (buffer));

    for (int i = 0; i < 64; ++i)
        ASSERT_EQ (buffer.getSample (0, i), copy.getSample (0, i));

    f.filter.setMic (0, 3); // not in the bank
    EXPECT_EQ (f.filter.getMic (0), 7);
    f.filter.setMic (5, 0); // no such microphone
    EXPECT_EQ (f.filter.getMic (1), 7);
}

struct RecordingListener : IrCabFilter::Listener
{
    void micChanged (IrCabFilter*, int mic, int id) override { calls.push_back ("mic " + std::to_string (mic) + " " + std::to_string (id)); }
    void distanceChanged (IrCabFilter*, int mic, int d) override { calls.push_back ("distance " + std::to_string (mic) + " " + std::to_string (d)); }
    void positionChanged (IrCabFilter*, int mic, int p) override { calls.push_back ("position " + std::to_string (mic) + " " + std::to_string (p)); }
    std::vector<std::string> calls;
};

// A new microphone is loaded from the moment its blend is made until the crossfade to its
// engine has ended; the offline render waits for exactly that.
TEST (IrCabFilter, FullyLoadedOnlyOnceTheNewBlendHasFadedIn)
{
    CabFixture f (48000.0, 256, true);
    f.settle();
    juce::AudioBuffer<float> silence (2, 256);
    silence.clear();
    f.filter.process (juce::dsp::AudioBlock<float> (silence));
    EXPECT_TRUE (f.filter.isFullyLoaded());

    f.filter.setMic (1, 15);
    EXPECT_FALSE (f.filter.isFullyLoaded()) << "the blend waits for the audio thread";

    bool faded = false;
    int blocks = 0;
    for (; blocks < 20000 && ! f.filter.isFullyLoaded(); ++blocks)
    {
        f.filter.process (juce::dsp::AudioBlock<float> (silence));
        faded = faded || f.filter.isMicFading (1);
        if (! faded)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    EXPECT_TRUE (faded) << "loaded only after the crossfade";
    EXPECT_TRUE (f.filter.isFullyLoaded());
    EXPECT_FALSE (f.filter.isMicFading (1));
    EXPECT_GE (blocks, (int) std::floor (0.05 * 48000.0 / 256)) << "at least the 50 ms crossfade";
}

// A microphone's level and pan wait for its new response: moved ahead of the crossfade they
// would play the old responses in a mix neither setting has (one microphone raised while both
// still sound as before). Until the new response fades in, the output is the old settings' own.
TEST (IrCabFilter, LevelAndPanWaitForTheMicrophonesNewResponse)
{
    bool checkedBeforeFade = false;
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        CabFixture switched (48000.0, 64, true), unchanged (48000.0, 64, true);
        for (auto* f : { &switched, &unchanged })
        {
            f->filter.setMic (0, 5);
            f->filter.setPan (0, 10);
            f->filter.setPan (1, 90);
            f->settle();
        }

        juce::Random random (36);
        juce::AudioBuffer<float> a (2, 64), b (2, 64);
        const auto playBlock = [&]
        {
            for (int i = 0; i < 64; ++i)
            {
                const float x = random.nextFloat() - 0.5f;
                for (auto* buffer : { &a, &b })
                    for (int ch = 0; ch < 2; ++ch)
                        buffer->setSample (ch, i, x);
            }
            switched.filter.process (juce::dsp::AudioBlock<float> (a));
            unchanged.filter.process (juce::dsp::AudioBlock<float> (b));
        };
        for (int block = 0; block < 20; ++block)
            playBlock();

        switched.filter.setMic (1, 15);
        switched.filter.setLevel (1, 100);
        switched.filter.setPan (1, 60);

        int blocksBeforeFade = 0;
        bool faded = false;
        for (int block = 0; block < 20000 && ! switched.filter.isFullyLoaded(); ++block)
        {
            playBlock();
            faded = faded || switched.filter.isMicFading (1);
            if (faded)
                continue;
            ++blocksBeforeFade;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 64; ++i)
                    ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << "block " << block << ", channel " << ch << ", sample " << i;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        ASSERT_TRUE (switched.filter.isFullyLoaded());
        // The loader may have built the new response before the first block after the change: the
        // crossfade then starts at once and nothing came before it to compare. Run it again.
        if (blocksBeforeFade == 0)
            continue;
        checkedBeforeFade = true;

        // Once the response is in, the new level and pan have arrived too.
        for (int block = 0; block < 60; ++block)
            playBlock();
        double power = 0.0, unchangedPower = 0.0;
        for (int i = 0; i < 64; ++i)
        {
            power += a.getSample (1, i) * a.getSample (1, i);
            unchangedPower += b.getSample (1, i) * b.getSample (1, i);
        }
        EXPECT_GT (power, unchangedPower) << "microphone 1 plays louder and more to the right";
        break;
    }
    EXPECT_TRUE (checkedBeforeFade) << "in 20 runs the new response was always in before the first block";
}

TEST (IrCabFilter, ListenersHearChangesButNotTheirOwn)
{
    IrCabFilter filter;
    filter.setBank (cabtest::makeBank ({ 0, 7 }, 4, 6));
    RecordingListener a, b;
    filter.addListener (&a);
    filter.addListener (&b);
    filter.addListener (&a);

    filter.setMic (0, 7, &b);
    filter.setDistance (1, 33);
    filter.setDistance (1, 33); // unchanged: no call
    filter.setPosition (0, 60, &a);

    EXPECT_EQ (a.calls, (std::vector<std::string> { "mic 0 7", "distance 1 33" }));
    EXPECT_EQ (b.calls, (std::vector<std::string> { "distance 1 33", "position 0 60" }));

    // A change made on another thread reaches the listeners on the message thread.
    std::thread other ([&] { filter.setPosition (1, 40); });
    other.join();
    EXPECT_TRUE (testutil::runMessageLoopUntil ([&] { return b.calls.size() == 3; }, 2000));
    EXPECT_EQ (b.calls.back(), "position 1 40");
    filter.removeListener (&a);
    filter.removeListener (&b);
}

TEST (IrCabFilterRealTime, SteadyProcessingNeitherAllocatesNorFrees)
{
    CabFixture f (48000.0, 128, true);
    f.settle();
    juce::AudioBuffer<float> buffer (2, 128);
    long allocations = 0, frees = 0;

    for (int round = 0; round < 40; ++round)
    {
        // Message-thread changes between blocks: new blends, ramps, cuts, delays, phase.
        f.filter.setPosition (round % 2, (round * 17) % 101);
        f.filter.setLevel (0, 20 + round);
        f.filter.setPan (1, round * 2);
        f.filter.setLowCut (0, round % 3 == 0 ? 400.0f : 60.0f);
        f.filter.setHighCut (1, 3000.0f + 100.0f * round);
        f.filter.setDelay (0, round % 10);
        f.filter.setPhase (1, round % 2 == 0);
        f.filter.setStereo (round % 5 != 0);
        f.filter.setOn (round % 7 != 3); // back on, it clears what it holds

        for (int b = 0; b < 8; ++b)
        {
            for (int i = 0; i < 128; ++i)
                buffer.setSample (0, i, std::sin (0.05f * (float) (i + b * 128))), buffer.setSample (1, i, 0.0f);

            testutil::ScopedAllocationCounter counter;
            f.filter.process (juce::dsp::AudioBlock<float> (buffer));
            allocations += counter.allocations();
            frees += counter.deallocations();
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (frees, 0);

    for (int i = 0; i < 128; ++i)
        ASSERT_TRUE (std::isfinite (buffer.getSample (0, i)) && std::isfinite (buffer.getSample (1, i)));
}
} // namespace

namespace
{
enum class Switch
{
    stereo, // STEREO off, then on again: the stereo side's delays and cuts come back
    mono,   // from mono, STEREO on, then off again: the mono side's cuts come back
    on      // the cabinet off, then on again: everything comes back
};

struct SwitchBackCase
{
    const char* name;
    Switch which;
    int delayMs;
};

/** A held chord, about -10 dBFS at its peaks, as a guitar would play into the cabinet. */
void fillChord (juce::AudioBuffer<float>& buffer, int64_t& frame, double rate)
{
    const double notesHz[] { 82.41, 123.47, 164.81, 207.65, 246.94, 329.63 };
    for (int i = 0; i < buffer.getNumSamples(); ++i, ++frame)
    {
        double s = 0.0;
        for (const double f : notesHz)
            s += 0.05 * std::sin (juce::MathConstants<double>::twoPi * f * (double) frame / rate);
        buffer.setSample (0, i, (float) s);
        buffer.setSample (1, i, (float) s);
    }
}

void setSwitch (IrCabFilter& filter, Switch which, bool switchedOn)
{
    if (which == Switch::on)
        filter.setOn (switchedOn);
    else
        filter.setStereo (which == Switch::stereo ? switchedOn : ! switchedOn);
}
} // namespace

// A path that a switch takes out of use and later brings back plays only what came in after:
// never what it held when it went out of use. Here the input rests long after the switch went
// off, so every path that ran has emptied: whatever sounds after the switch comes back on is
// audio from before, replayed.
TEST (IrCabFilter, APathSwitchedBackInPlaysNothingFromBefore)
{
    constexpr double rate = 48000.0;
    constexpr int block = 128;
    const SwitchBackCase cases[] {
        { "STEREO, delay 0", Switch::stereo, 0 },     { "STEREO, delay 20 ms", Switch::stereo, 20 },
        { "STEREO, delay 100 ms", Switch::stereo, 100 }, { "STEREO from mono", Switch::mono, 0 },
        { "ON, delay 0", Switch::on, 0 },             { "ON, delay 20 ms", Switch::on, 20 },
        { "ON, delay 100 ms", Switch::on, 100 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        CabFixture f (rate, block, c.which != Switch::mono);
        f.filter.setPosition (1, 70); // the microphones differ, so a switch of STEREO loads a new response
        for (int m = 0; m < 2; ++m)
        {
            // The cuts as the product starts with them: both filters carry memory.
            f.filter.setLowCut (m, 80.0f);
            f.filter.setHighCut (m, 12000.0f);
            f.filter.setDelay (m, c.delayMs);
        }
        f.settle();

        juce::AudioBuffer<float> buffer (2, block);
        int64_t frame = 0;
        const auto play = [&] (double seconds, bool chord)
        {
            for (int b = 0; b < (int) (seconds * rate / block); ++b)
            {
                if (chord)
                    fillChord (buffer, frame, rate);
                else
                    buffer.clear();
                f.filter.process (juce::dsp::AudioBlock<float> (buffer));
            }
        };

        play (0.5, true);
        setSwitch (f.filter, c.which, false);
        play (0.2, true);

        // Silence until whatever the switch loaded has faded in, and far longer than anything
        // that runs can ring.
        play (1.0, false);
        for (int wait = 0; wait < 20000 && ! f.filter.isFullyLoaded(); ++wait)
        {
            play (block / rate, false);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        ASSERT_TRUE (f.filter.isFullyLoaded());

        setSwitch (f.filter, c.which, true);
        float peak = 0.0f;
        for (int b = 0; b < (int) (0.5 * rate / block); ++b)
        {
            buffer.clear();
            f.filter.process (juce::dsp::AudioBlock<float> (buffer));
            peak = std::max ({ peak, buffer.getMagnitude (0, 0, block), buffer.getMagnitude (1, 0, block) });
        }

        std::printf ("[ figures  ] %s: peak after the switch %.1f dBFS\n", c.name,
                     juce::Decibels::gainToDecibels (peak, -200.0f));
        EXPECT_LT (peak, juce::Decibels::decibelsToGain (-120.0f, -200.0f)) << "the switch replayed audio from before it went off";
    }
}
