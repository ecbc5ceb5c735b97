/*
 * Checks the arithmetic that places the main window, using made-up display rectangles so that the
 * result doesn't depend on the machine's screens. A saved coordinate is first read from text, then
 * turned into a position on a display. Later growth of the window may shift that position, and the
 * desktop scale may be lowered when the window is too large. Each of these steps is a free
 * function that gets its input as arguments, so the tests can run in any order.
 */
#include "app/shell/WindowPlacement.h"

#include <gtest/gtest.h>

namespace
{
// Gives the whole area first and the user area second, with the menu bar's height taken off the
// top only. A height of 25 on a 1440 x 900 display leaves a user area of 875 starting at y = 25.
cmn::DisplayAreas display (int x, int y, int w, int h, int menuBarHeight = 0)
{
    return { { x, y, w, h }, { x, y + menuBarHeight, w, h - menuBarHeight } };
}
} // namespace

TEST (WindowPlacement, FollowsTheSavedPositionClampedIntoTheChosenDisplay)
{
    const juce::Array<cmn::DisplayAreas> single { display (0, 0, 1440, 900) };
    const juce::Array<cmn::DisplayAreas> withMenuBar { display (0, 0, 1440, 900, 25) };
    const juce::Array<cmn::DisplayAreas> twoSideBySide { display (0, 0, 1440, 900), display (1440, 0, 1920, 1080) };
    // Same geometry as twoSideBySide; the cases using it differ by passing 1 as the main display's
    // index, which matters when the window is centred.
    const juce::Array<cmn::DisplayAreas> secondIsMain { display (0, 0, 1440, 900), display (1440, 0, 1920, 1080) };

    struct Case
    {
        const char* name;
        const juce::Array<cmn::DisplayAreas>* displays;
        int mainIndex, savedX, savedY, w, h;
        juce::Point<int> expected;
    };

    // A value of -100 in either coordinate means unset and drops the other one too, so the window
    // is centred on the main display. Otherwise the display with the largest overlap is chosen and
    // the main index plays no part. At x = 940 a window 1000 wide has 500 pixels on each display,
    // and the tie goes to the later one. Centring subtracts a truncated half from the centre: 720
    // - 499 gives 221, where halving the remaining space would give 220. The top-left corner is
    // kept inside last, so an oversized window overhangs to the right or below.
    const Case cases[] {
        { "both unset: centred", &single, 0, -100, -100, 1000, 700, { 220, 100 } },
        { "x unset, y set: centred", &single, 0, -100, 50, 1000, 700, { 220, 100 } },
        { "y unset, x set: centred", &single, 0, 40, -100, 1000, 700, { 220, 100 } },
        { "odd sizes centre with truncated halves", &single, 0, -100, -100, 999, 699, { 221, 101 } },
        { "centred in the user area of the main display", &secondIsMain, 1, -100, -100, 1000, 700, { 1900, 190 } },
        { "centred below a menu bar", &withMenuBar, 0, -100, -100, 1000, 700, { 220, 112 } },
        { "taller than the display: top edge on it", &single, 0, -100, -100, 1000, 960, { 220, 0 } },
        { "taller than the space below a menu bar", &withMenuBar, 0, -100, -100, 1000, 960, { 220, 25 } },
        { "wider than the display: left edge on it", &single, 0, -100, -100, 1600, 700, { 0, 100 } },
        { "larger than the second, main display", &secondIsMain, 1, -100, -100, 2000, 1200, { 1440, 0 } },
        { "inside: kept", &single, 0, 40, 60, 1000, 700, { 40, 60 } },
        { "far right: pushed to the right edge", &single, 0, 5000, 0, 1000, 700, { 440, 0 } },
        { "above the menu bar: moved below it", &withMenuBar, 0, 100, 0, 1000, 700, { 100, 25 } },
        { "negative: pushed to the top-left", &single, 0, -500, -300, 1000, 700, { 0, 0 } },
        { "larger than the display: top-left corner", &single, 0, 300, 300, 2000, 1200, { 0, 0 } },
        { "mostly on the second display", &twoSideBySide, 0, 1300, 100, 1000, 700, { 1440, 100 } },
        { "mostly on the first display", &twoSideBySide, 0, 900, 100, 1000, 700, { 440, 100 } },
        { "equal overlap: the later display wins", &twoSideBySide, 0, 940, 100, 1000, 700, { 1440, 100 } },
        { "outside every display: the first display", &twoSideBySide, 0, 9000, 5000, 1000, 700, { 440, 200 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (cmn::placeMainWindow (c.savedX, c.savedY, c.w, c.h, *c.displays, c.mainIndex), c.expected);
    }
}

// A saved coordinate is read as the framework reads an integer, but one far off every screen
// counts as unset: placing a window at INT_MAX overflowed its right edge.
TEST (WindowPlacement, ASavedCoordinateFarOffEveryScreenCountsAsUnset)
{
    // The limit of one million is itself accepted, on both sides. The range has to be tested on a
    // value wider than 32 bits, or 4294967336 (2^32 + 40) would pass as 40. Text without a number
    // reads as 0, which is a real position and not an unset one.
    const struct
    {
        const char* text;
        int expected;
    } cases[] {
        { "40", 40 },
        { "-250", -250 },
        { "1000000", 1000000 },
        { "-1000000", -1000000 },
        { "1000001", cmn::unsetWindowCoordinate },
        { "2147483647", cmn::unsetWindowCoordinate },
        { "-2147483648", cmn::unsetWindowCoordinate },
        { "4294967336", cmn::unsetWindowCoordinate },   // wraps to 40 when read at 32 bits
        { "99999999999999999999", cmn::unsetWindowCoordinate },
        { "abc", 0 },
        { "", 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (cmn::savedWindowCoordinate (c.text), c.expected);
    }

    // The extreme accepted position with a very large window: the edge sums still fit an int. The
    // window overlaps no display, so the first one is used, and being larger than it the window
    // lands on its top-left corner.
    const juce::Array<cmn::DisplayAreas> single { display (0, 0, 1440, 900) };
    EXPECT_EQ (cmn::placeMainWindow (cmn::maxSavedWindowCoordinate, -cmn::maxSavedWindowCoordinate, 16384, 16384, single, 0),
               juce::Point<int> (0, 0));
}

TEST (WindowPlacement, NoDisplaysKeepsASavedPosition)
{
    EXPECT_EQ (cmn::placeMainWindow (40, 60, 100, 100, {}, 0), juce::Point<int> (40, 60));
    // With one coordinate unset and no display to centre on, the saved 60 is dropped as well and
    // the origin is returned.
    EXPECT_EQ (cmn::placeMainWindow (-100, 60, 100, 100, {}, 0), juce::Point<int> (0, 0));
}

// After a quit on a small page the window is centred for its small size; a larger page then
// grows it downwards from there.
TEST (WindowPlacement, AGrownWindowMovesUpOrLeftIntoItsDisplaysUserAreaAndNoFurther)
{
    const juce::Array<cmn::DisplayAreas> screen { display (0, 0, 1920, 1200) };
    // Written out by hand because display() can only shorten the user area from the top; here 40
    // pixels are taken off the bottom.
    const juce::Array<cmn::DisplayAreas> panelBelow { { { 0, 0, 1920, 1200 }, { 0, 0, 1920, 1160 } } };
    const juce::Array<cmn::DisplayAreas> withMenuBar { display (0, 0, 1440, 900, 25) };
    const juce::Array<cmn::DisplayAreas> twoSideBySide { display (0, 0, 1440, 900), display (1440, 0, 1920, 1080) };
    const juce::Array<cmn::DisplayAreas> none;

    struct Case
    {
        const char* name;
        const juce::Array<cmn::DisplayAreas>* displays;
        // Both rectangles share their top-left corner in each case, as a resize alone leaves it.
        // The position before growing picks the display, and comparing the sizes tells which axis
        // grew.
        juce::Rectangle<int> before, after;
        juce::Point<int> expected;
    };

    // Only an axis that grew is corrected, by the amount it sticks out: 396 + 1027 = 1423 is 223
    // past 1200, so y becomes 173. The move stops at the user area's top or left edge, and a
    // window already beyond that edge stays where it is. In the case that grows onto the other
    // display, 440 of the first 500 pixels lie on the left one, so x becomes 1440 - 1400 = 40,
    // although the grown window would overlap the right one more.
    const Case cases[] {
        { "Stomps to Full rack, centred for the small page", &screen, { 480, 396, 960, 408 }, { 480, 396, 960, 1027 }, { 480, 173 } },
        { "a panel at the bottom edge", &panelBelow, { 480, 396, 960, 408 }, { 480, 396, 960, 1027 }, { 480, 133 } },
        { "taller but still inside: kept", &screen, { 480, 100, 960, 408 }, { 480, 100, 960, 1027 }, { 480, 100 } },
        { "ends exactly on the bottom edge: kept", &screen, { 480, 173, 960, 408 }, { 480, 173, 960, 1027 }, { 480, 173 } },
        { "wider past the right edge: moved left", &screen, { 1500, 100, 300, 400 }, { 1500, 100, 960, 400 }, { 960, 100 } },
        { "wider and taller: both", &screen, { 1500, 900, 300, 200 }, { 1500, 900, 960, 1027 }, { 960, 173 } },
        { "only taller: a right edge already over the screen's stays", &screen, { 1500, 900, 960, 200 }, { 1500, 900, 960, 1027 }, { 1500, 173 } },
        { "only wider: a bottom already below the screen stays", &screen, { 1500, 1000, 300, 400 }, { 1500, 1000, 960, 400 }, { 960, 1000 } },
        { "taller than the user area: its top edge", &withMenuBar, { 100, 300, 960, 408 }, { 100, 300, 960, 1027 }, { 100, 25 } },
        { "hanging over the top edge: never moved down", &screen, { 100, -50, 960, 408 }, { 100, -50, 960, 1300 }, { 100, -50 } },
        { "hanging over the left edge: never moved right", &screen, { -80, 100, 300, 408 }, { -80, 100, 2000, 408 }, { -80, 100 } },
        { "smaller: kept though outside", &screen, { 480, 1000, 960, 1027 }, { 480, 1000, 960, 408 }, { 480, 1000 } },
        { "same size: kept", &screen, { 480, 1000, 960, 408 }, { 480, 1000, 960, 408 }, { 480, 1000 } },
        { "on the second display, by its own area", &twoSideBySide, { 1500, 500, 960, 408 }, { 1500, 500, 960, 1027 }, { 1500, 53 } },
        { "the display it was on, though growing carries it onto the other", &twoSideBySide, { 1000, 100, 500, 400 },
          { 1000, 100, 1400, 400 }, { 40, 100 } },
        { "outside every display: kept", &twoSideBySide, { 5000, 5000, 100, 100 }, { 5000, 5000, 960, 1027 }, { 5000, 5000 } },
        { "no displays: kept", &none, { 480, 396, 960, 408 }, { 480, 396, 960, 1027 }, { 480, 396 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (cmn::keepGrownWindowOnDisplay (c.before, c.after, *c.displays), c.expected);
    }
}

TEST (WindowPlacement, TheDesktopScaleIsLoweredUntilTheWindowFits)
{
    // The user area is given in logical pixels at the current scale (as the framework reports
    // it): a 1600 x 1000 screen at scale 4 is 400 x 250.
    struct Case
    {
        const char* name;
        double scale;
        int w, h, areaW, areaH;
        double expected;
    };
    // Area times scale gives the real pixels, and dividing them by the window's size gives the
    // largest scale that fits; the smaller of the two axes counts. For the width case 800 * 2 /
    // 960 is 1.666..., cut down to 1.66, since 1.67 would need 1603 of 1600 pixels. The result
    // doesn't go below 0.5 even if the window still doesn't fit. A zero window size or area leaves
    // the scale unchanged.
    const Case cases[] {
        { "fits: kept", 1.25, 960, 700, 1280, 800, 1.25 },
        { "exactly fits: kept", 2.0, 800, 500, 800, 500, 2.0 },
        { "scale 4 on 1600 x 1000: the height decides", 4.0, 960, 1027, 400, 250, 0.97 },
        { "the width decides", 2.0, 960, 300, 800, 600, 1.66 },
        { "never below the minimum", 2.0, 960, 1027, 100, 100, 0.5 },
        { "at the minimum already: kept", 0.5, 4000, 4000, 1000, 1000, 0.5 },
        { "a hair too large: one hundredth less", 1.5, 801, 600, 800, 600, 1.49 },
        { "nothing known: kept", 3.0, 0, 0, 100, 100, 3.0 },
        { "no display area: kept", 3.0, 960, 1027, 0, 0, 3.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The tolerance only absorbs floating-point noise, so a scale not cut to hundredths, such
        // as 0.9737 for 0.97, fails.
        EXPECT_NEAR (cmn::scaleToFitUserArea (c.scale, c.w, c.h, c.areaW, c.areaH), c.expected, 1.0e-9);
    }
}
