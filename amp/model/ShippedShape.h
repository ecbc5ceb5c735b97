#pragma once

#include "amp/model/ModelData.h"

namespace nmdl
{

/** The WaveNet shape of the product's amp models: two layer arrays (12 channels, dilations
    1 .. 64; 6 channels, dilations 128, 256, 512, 1 .. 512), kernel 3, "Tanh", 48 kHz,
    6554 weights including the head scale. All weights are zero except the head scale. */
ModelData makeShippedShapeDescription();

/** Parameters of a shipped-shape WaveNet whose output has a closed form:
        y(t) = headScale x (tanh(driveGain x x(t)) + tanh(echoGain x x(t - 256)) + offset)
    (tanh is the fast tanh when useFastTanh is on). Only a few weights are non-zero, placed so
    that a wrong weight order, tap order or dilation changes the output. Used by the tools as
    interim content and by the tests as a golden reference. */
struct WaveshaperSpec
{
    float driveGain = 2.0f;
    float echoGain = 0.0f;
    float offset = 0.0f;
    float headScale = 0.5f;
    float knobPosition = 1.0f;
};

/** The delay of the echo term in frames: tap 0 of the first layer of array 2 (dilation 128). */
constexpr int waveshaperEchoDelayFrames = 256;

ModelData makeWaveshaperDescription (const WaveshaperSpec& shaper);

} // namespace nmdl
