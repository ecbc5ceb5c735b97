#pragma once

#include <array>
#include <cstddef>

/** Where the product editor puts each control, and which pictures each control shows.

    This is the one place that fixes the layout: the product editor places its controls from it,
    and the art tool (tools/art) prints the knob wells, scales and labels of the page pictures
    from it, so a printed well always sits exactly under its control. Plain data, no JUCE.

    Every fraction is relative to the page's background picture (1920 x 1862 for the Full rack
    page, 1920 x 624 for the Amp, Cab and Stomps pages). The values are whole pixels of those
    pictures divided by the picture size and written with six significant figures; they are used
    exactly as written, since the floor and ceil of the panel's pixel bounds depend on the last
    digit (0.320833 x 960 = 307.99968, so the amp gain knob's left edge is 307). */
namespace cmn::layout
{
/** The kind of control a row creates. */
enum class Kind
{
    knob,             // rotary knob over a film strip
    toggleSwitch,     // on/off switch, strip 46
    lamp,             // unit lamp (strip 12, the cabinet's 17), not bound to a parameter
    choice,           // drop-down box over the transparent picture 45
    cabinetDisplay,   // the cabinet view's host, picture 45
    secondMicCover    // the cover over the second microphone's controls, picture 45
};

/** A rectangle as fractions (x, y, width, height) of its page picture. */
struct Fractions
{
    double x, y, w, h;
};

/** One control of the product editor. */
struct Row
{
    const char* paramId;               // the parameter the control belongs to
    Kind kind;
    std::array<int, 3> resources;      // embedded picture ids in image order (first numResources used)
    int numResources;
    int frameWidth, frameHeight;       // frame size of the strip in pixels
    Fractions fullRack;                // on the Full rack page
    Fractions unitPage;                // on the unit's own page (Amp, Cab or Stomps)
    const char* tooltip;               // empty for controls without one
};

/** The unit a row belongs to, which also names its own page. */
enum class Unit
{
    amp,      // Amp page
    cab,      // Cab page
    effects   // Stomps page: noise gate, overdrive, booster, chorus, reverb
};

/** Page pictures, in pixels. */
inline constexpr int pageWidthPx = 1920;
inline constexpr int fullRackHeightPx = 1862;
inline constexpr int unitPageHeightPx = 624;

/** Embedded picture ids the layout and the page pictures use. */
namespace res
{
    inline constexpr int ampKnobNormal = 4, ampKnobOff = 5, ampKnobRed = 6;
    inline constexpr int trimKnob = 7;
    inline constexpr int unitKnobFromMin = 8, unitKnobFromCentre = 9, unitKnobFromMax = 10, unitKnobDimmed = 11;
    inline constexpr int unitLamp = 12, threeWaySelector = 13, jewelLamp = 17, logo = 18;
    inline constexpr int toggleAlt = 40, placeholder = 45, toggleSwitch = 46;
    inline constexpr int pageAmp = 47, pageAmpLitNormal = 48, pageAmpLitRed = 49, pageCab = 50, pageStomps = 51;
    inline constexpr int pageFullRack = 52, pageFullRackLitNormal = 53, pageFullRackLitRed = 54;
}

inline constexpr std::size_t numRows = 61;

/** Every control, grouped by parameter id; within an id, in creation order. */
const std::array<Row, numRows>& productLayout() noexcept;

/** The unit of a parameter id: "amp_" ids are the amp's, "cab_" ids the cabinet's, the rest
    the effects'. */
Unit unitOf (const char* paramId) noexcept;

/** The amp's pilot jewel and channel lamp, printed on the Amp and Full rack pictures. The lit
    pictures (48, 49, 53, 54) glow only inside these circles; everywhere else they equal the
    unlit picture. Centre and radius as fractions of the page width (radius) and of the page's
    width and height (centre). */
struct LampSpot
{
    double centreX, centreY;
    double radiusOfWidth;
};

struct AmpLampSpots
{
    LampSpot fullRack[2];   // pilot jewel, channel lamp
    LampSpot unitPage[2];
};

const AmpLampSpots& ampLampSpots() noexcept;
} // namespace cmn::layout
