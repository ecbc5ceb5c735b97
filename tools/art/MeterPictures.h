#pragma once

#include "tools/art/ArtKit.h"

/** The level faders' pictures: the fader cap (63 x 74 with alpha: a dark cap with a light centre
    line and a soft shadow) and the meter gradient (540 x 14, opaque: dark green at the left
    through olive to amber yellow at the right, each column darker towards the bottom row). */
namespace art
{
constexpr int faderCapWidth = 63, faderCapHeight = 74;
constexpr int meterGradientWidth = 540, meterGradientHeight = 14;

RgbaPixels drawFaderCap();
RgbaPixels drawMeterGradient();
} // namespace art
