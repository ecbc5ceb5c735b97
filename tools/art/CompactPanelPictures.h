#pragma once

#include "tools/art/ArtKit.h"

/** The default pictures of the compact control panel: its background (798 x 302, the level
    meters' and volume sliders' troughs where the panel places them), the meter's glass overlay
    and its bar (19 x 183), the volume slider's thumb (34 x 22) and the bypass button (64 x 112:
    off above, on below). */
namespace art
{
RgbaPixels drawCompactBackground (const Faces& faces);
RgbaPixels drawMeterOverlay();
RgbaPixels drawMeterBar();
RgbaPixels drawSliderThumb();
RgbaPixels drawBypassButton();
} // namespace art
