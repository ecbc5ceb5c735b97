#pragma once

#include "tools/art/ArtKit.h"

/** The cabinet view's pictures: the microphone strip and the speaker. */
namespace art
{
inline constexpr int micFrameWidth = 66, micFrameHeight = 134, micFrames = 17;

/** The microphone family a bank id belongs to. The cabinet bank measures ids 0 (condenser),
    5 (large dynamic), 7 (dynamic) and 15 (ribbon); the ids between show relatives of the
    measured model before them, in other finishes. */
enum class MicFamily { condenser, largeDynamic, dynamic, ribbon };
MicFamily micFamilyOf (int bankId);

/** 66 x 2278: frame k (66 x 134, stacked) draws the microphone of bank id k, head up. */
RgbaPixels drawMicStrip();

/** 183 x 159: a speaker with its surround, cone and dust cap on a dark baffle. */
RgbaPixels drawSpeaker();
} // namespace art
