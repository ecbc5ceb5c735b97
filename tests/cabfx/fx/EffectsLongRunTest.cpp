/*
 * Runs each effect for two simulated minutes, noise and then silence, to check that it stays
 * bounded, decays and leaves no subnormal floats behind. One helper generates the signal and
 * gathers output statistics into a report; another then scans the effect's own memory in the state
 * the run left it. The scan needs a list of integer words for each effect, because small integers
 * look like subnormals when read as floats.
 */
#include "cabfx/fx/BtRoomAndHallReverb.h"
#include "cabfx/fx/KorvChorusStereo.h"
#include "tests/cabfx/fx/FxTestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace
{
using namespace korv_effects;

struct RunReport
{
    bool finite = true;
    float peak = 0.0f;
    // Covers only blocks that start within the final second, when the input has been silent for
    // about 59 seconds.
    float lastSecondPeak = 0.0f;
    long subnormalOutputs = 0;
};

/** 60 s of noise then 60 s of silence at 44.1 kHz in 512-sample blocks. */
RunReport runMinuteOfNoiseThenSilence (KorvEffectDsp& effect)
{
    constexpr int rate = 44100, block = 512, seconds = 60;
    RunReport report;
    std::vector<float> left (block), right (block);
    std::uint32_t seed = 4242u;

    // The total of 5292000 samples is no multiple of 512, so the loop runs 10336 whole blocks and
    // goes 32 samples past it.
    for (long done = 0; done < 2L * seconds * rate; done += block)
    {
        const bool noisy = done < (long) seconds * rate;
        for (int i = 0; i < block; ++i)
        {
            // A generator with a fixed seed, relying on unsigned wrap-around, so each effect gets
            // the same noise on every run.
            seed = seed * 1664525u + 1013904223u;
            // The top 24 bits divided by 2^23 lie in 0 to just under 2; subtracting 1 and scaling
            // gives -0.9 to 0.9. The right channel is half of that with the sign flipped, so the
            // two sides do not match.
            left[(size_t) i] = noisy ? 0.9f * ((float) (seed >> 8) / 8388608.0f - 1.0f) : 0.0f;
            right[(size_t) i] = noisy ? -0.5f * left[(size_t) i] : 0.0f;
        }

        const float* in[2] { left.data(), right.data() };
        float* out[2] { left.data(), right.data() };
        effect.process (in, out, block);

        const bool lastSecond = done >= 2L * seconds * rate - rate;
        for (int i = 0; i < block; ++i)
            for (float v : { left[(size_t) i], right[(size_t) i] })
            {
                report.finite = report.finite && std::isfinite (v);
                report.peak = std::max (report.peak, std::abs (v));
                report.subnormalOutputs += fxtest::isSubnormal (v) ? 1 : 0;
                if (lastSecond)
                    report.lastSecondPeak = std::max (report.lastSecondPeak, std::abs (v));
            }
    }
    return report;
}

/** Counts subnormal float words in the effect's own part (state and delay memory), skipping
    the words that hold integers (masks, offsets, counters, delay lengths). */
long subnormalsInImage (const KorvEffectDsp& effect, const std::vector<int>& integerWords)
{
    long count = 0;
    // The first 516 bytes are the part common to the effects. The integer division drops the two
    // odd bytes at the end of a room image.
    const int words = (int) ((effect.getImageSizeBytes() - 516) / 4);
    for (int k = 0; k < words; ++k)
        if (std::find (integerWords.begin(), integerWords.end(), k) == integerWords.end())
            count += fxtest::isSubnormal (effect.getEffectFloat (k)) ? 1 : 0;
    return count;
}

std::vector<int> reverbIntegerWords()
{
    std::vector<int> words;
    for (int k = 0; k < 12; ++k)
        words.push_back (k);
    for (int k = 47; k <= 56; ++k)
        words.push_back (k);
    for (int k = 83; k <= 88; ++k)
        words.push_back (k);
    // Words 95 to 99 repeat the first five template words, four times 32767 and once 8191. The
    // list stops there because the delay memory, which holds floats, starts at word 100.
    for (int k = 95; k < 100; ++k) // the start of the template's second copy
        words.push_back (k);
    return words;
}
} // namespace

TEST (EffectsLongRun, NoiseAndSilenceStayBoundedAndDecayToSilence)
{
    struct Case
    {
        const char* name;
        std::function<std::unique_ptr<KorvEffectDsp>()> make;
        std::vector<int> integerWords;
    };
    const Case cases[] {
        { "chorus",
          [] {
              auto c = KorvChorusStereo::create();
              c->setParameter (0, 100.0f);
              c->setParameter (1, 100.0f);
              c->setParameter (3, 100.0f);
              // The explicit conversion to the base pointer gives all the factories the return
              // type that the function member expects.
              return std::unique_ptr<KorvEffectDsp> (std::move (c));
          },
          { 0, 1, 17, 18, 19, 30, 44 } },
        { "room",
          [] {
              auto r = KorvReverbRoom::create();
              r->setParameter (0, 90.0f);
              r->setParameter (4, 100.0f);
              return std::unique_ptr<KorvEffectDsp> (std::move (r));
          },
          reverbIntegerWords() },
        { "hall",
          [] {
              auto h = KorvReverbHall::create();
              h->setParameter (0, 90.0f);
              h->setParameter (4, 100.0f);
              h->setParameter (3, 100.0f);
              return std::unique_ptr<KorvEffectDsp> (std::move (h));
          },
          reverbIntegerWords() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto effect = c.make();
        ASSERT_NE (effect, nullptr);
        const auto report = runMinuteOfNoiseThenSilence (*effect);
        EXPECT_TRUE (report.finite);
        EXPECT_LE (report.peak, 1.0f);
        // Shows that the noise came through, as a silent effect would pass all the other checks.
        EXPECT_GT (report.peak, 0.1f);
        // The denormal guard quantises the tail; what is left after a minute is below -120 dB.
        EXPECT_LT (report.lastSecondPeak, 1e-6f);
        // No denormal anywhere: the cost per block cannot stall on subnormal arithmetic.
        EXPECT_EQ (report.subnormalOutputs, 0);
        // Looks inside the effect as well, since a tail stuck in the delay memory could slow
        // processing without reaching the output.
        EXPECT_EQ (subnormalsInImage (*effect, c.integerWords), 0);
    }
}
