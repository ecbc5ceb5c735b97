/*
 * Drives the room and hall reverbs with impulses, noise and silence, and checks both the audio and
 * the internal values that the settings turn into. Tests of a single reverb get it from
 * makeReverb, set parameters by index and send a Stereo through run, which overwrites it with the
 * output. Tests of the switcher go through BtRoomAndHallReverb, whose named setters wait for
 * applyPendingChanges while its indexed setParameter acts at once. Levels glide and tails live on
 * inside an effect, so several tests play silence first, and comparisons start from a newly made
 * reverb. Sample counts are worked out for 44100 Hz.
 */
#include "cabfx/fx/BtRoomAndHallReverb.h"
#include "tests/cabfx/fx/FxTestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace
{
using namespace korv_effects;

struct Stereo
{
    std::vector<float> left, right;
};

// Input and output pointers name the same memory, so the effect has to work in place. The length
// comes from the left channel, so the right must be at least as long. The last block is cut short:
// 1000 samples in blocks of 64 give 15 full blocks and one of 40.
void run (KorvEffectDsp& effect, Stereo& s, int blockSize = 512)
{
    const int count = (int) s.left.size();
    for (int offset = 0; offset < count; offset += blockSize)
    {
        const int n = std::min (blockSize, count - offset);
        const float* in[2] { s.left.data() + offset, s.right.data() + offset };
        float* out[2] { s.left.data() + offset, s.right.data() + offset };
        effect.process (in, out, n);
    }
}

Stereo silence (int count)
{
    return { std::vector<float> ((size_t) count, 0.0f), std::vector<float> ((size_t) count, 0.0f) };
}

std::unique_ptr<KorvReverbBase> makeReverb (bool hall)
{
    std::unique_ptr<KorvReverbBase> r;
    if (hall)
        r = KorvReverbHall::create();
    else
        r = KorvReverbRoom::create();
    EXPECT_NE (r, nullptr);
    return r;
}

/** Index of the first sample whose magnitude exceeds the floor, or -1. */
int firstAbove (const std::vector<float>& v, float floor)
{
    for (size_t i = 0; i < v.size(); ++i)
        if (std::abs (v[i]) > floor)
            return (int) i;
    return -1;
}
} // namespace

TEST (Reverb, TimeSetsTheDecayOverEachVoicingsRange)
{
    struct Case
    {
        bool hall;
        float time;
        float decay;
    };
    // Halfway, a hall time of 45 must give 0.625 and not 0.5, the midpoint of 0.25 and 0.75, so a
    // straight-line mapping fails here. A room time of 200 must give the same 0.5 as 90, which
    // shows that the time is held to its range.
    const Case cases[] { { true, 0.0f, 0.25f }, { true, 90.0f, 0.75f }, { false, 0.0f, 0.125f }, { false, 90.0f, 0.5f },
                         { true, 45.0f, 0.625f }, { false, 200.0f, 0.5f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << (c.hall ? "hall " : "room ") << c.time);
        auto r = makeReverb (c.hall);
        r->setParameter (0, c.time);
        EXPECT_FLOAT_EQ (r->getEffectFloat (81), c.decay);
    }
}

TEST (Reverb, DampingAndLevelsFollowTheirLaws)
{
    auto r = makeReverb (false);
    r->setParameter (1, 0.0f);
    // The expected value has the one-pole form exp (-2 pi f / 44100). Setting 0 stands for f = 1
    // Hz, about 0.99986, and setting 100 for f = 1000 Hz, about 0.867.
    EXPECT_NEAR (r->getEffectFloat (27), std::exp (-2.0 * M_PI / 44100.0), 1e-7);
    r->setParameter (1, 100.0f);
    EXPECT_NEAR (r->getEffectFloat (27), std::exp (-2000.0 * M_PI / 44100.0), 1e-6);
    r->setParameter (2, 0.0f);
    EXPECT_FLOAT_EQ (r->getEffectFloat (31), 1.0f);
    r->setParameter (2, 100.0f);
    EXPECT_NEAR (r->getEffectFloat (31), 1.0 - std::exp (-1000.0 * M_PI / 44100.0), 1e-6);
    // Half way up the control gives 0.25, the square of 0.5, so a linear level would fail.
    r->setParameter (4, 50.0f);
    EXPECT_FLOAT_EQ (r->getEffectFloat (59), 0.25f);
}

TEST (Reverb, DryWetZeroPassesTheInputClampedOnceSmoothed)
{
    for (bool hall : { false, true })
    {
        SCOPED_TRACE (hall);
        auto r = makeReverb (hall);
        r->setParameter (4, 0.0f);
        // One second of silence lets the dry/wet glide settle at 0; without it the first noise
        // samples would still carry some of the default wet level.
        auto warm = silence (44100);
        run (*r, warm);

        // An amplitude of 1.3 pushes some left samples past full scale, so the clamp is really
        // used: 1.2 has to come out as 1.0. Only the left channel is compared.
        auto noise = fxtest::makeNoise (8192, 1.3f);
        Stereo s { noise, fxtest::makeNoise (8192, 0.6f, 77u) };
        run (*r, s);
        for (size_t i = 0; i < noise.size(); ++i)
        {
            // Only the denormal guard's rounding (half an ulp of |x| + 0.01) separates them.
            ASSERT_NEAR (s.left[i], std::clamp (noise[i], -1.0f, 1.0f), 6e-8f) << i;
        }
    }
}

TEST (Reverb, PreDelayShiftsTheTailBySamples)
{
    // Returns the index of the first wet sample after an impulse at index 0. The dry impulse has
    // to be wiped before the search, or firstAbove could stop at index 0 whatever the pre-delay
    // is.
    const auto onsetWith = [] (float preDelayMs)
    {
        auto r = makeReverb (false);
        r->setParameter (3, preDelayMs);
        auto s = silence (16384);
        s.left[0] = s.right[0] = 0.5f;
        run (*r, s);
        s.left[0] = 0.0f; // the dry impulse itself
        return firstAbove (s.left, 1e-6f);
    };

    auto r = makeReverb (false);
    r->setParameter (3, 100.0f);
    EXPECT_EQ (r->getEffectInt (87), 4410);
    r->setParameter (3, 0.0f);
    EXPECT_EQ (r->getEffectInt (87), 0);

    const int direct = onsetWith (0.0f);
    // Rules out -1 as well, the result when no tail was found.
    ASSERT_GT (direct, 0);
    // Subtracting the onset at zero pre-delay cancels the room's own delay to its first
    // reflection, which leaves 100 ms x 44.1 = 4410 samples.
    EXPECT_EQ (onsetWith (100.0f) - direct, 4410);
}

// A running reverb whose pre-delay lengthens must not take in again what it has already taken:
// the impulse went into the tank before the change, so the tail after it is the tail without
// the change (a replay would add a second onset, up to twice the wet level).
TEST (Reverb, LengtheningThePreDelayNeverReplaysInputTheTankHasTaken)
{
    for (const bool hall : { false, true })
    {
        SCOPED_TRACE (hall ? "hall" : "room");
        const auto tailWith = [hall] (float laterPreDelayMs)
        {
            auto r = makeReverb (hall);
            r->setParameter (3, 0.0f);
            r->setParameter (4, 100.0f);
            auto first = silence (1000), rest = silence (20000);
            first.left[0] = first.right[0] = 0.5f;
            run (*r, first, 64);
            // The impulse is 1000 samples old here. A read point that simply jumped back by 40 ms,
            // 1764 samples, would land before it and meet it again 764 samples into the rest; with
            // 150 ms, 6615 samples, that would be at 5615. Both places lie inside the 20000
            // samples compared.
            r->setParameter (3, laterPreDelayMs);
            run (*r, rest, 64);
            return rest;
        };

        const auto unchanged = tailWith (0.0f);
        for (const float ms : { 40.0f, 150.0f })
        {
            SCOPED_TRACE (ms);
            const auto lengthened = tailWith (ms);
            float worst = 0.0f, peak = 0.0f;
            for (size_t i = 0; i < unchanged.left.size(); ++i)
            {
                worst = std::max ({ worst, std::abs (lengthened.left[i] - unchanged.left[i]), std::abs (lengthened.right[i] - unchanged.right[i]) });
                peak = std::max (peak, std::abs (unchanged.left[i]));
            }
            ASSERT_GT (peak, 1e-5f) << "the tail rings on after the change";
            EXPECT_LT (worst, peak * 1e-4f) << "the lengthened pre-delay played the impulse again";
        }
    }
}

TEST (Reverb, PreDelayOutOfRangeOrNonFiniteNeverLeavesTheLine)
{
    auto r = makeReverb (true);
    r->setParameter (3, 1e9f);
    // The delay stops at 8191 samples, about 186 ms.
    EXPECT_EQ (r->getEffectInt (87), 8191);
    r->setParameter (3, -50.0f);
    EXPECT_EQ (r->getEffectInt (87), 0);
    r->setParameter (3, 20.0f);
    r->setParameter (3, std::nanf (""));
    r->setParameter (3, INFINITY);
    // NaN and infinity leave the last good setting in force, both in samples (20 ms x 44.1 = 882)
    // and in the stored value.
    EXPECT_EQ (r->getEffectInt (87), 882);
    EXPECT_EQ (r->getValue (3), 20.0f);
}

TEST (Reverb, MonoInputGivesDifferentLeftAndRightTails)
{
    for (bool hall : { false, true })
    {
        SCOPED_TRACE (hall);
        auto r = makeReverb (hall);
        auto warm = silence (44100); // let the input level and the wet gain glide in
        run (*r, warm);
        auto s = silence (22050);
        s.left[0] = s.right[0] = 0.8f;
        run (*r, s);

        // Both are sums of magnitudes, not squares. The loop starts at 1 to leave out the sample
        // where the identical dry impulse sits, so the tails alone must differ by more than a
        // tenth of the left one's sum.
        double difference = 0.0, energy = 0.0;
        for (size_t i = 1; i < s.left.size(); ++i)
        {
            difference += std::abs (s.left[i] - s.right[i]);
            energy += std::abs (s.left[i]);
        }
        EXPECT_GT (energy, 1.0);
        EXPECT_GT (difference, 0.1 * energy);
    }
}

TEST (Reverb, SwitcherStartsWithTheHallAndTheReverbOff)
{
    auto reverb = BtRoomAndHallReverb::create();
    ASSERT_NE (reverb->getRoom(), nullptr);
    ASSERT_NE (reverb->getHall(), nullptr);
    EXPECT_EQ (reverb->getActive(), KorvRoomAndHallReverb::Active::hall);
    EXPECT_FALSE (reverb->isReverbOn());

    // Both reverbs carry the room's defaults.
    EXPECT_FLOAT_EQ (reverb->getHall()->getValue (0), 35.0f / 90.0f);
    EXPECT_FLOAT_EQ (reverb->getHall()->getValue (4), 0.59f);

    // Off: processActive leaves the audio alone.
    auto noise = fxtest::makeNoise (512, 0.5f);
    auto left = noise, right = noise;
    float* ch[2] { left.data(), right.data() };
    reverb->processActive (ch, 512);
    EXPECT_EQ (left, noise);
}

TEST (Reverb, ProductSettersMapIntoTheRoomsRangesAtTheNextBlock)
{
    auto reverb = BtRoomAndHallReverb::create();
    reverb->setHallMode (0.0f);
    reverb->setTime (0.5f);
    reverb->setPreDelay (1.0f);
    reverb->setDryWet (0.3f);
    reverb->setLowDamping (std::nanf (""));
    EXPECT_EQ (reverb->getActive(), KorvRoomAndHallReverb::Active::hall); // not applied yet

    reverb->applyPendingChanges();
    EXPECT_EQ (reverb->getActive(), KorvRoomAndHallReverb::Active::room);
    // The reverb that is not active must take the settings too, so that a later switch finds them
    // in place. Time and dry/wet read back on a 0 to 1 scale, but pre-delay in milliseconds: 1.0
    // becomes 100 ms, or 4410 samples. The casts give the list one common pointer type.
    for (KorvReverbBase* r : { (KorvReverbBase*) reverb->getRoom(), (KorvReverbBase*) reverb->getHall() })
    {
        EXPECT_FLOAT_EQ (r->getValue (0), 0.5f);
        EXPECT_FLOAT_EQ (r->getValue (3), 100.0f);
        EXPECT_EQ (r->getEffectInt (87), 4410);
        EXPECT_FLOAT_EQ (r->getValue (4), 0.3f);
        EXPECT_FLOAT_EQ (r->getValue (1), 0.46f); // NaN ignored: still the default
    }

    reverb->setHallMode (1.0f);
    reverb->applyPendingChanges();
    EXPECT_EQ (reverb->getActive(), KorvRoomAndHallReverb::Active::hall);
}

TEST (Reverb, SwitcherIgnoresIndexesOutsideItsTable)
{
    auto reverb = BtRoomAndHallReverb::create();
    const float before = reverb->getRoom()->getValue (0);
    for (int index : { -5, -1, 7, 100 })
        reverb->setParameter (index, 30.0f);
    EXPECT_EQ (reverb->getRoom()->getValue (0), before);
    EXPECT_EQ (reverb->getActive(), KorvRoomAndHallReverb::Active::hall);

    // Index 0 runs opposite to setHallMode: 1 selects the room here, while setHallMode (1.0f)
    // selects the hall. The other indexes are shifted by one, so the switcher's 1 is the reverbs'
    // 0, the time, and 90 reads back as 1.0 in the hall even though the room is active.
    reverb->setParameter (0, 1.0f);
    EXPECT_EQ (reverb->getActive(), KorvRoomAndHallReverb::Active::room);
    reverb->setParameter (1, 90.0f);
    EXPECT_FLOAT_EQ (reverb->getHall()->getValue (0), 1.0f);
}

TEST (Reverb, OutputDoesNotDependOnTheBlockSize)
{
    const auto noise = fxtest::makeNoise (9000, 0.5f);
    std::vector<float> reference;
    for (int blockSize : { 1, 7, 512 })
    {
        SCOPED_TRACE (blockSize);
        // Each block size needs a new reverb, because a tail left from the previous pass would
        // change the output. The comparison is exact, so glides may not depend on where blocks
        // begin.
        auto r = makeReverb (true);
        Stereo s { noise, noise };
        run (*r, s, blockSize);
        if (reference.empty())
            reference = s.left;
        else
            EXPECT_EQ (s.left, reference);
    }
}

// A running hall keeps what it has taken in at the level it was taken in at. After a loud
// passage played with little reverb, a quiet one follows and the settings move to a longer,
// wetter hall (a preset switch): the loud passage's tail may ring on, but it must never come
// back louder than it was, nor the output rise above what either setting gives on its own.
TEST (Reverb, ChangingTheSettingsOfARunningHallNeverRaisesTheTailItHolds)
{
    struct Settings
    {
        float time, preDelay, dryWet;
    };
    const Settings before { 0.4f, 0.0f, 0.2f };
    const struct
    {
        const char* name;
        Settings after;
    } cases[] = { { "longer time", { 0.8f, 0.0f, 0.2f } },
                  { "longer pre-delay", { 0.4f, 0.4f, 0.2f } },
                  { "wetter", { 0.4f, 0.0f, 0.45f } },
                  { "longer, later and wetter", { 0.9f, 0.4f, 0.5f } } };

    // At 44100 Hz these are 0.4 s, 0.3 s and 0.5 s.
    constexpr int loudSamples = 17640, quietSamples = 13230, afterSamples = 22050;
    // Static because play has no captures and std::min takes its arguments by reference, which a
    // plain local constant would not allow there.
    static constexpr int blockSize = 64;
    const auto loud = fxtest::makeNoise (loudSamples, 0.5f, 3u);
    const auto quiet = fxtest::makeNoise (quietSamples + afterSamples, 0.003f, 5u);

    const auto makeHall = [] (const Settings& s)
    {
        auto reverb = BtRoomAndHallReverb::create();
        reverb->setReverbOn (true);
        reverb->setHallMode (1.0f);
        reverb->setTime (s.time);
        reverb->setPreDelay (s.preDelay);
        reverb->setDryWet (s.dryWet);
        reverb->applyPendingChanges();
        return reverb;
    };
    // Plays count samples of in, starting at from, into both channels. The reverb keeps its state
    // between calls, so successive calls form one continuous performance. The peak covers both
    // channels, but the returned signal is the left one only.
    const auto play = [] (BtRoomAndHallReverb& reverb, const std::vector<float>& in, int from, int count)
    {
        std::vector<float> left (in.begin() + from, in.begin() + from + count), right = left;
        for (int offset = 0; offset < count; offset += blockSize)
        {
            float* ch[2] { left.data() + offset, right.data() + offset };
            reverb.processActive (ch, std::min (blockSize, count - offset));
        }
        float peak = 0.0f;
        for (size_t i = 0; i < left.size(); ++i)
            peak = std::max ({ peak, std::abs (left[i]), std::abs (right[i]) });
        return std::pair { peak, left };
    };
    const auto peakOf = [] (const std::vector<float>& v, size_t from)
    {
        float peak = 0.0f;
        for (size_t i = from; i < v.size(); ++i)
            peak = std::max (peak, std::abs (v[i]));
        return peak;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // What the new setting gives on the quiet passage alone, once its own tail has built up.
        auto fresh = makeHall (c.after);
        const auto ownAfter = play (*fresh, quiet, 0, quietSamples + afterSamples).second;
        const float ownPeakAfter = peakOf (ownAfter, (size_t) quietSamples);

        auto hall = makeHall (before);
        play (*hall, loud, 0, loudSamples);
        const auto lastBefore = play (*hall, quiet, 0, quietSamples).second;
        const float peakBefore = peakOf (lastBefore, lastBefore.size() - 4410); // its last 100 ms

        // No applyPendingChanges follows, so the test relies on processActive to take up the new
        // settings while the tail is still ringing.
        hall->setTime (c.after.time);
        hall->setPreDelay (c.after.preDelay);
        hall->setDryWet (c.after.dryWet);
        const float peakAfter = play (*hall, quiet, quietSamples, afterSamples).first;

        const float allowed = std::max (peakBefore, ownPeakAfter);
        // Less than 1 dB over is a factor of about 1.12: with 0.010 allowed, the peak after the
        // change must stay below about 0.0112.
        EXPECT_LT (20.0f * std::log10 (peakAfter / allowed), 1.0f)
            << "peak after the change " << peakAfter << ", last before " << peakBefore << ", the new setting's own " << ownPeakAfter;
    }
}
