/*
 * Builds linear, convolutional and LSTM models from small hand-filled descriptions and compares
 * their output with values worked out by hand or by a second computation. Each description passes
 * through nmdl::createModel, which either throws on a bad shape or weight count or returns a model
 * that is then sized and run. The cases pin down the order of the stored weights, since a swapped
 * layout would still build but sound wrong. Others vary the block size, because history carried
 * between calls must not depend on how the signal is cut. The last test counts heap allocations
 * once the buffers have been sized.
 */
#include "ModelTestUtil.h"

#include "amp/model/Activation.h"
#include "amp/model/ConvNet.h"
#include "amp/model/LSTM.h"
#include "amp/model/Linear.h"
#include "amp/model/ModelFactory.h"

#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
// The weights are the r taps, followed by one bias value when bias is set; nothing here checks the
// count, so the tests can pass wrong ones on purpose.
nmdl::ModelData linearDescription (int r, bool bias, std::vector<float> weights)
{
    nmdl::ModelData d;
    d.architecture = 6;
    d.receptive_field = r;
    d.bias = bias;
    d.weights = std::move (weights);
    return d;
}

// Leaves the weights empty: the count depends on channels, dilations and batchnorm, so the caller
// fills them in afterwards.
nmdl::ModelData convNetDescription (int channels, std::vector<int32_t> dilations, bool batchnorm, int activation = 4)
{
    nmdl::ModelData d;
    d.architecture = 4;
    d.channels = channels;
    d.dilations = std::move (dilations);
    d.batchnorm = batchnorm;
    d.activation = activation;
    return d;
}

nmdl::ModelData lstmDescription (int layers, int hidden)
{
    nmdl::ModelData d;
    d.architecture = 5;
    d.num_layers = layers;
    d.input_size = 1;
    d.hidden_size = hidden;
    d.sample_rate = 48000.0;
    return d;
}

// Needs n of at least 1, because the first element is written unconditionally.
std::vector<float> impulse (size_t n)
{
    std::vector<float> x (n, 0.0f);
    x[0] = 1.0f;
    return x;
}

// Gives the message of the std::runtime_error thrown while building, or an empty string when the
// model was built. Another exception type is not caught and fails the calling test.
std::string buildFailure (const nmdl::ModelData& d)
{
    try
    {
        (void) nmdl::createModel (d);
    }
    catch (const std::runtime_error& e)
    {
        return e.what();
    }
    return {};
}
} // namespace

TEST (Linear, FirstStoredValueWeightsTheCurrentSample)
{
    auto model = nmdl::createModel (linearDescription (4, true, { 1.0f, 2.0f, 3.0f, 4.0f, 0.5f }));
    ASSERT_NE (model, nullptr);
    EXPECT_EQ (model->getWarmUpSamples(), 0);
    model->prepare (48000.0, 3);
    // Seven frames in blocks of 3 run as 3, 3 and 1, so the taps 4 and 2 frames after the impulse
    // are answered in later calls and depend on kept history. The bias of 0.5 is added to every
    // frame: 1 + 0.5 = 1.5 first, and 0.5 alone once the four taps have passed.
    const auto y = modeltest::runInBlocks (*model, impulse (7), 3);
    EXPECT_EQ (y, std::vector<float> ({ 1.5f, 2.5f, 3.5f, 4.5f, 0.5f, 0.5f, 0.5f }));

    auto noBias = nmdl::createModel (linearDescription (3, false, { 0.5f, 0.25f, 0.125f }));
    noBias->prepare (48000.0, 64);
    EXPECT_EQ (modeltest::runInBlocks (*noBias, impulse (5), 64), std::vector<float> ({ 0.5f, 0.25f, 0.125f, 0.0f, 0.0f }));
}

TEST (Linear, WeightCountMustMatchExactly)
{
    const std::string text = "Params vector does not match expected size based on architecture parameters";
    // Four taps with a bias need 5 values, so 4 and 6 are both refused; without the bias 4 are
    // needed and 5 is one too many.
    EXPECT_EQ (buildFailure (linearDescription (4, true, { 1, 2, 3, 4 })), text);
    EXPECT_EQ (buildFailure (linearDescription (4, true, { 1, 2, 3, 4, 5, 6 })), text);
    EXPECT_EQ (buildFailure (linearDescription (4, false, { 1, 2, 3, 4, 5 })), text);
    EXPECT_NE (buildFailure (linearDescription (0, false, {})), ""); // no taps at all
    EXPECT_NE (buildFailure (linearDescription (-3, false, {})), "");
}

TEST (ConvNet, WeightCountAndBatchnormFolding)
{
    const std::string text = "Didn't touch all the weights when initializing ConvNet";
    auto d = convNetDescription (2, { 1, 2 }, false);
    // First block: 2 taps x 1 input x 2 channels + 2 biases = 6. Second block: 2 x 2 x 2 + 2 = 10.
    // Head: 2 weights + 1 bias = 3. Together 19.
    EXPECT_EQ (nmdl::expectedWeightCount (d), 19);
    for (const size_t count : { 18u, 20u })
    {
        d.weights.assign (count, 0.1f);
        EXPECT_EQ (buildFailure (d), text) << count;
    }
    d.weights.assign (19, 0.1f);
    EXPECT_NE (nmdl::createModel (d), nullptr);

    // One block, one channel, batchnorm: conv taps (2), mean 2, variance 3, weight 4, bias 1, eps 1;
    // head weight 1, head bias 0. scale = 4 / sqrt(3 + 1) = 2, offset = 1 - 2 x 2 = -3.
    auto bn = convNetDescription (1, { 1 }, true, 2);
    bn.weights = { 0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 1.0f, 1.0f, 1.0f, 0.0f };
    EXPECT_EQ (nmdl::expectedWeightCount (bn), 9);
    auto model = nmdl::createModel (bn);
    auto* convNet = dynamic_cast<nmdl::convnet::ConvNet*> (model.get());
    ASSERT_NE (convNet, nullptr);
    EXPECT_FLOAT_EQ (convNet->getBlocks()[0].getScale() (0), 2.0f);
    EXPECT_FLOAT_EQ (convNet->getBlocks()[0].getOffset() (0), -3.0f);
    model->setMaxBlockSize (4);
    // Hardtanh(2 x - 3) for x = 1.5 gives 0; for x = 1.75 gives 0.5.
    const std::vector<float> x { 1.5f, 1.75f, 0.0f };
    // The last input, 0, gives -3 before the activation and is clamped to -1.
    EXPECT_EQ (modeltest::runInBlocks (*model, x, 4), std::vector<float> ({ 0.0f, 0.5f, -1.0f }));

    EXPECT_NE (buildFailure (convNetDescription (2, {}, false)), "");
    auto badActivation = convNetDescription (2, { 1 }, false, 9);
    // The count is right for one block of 2 channels (4 taps, 2 biases, 2 head weights, 1 head
    // bias), so a wrong count cannot be what causes the refusal.
    badActivation.weights.assign ((size_t) 2 * 2 + 2 + 2 + 1, 0.0f);
    EXPECT_NE (buildFailure (badActivation), "");
}

TEST (ConvNet, SizesHistoryAndKeepsBlockOutputsOnGrowthAndRewind)
{
    auto d = convNetDescription (3, { 1, 2, 4, 8 }, false, 1);
    d.weights.assign ((size_t) nmdl::expectedWeightCount (d), 0.0f);
    modeltest::randomiseWeights (d, 21, 0.4f);
    auto model = nmdl::createModel (d);
    auto* convNet = dynamic_cast<nmdl::convnet::ConvNet*> (model.get());
    EXPECT_EQ (convNet->getReceptiveField(), 8);
    EXPECT_EQ (convNet->getHistory().size(), 256u);
    // The warm-up covers the whole chain: the current sample plus 1 + 2 + 4 + 8 past ones is 16,
    // while the receptive field of 8 above equals the largest dilation alone.
    EXPECT_EQ (convNet->getWarmUpSamples(), 16);

    const auto x = modeltest::makeSignal (20000, 5);
    model->setMaxBlockSize (512);
    std::vector<float> first (512);
    model->process (x.data(), first.data(), 512);
    EXPECT_EQ (convNet->getHistory().size(), 32768u);
    // The block outputs must grow together with the input history, so each has as many columns as
    // the history has samples.
    for (const auto& m : convNet->getBlockOutputs())
        EXPECT_EQ (m.cols(), 32768);

    // The same signal in other block sizes (growth and many rewinds) gives the same output.
    auto again = nmdl::createModel (d);
    // Blocks of 7 cut 20000 frames into 2857 full calls and a last one of a single frame; blocks
    // of 512 leave a last call of 32.
    again->setMaxBlockSize (7);
    auto reference = nmdl::createModel (d);
    reference->setMaxBlockSize (512);
    const auto a = modeltest::runInBlocks (*again, x, 7);
    const auto b = modeltest::runInBlocks (*reference, x, 512);
    for (size_t t = 0; t < x.size(); ++t)
        ASSERT_NEAR (a[t], b[t], 1.0e-5f) << t;
}

TEST (ConvNet, SingleBlockReadsOnlyTheCurrentAndPreviousSample)
{
    auto d = convNetDescription (1, { 1 }, false, 2);
    d.weights = { 0.25f, 0.5f, 0.0f, 1.0f, 0.0f }; // taps (previous, current), bias, head, head bias
    auto model = nmdl::createModel (d);
    model->setMaxBlockSize (8);
    // The current tap, 0.5, answers first and the previous tap, 0.25, one frame later. Had the two
    // been read in the other order, the output would begin with 0.25.
    EXPECT_EQ (modeltest::runInBlocks (*model, impulse (4), 8), std::vector<float> ({ 0.5f, 0.25f, 0.0f, 0.0f }));
}

TEST (LSTM, WeightLayoutAndInitialState)
{
    auto d = lstmDescription (1, 2);
    // Four gates x 2 units x (1 input + 2 hidden) = 24 weights, then 8 biases, 2 hidden values, 2
    // cell values, 2 head weights and 1 head bias: 39.
    EXPECT_EQ (nmdl::expectedWeightCount (d), 39);
    d.weights.assign (39, 0.0f);
    // Initial hidden state: positions 32 and 33 of the vector (after 24 gate weights and 8 biases).
    d.weights[32] = 0.3f;
    d.weights[33] = -0.7f;
    d.weights[36] = 1.0f; // head weight 0
    d.weights[38] = 0.25f; // head bias
    auto model = nmdl::createModel (d);
    auto* lstm = dynamic_cast<nmdl::LSTM*> (model.get());
    ASSERT_NE (lstm, nullptr);
    EXPECT_EQ (lstm->getLayers()[0].hidden()[0], 0.3f);
    EXPECT_EQ (lstm->getLayers()[0].hidden()[1], -0.7f);

    // All gates zero: sigma = 0.5, tanh(0) = 0, so cell and hidden become 0 and y = head bias.
    float x = 0.9f, y = 0.0f;
    // Head weight 0 is 1, so a hidden state that kept its initial 0.3 would show as 0.55 instead
    // of 0.25.
    model->process (&x, &y, 1);
    EXPECT_EQ (y, 0.25f);

    d.weights.pop_back();
    EXPECT_NE (buildFailure (d), "");
    auto wide = lstmDescription (1, 2);
    wide.input_size = 2;
    wide.weights.assign (100, 0.0f);
    EXPECT_NE (buildFailure (wide), "");
}

TEST (LSTM, WarmUpLengthAndPassThrough)
{
    auto d = lstmDescription (1, 2);
    d.weights.assign (39, 0.0f);
    d.sample_rate = 44100.0;
    // The warm-up is half a second of samples: 44100 / 2 = 22050.
    EXPECT_EQ (nmdl::createModel (d)->getWarmUpSamples(), 22050);
    d.sample_rate = 48000.0;
    EXPECT_EQ (nmdl::createModel (d)->getWarmUpSamples(), 24000);
    d.sample_rate = 8000.0;
    EXPECT_EQ (nmdl::createModel (d)->getWarmUpSamples(), 4000);

    // Rates below 8 kHz are refused (near zero they overflow the resampler's step); a rate that
    // is not given (-1) still means the default.
    for (const double refused : { 7999.0, 1.0, 1.0e-300 })
    {
        d.sample_rate = refused;
        EXPECT_EQ (buildFailure (d), "Sample rate out of range") << refused;
    }
    d.sample_rate = -1.0;
    EXPECT_EQ (buildFailure (d), "");

    auto empty = lstmDescription (0, 4);
    empty.weights = { 0.0f };
    auto model = nmdl::createModel (empty);
    const std::vector<float> x { 0.1f, -0.2f, 0.3f };
    // The 9s mark untouched output: a call with zero frames must leave them, and a model without
    // layers must then replace them with its input.
    std::vector<float> y (3, 9.0f);
    model->process (x.data(), y.data(), 0);
    EXPECT_EQ (y, std::vector<float> (3, 9.0f));
    model->process (x.data(), y.data(), 3);
    EXPECT_EQ (y, x);
}

TEST (LSTM, SecondLayerSeesTheFirstLayersNewHiddenState)
{
    // Two layers, H = 4, random weights: a hand-written cell update must agree exactly.
    auto d = lstmDescription (2, 4);
    d.weights.assign ((size_t) nmdl::expectedWeightCount (d), 0.0f);
    modeltest::randomiseWeights (d, 17, 0.5f);
    auto model = nmdl::createModel (d);

    const int h = 4;
    struct Layer
    {
        // The state vector holds the layer's inputs first and its hidden values after them, so one
        // matrix row multiplies both.
        int inputs;
        std::vector<float> w, b, state, cell;
    };
    std::vector<Layer> layers;
    size_t at = 0;
    // Copies the next n weights and moves on, so the order of the calls below is the stored layout
    // and must not change.
    auto take = [&] (size_t n) {
        std::vector<float> v (d.weights.begin() + (long) at, d.weights.begin() + (long) (at + n));
        at += n;
        return v;
    };
    for (int l = 0; l < 2; ++l)
    {
        Layer layer;
        layer.inputs = l == 0 ? 1 : h;
        // One row per gate and unit: 16 x 5 = 80 values for the first layer and 16 x 8 = 128 for
        // the second, stored row by row.
        layer.w = take ((size_t) (4 * h * (layer.inputs + h)));
        layer.b = take (4 * h);
        layer.state = std::vector<float> ((size_t) (layer.inputs + h), 0.0f);
        const auto hidden = take (h);
        for (int j = 0; j < h; ++j)
            layer.state[(size_t) (layer.inputs + j)] = hidden[(size_t) j];
        layer.cell = take (h);
        layers.push_back (layer);
    }
    const auto headW = take (h);
    const float headB = take (1)[0];

    const auto x = modeltest::makeSignal (40, 3);
    std::vector<float> y (x.size());
    model->process (x.data(), y.data(), (int32_t) x.size());

    auto sigma = nmdl::LSTM::fastSigmoid;
    for (size_t t = 0; t < x.size(); ++t)
    {
        std::vector<float> input { x[t] };
        for (auto& layer : layers)
        {
            // Overwrites only the input part; the hidden values behind it stay from the previous
            // frame.
            std::copy (input.begin(), input.end(), layer.state.begin());
            const int width = layer.inputs + h;
            std::vector<float> g ((size_t) 4 * h);
            // All gate sums are finished before the hidden values change below, since every row
            // reads the old ones.
            for (int r = 0; r < 4 * h; ++r)
            {
                float sum = 0.0f;
                for (int c = 0; c < width; ++c)
                    sum += layer.w[(size_t) (r * width + c)] * layer.state[(size_t) c];
                g[(size_t) r] = sum + layer.b[(size_t) r];
            }
            for (int j = 0; j < h; ++j)
            {
                // The rows of g come in groups of h: input gate, forget gate, candidate, output
                // gate. The cell is updated first because the new hidden value is taken from it.
                layer.cell[(size_t) j] = sigma (g[(size_t) (h + j)]) * layer.cell[(size_t) j] + nmdl::fastTanh (g[(size_t) (2 * h + j)]) * sigma (g[(size_t) j]);
                layer.state[(size_t) (layer.inputs + j)] = nmdl::fastTanh (layer.cell[(size_t) j]) * sigma (g[(size_t) (3 * h + j)]);
            }
            // The new hidden values feed the next layer in the same frame, and after the last
            // layer they feed the head.
            input.assign (layer.state.begin() + layer.inputs, layer.state.end());
        }
        float expected = headB;
        for (int j = 0; j < h; ++j)
            expected += headW[(size_t) j] * input[(size_t) j];
        ASSERT_NEAR (y[t], expected, 1.0e-5f) << t;
    }
}

TEST (ModelsRealTime, ConvNetLinearAndLstmProcessAllocateNothingOnceSized)
{
    auto conv = convNetDescription (4, { 1, 2, 4 }, true, 1);
    conv.weights.assign ((size_t) nmdl::expectedWeightCount (conv), 0.1f);
    auto lstm = lstmDescription (2, 8);
    lstm.weights.assign ((size_t) nmdl::expectedWeightCount (lstm), 0.05f);
    for (const auto& d : { conv, linearDescription (64, true, std::vector<float> (65, 0.01f)), lstm })
    {
        auto model = nmdl::createModel (d);
        model->prepare (48000.0, 256);
        const auto x = modeltest::makeSignal (256);
        std::vector<float> y (256);
        // One call before the counter exists, so that allocations made on first use are not
        // counted.
        model->process (x.data(), y.data(), 256);
        testutil::ScopedAllocationCounter counter;
        for (int i = 0; i < 50; ++i)
            model->process (x.data(), y.data(), 256);
        EXPECT_EQ (counter.allocations(), 0) << d.architecture;
    }
}
