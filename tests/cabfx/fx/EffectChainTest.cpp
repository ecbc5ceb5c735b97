/*
 * Exercises the whole effect chain through its public entry points: string parameter ids go in
 * through handleParameter, and audio passes through the pedal and post-effect stages. prepare
 * fixes the sample rate and with it the route of the post effects, which run directly at 44.1 kHz
 * and behind a resampler at 48 kHz. The tests cover the state after construction, both routes,
 * stale tails after switching, one-channel blocks and the conversion of parameter values to the
 * effects' units.
 */
#include "cabfx/fx/BrimtorEffectChain.h"
#include "tests/cabfx/fx/FxTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
struct Stereo
{
    std::vector<float> left, right;
};

// Processes both channels in place, moving the channel pointers forward block by block. The last
// block may be shorter: 9600 samples at 512 end with one of 384. Callers pass the same 512 they
// gave to prepare.
void runPost (BrimtorEffectChain& chain, Stereo& s, int blockSize)
{
    const int count = (int) s.left.size();
    for (int offset = 0; offset < count; offset += blockSize)
    {
        const int n = std::min (blockSize, count - offset);
        float* ch[2] { s.left.data() + offset, s.right.data() + offset };
        chain.processPostEffects (ch, 2, n);
    }
}
} // namespace

TEST (EffectChain, ConstructionStateHasEffectsOffAndTheHallActive)
{
    auto chain = std::make_unique<BrimtorEffectChain>();
    EXPECT_TRUE (chain->getGate().isOn());
    EXPECT_EQ (chain->getGate().getSensitivity(), 0.5f);
    EXPECT_TRUE (chain->getOverdrive().isOn());
    EXPECT_TRUE (chain->getBooster().isOn());
    EXPECT_EQ (chain->getBooster().getLevel(), 0.25f);

    ASSERT_NE (chain->getChorus(), nullptr);
    ASSERT_NE (chain->getChorus()->getChorus(), nullptr);
    EXPECT_FALSE (chain->getChorus()->isOn());
    ASSERT_NE (chain->getReverb(), nullptr);
    EXPECT_FALSE (chain->getReverb()->isReverbOn());
    EXPECT_EQ (chain->getReverb()->getActive(), korv_effects::KorvRoomAndHallReverb::Active::hall);

    // Before any prepare the post-effects stage copies its input.
    auto noise = fxtest::makeNoise (512, 0.5f);
    // The outputs start as zeros, so matching the noise shows a real copy and not buffers left
    // untouched.
    std::vector<float> outL (512), outR (512);
    const float* in[2] { noise.data(), noise.data() };
    float* out[2] { outL.data(), outR.data() };
    chain->postEffects (in, out, 512);
    EXPECT_EQ (outL, noise);
    EXPECT_EQ (outR, noise);
}

TEST (EffectChain, PostEffectsRunDirectlyAtTheirRateAndThroughTheResamplerElsewhere)
{
    auto chain = std::make_unique<BrimtorEffectChain>();
    chain->prepare (44100.0, 512);
    EXPECT_EQ (chain->getPostEffectsLatencySamples(), 0);
    const auto noise = fxtest::makeNoise (4096, 0.5f);
    Stereo s { noise, noise };
    runPost (*chain, s, 512);
    // Exact equality is possible only because no resampler is involved at this rate.
    EXPECT_EQ (s.left, noise); // both effects off: untouched

    // At 48 kHz the block goes to 44.1 kHz and back: a sine returns intact but delayed.
    chain->prepare (48000.0, 512);
    EXPECT_GT (chain->getPostEffectsLatencySamples(), 0);
    const auto sine = fxtest::makeSine (9600, 500.0, 48000.0, 0.5f);
    Stereo t { sine, sine };
    runPost (*chain, t, 512);

    // Tries each whole-sample delay and keeps the one with the smallest worst-case error.
    size_t bestLag = 0;
    float bestError = 1e9f;
    for (size_t lag = 0; lag < 200; ++lag)
    {
        float error = 0.0f;
        // Starting at 2000 skips the resampler's start-up and keeps i - lag positive, as the
        // largest lag is 199.
        for (size_t i = 2000; i < sine.size(); ++i)
            error = std::max (error, std::abs (t.left[i] - sine[i - lag]));
        if (error < bestError)
        {
            bestError = error;
            bestLag = lag;
        }
    }
    EXPECT_GT (bestLag, 0u);
    // For a 500 Hz sine of peak 0.5 at 48 kHz, one sample of misalignment costs up to about 0.033,
    // so this limit leaves room for roughly 0.3 of a sample.
    EXPECT_LT (bestError, 1e-2f); // aligned to the nearest whole sample of a fractional delay
}

// A preset that switches the chorus or the reverb on, or the reverb from room to hall, must not
// hear what the effect held the last time it was on (a louder preset, many switches ago): it
// starts from silence.
TEST (EffectChain, ChorusAndReverbSwitchedOnStartFromSilence)
{
    const struct
    {
        // The name only labels failures, while the id picks the switch that is toggled. For the
        // hall case, 1 selects the hall and 0 the room, so the gap runs through the other reverb
        // instead of an effect that is off.
        const char* name;
        const char* id;
        float loud, between, after; // the switch's value while loud, in the gap, then over silence
    } cases[] = { { "chorus on", "chorus_on", 1.0f, 0.0f, 1.0f },
                  { "reverb on", "reverb_on", 1.0f, 0.0f, 1.0f },
                  { "hall, room, hall", "reverb_hall", 1.0f, 0.0f, 1.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto chain = std::make_unique<BrimtorEffectChain>();
        chain->prepare (44100.0, 512);
        // These values are set in every case, so that anything kept from the loud passage would be
        // clearly audible in the last one.
        chain->handleParameter ("chorus_drywet", 10.0f);
        chain->handleParameter ("reverb_drywet", 10.0f);
        chain->handleParameter ("reverb_time", 10.0f);
        // Choosing between hall and room is heard only while the reverb is on. The other cases
        // leave it off, and the reverb case switches it on through its own id.
        if (juce::String (c.id) == "reverb_hall")
            chain->handleParameter ("reverb_on", 1.0f);

        chain->handleParameter (c.id, c.loud);
        const auto noise = fxtest::makeNoise (22050, 0.5f);
        Stereo loud { noise, noise };
        runPost (*chain, loud, 512);

        // Switched away in the middle of its tail, a while of silence, then back over silence.
        chain->handleParameter (c.id, c.between);
        // The gap lasts 4096 samples, about 93 ms.
        Stereo gap { std::vector<float> (4096, 0.0f), std::vector<float> (4096, 0.0f) };
        runPost (*chain, gap, 512);
        chain->handleParameter (c.id, c.after);
        Stereo after { std::vector<float> (22050, 0.0f), std::vector<float> (22050, 0.0f) };
        runPost (*chain, after, 512);

        // The input is silent in this last passage, so anything above the limit of 1e-4, which is
        // -80 dB, must come from memory the effect kept from the loud passage.
        float peak = 0.0f;
        for (size_t i = 0; i < after.left.size(); ++i)
            peak = std::max ({ peak, std::abs (after.left[i]), std::abs (after.right[i]) });
        EXPECT_LT (peak, 1.0e-4f);
    }
}

TEST (EffectChain, OneChannelBlockOnlyTouchesChannelZero)
{
    auto chain = std::make_unique<BrimtorEffectChain>();
    chain->prepare (48000.0, 512);
    chain->handleParameter ("chorus_on", 1.0f);
    chain->handleParameter ("reverb_on", 1.0f);

    std::vector<float> mono = fxtest::makeNoise (512, 0.3f);
    // The second pointer is valid but the channel count is 1, so a write to it changes the 7.0
    // pattern instead of crashing. The 48 kHz rate takes the resampled route, with chorus and
    // reverb both on.
    std::vector<float> guard (512, 7.0f);
    float* channels[2] { mono.data(), guard.data() };
    chain->processPedals (channels, 1, 512);
    chain->processPostEffects (channels, 1, 512);
    EXPECT_EQ (guard, std::vector<float> (512, 7.0f));
    for (float v : mono)
        ASSERT_TRUE (std::isfinite (v));
}

TEST (EffectChain, ParameterValuesConvertToTheEffectsUnits)
{
    auto chain = std::make_unique<BrimtorEffectChain>();
    struct Case
    {
        const char* id;
        float value;
        float expected;
        // A plain function pointer is enough, since the readers below capture nothing.
        float (*read) (BrimtorEffectChain&);
    };
    const auto sens = [] (BrimtorEffectChain& c) { return c.getGate().getSensitivity(); };
    const auto tone = [] (BrimtorEffectChain& c) { return c.getOverdrive().getToneHz(); };
    const auto level = [] (BrimtorEffectChain& c) { return c.getOverdrive().getLevelDb(); };
    const auto drive = [] (BrimtorEffectChain& c) { return c.getOverdrive().getDrive(); };
    const auto boost = [] (BrimtorEffectChain& c) { return c.getBooster().getLevel(); };
    // The sensitivity scale of 0 to 10 maps to 0 to 1. An input of 0.04 must give 0 and not 0.004,
    // which the tolerance of 1e-4 would reject, so small values snap to zero.
    const Case cases[] { { "ngate_sens", 5.0f, 0.5f, sens }, { "ngate_sens", 10.0f, 1.0f, sens }, { "ngate_sens", 0.04f, 0.0f, sens },
                         { "odrv_tone", 3.5f, 415.0f, tone }, { "odrv_level", 5.0f, -8.0f, level },
                         { "odrv_drive", 5.0f, 0.5f, drive }, { "boost_level", 5.0f, 0.5f, boost } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.id << " " << c.value);
        EXPECT_TRUE (chain->handleParameter (c.id, c.value));
        EXPECT_NEAR (c.read (*chain), c.expected, 1e-4f);
    }

    // The result says whether the id belongs to this chain, not whether the value was usable: NaN
    // still returns true, and the sensitivity then reads 0. Amplifier and cabinet ids return
    // false.
    EXPECT_TRUE (chain->handleParameter ("ngate_sens", std::nanf ("")));
    EXPECT_NEAR (chain->getGate().getSensitivity(), 0.0f, 1e-6f);
    EXPECT_TRUE (chain->handleParameter ("ngate_on", 0.0f));
    EXPECT_FALSE (chain->getGate().isOn());
    EXPECT_TRUE (chain->handleParameter ("reverb_hall", 0.0f));
    EXPECT_FALSE (chain->handleParameter ("amp_gain", 5.0f));
    EXPECT_FALSE (chain->handleParameter ("cab_mic1", 1.0f));
}
