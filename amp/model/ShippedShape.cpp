#include "amp/model/ShippedShape.h"

#include "amp/model/ModelFactory.h"

namespace nmdl
{

namespace
{
constexpr double shippedRateHz = 48000.0;
constexpr float shippedHeadScale = 0.02f;

LayerArraySpec makeArray (int inputSize, int headSize, int channels, std::vector<int32_t> dilations, bool headBias)
{
    LayerArraySpec a;
    a.kind = 1;
    a.input_size = inputSize;
    a.condition_size = 1;
    a.head_size = headSize;
    a.channels = channels;
    a.kernel_size = 3;
    a.dilations = std::move (dilations);
    a.activation = 1;
    a.gated = false;
    a.head_bias = headBias;
    return a;
}

// Positions in the flat weight vector, following the fixed fill order (input projection, then
// per layer: conv taps innermost + bias, condition projection, output projection + bias; then
// the head projection (+ bias)).
struct ArrayLayout
{
    int64_t inputProjection = 0;
    std::vector<int64_t> convStart, conditionStart;
    int64_t headStart = 0;
    int64_t end = 0;
};

ArrayLayout layoutOf (const LayerArraySpec& a, int64_t start)
{
    ArrayLayout layout;
    const int64_t ch = a.channels, k = a.kernel_size;
    int64_t at = start;
    layout.inputProjection = at;
    at += ch * a.input_size;
    for (size_t l = 0; l < a.dilations.size(); ++l)
    {
        layout.convStart.push_back (at);
        at += ch * ch * k + ch;
        layout.conditionStart.push_back (at);
        at += ch * a.condition_size;
        at += ch * ch + ch;
    }
    layout.headStart = at;
    at += (int64_t) a.head_size * ch + (a.head_bias ? a.head_size : 0);
    layout.end = at;
    return layout;
}
} // namespace

ModelData makeShippedShapeDescription()
{
    ModelData d;
    d.version_major = 0;
    d.version_minor = 5;
    d.version_patch = 0;
    d.architecture = 1;
    d.sample_rate = shippedRateHz;
    d.head = false;
    d.head_scale = shippedHeadScale;
    d.layers.push_back (makeArray (1, 6, 12, { 1, 2, 4, 8, 16, 32, 64 }, false));
    d.layers.push_back (makeArray (12, 1, 6, { 128, 256, 512, 1, 2, 4, 8, 16, 32, 64, 128, 256, 512 }, true));
    d.weights.assign ((size_t) expectedWeightCount (d), 0.0f);
    d.weights.back() = shippedHeadScale;
    return d;
}

ModelData makeWaveshaperDescription (const WaveshaperSpec& shaper)
{
    ModelData d = makeShippedShapeDescription();
    d.knob_position = shaper.knobPosition;
    auto& w = d.weights;
    const auto first = layoutOf (d.layers[0], 0);
    const auto second = layoutOf (d.layers[1], first.end);
    const int64_t ch1 = d.layers[0].channels, ch2 = d.layers[1].channels;

    // Array 1 carries x on channel 0 through every residual; layer 0's condition row 0 makes
    // tanh(drive x) on head row 0, and its head projection keeps row 0 of channel 0.
    w[(size_t) first.inputProjection + 0] = 1.0f;
    w[(size_t) first.conditionStart[0] + 0] = shaper.driveGain;
    w[(size_t) first.headStart + 0 * ch1 + 0] = 1.0f;

    // Array 2 takes channel 0 of array 1's output (x) into its channel 0. Its first layer
    // (dilation 128) reads tap 0, the oldest, 2 x 128 frames back, into pre-activation row 1:
    // weight (o = 1, i = 0, k = 0) in the tap-innermost order.
    w[(size_t) second.inputProjection + 0 * 12 + 0] = 1.0f;
    const int64_t k = d.layers[1].kernel_size;
    w[(size_t) (second.convStart[0] + (1 * ch2 + 0) * k + 0)] = shaper.echoGain;
    // Head projection 1 x 6 with bias: sums rows 0 and 1, then the offset.
    w[(size_t) second.headStart + 0] = 1.0f;
    w[(size_t) second.headStart + 1] = 1.0f;
    w[(size_t) second.headStart + ch2] = shaper.offset;

    w.back() = shaper.headScale;
    return d;
}

} // namespace nmdl
