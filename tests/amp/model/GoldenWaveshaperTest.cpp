// The committed fixture fixtures/waveshaper.vnfw is a shipped-shape WaveNet whose few non-zero
// weights realise y(t) = 0.5 x (tanh(1 x x(t)) + tanh(0.75 x x(t - 256)) + 0.125). Any change
// in the weight order, tap order, dilation handling or history alignment breaks the equality.
#include "ModelTestUtil.h"

#include "amp/model/Activation.h"
#include "amp/model/ModelFormats.h"
#include "amp/model/ModelPack.h"
#include "amp/model/ShippedShape.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace
{
// The first four values are the drive gain, echo gain, offset and head scale of the formula above;
// the decoded knob position is expected to equal the last.
const nmdl::WaveshaperSpec fixtureSpec { 1.0f, 0.75f, 0.125f, 0.5f, 0.25f };

juce::MemoryBlock fixtureBytes()
{
    // A value-returning function cannot use the ASSERT macros, so a failed load is recorded here
    // and the caller still receives the block.
    juce::MemoryBlock block;
    EXPECT_TRUE (juce::File (MODEL_FIXTURE_DIR).getChildFile ("waveshaper.vnfw").loadFileAsData (block));
    return block;
}

// Computes the expected sample directly from the input. Before the echo delay has elapsed the past
// counts as 0, so silence gives 0.5 x 0.125 = 0.0625. Keep the grouping of the additions: results
// are compared for exact equality, and regrouped float sums can round differently.
float closedForm (const std::vector<float>& x, size_t t, bool fast)
{
    auto shape = [fast] (float v) { return fast ? nmdl::fastTanh (v) : std::tanh (v); };
    const float past = t >= (size_t) nmdl::waveshaperEchoDelayFrames ? x[t - (size_t) nmdl::waveshaperEchoDelayFrames] : 0.0f;
    return fixtureSpec.headScale * ((shape (fixtureSpec.driveGain * x[t]) + shape (fixtureSpec.echoGain * past)) + fixtureSpec.offset);
}
} // namespace

TEST (GoldenWaveshaper, FixtureMatchesTheGeneratorAndDecodes)
{
    const auto block = fixtureBytes();
    const auto decoded = nmdl::decodeModelBlock (block.getData(), block.getSize());
    ASSERT_TRUE (decoded.succeeded());
    ASSERT_EQ (decoded.descriptions.size(), 1u);
    const auto& d = decoded.descriptions[0];
    const auto expected = nmdl::makeWaveshaperDescription (fixtureSpec);
    // Exact comparison ties the committed file to the generator, so a change to the generated
    // weights needs a new fixture.
    EXPECT_EQ (d.weights, expected.weights);
    EXPECT_EQ (d.layers, expected.layers);
    EXPECT_EQ (d.knob_position, 0.25f);
    EXPECT_EQ (d.sample_rate, 48000.0);
    EXPECT_EQ (d.weights.size(), 6554u);
}

TEST (GoldenWaveshaper, OutputEqualsTheClosedFormInEveryBlockSize)
{
    const bool saved = nmdl::useFastTanh;
    const auto block = fixtureBytes();
    const auto x = modeltest::makeSignal (9000, 12);
    for (const bool fast : { false, true })
    {
        // Set before the pack is loaded, so the choice holds while the model is built as well as
        // while it runs.
        nmdl::useFastTanh = fast;
        // Blocks of 1 and 37 are shorter than the 256-frame delay, so the echo always comes from
        // earlier blocks; in 512 and 4096 later frames find it within their own block.
        for (const int blockFrames : { 1, 37, 512, 4096 })
        {
            SCOPED_TRACE (testing::Message() << "fast " << fast << " block " << blockFrames);
            // Loading afresh for each block size keeps one run's history out of the next.
            auto loaded = nmdl::loadModelPack (block.getData(), block.getSize());
            ASSERT_EQ (loaded.models.size(), 2u);
            auto& model = *loaded.models[1];
            model.prepare (48000.0, blockFrames);
            model.warmUp();
            const auto y = modeltest::runInBlocks (model, x, blockFrames);
            for (size_t t = 0; t < x.size(); ++t)
                ASSERT_EQ (y[t], closedForm (x, t, fast)) << "frame " << t;
        }
    }
    nmdl::useFastTanh = saved;
}
