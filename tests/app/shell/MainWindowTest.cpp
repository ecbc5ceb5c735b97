// The main window of a running application object, in a child process of its own (the
// framework's X11 layer must see a standalone application from the start).
#include "app/services/SettingsFile.h"
#include "app/shell/StndlPluginApp.h"
#include "app/shell/StndlPluginClientWnd.h"
#include "app/shell/StndlPluginFrameWnd.h"
#include "tests/app/shell/AppInChildProcess.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
using shelltest::check;
using shelltest::finish;
using shelltest::mainWindowOf;

void nativeWindowSettingSwitchesTheDecoration()
{
    auto app = shelltest::startApplication (100);
    auto& window = mainWindowOf (*app);
    constexpr int titleBar = juce::ComponentPeer::windowHasTitleBar;

    check (window.getPeer() != nullptr && (window.getPeer()->getStyleFlags() & titleBar) == 0, "starts without title bar");
    check (! window.isOpaque(), "custom window is not opaque");
    check (window.getCloseButton() != nullptr && window.getCloseButton()->isVisible(), "floating close button");

    auto settings = cmn::SettingsFile::getInstance();
    settings->tree.setProperty ("native_window", true, nullptr);
    testutil::runMessageLoopFor (100);
    check (window.getPeer() != nullptr && (window.getPeer()->getStyleFlags() & titleBar) != 0, "title bar after switching on");
    check (window.isOpaque(), "native window is opaque");
    check (window.getCloseButton() == nullptr || ! window.getCloseButton()->isVisible(), "no floating close button");
    check (window.isVisible() && window.isShowing(), "still shown");

    settings->tree.setProperty ("native_window", false, nullptr);
    testutil::runMessageLoopFor (100);
    check ((window.getPeer()->getStyleFlags() & titleBar) == 0, "title bar gone after switching off");

    app->shutdown();
    finish (true, {});
}

void draggingTheEditorBackgroundMovesTheWindow()
{
    auto app = shelltest::startApplication (100);
    auto& window = mainWindowOf (*app);
    auto* peer = window.getPeer();
    check (peer != nullptr, "window has a peer");

    const auto start = window.getScreenPosition();
    // Positions are given on the screen, as a real pointer moves, and sent relative to wherever
    // the window is at that moment.
    const auto send = [&] (juce::Point<int> offsetFromStart, juce::ModifierKeys mods)
    {
        // A dragged window follows the pointer's real position, so the pointer is moved too.
        juce::Desktop::getInstance().getMainMouseSource().setScreenPosition ((start + offsetFromStart).toFloat());
        const auto localPos = (start + offsetFromStart - window.getScreenPosition()).toFloat();
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, localPos, mods,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                juce::Time::currentTimeMillis());
    };

    // A point in the top strip where the editor's own background shows (left of the toolbar,
    // beside the window's floating buttons): the window's background dragger moves the window.
    auto* editor = window.getClientWindow() != nullptr ? window.getClientWindow()->getEditor() : nullptr;
    check (editor != nullptr, "window has an editor");
    std::optional<juce::Point<int>> background;
    for (int x = 0; x < window.getWidth() && ! background; ++x)
        if (window.getComponentAt (x, 16) == editor)
            background = juce::Point<int> (x, 16);
    check (background.has_value(), "the editor's background shows in the top strip");

    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    send (*background, left);
    send (*background + juce::Point<int> (30, 20), left);
    send (*background + juce::Point<int> (60, 40), left);
    send (*background + juce::Point<int> (60, 40), {});
    testutil::runMessageLoopFor (100);

    const auto moved = window.getScreenPosition() - start;
    check (moved == juce::Point<int> (60, 40), "moved by " + moved.toString());

    // A drag that starts on one of the editor's controls, or while a toolbar button has turned
    // background dragging off, leaves the window where it is.
    const auto dragFrom = [&] (juce::Point<int> from)
    {
        send (from, left);
        send (from + juce::Point<int> (40, 40), left);
        send (from + juce::Point<int> (40, 40), {});
        testutil::runMessageLoopFor (50);
    };

    const auto before = window.getScreenPosition();
    dragFrom (moved + juce::Point<int> (100, 200));
    check (window.getScreenPosition() == before, "a drag on a control moved the window");

    window.setMovableByBackground (false);
    dragFrom (moved + *background);
    check (window.getScreenPosition() == before, "a drag moved the window while background dragging was off");

    app->shutdown();
    finish (true, {});
}
} // namespace

TEST (MainWindow, NativeWindowSettingSwitchesTheDecorationAtRunTime)
{
    shelltest::expectScenarioPasses (nativeWindowSettingSwitchesTheDecoration);
}

TEST (MainWindow, DraggingTheEditorBackgroundMovesTheWindow)
{
    shelltest::expectScenarioPasses (draggingTheEditorBackgroundMovesTheWindow);
}
