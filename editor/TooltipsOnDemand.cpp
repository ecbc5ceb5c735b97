/*
 * Mouse events from the editor and its children create the tooltip window when there is none and
 * restart one timer, whose callback deletes the window again.
 */
#include "editor/TooltipsOnDemand.h"

namespace cmn
{
TooltipsOnDemand::TooltipsOnDemand (juce::Component& editorToWatch, int delayBeforeTipMs, juce::LookAndFeel* look)
    : editor (editorToWatch), delayMs (delayBeforeTipMs), lookAndFeel (look)
{
    editor.addMouseListener (this, true);
}

TooltipsOnDemand::~TooltipsOnDemand()
{
    stopTimer();
    editor.removeMouseListener (this);
    if (window != nullptr)
        window->setLookAndFeel (nullptr);
    window.reset();
}

void TooltipsOnDemand::pointerActive()
{
    if (window == nullptr)
    {
        window = std::make_unique<juce::TooltipWindow> (&editor, delayMs);
        window->setOpaque (false);
        window->setLookAndFeel (lookAndFeel);
    }
    // Restarts the countdown at each event: with a 700 ms delay the callback comes 1700 ms after
    // the last one.
    startTimer (delayMs + restMarginMs);
}

// Returning early leaves the timer running, so the test repeats until the tip has gone.
void TooltipsOnDemand::timerCallback()
{
    // A tip that shows stays until the window itself takes it away (the pointer moves on).
    if (window != nullptr && window->isVisible() && editor.isMouseOver (true))
        return;

    stopTimer();
    if (window != nullptr)
        window->setLookAndFeel (nullptr);
    window.reset();
}
} // namespace cmn
