#pragma once

#include "tools/art/ImageFiles.h"

/** The film strips of the product's controls, frames stacked top to bottom. Knob frame i of n
    shows i / (n - 1) of the travel, which runs from -150 to +150 degrees (0 at twelve o'clock),
    so frame 0 and the last frame mirror each other. */
namespace art
{
enum class KnobLight
{
    off,     // the amp is off or bypassed
    amber,   // normal channel
    red      // red channel
};

enum class ArcFrom
{
    minimum,   // lit from the left end (most controls)
    centre,    // lit from twelve o'clock (pan, level)
    maximum,   // lit from the right end (high cut)
    none       // the unit is off: no arc, dimmed knob
};

inline constexpr int ampKnobFrames = 77, ampKnobSize = 138;
inline constexpr int unitKnobFrames = 97, unitKnobSize = 138;
inline constexpr int trimKnobFrames = 128, trimKnobSize = 100;
inline constexpr float knobTravelDegrees = 150.0f;   // either side of twelve o'clock

/** The angle (radians, clockwise from twelve o'clock) of frame i of n. */
float knobAngle (int frame, int numFrames);

RgbaPixels ampKnobStrip (KnobLight light);
RgbaPixels unitKnobStrip (ArcFrom arc);
RgbaPixels trimKnobStrip();
RgbaPixels unitLampStrip();        // 2 x 40 x 41, off / on
RgbaPixels jewelLampStrip();       // 2 x 54 x 54, off / on
RgbaPixels toggleStrip();          // 2 x 99 x 140, off (lever down) / on (lever up)
RgbaPixels rockerStrip();          // 2 x 99 x 140, off / on
RgbaPixels selectorStrip();        // 3 x 225 x 217, left / centre / right
} // namespace art
