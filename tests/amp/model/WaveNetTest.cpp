#include "ModelTestUtil.h"

#include "amp/model/Activation.h"
#include "amp/model/ModelFactory.h"
#include "amp/model/ShippedShape.h"
#include "amp/model/WaveNet.h"

#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
struct TinyWeights
{
    float a = 0.5f;                                   // input projection
    float w0[2] { 0.25f, -0.4f }, w1[2] { -0.5f, 0.7f }; // conv taps (oldest, current) per layer
    float cb[2] { 0.1f, -0.05f };                       // conv bias
    float c[2] { 0.3f, -0.6f };                         // condition projection
    float o[2] { 2.0f, 0.5f }, ob[2] { 1.0f, -0.25f };  // output projection and its bias
    float h = 1.5f, hb = -0.2f, s = 0.8f;             // head projection, head bias, head scale
};

// One array, one channel, kernel 2, dilations 2 then 1, Hardtanh, head bias.
nmdl::ModelData tinyDescription (const TinyWeights& w)
{
    nmdl::ModelData d;
    d.architecture = 1;
    d.sample_rate = 48000.0;
    nmdl::LayerArraySpec a;
    a.input_size = 1;
    a.condition_size = 1;
    a.head_size = 1;
    a.channels = 1;
    a.kernel_size = 2;
    a.dilations = { 2, 1 };
    a.activation = 2;
    a.head_bias = true;
    d.layers.push_back (a);
    d.weights = { w.a };
    for (int l = 0; l < 2; ++l)
        d.weights.insert (d.weights.end(), { w.w0[l], w.w1[l], w.cb[l], w.c[l], w.o[l], w.ob[l] });
    d.weights.insert (d.weights.end(), { w.h, w.hb, w.s });
    return d;
}

float hardTanh (float x) { return std::clamp (x, -1.0f, 1.0f); }

// The network written out by hand, one frame at a time.
std::vector<float> tinyReference (const TinyWeights& w, const std::vector<float>& x)
{
    const int dilation[2] { 2, 1 };
    std::vector<float> layerIn (x.size()), next (x.size()), y (x.size());
    for (size_t t = 0; t < x.size(); ++t)
        layerIn[t] = w.a * x[t];
    std::vector<float> head (x.size(), 0.0f);
    for (int l = 0; l < 2; ++l)
    {
        for (size_t t = 0; t < x.size(); ++t)
        {
            const float past = t >= (size_t) dilation[l] ? layerIn[t - (size_t) dilation[l]] : 0.0f;
            const float pre = hardTanh (w.w0[l] * past + w.w1[l] * layerIn[t] + w.cb[l] + w.c[l] * x[t]);
            head[t] += pre;
            next[t] = layerIn[t] + (w.o[l] * pre + w.ob[l]);
        }
        layerIn.swap (next);
    }
    for (size_t t = 0; t < x.size(); ++t)
        y[t] = w.s * (w.h * head[t] + w.hb);
    return y;
}

std::unique_ptr<nmdl::NeuralModel> shippedShapeModel (unsigned seed)
{
    auto d = nmdl::makeShippedShapeDescription();
    modeltest::randomiseWeights (d, seed, 0.15f);
    return nmdl::createModel (d);
}
} // namespace

TEST (WaveNet, TinyNetworkMatchesHandComputation)
{
    const TinyWeights w;
    auto model = nmdl::createModel (tinyDescription (w));
    ASSERT_NE (model, nullptr);
    EXPECT_EQ (model->getWarmUpSamples(), 1 + 2 + 1);
    model->setMaxBlockSize (8);

    // No warm-up: from construction the histories are zero, as the reference assumes.
    const auto x = modeltest::makeSignal (50);
    const auto y = modeltest::runInBlocks (*model, x, 8);
    const auto expected = tinyReference (w, x);
    for (size_t t = 0; t < x.size(); ++t)
        ASSERT_NEAR (y[t], expected[t], 1.0e-6f) << "frame " << t;
}

TEST (WaveNet, ShippedShapeSizesAndWeightCount)
{
    const auto d = nmdl::makeShippedShapeDescription();
    EXPECT_EQ (nmdl::expectedWeightCount (d), 6554);
    EXPECT_EQ (nmdl::receptiveFieldOf (d), 4093);

    auto model = nmdl::createModel (d);
    auto* waveNet = dynamic_cast<nmdl::wavenet::WaveNet*> (model.get());
    ASSERT_NE (waveNet, nullptr);
    EXPECT_EQ (waveNet->getWarmUpSamples(), 4093);
    EXPECT_EQ (waveNet->getHeadScale(), 0.02f);
    ASSERT_EQ (waveNet->getLayerArrays().size(), 2u);
    EXPECT_EQ (waveNet->getLayerArrays()[0].getReceptiveField(), 255);
    EXPECT_EQ (waveNet->getLayerArrays()[1].getReceptiveField(), 3839);
    // The histories keep the receptive field's past and the room, or a whole prepared block
    // when that is longer.
    EXPECT_EQ (waveNet->getLayerArrays()[0].getHistoryColumns(), 254 + nmdl::wavenet::historyRoomFrames);
    EXPECT_EQ (waveNet->getLayerArrays()[1].getHistoryColumns(), 3838 + nmdl::wavenet::historyRoomFrames);
    model->setMaxBlockSize (8192);
    EXPECT_EQ (waveNet->getLayerArrays()[0].getHistoryColumns(), 254 + 8192);
    EXPECT_EQ (waveNet->getLayerArrays()[1].getHistoryColumns(), 3838 + 8192);
    model->setMaxBlockSize (64);
    EXPECT_EQ (waveNet->getLayerArrays()[1].getHistoryColumns(), 3838 + nmdl::wavenet::historyRoomFrames);
}

TEST (WaveNet, WeightVectorLengthRules)
{
    auto d = nmdl::makeShippedShapeDescription();
    modeltest::randomiseWeights (d, 3);
    d.weights.back() = 0.02f;
    const auto x = modeltest::makeSignal (3000);

    auto reference = nmdl::createModel (d);
    reference->prepare (48000.0, 256);
    const auto expected = modeltest::runInBlocks (*reference, x, 256);

    auto longer = d;
    longer.weights.insert (longer.weights.end(), 10, 9.0f);
    auto extra = nmdl::createModel (longer);
    extra->prepare (48000.0, 256);
    EXPECT_EQ (modeltest::runInBlocks (*extra, x, 256), expected);

    auto shorter = d;
    shorter.weights.pop_back();
    EXPECT_THROW (nmdl::createModel (shorter), std::runtime_error);
}

TEST (WaveNet, BlockSizeDoesNotChangeTheOutput)
{
    const auto x = modeltest::makeSignal (18 * 4096 + 123, 7);
    auto reference = shippedShapeModel (11);
    reference->prepare (48000.0, 4096);
    const auto expected = modeltest::runInBlocks (*reference, x, 4096);

    for (const int block : { 1, 37, 512 })
    {
        SCOPED_TRACE (block);
        auto model = shippedShapeModel (11);
        model->prepare (48000.0, block);
        // Block 1 is slow; a shorter stretch still covers several receptive fields.
        const size_t frames = block == 1 ? 3 * 4096 : x.size();
        const std::vector<float> input (x.begin(), x.begin() + (long) frames);
        const auto y = modeltest::runInBlocks (*model, input, block);
        for (size_t t = 0; t < frames; ++t)
            ASSERT_NEAR (y[t], expected[t], 2.0e-5f) << "frame " << t;
    }
}

TEST (WaveNet, RewindAtTheFirstBlockPastTheHistoryEndKeepsTheOutputContinuous)
{
    auto model = shippedShapeModel (5);
    auto* waveNet = dynamic_cast<nmdl::wavenet::WaveNet*> (model.get());
    model->prepare (48000.0, 512); // warm-up: 8 blocks of 512
    const auto& first = waveNet->getLayerArrays()[0];
    const auto columns = first.getHistoryColumns();
    ASSERT_EQ (columns, 254 + nmdl::wavenet::historyRoomFrames);

    const auto x = modeltest::makeSignal (24 * 512, 9);
    std::vector<float> y (x.size());
    int rewinds = 0;
    for (size_t start = 0; start < x.size(); start += 512)
    {
        const auto before = first.getWritePosition();
        model->process (x.data() + start, y.data() + start, 512);
        if (before + 512 > columns)
        {
            EXPECT_EQ (first.getWritePosition(), 254 + 512) << "block at " << start;
            ++rewinds;
        }
        else
        {
            EXPECT_EQ (first.getWritePosition(), before + 512);
        }
    }
    EXPECT_GE (rewinds, 5);

    // A model run in blocks of 1000 rewinds at other moments: the outputs must still agree.
    auto other = shippedShapeModel (5);
    other->prepare (48000.0, 1000);
    const auto expected = modeltest::runInBlocks (*other, x, 1000);
    for (size_t t = 0; t < x.size(); ++t)
        ASSERT_NEAR (y[t], expected[t], 2.0e-5f) << "frame " << t;
}

// The width of the histories only decides when rewinds happen: a model with the old width
// (65536 frames of room, no rewind here) and one with the default room give the same bits,
// in both layouts, across rewinds and across re-preparations that resize the histories.
TEST (WaveNet, HistoryRoomDoesNotChangeABit)
{
    const auto x = modeltest::makeSignal (30000, 13);
    for (const bool fused : { true, false })
    {
        SCOPED_TRACE (fused ? "channel by channel" : "frame by frame");
        auto wide = shippedShapeModel (8);
        auto narrow = shippedShapeModel (8);
        auto* wideNet = dynamic_cast<nmdl::wavenet::WaveNet*> (wide.get());
        auto* narrowNet = dynamic_cast<nmdl::wavenet::WaveNet*> (narrow.get());
        ASSERT_NE (wideNet, nullptr);
        ASSERT_NE (narrowNet, nullptr);
        wideNet->setHistoryRoom (65536);
        for (auto* net : { wideNet, narrowNet })
        {
            net->setFusedLayers (fused);
            net->prepare (48000.0, 128);
        }
        ASSERT_EQ (wideNet->isPlanar(), fused);

        // Blocks of 128, then 4096 (the narrow histories grow), then 37 (they shrink again).
        size_t start = 0;
        for (const auto& [block, frames] : { std::pair { 128, 9000 }, std::pair { 4096, 12288 }, std::pair { 37, 8712 } })
        {
            SCOPED_TRACE (block);
            for (auto* net : { wideNet, narrowNet })
                net->setMaxBlockSize (block);
            const std::vector<float> part (x.begin() + (long) start, x.begin() + (long) (start + (size_t) frames));
            const auto expected = modeltest::runInBlocks (*wide, part, block);
            const auto y = modeltest::runInBlocks (*narrow, part, block);
            for (size_t t = 0; t < part.size(); ++t)
                ASSERT_EQ (y[t], expected[t]) << "frame " << start + t;
            start += (size_t) frames;
        }
    }
}

TEST (WaveNet, LongCallsAreSplitIntoChunks)
{
    auto model = shippedShapeModel (2);
    model->prepare (48000.0, 300);
    auto reference = shippedShapeModel (2);
    reference->prepare (48000.0, 300);

    const auto x = modeltest::makeSignal (5000, 4);
    std::vector<float> y (x.size());
    model->process (x.data(), y.data(), (int32_t) x.size()); // more than the prepared size
    const auto expected = modeltest::runInBlocks (*reference, x, 300);
    for (size_t t = 0; t < x.size(); ++t)
        ASSERT_NEAR (y[t], expected[t], 2.0e-5f) << t;
}

TEST (WaveNet, ZeroFramesChangeNothing)
{
    auto model = shippedShapeModel (2);
    model->prepare (48000.0, 64);
    auto* waveNet = dynamic_cast<nmdl::wavenet::WaveNet*> (model.get());
    const auto position = waveNet->getLayerArrays()[0].getWritePosition();
    float dummy = 0.0f;
    model->process (&dummy, &dummy, 0);
    EXPECT_EQ (waveNet->getLayerArrays()[0].getWritePosition(), position);
}

TEST (WaveNet, FastTanhSwitchMakesTanhArraysUseTheFastFunction)
{
    const bool saved = nmdl::useFastTanh;
    auto d = nmdl::makeWaveshaperDescription ({ 3.0f, 0.0f, 0.0f, 1.0f, 1.0f });
    const auto x = modeltest::makeSignal (600);

    for (const bool fast : { false, true })
    {
        nmdl::useFastTanh = fast;
        auto model = nmdl::createModel (d);
        model->setMaxBlockSize (600);
        const auto y = modeltest::runInBlocks (*model, x, 600);
        for (size_t t = 0; t < x.size(); ++t)
            ASSERT_EQ (y[t], fast ? nmdl::fastTanh (3.0f * x[t]) : std::tanh (3.0f * x[t])) << t;
    }
    nmdl::useFastTanh = saved;
}

TEST (WaveNet, GatedArrayUsesHalfTheRowsForHeadAndOutput)
{
    // One channel, gated: pre rows are (activation, gate). With zero taps the layer output is
    // hardtanh(c0 x) x sigmoid(c1 x).
    nmdl::ModelData d;
    d.architecture = 1;
    nmdl::LayerArraySpec a;
    a.input_size = a.condition_size = a.head_size = a.channels = 1;
    a.kernel_size = 1;
    a.dilations = { 1 };
    a.activation = 2;
    a.gated = true;
    d.layers.push_back (a);
    // input proj, conv 2x1x1 taps + 2 bias, condition 2x1, output 1x1 + 1 bias, head 1x1, scale
    d.weights = { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 2.0f, 0.0f, 0.0f, 1.0f, 1.0f };
    EXPECT_EQ (nmdl::expectedWeightCount (d), 11);
    auto model = nmdl::createModel (d);
    model->setMaxBlockSize (16);
    const auto x = modeltest::makeSignal (16);
    const auto y = modeltest::runInBlocks (*model, x, 16);
    for (size_t t = 0; t < x.size(); ++t)
        EXPECT_NEAR (y[t], std::clamp (0.5f * x[t], -1.0f, 1.0f) / (1.0f + std::exp (-2.0f * x[t])), 1.0e-6f);
}

// The fused layers (plain, kernel 3, 2 to 16 channels) against the same network run step by
// step: the shipped shape, and odd channel counts whose columns are not a whole vector.
TEST (WaveNet, FusedLayersMatchTheStepByStepForm)
{
    auto odd = modeltest::makeOddChannelDescription();

    const auto x = modeltest::makeSignal (3000, 3);
    for (auto d : { nmdl::makeShippedShapeDescription(), odd })
    {
        SCOPED_TRACE (d.layers[0].channels);
        modeltest::randomiseWeights (d, 21, 0.15f);
        for (const int block : { 1, 37, 64 })
        {
            SCOPED_TRACE (block);
            auto fused = nmdl::createModel (d);
            auto stepwise = nmdl::createModel (d);
            dynamic_cast<nmdl::wavenet::WaveNet&> (*stepwise).setFusedLayers (false);
            fused->prepare (48000.0, block);
            stepwise->prepare (48000.0, block);
            const auto expected = modeltest::runInBlocks (*stepwise, x, block);
            const auto y = modeltest::runInBlocks (*fused, x, block);
            for (size_t t = 0; t < x.size(); ++t)
                ASSERT_NEAR (y[t], expected[t], 1.0e-6f) << "frame " << t;
        }
    }
}

// A model that sat idle while the others of its set played starts again from its rest, not from
// what it heard long ago: after the rest state is restored it answers a signal exactly as a
// model that has heard nothing since its warm-up, in both layouts (fused, planar histories, and
// step by step) and whatever block and rewind the playing before had left.
TEST (WaveNet, RestoredRestStateForgetsWhatItHeard)
{
    auto odd = modeltest::makeOddChannelDescription();
    const auto probe = modeltest::makeSignal (3000, 5);
    auto loud = modeltest::makeSignal (20011, 9);
    for (auto& v : loud)
        v *= 4.0f;

    for (auto d : { nmdl::makeShippedShapeDescription(), odd })
    {
        SCOPED_TRACE (d.layers[0].channels);
        modeltest::randomiseWeights (d, 31, 0.15f);
        for (const bool fusedLayers : { true, false })
            for (const int block : { 64, 37 })
            {
                SCOPED_TRACE (testing::Message() << (fusedLayers ? "fused " : "step by step ") << block);
                const auto make = [&]
                {
                    auto model = nmdl::createModel (d);
                    dynamic_cast<nmdl::wavenet::WaveNet&> (*model).setFusedLayers (fusedLayers);
                    model->prepare (48000.0, block);
                    model->keepRestState();
                    return model;
                };

                auto fresh = make();
                const auto expected = modeltest::runInBlocks (*fresh, probe, block);

                auto used = make();
                modeltest::runInBlocks (*used, loud, block);
                const auto stale = modeltest::runInBlocks (*used, probe, block);
                float staleError = 0.0f;
                for (size_t t = 0; t < probe.size(); ++t)
                    staleError = std::max (staleError, std::abs (stale[t] - expected[t]));
                EXPECT_GT (staleError, 1.0e-3f) << "the loud past must show without a restore";

                modeltest::runInBlocks (*used, loud, block);
                used->restoreRestState();
                const auto y = modeltest::runInBlocks (*used, probe, block);
                for (size_t t = 0; t < probe.size(); ++t)
                    ASSERT_NEAR (y[t], expected[t], 1.0e-6f) << "frame " << t;
            }
    }
}

TEST (WaveNetRealTime, ProcessAllocatesNothing)
{
    auto model = shippedShapeModel (8);
    model->prepare (48000.0, 512);
    model->keepRestState();
    const auto x = modeltest::makeSignal (512);
    std::vector<float> y (512);
    testutil::ScopedAllocationCounter counter;
    // Long enough to pass the histories' end several times: rewinds allocate nothing either,
    // nor does a return to the rest state.
    for (int round = 0; round < 16; ++round)
    {
        for (const int n : { 64, 512, 1, 37 })
            model->process (x.data(), y.data(), n);
        if (round % 4 == 3)
            model->restoreRestState();
    }
    EXPECT_EQ (counter.allocations(), 0);
}
