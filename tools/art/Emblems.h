#pragma once

#include "tools/art/ArtKit.h"

#include <string>

/** The product's logo and its small vector drawings. */
namespace art
{
/** 512 x 512, transparent ground: the emblem (a wave that clips into a square, in a ring) over
    the product's name. */
RgbaPixels drawLogo (const Faces& faces);

/** SVG drawings, in their view boxes: 39 speaker cabinet and 43 microphone (0 0 10240 10240),
    41 amp head (0 0 51.7 28.7), 42 knob and 44 pedal (0 0 250 250). */
std::string speakerCabinetSvg();
std::string microphoneSvg();
std::string ampHeadSvg();
std::string knobSvg();
std::string pedalSvg();
} // namespace art
