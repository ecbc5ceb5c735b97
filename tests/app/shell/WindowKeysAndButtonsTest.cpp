/*
 * Checks the main window's closing key, its title button strip and its toolbar button without
 * opening a window. The two frame window functions are static, so they are called with plain
 * values, while the button is a real component that is asked for its tooltip or painted into an
 * image in memory.
 */
#include "app/shell/MainToolbarButton.h"
#include "app/shell/StndlPluginFrameWnd.h"

#include <gtest/gtest.h>

TEST (FrameWindowKeys, OnlyCommandWClosesTheWindow)
{
    using MK = juce::ModifierKeys;
    struct Case { const char* name; bool wDown; int mods; bool expected; };
    // The modifiers must be the command key alone once mouse buttons are left out: a held left
    // button changes nothing, but an added Shift or Alt makes it another shortcut.
    const Case cases[] {
        { "Ctrl-W", true, MK::commandModifier, true },
        { "Ctrl-W with a mouse button held", true, MK::commandModifier | MK::leftButtonModifier, true },
        { "W alone", true, 0, false },
        { "Shift-Ctrl-W", true, MK::commandModifier | MK::shiftModifier, false },
        { "Alt-Ctrl-W", true, MK::commandModifier | MK::altModifier, false },
        { "Alt-W", true, MK::altModifier, false },
        { "Ctrl without W", false, MK::commandModifier, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (cmn::StndlPluginFrameWnd::isCloseWindowKeyState (c.wDown, MK (c.mods)), c.expected);
    }
}

TEST (FrameWindowKeys, TitleButtonsFloatInAStripBelowTheTopEdge)
{
    // For a width of 1000 the strip ends at 994, 6 pixels short of the right edge, and covers y
    // from 7 to 30.
    EXPECT_EQ (cmn::StndlPluginFrameWnd::titleButtonStrip (1000), juce::Rectangle<int> (0, 7, 994, 23));
}

TEST (MainToolbarButton, TooltipFallsBackToUndoThenRedo)
{
    struct Case { const char* name; const char* tooltip; bool undo, redo; const char* expected; };
    // The button's own tooltip beats both flags, and undo is looked at before redo.
    const Case cases[] {
        { "plain", "", false, false, "" },
        { "undo flag", "", true, false, "Undo" },
        { "redo flag", "", false, true, "Redo" },
        { "both flags: undo first", "", true, true, "Undo" },
        { "own tooltip wins", "Save preset", true, true, "Save preset" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        cmn::MainToolbarButton button ("(");
        button.setTooltip (c.tooltip);
        button.undoTooltip = c.undo;
        button.redoTooltip = c.redo;
        EXPECT_EQ (button.getTooltip(), juce::String (c.expected));
    }
}

TEST (MainToolbarButton, DisabledGlyphIsDrawnAtHalfAlpha)
{
    juce::Component parent;
    cmn::MainToolbarButton button ("X");
    button.textScale = 2.7f;
    parent.addAndMakeVisible (button);
    parent.setBounds (0, 0, 60, 60);
    button.setBounds (0, 0, 60, 60);
    button.setColour (cmn::MainToolbarButton::toolbarTextColourId, juce::Colours::white);

    // The image starts fully transparent, so any alpha comes from the button's painting. Taking
    // the maximum finds the solid core of a stroke and ignores its antialiased edges.
    const auto brightestAlpha = [&]
    {
        juce::Image image (juce::Image::ARGB, 60, 60, true);
        juce::Graphics g (image);
        button.paintEntireComponent (g, false);
        int best = 0;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 60; ++x)
                best = juce::jmax (best, (int) image.getPixelAt (x, y).getAlpha());
        return best;
    };

    const int enabledAlpha = brightestAlpha();
    // Disabling the parent is enough, because a JUCE component counts as enabled only while its
    // parents are too.
    parent.setEnabled (false);
    const int disabledAlpha = brightestAlpha();

    // Rules out a blank image, where 0 would pass as half of 0.
    EXPECT_GT (enabledAlpha, 200);
    EXPECT_NEAR (disabledAlpha, enabledAlpha / 2, 2);
}
