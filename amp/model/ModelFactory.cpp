/*
 * Turns a model description into a runnable network, refusing one that cannot be built before
 * anything large is allocated. createModel checks the sample rate, then hands over to one builder
 * per architecture, which checks the shape, compares the weight count, constructs the network and
 * has it read its weights. The order matters: the weight counts are products that fit an int64
 * only once the shape limits hold. The same checks and counts also serve expectedWeightCount,
 * which reports an invalid shape as -1 where the builders throw.
 */
#include "amp/model/ModelFactory.h"

#include "amp/model/Activation.h"
#include "amp/model/ConvNet.h"
#include "amp/model/LSTM.h"
#include "amp/model/Linear.h"
#include "amp/model/WaveNet.h"
#include "amp/model/WeightReader.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace nmdl
{

namespace
{
// Limits far above anything trained for this product, low enough that every product of them
// fits an int64 and no description can make the loader allocate without bound.
constexpr int32_t maxChannels = 1024;
constexpr int32_t maxKernelSize = 256;
constexpr int32_t maxDilation = 1 << 20;
constexpr size_t maxLayersPerArray = 4096;
constexpr size_t maxLayerArrays = 64;
constexpr int32_t maxLstmLayers = 64;
constexpr int32_t maxLinearTaps = 1 << 20;
// Storage one model may ask for (floats): the shipped WaveNet needs about 11 million.
constexpr int64_t maxModelFloats = int64_t (1) << 27;
// The highest rate a model may claim. A larger or non-finite rate would make the LSTM warm-up
// (half a second at that rate) run for hours on the loader thread.
constexpr double maxModelRateHz = 768000.0;
// The lowest rate a model may claim (a rate that is not given, -1, means the default). A rate
// near zero would make the resampler's step between host and model samples overflow.
constexpr double minModelRateHz = 8000.0;
// The ConvNet history must fit a usual host block without another growth.
constexpr int64_t typicalBlockFrames = 4096;

constexpr const char* linearCountText = "Params vector does not match expected size based on architecture parameters";
constexpr const char* convNetCountText = "Didn't touch all the weights when initializing ConvNet";

[[noreturn]] void fail (const std::string& text)
{
    throw std::runtime_error (text);
}

bool inRange (int64_t value, int64_t low, int64_t high) noexcept
{
    return value >= low && value <= high;
}

int64_t nextPowerOfTwo (int64_t value) noexcept
{
    // Starts at 2, so the result is at least 2; a value that is already a power of two is kept,
    // and 5 becomes 8.
    int64_t p = 2;
    while (p < value)
        p *= 2;
    return p;
}

// Checks the shape rules of every array; returns a reason or an empty text.
std::string checkWaveNetShape (const ModelData& d)
{
    if (d.layers.empty())
        return "WaveNet without layer arrays";
    if (d.layers.size() > maxLayerArrays)
        return "WaveNet with too many layer arrays";

    // Running total of the history all arrays need together, in floats.
    int64_t historyFloats = 0;
    for (size_t i = 0; i < d.layers.size(); ++i)
    {
        const auto& a = d.layers[i];
        if (a.dilations.empty() || a.dilations.size() > maxLayersPerArray)
            return "WaveNet layer array without dilations or with too many";
        if (! inRange (a.channels, 1, maxChannels) || ! inRange (a.head_size, 1, maxChannels)
            || ! inRange (a.kernel_size, 1, maxKernelSize))
            return "WaveNet layer array with invalid channels, head size or kernel size";
        if (a.condition_size != 1)
            return "WaveNet condition size must be 1";
        // The first array takes the single input channel. A later one must take as many inputs as
        // the array before has channels, and its own channel count must equal that array's head
        // size: after 16 channels with head size 8 comes input size 16 with 8 channels.
        if (i == 0 ? a.input_size != 1 : (a.input_size != d.layers[i - 1].channels || a.channels != d.layers[i - 1].head_size))
            return "WaveNet layer arrays do not fit together";
        if (activationForCode (a.activation) == nullptr)
            return "Unknown activation in a WaveNet layer array";

        int64_t receptiveField = 1;
        for (const int32_t dilation : a.dilations)
        {
            if (! inRange (dilation, 1, maxDilation))
                return "WaveNet dilation out of range";
            // Kernel size 3 with dilations 1, 2 and 4 gives 1 + 2 * 7 = 15 samples.
            receptiveField += (int64_t) dilation * (a.kernel_size - 1);
        }
        historyFloats += (int64_t) a.dilations.size() * a.channels * (wavenet::WaveNet::maxChunkFrames + receptiveField);
        // Tested after each array, not after the loop: one array at all its limits reaches about
        // 4.6e18 of the 9.2e18 an int64 can hold, so summing many before the test could overflow.
        if (historyFloats > maxModelFloats)
            return "WaveNet needs too much memory";
    }
    return {};
}

int64_t waveNetWeightCount (const ModelData& d) noexcept
{
    int64_t count = 1;
    for (const auto& a : d.layers)
    {
        const int64_t ch = a.channels, g = a.gated ? 2 : 1, k = a.kernel_size, layerCount = (int64_t) a.dilations.size();
        // One array with input and condition size 1, 2 channels, kernel size 3, a single dilation,
        // no gate and a head of size 1 without bias adds 2 here, 22 for its layer and 2 for its
        // head. With the starting 1 that makes 27.
        count += ch * a.input_size;
        count += layerCount * (g * ch * ch * k + g * ch + g * ch * a.condition_size + ch * ch + ch);
        count += (int64_t) a.head_size * ch + (a.head_bias ? a.head_size : 0);
    }
    return count;
}

std::string checkConvNetShape (const ModelData& d)
{
    if (d.dilations.empty())
        return "ConvNet without dilations";
    if (! inRange (d.channels, 1, maxChannels) || d.dilations.size() > maxLayersPerArray)
        return "ConvNet with invalid channels or too many blocks";
    if (activationForCode (d.activation) == nullptr)
        return "Unknown activation in a ConvNet";
    int64_t largest = 0;
    for (const int32_t dilation : d.dilations)
    {
        if (! inRange (dilation, 1, maxDilation))
            return "ConvNet dilation out of range";
        largest = std::max<int64_t> (largest, dilation);
    }
    // The first term wins only for large dilations: with a largest dilation of 512 it is 16384,
    // while the second is 131584, which rounds up to 262144.
    const int64_t historySize = nextPowerOfTwo (std::max (32 * largest, largest + 32 * typicalBlockFrames));
    // One history for the input plus one per channel of each block. 10 blocks of 16 channels at
    // 262144 samples need about 42 million floats, within the limit.
    if ((1 + (int64_t) d.dilations.size() * d.channels) * historySize > maxModelFloats)
        return "ConvNet needs too much memory";
    return {};
}

int64_t convNetWeightCount (const ModelData& d) noexcept
{
    const int64_t ch = d.channels;
    // The head: one weight per channel and a bias.
    int64_t count = ch + 1;
    for (size_t b = 0; b < d.dilations.size(); ++b)
    {
        const int64_t inputs = b == 0 ? 1 : ch;
        // Each block has two taps per input and output channel, the first block having one input.
        // Batch normalisation replaces the ch bias values with 4 * ch + 1 others. Two blocks of 2
        // channels need 3 + 6 + 10 = 19 weights without it and 3 + 13 + 17 = 33 with it.
        count += 2 * ch * inputs + (d.batchnorm ? 4 * ch + 1 : ch);
    }
    return count;
}

std::string checkLstmShape (const ModelData& d)
{
    if (! inRange (d.num_layers, 0, maxLstmLayers))
        return "LSTM layer count out of range";
    // A stack without layers uses neither the input size nor the hidden size, so they are left
    // unchecked.
    if (d.num_layers == 0)
        return {};
    if (d.input_size != 1)
        return "LSTM input size must be 1";
    if (! inRange (d.hidden_size, 1, maxChannels))
        return "LSTM hidden size out of range";
    return {};
}

int64_t lstmWeightCount (const ModelData& d) noexcept
{
    const int64_t h = d.hidden_size;
    int64_t count = h + 1;
    for (int32_t l = 0; l < d.num_layers; ++l)
    {
        const int64_t inputs = l == 0 ? d.input_size : h;
        // Must match what LstmLayer::setWeights reads: the 4h x (inputs + h) matrix, 4h biases,
        // then h hidden and h cell start values. One layer with h = 2 and one input takes 24 + 12,
        // and the head adds 3, 39 in all.
        count += 4 * h * (inputs + h) + 6 * h;
    }
    // With no layers the head has no weights, so just its bias is read.
    return d.num_layers == 0 ? 1 : count;
}

std::unique_ptr<NeuralModel> buildWaveNet (const ModelData& d)
{
    // The shape comes first, since the count below relies on the limits it enforces.
    if (const auto reason = checkWaveNetShape (d); ! reason.empty())
        fail (reason);
    // Only a shortage is refused; surplus weights are accepted, unlike for ConvNet and Linear.
    if (waveNetWeightCount (d) > (int64_t) d.weights.size())
        fail ("WaveNet weight vector is shorter than the architecture needs");

    std::vector<wavenet::LayerArrayParams> params;
    for (const auto& a : d.layers)
    {
        wavenet::LayerArrayParams p;
        p.inputSize = a.input_size;
        p.conditionSize = a.condition_size;
        p.headSize = a.head_size;
        p.channels = a.channels;
        p.kernelSize = a.kernel_size;
        p.dilations.assign (a.dilations.begin(), a.dilations.end());
        p.activation = activationForCode (a.activation);
        p.gated = a.gated;
        p.headBias = a.head_bias;
        params.push_back (std::move (p));
    }

    auto model = std::make_unique<wavenet::WaveNet> (params, d.head_scale);
    WeightReader reader (d.weights);
    model->setWeights (reader);
    return model;
}

std::unique_ptr<NeuralModel> buildConvNet (const ModelData& d)
{
    if (const auto reason = checkConvNetShape (d); ! reason.empty())
        fail (reason);
    // An exact match is required, so surplus weights are refused too.
    if (convNetWeightCount (d) != (int64_t) d.weights.size())
        fail (convNetCountText);

    auto model = std::make_unique<convnet::ConvNet> (d.channels, std::vector<int> (d.dilations.begin(), d.dilations.end()), d.batchnorm,
                                                     activationForCode (d.activation));
    WeightReader reader (d.weights);
    model->setWeights (reader);
    return model;
}

std::unique_ptr<NeuralModel> buildLstm (const ModelData& d)
{
    if (const auto reason = checkLstmShape (d); ! reason.empty())
        fail (reason);
    if (lstmWeightCount (d) > (int64_t) d.weights.size())
        fail ("LSTM weight vector is shorter than the architecture needs");

    auto model = std::make_unique<LSTM> (d.num_layers, d.input_size, d.hidden_size);
    WeightReader reader (d.weights);
    model->setWeights (reader);
    return model;
}

std::unique_ptr<NeuralModel> buildLinear (const ModelData& d)
{
    if (! inRange (d.receptive_field, 1, maxLinearTaps))
        fail ("Linear receptive field out of range");
    // Linear's constructor indexes the stored weights without a check of its own, so the count has
    // to be settled here.
    if ((int64_t) d.weights.size() != (int64_t) d.receptive_field + (d.bias ? 1 : 0))
        fail (linearCountText);
    return std::make_unique<Linear> (d.receptive_field, d.bias, d.weights);
}
} // namespace

int64_t expectedWeightCount (const ModelData& d) noexcept
{
    try
    {
        switch (d.architecture)
        {
            // The shape is checked before counting, because unchecked sizes could overflow the
            // products.
            case 1: return checkWaveNetShape (d).empty() ? waveNetWeightCount (d) : -1;
            case 4: return checkConvNetShape (d).empty() ? convNetWeightCount (d) : -1;
            case 5: return checkLstmShape (d).empty() ? lstmWeightCount (d) : -1;
            case 6: return inRange (d.receptive_field, 1, maxLinearTaps) ? (int64_t) d.receptive_field + (d.bias ? 1 : 0) : -1;
            default: return -1;
        }
    }
    catch (...)
    {
        // The shape checks return strings, which may allocate and throw; an exception leaving a
        // noexcept function would end the program.
        return -1;
    }
}

int64_t receptiveFieldOf (const ModelData& d) noexcept
{
    int64_t field = 1;
    switch (d.architecture)
    {
        case 1:
            for (const auto& a : d.layers)
                for (const int32_t dilation : a.dilations)
                    field += (int64_t) dilation * ((int64_t) a.kernel_size - 1);
            return field;
        case 4:
            // A ConvNet block has two taps, so it looks back by exactly its dilation: 1, 2 and 4
            // give a field of 8.
            for (const int32_t dilation : d.dilations)
                field += dilation;
            return field;
        case 6: return d.receptive_field;
        default: return 0;
    }
}

bool isAcceptedModelRate (double rateHz) noexcept
{
    if (! (rateHz <= maxModelRateHz))
        return false; // too high, or NaN

    // Zero and below stand for a rate that was not given; 44100 passes, 100 does not.
    return rateHz <= 0.0 || rateHz >= minModelRateHz;
}

std::unique_ptr<NeuralModel> createModel (const ModelData& data)
{
    // A code without a builder skips the rate check, so it yields no model instead of an
    // exception, whatever its rate.
    const bool buildable = data.architecture == 1 || data.architecture == 4 || data.architecture == 5 || data.architecture == 6;
    if (buildable && ! isAcceptedModelRate (data.sample_rate))
        fail ("Sample rate out of range");

    std::unique_ptr<NeuralModel> model;
    switch (data.architecture)
    {
        case 1: model = buildWaveNet (data); break;
        case 4: model = buildConvNet (data); break;
        case 5: model = buildLstm (data); break;
        case 6: model = buildLinear (data); break;
        default: return nullptr;
    }

    // Set once the network exists. The LSTM works out its warm-up from this rate on request, so
    // the length should be asked for only after this call.
    model->setExpectedSampleRate (data.sample_rate);
    if (data.loudness.has_value())
        model->setLoudnessDb (*data.loudness);
    return model;
}

} // namespace nmdl
