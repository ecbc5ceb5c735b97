#pragma once

#include <juce_graphics/juce_graphics.h>

namespace cmn
{
/** One display as the placement rule sees it: its whole area and its user area (without the
    parts the desktop reserves for panels and docks). */
struct DisplayAreas
{
    juce::Rectangle<int> totalArea;
    juce::Rectangle<int> userArea;
};

/** The value of "windowX"/"windowY" that means "no saved position". */
inline constexpr int unsetWindowCoordinate = -100;

/** The farthest a saved coordinate may lie from the origin: far beyond any arrangement of
    screens (the placement brings a window there onto a display), and far enough from the
    integer range that the window's edges can be computed without overflow. */
inline constexpr int maxSavedWindowCoordinate = 1000000;

/** A saved "windowX" or "windowY" as text (the framework's reading of an integer: its leading
    digits, 0 for none): unsetWindowCoordinate when it lies farther than
    maxSavedWindowCoordinate. Pure function. */
int savedWindowCoordinate (const juce::String& text);

/** The index of the display whose total area overlaps the window most (a later display winning
    a tie), or -1 when the window overlaps none. Pure function. */
int displayMostOverlapping (juce::Rectangle<int> window, const juce::Array<DisplayAreas>& displays);

/** Where the main window opens. With both saved coordinates set, the display whose total area
    overlaps the window most is chosen (the first display to start with, a later one winning a
    tie) and the window is moved inside that display's user area, aligned to its top-left corner
    when it is larger. Otherwise the window is centred in the main display's user area, its
    top-left corner kept on that area when the window is taller or wider.
    An empty display list leaves a saved position as it is and otherwise gives (0, 0).
    Pure function, any thread. */
juce::Point<int> placeMainWindow (int savedX, int savedY, int windowWidth, int windowHeight,
                                  const juce::Array<DisplayAreas>& displays, int mainDisplayIndex);

/** Where the main window's top-left corner goes after its size changed from before to after
    (after keeps before's top-left corner unless something else moved it). When it grew wider,
    it is moved left as far as needed to end inside the user area of the display that
    before overlapped most; when it grew taller, up as far as needed; never past the area's left
    or top edge, and never right or down. A window that did not grow, or that overlapped no
    display, keeps after's corner. Pure function, any thread. */
juce::Point<int> keepGrownWindowOnDisplay (juce::Rectangle<int> before, juce::Rectangle<int> after,
                                           const juce::Array<DisplayAreas>& displays);

/** The displays of the desktop in list order, and the index of the main one. [message thread] */
juce::Array<DisplayAreas> currentDisplayAreas (int& mainDisplayIndex);

/** The smallest desktop scale the program applies (the settings' lower bound of "global_scale"). */
inline constexpr double minimumDesktopScale = 0.5;

/** The desktop scale at which a window of windowWidth x windowHeight logical pixels fits inside
    a user area of userAreaWidth x userAreaHeight logical pixels measured at currentScale: the
    current scale when it fits already, else a smaller one in hundredths (at least 0.01 smaller,
    never below minimumScale, and never above the one that would just fit). A current scale at
    or below minimumScale, or sizes that are not positive, give the current scale. Pure
    function. */
double scaleToFitUserArea (double currentScale, int windowWidth, int windowHeight, int userAreaWidth, int userAreaHeight,
                           double minimumScale = minimumDesktopScale);

/** Lowers the desktop's global scale until a window of windowWidth x windowHeight logical
    pixels, placed by placeMainWindow with the saved coordinates, fits inside its display's user
    area (not below minimumDesktopScale), and says so in one line on standard error. Returns
    true when the scale changed: windows already on the desktop must then be rebuilt.
    [message thread] */
bool fitDesktopScaleToWindow (int windowWidth, int windowHeight, int savedX, int savedY);
} // namespace cmn
