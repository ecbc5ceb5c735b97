// Resizing the main window by dragging its edges and corners (the editor's border resizer, as a
// pointer drives it), on every page of the rack editor: the editor must fill the window after
// each drag, with its toolbar and status bar whole, and the edge opposite the dragged one stays
// where it was.
#include "app/shell/StndlPluginApp.h"
#include "app/shell/StndlPluginClientWnd.h"
#include "app/shell/StndlPluginFrameWnd.h"
#include "editor/PluginPanels.h"
#include "editor/PluginStatusBar.h"
#include "editor/PluginToolbar.h"
#include "editor/RackEditor.h"
#include "processor/PluginProcessor.h"
#include "tests/app/shell/AppInChildProcess.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
using shelltest::check;
using shelltest::finish;
using shelltest::mainWindowOf;

struct Edge
{
    const char* name;
    // Where the drag starts, as fractions of the window's size (0 = left or top edge, 1 = right
    // or bottom edge, measured 2 pixels inside the window).
    float x, y;
    // The direction that shrinks the window.
    int dx, dy;
};

constexpr Edge edges[] = {
    { "top", 0.53f, 0.0f, 0, 1 },        { "bottom", 0.47f, 1.0f, 0, -1 },   { "left", 0.0f, 0.6f, 1, 0 },
    { "right", 1.0f, 0.4f, -1, 0 },      { "top-left", 0.0f, 0.0f, 1, 1 },   { "top-right", 1.0f, 0.0f, -1, 1 },
    { "bottom-left", 0.0f, 1.0f, 1, -1 }, { "bottom-right", 1.0f, 1.0f, -1, -1 },
};

juce::String describe (juce::Rectangle<int> r) { return r.toString().replace (" ", ","); }

/** The editor fills the window, its toolbar sits whole at the top, its status bar whole at the
    bottom and the control panel between them; the native window has the window's bounds. */
void checkEditorFillsTheWindow (cmn::StndlPluginFrameWnd& window, const juce::String& when)
{
    auto* client = window.getClientWindow();
    auto* editor = dynamic_cast<cmn::PluginEditor*> (client != nullptr ? client->getEditor() : nullptr);
    check (editor != nullptr, when + ": the window has an editor");

    const auto inWindow = [&] (juce::Component& c) { return window.getLocalArea (&c, c.getLocalBounds()); };
    const auto whole = window.getLocalBounds();
    const auto seen = " (window " + describe (window.getBounds()) + ", editor " + describe (inWindow (*editor)) + ")";

    check (inWindow (*client) == whole, when + ": the client fills the window" + seen);
    check (inWindow (*editor) == whole, when + ": the editor fills the window" + seen);
    check (window.getPeer() != nullptr && window.getPeer()->getBounds() == window.getScreenBounds(),
           when + ": the native window has the window's bounds" + seen);

    auto* toolbar = editor->getToolbar();
    check (toolbar != nullptr && toolbar->isVisible(), when + ": toolbar shown");
    const auto toolbarArea = inWindow (*toolbar);
    check (toolbarArea.getY() == 0 && toolbarArea.getHeight() == cmn::PluginEditor::toolbarHeight
               && whole.contains (toolbarArea),
           when + ": toolbar whole at the top: " + describe (toolbarArea) + seen);

    auto* statusBar = editor->getStatusBar();
    check (statusBar != nullptr && statusBar->isVisible(), when + ": status bar shown");
    const auto statusArea = inWindow (*statusBar);
    check (statusArea == whole.withTop (whole.getBottom() - cmn::PluginEditor::statusBarHeight),
           when + ": status bar whole at the bottom: " + describe (statusArea) + seen);

    auto* panel = editor->getCtrlPanel();
    check (panel != nullptr && panel->isVisible(), when + ": control panel shown");
    // Shown through the view scale, the panel may end anywhere within a pixel.
    const auto panelArea = window.getLocalArea (panel, panel->getLocalBounds().toFloat());
    const auto between = whole.toFloat().withTop ((float) toolbarArea.getBottom()).withBottom ((float) statusArea.getY()).expanded (1.0f);
    check (between.contains (panelArea),
           when + ": control panel between the bars: " + panelArea.toString() + seen);
}

void everyEdgeOnEveryPageKeepsTheEditorInTheWindow()
{
    auto app = shelltest::startApplication (200);
    auto& window = mainWindowOf (*app);
    auto* peer = window.getPeer();
    check (peer != nullptr, "window has a peer");
    auto* editor = dynamic_cast<cmn::RackEditor*> (window.getClientWindow()->getEditor());
    check (editor != nullptr, "the window holds the rack editor");
    auto& processor = editor->getProcessor();

    // A pointer that presses at a point of the window, moves in five steps and lets go: every
    // event is sent where the window is at that moment, as a real pointer's would be.
    const auto drag = [&] (juce::Point<int> fromInWindow, juce::Point<int> by)
    {
        const auto start = window.getScreenPosition() + fromInWindow;
        const auto send = [&] (juce::Point<int> screen, juce::ModifierKeys mods)
        {
            juce::Desktop::getInstance().getMainMouseSource().setScreenPosition (screen.toFloat());
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse,
                                    (screen - window.getScreenPosition()).toFloat(), mods,
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                    juce::Time::currentTimeMillis());
        };
        const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
        send (start, {});
        send (start, left);
        constexpr int steps = 5;
        for (int i = 1; i <= steps; ++i)
            send (start + by * i / steps, left);
        send (start + by, {});
        testutil::runMessageLoopFor (30);
    };

    for (int page : { 2, 1, 3, 0 })
    {
        const juce::String pageName = cmn::RackEditor::pageName (page);
        editor->getViewButton (page).triggerClick();
        testutil::runMessageLoopFor (100);
        checkEditorFillsTheWindow (window, pageName + " page shown");

        for (const auto& edge : edges)
        {
            for (int sign : { 1, -1 })
            {
                const auto when = pageName + ", " + edge.name + (sign > 0 ? " inwards" : " outwards") + " at scale "
                                  + juce::String (processor.viewScale, 4);
                const auto before = window.getBounds();
                const juce::Point<int> from (edge.x <= 0.0f ? 2 : (edge.x >= 1.0f ? before.getWidth() - 3 : juce::roundToInt (edge.x * (float) before.getWidth())),
                                             edge.y <= 0.0f ? 2 : (edge.y >= 1.0f ? before.getHeight() - 3 : juce::roundToInt (edge.y * (float) before.getHeight())));
                check (window.getComponentAt (from) == editor->getResizer(), when + ": the border resizer is under the pointer");

                drag (from, juce::Point<int> (edge.dx, edge.dy) * (33 * sign));
                checkEditorFillsTheWindow (window, when);

                const auto after = window.getBounds();
                const auto seen = ": " + describe (before) + " -> " + describe (after);
                check (sign > 0 || after.getWidth() > before.getWidth(), when + ": the window did not grow" + seen);
                check (sign < 0 || after.getWidth() <= before.getWidth(), when + ": the window grew" + seen);

                // The edges across from the dragged ones stay put.
                if (edge.dy > 0)
                    check (after.getBottom() == before.getBottom(), when + ": bottom edge moved" + seen);
                if (edge.dy < 0)
                    check (after.getY() == before.getY(), when + ": top edge moved" + seen);
                if (edge.dx > 0)
                    check (after.getRight() == before.getRight(), when + ": right edge moved" + seen);
                if (edge.dx < 0)
                    check (after.getX() == before.getX(), when + ": left edge moved" + seen);
            }
        }

        // The other pages at the scale this one was left at.
        for (int other = 0; other < cmn::RackEditor::numPages; ++other)
        {
            editor->getViewButton (other).triggerClick();
            testutil::runMessageLoopFor (60);
            checkEditorFillsTheWindow (window, pageName + " page resized, then " + cmn::RackEditor::pageName (other));
        }
    }

    app->shutdown();
    finish (true, {});
}
} // namespace

TEST (MainWindowEdgeResize, EveryEdgeAndCornerOnEveryPageKeepsTheEditorFillingTheWindow)
{
    shelltest::expectScenarioPasses (everyEdgeOnEveryPageKeepsTheEditorInTheWindow);
}
