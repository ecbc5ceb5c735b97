/*
 * Pins the fast tanh to reference values, then checks the activations that integer codes select,
 * one sample at a time and over a long run. The LSTM sigmoid is checked last, against numbers that
 * follow from the same approximation. Code 1 depends on the global useFastTanh, so the test that
 * flips it saves the old value and puts it back.
 */
#include "amp/model/Activation.h"
#include "amp/model/LSTM.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
struct ActivationCase
{
    int code;
    float input;
    float expected;
};

// Uses its by-value parameter as a one-sample buffer that apply overwrites in place. The exact
// lookup keeps code 1 on the true tanh whatever useFastTanh holds. The code must resolve, because
// the returned pointer is dereferenced directly.
float applyOne (int code, float x)
{
    nmdl::exactActivationForCode (code)->apply (&x, 1);
    return x;
}
} // namespace

TEST (Activation, FastTanhMatchesReferenceValues)
{
    EXPECT_EQ (nmdl::fastTanh (0.0f), 0.0f);
    EXPECT_FLOAT_EQ (nmdl::fastTanh (1.0f), 0.7618435f);
    EXPECT_FLOAT_EQ (nmdl::fastTanh (-1.0f), -0.7618435f);
    EXPECT_FLOAT_EQ (nmdl::fastTanh (10.0f), 1.0003301f);
    EXPECT_GT (nmdl::fastTanh (10.0f), 1.0f); // unclamped by design
    EXPECT_FLOAT_EQ (nmdl::fastTanh (0.5f), 0.46173465f);
    EXPECT_NEAR (nmdl::fastTanh (0.5f), std::tanh (0.5f), 5.0e-4f);
    EXPECT_EQ (nmdl::fastTanh (-0.5f), -nmdl::fastTanh (0.5f));
}

TEST (Activation, TableOfElementwiseFunctions)
{
    // Code 2 clamps to -1..1, so 1.5 becomes 1; code 5 scales negative input by 0.01, so -2
    // becomes -0.02.
    const ActivationCase cases[] {
        { 1, 0.5f, std::tanh (0.5f) }, { 2, 1.5f, 1.0f },      { 2, -3.0f, -1.0f },  { 2, 0.25f, 0.25f },
        { 3, 1.0f, 0.7618435f },       { 4, -0.5f, 0.0f },     { 4, 0.7f, 0.7f },    { 5, -2.0f, -0.02f },
        { 5, 3.0f, 3.0f },             { 6, 0.0f, 0.5f },      { 6, 2.0f, 1.0f / (std::exp (-2.0f) + 1.0f) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "code " << c.code << " x " << c.input);
        EXPECT_FLOAT_EQ (applyOne (c.code, c.input), c.expected);
    }
}

TEST (Activation, CodesResolveAndFastTanhSwitchAffectsOnlyCodeOne)
{
    EXPECT_EQ (nmdl::activationForCode (0), nullptr);
    EXPECT_EQ (nmdl::activationForCode (7), nullptr);
    EXPECT_EQ (nmdl::activationForCode (-1), nullptr);

    const bool saved = nmdl::useFastTanh;
    nmdl::useFastTanh = false;
    EXPECT_EQ (nmdl::activationForCode (1), nmdl::exactActivationForCode (1));
    nmdl::useFastTanh = true;
    EXPECT_EQ (nmdl::activationForCode (1), nmdl::exactActivationForCode (3));
    for (int code = 2; code <= 6; ++code)
        EXPECT_EQ (nmdl::activationForCode (code), nmdl::exactActivationForCode (code));
    nmdl::useFastTanh = saved;
}

TEST (Activation, ApplyWorksOnWholeRuns)
{
    std::vector<float> values (1001);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = -5.0f + 0.01f * (float) i;
    // apply overwrites its input, so the scalar comparison needs the untouched values.
    auto copy = values;
    nmdl::exactActivationForCode (3)->apply (values.data(), (int64_t) values.size());
    for (size_t i = 0; i < values.size(); ++i)
        ASSERT_EQ (values[i], nmdl::fastTanh (copy[i])) << i;
}

TEST (Activation, LstmSigmoidFromFastTanh)
{
    EXPECT_EQ (nmdl::LSTM::fastSigmoid (0.0f), 0.5f);
    // Agrees with 0.5 x (fastTanh(x / 2) + 1): for x = 1, 0.5 x (0.46173465 + 1) = 0.7308673.
    EXPECT_FLOAT_EQ (nmdl::LSTM::fastSigmoid (1.0f), 0.7308673f);
    EXPECT_FLOAT_EQ (nmdl::LSTM::fastSigmoid (-1.0f), 0.2691327f);
}
