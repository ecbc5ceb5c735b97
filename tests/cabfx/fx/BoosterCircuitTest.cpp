#include "cabfx/fx/BoosterCircuit.h"
#include "tests/cabfx/fx/FxTestSignals.h"

#include <gtest/gtest.h>

#include <vector>

TEST (BoosterCircuit, CoefficientsMatchTheHandComputation)
{
    struct Case
    {
        float level, rateHz;
        double b0, b1, a1;
    };
    // Worked in double precision from the circuit values (pot 10k, legs 1k8 and 4k7, 3.9 nF).
    const Case cases[] {
        { 0.0f, 48000.0f, -0.487361598, 0.411920551, -0.924558953 },
        { 0.25f, 48000.0f, -0.916130262, 0.818941473, -0.902811211 },
        { 0.5f, 44100.0f, -1.63732077, 1.49236647, -0.855045709 },
        { 1.0f, 48000.0f, -7.79543181, 7.34931529, -0.553883478 },
        { 0.75f, 96000.0f, -3.23967088, 3.12937129, -0.889700406 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "level " << c.level << " at " << c.rateHz);
        const auto k = BoosterCircuit::computeCoefficients (c.level, c.rateHz);
        EXPECT_NEAR (k.b0, c.b0, 2e-5 * std::abs (c.b0));
        EXPECT_NEAR (k.b1, c.b1, 2e-5 * std::abs (c.b1));
        EXPECT_NEAR (k.a1, c.a1, 2e-5 * std::abs (c.a1));
        // The stage keeps unity gain (inverted) at 0 Hz whatever the level.
        EXPECT_NEAR ((k.b0 + k.b1) / (1.0f + k.a1), -1.0f, 1e-3f);
    }
}

TEST (BoosterCircuit, LevelChangeGlidesOverTenMilliseconds)
{
    BoosterCircuit booster;
    booster.setLevel (0.25f);
    booster.prepare (48000.0);
    ASSERT_EQ (booster.getRampLengthSamples(), 480);

    booster.setLevel (0.75f);
    std::vector<float> left (1, 0.0f), right (1, 0.0f);
    float* channels[2] { left.data(), right.data() };

    for (int n = 1; n <= 480; ++n)
    {
        booster.process (channels, 2, 1);
        const float expected = 0.25f + 0.5f * (float) n / 480.0f;
        ASSERT_NEAR (booster.getRampValue(), expected, 1e-5f) << n;
        const auto k = booster.getCoefficients();
        const auto direct = BoosterCircuit::computeCoefficients (booster.getRampValue(), 48000.0f);
        ASSERT_EQ (k.b0, direct.b0);
        ASSERT_EQ (k.a1, direct.a1);
    }

    EXPECT_EQ (booster.getRampValue(), 0.75f);
    EXPECT_FALSE (booster.isRamping());
}

TEST (BoosterCircuit, FiltersBothChannelsWhenOnAndNothingWhenOff)
{
    const auto sine = fxtest::makeSine (4800, 5000.0, 48000.0, 0.1f);

    BoosterCircuit booster;
    booster.setLevel (1.0f);
    booster.prepare (48000.0);
    auto left = sine, right = sine;
    float* channels[2] { left.data(), right.data() };
    booster.process (channels, 2, 4800);
    EXPECT_EQ (left, right);

    float peak = 0.0f;
    for (size_t i = 2400; i < left.size(); ++i)
        peak = std::max (peak, std::abs (left[i]));
    EXPECT_GT (peak, 0.3f); // treble is boosted at full level

    booster.setOn (false);
    left = sine;
    booster.process (channels, 1, 480); // the switch's fade
    left = sine;
    booster.process (channels, 1, 4800);
    EXPECT_EQ (left, sine);
}

// The booster inverts: switched in or out at once, the signal would flip sign between two
// samples, a step of up to twice its amplitude. Both switches fade over 10 ms between the input
// and what a booster started from cleared states plays, so no sample leaves the range of the
// two, and the fade ends exactly on the new sound.
TEST (BoosterCircuit, SwitchFadesOverTenMillisecondsWithoutAStep)
{
    constexpr double rate = 48000.0;
    constexpr int switchAt = 1000, fade = 480, total = 4800;
    const auto input = fxtest::makeSine (total, 220.0, rate, 0.5f);

    // What a booster plays from the switch point on: started there with cleared states, and
    // on all along.
    const auto boost = [&] (int from)
    {
        std::vector<float> v (input.begin() + from, input.end());
        BoosterCircuit b;
        b.setLevel (0.6f);
        b.prepare (rate);
        float* ch[1] { v.data() };
        b.process (ch, 1, (int) v.size());
        return std::vector<float> (v.end() - (total - switchAt), v.end());
    };
    const auto startedAtSwitch = boost (switchAt), onAllAlong = boost (0);

    for (const bool switchOn : { true, false })
    {
        SCOPED_TRACE (switchOn ? "switched on" : "switched off");
        BoosterCircuit booster;
        booster.setLevel (0.6f);
        booster.setOn (! switchOn);
        booster.prepare (rate);

        const auto& boosted = switchOn ? startedAtSwitch : onAllAlong;
        auto output = input;
        float* ch[1] { output.data() };
        booster.process (ch, 1, switchAt);
        booster.setOn (switchOn);
        float* rest[1] { output.data() + switchAt };
        booster.process (rest, 1, total - switchAt);

        float largestStep = 0.0f;
        for (int i = switchAt - 200; i < switchAt + fade + 200; ++i)
            largestStep = std::max (largestStep, std::abs (output[(size_t) i] - output[(size_t) i - 1]));
        float largestStepOfEither = 0.0f;
        for (size_t i = 1; i < boosted.size(); ++i)
            largestStepOfEither = std::max ({ largestStepOfEither, std::abs (boosted[i] - boosted[i - 1]),
                                              std::abs (input[i] - input[i - 1]) });
        EXPECT_LE (largestStep, largestStepOfEither * 1.05f);

        for (int k = 0; k < fade; ++k)
        {
            const auto i = (size_t) (switchAt + k);
            const float bound = std::max (std::abs (input[i]), std::abs (boosted[(size_t) k]));
            ASSERT_LE (std::abs (output[i]), bound + 1e-6f) << k;
        }
        EXPECT_FLOAT_EQ (booster.getWetShare(), switchOn ? 1.0f : 0.0f);

        for (int i = switchAt + fade; i < total; ++i)
        {
            const float expected = switchOn ? boosted[(size_t) (i - switchAt)] : input[(size_t) i];
            ASSERT_EQ (output[(size_t) i], expected) << i;
        }
    }
}
