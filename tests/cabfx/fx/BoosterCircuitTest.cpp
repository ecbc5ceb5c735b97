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
    booster.process (channels, 1, 4800);
    EXPECT_EQ (left, sine);
}
