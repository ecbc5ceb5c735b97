#include "app/shell/WindowPlacement.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <iostream>

namespace cmn
{
int savedWindowCoordinate (const juce::String& text)
{
    // Read at 64 bits: a number beyond the 32-bit range must not wrap round into a plausible
    // coordinate. (A longer run of digits still wraps, but only into another 64-bit number, which
    // is then refused or harmless.)
    const auto value = text.getLargeIntValue();
    if (value < -maxSavedWindowCoordinate || value > maxSavedWindowCoordinate)
        return unsetWindowCoordinate;
    return (int) value;
}

int displayMostOverlapping (juce::Rectangle<int> window, const juce::Array<DisplayAreas>& displays)
{
    const auto overlapArea = [&] (int i)
    {
        const auto overlap = displays.getReference (i).totalArea.getIntersection (window);
        return (int64_t) overlap.getWidth() * (int64_t) overlap.getHeight();
    };

    // A later display wins a tie, but only a real overlap.
    int chosen = -1;
    int64_t bestOverlap = 0;

    for (int i = 0; i < displays.size(); ++i)
    {
        const auto area = overlapArea (i);

        if (area > 0 && area >= bestOverlap)
        {
            bestOverlap = area;
            chosen = i;
        }
    }

    return chosen;
}

juce::Point<int> placeMainWindow (int savedX, int savedY, int windowWidth, int windowHeight,
                                  const juce::Array<DisplayAreas>& displays, int mainDisplayIndex)
{
    const bool hasSavedPosition = savedX != unsetWindowCoordinate && savedY != unsetWindowCoordinate;

    if (displays.isEmpty())
        return hasSavedPosition ? juce::Point<int> { savedX, savedY } : juce::Point<int> {};

    if (hasSavedPosition)
    {
        // A window outside every display goes to the first one.
        const int chosen = juce::jmax (0, displayMostOverlapping ({ savedX, savedY, windowWidth, windowHeight }, displays));
        const auto u = displays.getReference (chosen).userArea;
        const int x = juce::jlimit (u.getX(), juce::jmax (u.getX(), u.getRight() - windowWidth), savedX);
        const int y = juce::jlimit (u.getY(), juce::jmax (u.getY(), u.getBottom() - windowHeight), savedY);
        return { x, y };
    }

    // Centred, but a window larger than the display keeps its top-left corner on it, so the
    // title strip and its buttons stay reachable.
    const auto u = displays[juce::jlimit (0, displays.size() - 1, mainDisplayIndex)].userArea;
    return { juce::jmax (u.getX(), u.getX() + u.getWidth() / 2 - windowWidth / 2),
             juce::jmax (u.getY(), u.getY() + u.getHeight() / 2 - windowHeight / 2) };
}

juce::Point<int> keepGrownWindowOnDisplay (juce::Rectangle<int> before, juce::Rectangle<int> after,
                                           const juce::Array<DisplayAreas>& displays)
{
    auto topLeft = after.getPosition();
    const bool wider = after.getWidth() > before.getWidth();
    const bool taller = after.getHeight() > before.getHeight();

    if (! wider && ! taller)
        return topLeft;

    // The display the window was on before it grew: growing may carry it over onto another one,
    // but that is not where the user put it.
    const int chosen = displayMostOverlapping (before, displays);
    if (chosen < 0)
        return topLeft;

    // Only up and left, and never past the area's top or left edge: the title strip and its
    // buttons stay reachable, and a window the user left hanging over the top or left edge
    // stays there.
    const auto u = displays.getReference (chosen).userArea;
    if (wider)
        topLeft.x = juce::jmin (topLeft.x, juce::jmax (u.getX(), u.getRight() - after.getWidth()));
    if (taller)
        topLeft.y = juce::jmin (topLeft.y, juce::jmax (u.getY(), u.getBottom() - after.getHeight()));

    return topLeft;
}

juce::Array<DisplayAreas> currentDisplayAreas (int& mainDisplayIndex)
{
    juce::Array<DisplayAreas> result;
    mainDisplayIndex = 0;

    const auto& displays = juce::Desktop::getInstance().getDisplays().displays;

    for (int i = 0; i < displays.size(); ++i)
    {
        const auto& d = displays.getReference (i);
        result.add ({ d.totalArea, d.userArea });

        if (d.isMain)
            mainDisplayIndex = i;
    }

    return result;
}

double scaleToFitUserArea (double currentScale, int windowWidth, int windowHeight, int userAreaWidth, int userAreaHeight,
                           double minimumScale)
{
    if (windowWidth <= 0 || windowHeight <= 0 || userAreaWidth <= 0 || userAreaHeight <= 0 || currentScale <= minimumScale)
        return currentScale;
    if (windowWidth <= userAreaWidth && windowHeight <= userAreaHeight)
        return currentScale;

    // The user area in device pixels stays the same whatever the scale: at scale s the window
    // takes s times its logical size of it.
    const double fitting = currentScale * juce::jmin ((double) userAreaWidth / windowWidth, (double) userAreaHeight / windowHeight);
    const double hundredths = std::floor (fitting * 100.0) / 100.0;
    const double stepped = juce::jmin (hundredths, std::floor (currentScale * 100.0 - 1.0 + 1.0e-9) / 100.0);
    return juce::jmax (minimumScale, stepped);
}

bool fitDesktopScaleToWindow (int windowWidth, int windowHeight, int savedX, int savedY)
{
    auto& desktop = juce::Desktop::getInstance();
    const double requested = desktop.getGlobalScaleFactor();
    double scale = requested;

    // The user area is measured again after every change: the framework rounds it to whole
    // logical pixels, so the first estimate may leave the window a pixel too large.
    for (int attempt = 0; attempt < 1000; ++attempt)
    {
        int mainDisplayIndex = 0;
        const auto displays = currentDisplayAreas (mainDisplayIndex);
        if (displays.isEmpty())
            break;

        const auto topLeft = placeMainWindow (savedX, savedY, windowWidth, windowHeight, displays, mainDisplayIndex);
        auto area = displays.getReference (juce::jlimit (0, displays.size() - 1, mainDisplayIndex)).userArea;
        for (const auto& d : displays)
            if (d.userArea.contains (topLeft))
                area = d.userArea;

        const double next = scaleToFitUserArea (scale, windowWidth, windowHeight, area.getWidth(), area.getHeight());
        if (next >= scale)
            break;

        scale = next;
        desktop.setGlobalScaleFactor ((float) scale);
    }

    if (scale == requested)
        return false;

    std::cerr << "Velunor-Brimtor: the window does not fit the screen at scale " << requested << "; using scale "
              << juce::String (scale, 2).toStdString() << std::endl;
    return true;
}
} // namespace cmn
