/*
 * Wraps the client in a top-level window whose look depends on isNativeWindowEnabled. The
 * constructor makes the client before the native window, because parentHierarchyChanged, where the
 * style is applied, does nothing without a client. A changed setting or the end of full screen
 * leads back to that same method. When the editor grows, the client follows it, childBoundsChanged
 * fits the window around the client and then moves it back onto the display if needed. Closing
 * goes through closeWindow, whether by button or by key.
 */
#include "app/shell/StndlPluginFrameWnd.h"

#include "app/services/AppAdapter.h"
#include "app/shell/NativeWindowSetting.h"
#include "app/shell/StndlPluginClientWnd.h"
#include "app/shell/StndlPluginHolder.h"
#include "app/shell/WindowPlacement.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace cmn
{
namespace
{
constexpr int baseStyleFlags = juce::ComponentPeer::windowAppearsOnTaskbar | juce::ComponentPeer::windowIsResizable
                               | juce::ComponentPeer::windowHasMinimiseButton | juce::ComponentPeer::windowHasMaximiseButton
                               | juce::ComponentPeer::windowHasCloseButton | juce::ComponentPeer::windowHasDropShadow;
// 1 + 16 + 32 + 64 + 128 + 256 = 497; the title-bar flag, 8, is left out and added only for the
// native style.
static_assert (baseStyleFlags == 497);
} // namespace

//==============================================================================
/** Moves the window while the editor's own background (not one of its controls) is dragged:
    without a system title bar this is how the window is moved on this platform. */
class StndlPluginFrameWnd::BackgroundDragger : public juce::MouseListener
{
public:
    explicit BackgroundDragger (StndlPluginFrameWnd& w) : window (w) {}

    void mouseDown (const juce::MouseEvent& e) override
    {
        // The press decides for the whole gesture: one that began while dragging was not allowed
        // moves nothing until the button is released, even if dragging becomes allowed meanwhile.
        dragging = canDrag (e);
        if (dragging)
            dragger.startDraggingComponent (&window, e);
    }

    void mouseDrag (const juce::MouseEvent& e) override
    {
        if (dragging && canDrag (e))
            dragger.dragComponent (&window, e, nullptr);
    }

    void mouseUp (const juce::MouseEvent&) override { dragging = false; }

private:
    bool canDrag (const juce::MouseEvent& e) const
    {
        return e.mods.isLeftButtonDown() && window.isMovableByBackground() && ! window.isFullScreen()
               && ! isNativeWindowEnabled();
    }

    StndlPluginFrameWnd& window;
    juce::ComponentDragger dragger;
    bool dragging = false;
};

//==============================================================================
StndlPluginFrameWnd::StndlPluginFrameWnd (StndlPluginHolder* host)
    : DocumentWindow (IAppAdapter::getInstance()->getProductName(),
                      juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                      juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton,
                      false),
      audioHost (host)
{
    setTitleBarHeight (0);

    if (audioHost != nullptr)
    {
        // Without a host no settings are held, which is why the destructor tests the pointer. The
        // shared pointer keeps the settings object alive for as long as this window is registered
        // with it.
        settings = SettingsFile::getInstance();
        settings->addListener (this);
    }

    clientWindow = new StndlPluginClientWnd (*this);

    // A client that got no editor of its own has no size; it then takes the bounds of the editor
    // the processor already has, if there is one.
    if (clientWindow->getWidth() < 1 || clientWindow->getHeight() < 1)
        if (audioHost != nullptr && audioHost->processor != nullptr)
            if (auto* active = audioHost->processor->getActiveEditor())
                clientWindow->setBounds (active->getBounds());

    setContentOwned (clientWindow, true);

    if (auto* editor = clientWindow->getEditor())
    {
        backgroundDragger = std::make_unique<BackgroundDragger> (*this);
        // With false, events of nested components are not passed on, so a press on a control does
        // not start a window drag.
        editor->addMouseListener (backgroundDragger.get(), false);
    }

    // Building the native window runs parentHierarchyChanged, which applies the title-bar style.
    addToDesktop (getDesktopWindowStyleFlags());
}

StndlPluginFrameWnd::~StndlPluginFrameWnd()
{
    if (settings != nullptr)
    {
        // settingChanged may be called from another thread, as its own thread check allows, so the
        // removal holds the listener lock.
        const juce::ScopedLock sl (settings->listenerLock);
        settings->removeListener (this);
    }

    if (backgroundDragger != nullptr && clientWindow != nullptr)
        if (auto* editor = clientWindow->getEditor())
            editor->removeMouseListener (backgroundDragger.get());

    // Deletes the client and, with it, the editor. This cannot be left to the base class
    // destructor: the client's destructor asks this window for its audio host, and the window's
    // members are gone by then.
    clearContentComponent();
    clientWindow = nullptr;
}

//==============================================================================
void StndlPluginFrameWnd::parentHierarchyChanged()
{
    DocumentWindow::parentHierarchyChanged();

    const bool native = isNativeWindowEnabled();

    if (clientWindow == nullptr)
        return;

    setOpaque (native);

    // The window is sized by its content (and by the native frame when there is one); the
    // framework's own resize corner and border stay off.
    if (isResizable())
        setResizable (false, false);

    auto* editor = clientWindow->getEditor();
    auto* editorConstrainer = editor != nullptr ? editor->getConstrainer() : nullptr;

    // The window shares the editor's size limits. Without an editor, or when it has no
    // constrainer, the window gets none either.
    if (getConstrainer() != editorConstrainer)
        setConstrainer (editorConstrainer);

    applyButtonVisibility (native);

    if (editor != nullptr)
        editor->resized();

    resized();
    lookAndFeelChanged();
    // lookAndFeelChanged makes the title-bar buttons anew and visible, so the first pass above no
    // longer holds and the visibility is set again.
    applyButtonVisibility (native);
}

void StndlPluginFrameWnd::applyButtonVisibility (bool nativeTitleBar)
{
    // With the system's title bar the window manager draws minimise and close itself.
    for (auto* b : { getMinimiseButton(), getMaximiseButton(), getCloseButton() })
    {
        // The constructor asks for minimise and close only, so the maximise button is null here.
        if (b != nullptr)
        {
            b->setVisible (! nativeTitleBar && ! titleButtonsCovered);
            b->toFront (false);
        }
    }
}

void StndlPluginFrameWnd::setTitleButtonsCovered (bool covered)
{
    if (covered == titleButtonsCovered)
        return;
    titleButtonsCovered = covered;
    applyButtonVisibility (isNativeWindowEnabled());
}

bool StndlPluginFrameWnd::isCloseWindowKeyState (bool isWKeyDown, juce::ModifierKeys modifiers) noexcept
{
    constexpr int relevant = juce::ModifierKeys::shiftModifier | juce::ModifierKeys::ctrlModifier
                             | juce::ModifierKeys::altModifier | juce::ModifierKeys::commandModifier;
    // The mask drops mouse-button flags. With Command equal to Ctrl (2), Ctrl gives 2 and matches,
    // while Ctrl with Shift gives 3 and does not.
    return isWKeyDown && (modifiers.getRawFlags() & relevant) == juce::ModifierKeys::commandModifier;
}

juce::Rectangle<int> StndlPluginFrameWnd::titleButtonStrip (int windowWidth) noexcept
{
    // A window 800 wide gets a strip 794 wide, from y = 7 down to y = 30.
    return { 0, 7, windowWidth - 6, 23 };
}

bool StndlPluginFrameWnd::keyStateChanged (bool)
{
    // Only reports the key state as handled; the closing itself happens in keyPressed.
    return isCloseWindowKeyState (juce::KeyPress::isKeyCurrentlyDown ('W'), juce::ModifierKeys::currentModifiers);
}

bool StndlPluginFrameWnd::keyPressed (const juce::KeyPress& key)
{
    // There is no application menu on this platform to turn Ctrl-W into "close window".
    if (isCloseWindowKeyState (key.getKeyCode() == 'W' || key.getKeyCode() == 'w', key.getModifiers()))
    {
        closeButtonPressed();
        return true;
    }

    return DocumentWindow::keyPressed (key);
}

void StndlPluginFrameWnd::resized()
{
    DocumentWindow::resized();

    const bool native = isNativeWindowEnabled();
    const bool fullScreen = isFullScreen();

    // True only for the first resize after full screen ends, since wasFullScreen is updated below
    // in the same call. The resized call made by the delayed parentHierarchyChanged therefore
    // starts no further timer. The window may be closed within the delay, hence the safe pointer.
    if (! native && wasFullScreen && ! fullScreen)
    {
        juce::Component::SafePointer<StndlPluginFrameWnd> safeThis (this);
        juce::Timer::callAfterDelay (leavingFullScreenDelayMs, [safeThis]
        {
            if (safeThis != nullptr)
                safeThis->parentHierarchyChanged();
        });
    }

    wasFullScreen = fullScreen;

    const auto strip = titleButtonStrip (getWidth());
    // The base class has just placed the buttons for a title bar of height 0; this moves them into
    // the floating strip.
    getLookAndFeel().positionDocumentWindowButtons (*this, strip.getX(), strip.getY(), strip.getWidth(), strip.getHeight(),
                                                    getMinimiseButton(), getMaximiseButton(), getCloseButton(), false);

    if (auto* content = getContentComponent())
    {
        // Called by hand because the framework skips it when the content's size has not changed.
        content->resized();
        content->repaint();

        juce::Component::SafePointer<juce::Component> safeContent (content);
        // Focus can be taken only by a component that is showing, which may not yet be so during
        // this call; by the time the message runs, the content may also be gone.
        juce::MessageManager::callAsync ([safeContent]
        {
            if (safeContent != nullptr && safeContent->isShowing())
                safeContent->grabKeyboardFocus();
        });
    }
}

void StndlPluginFrameWnd::childBoundsChanged (juce::Component* child)
{
    // Taken before the base class fits the window to its content, as the old bounds are needed to
    // judge the growth.
    const auto before = getBounds();
    DocumentWindow::childBoundsChanged (child);

    // The framework grows a window downwards and to the right from where it was placed for its
    // old size: after a switch from a small page to a large one the status bar could end below
    // the screen, out of reach. A full-screen window is sized by its display already.
    if (! isOnDesktop() || isFullScreen() || isMinimised() || getBounds() == before)
        return;

    // The window manager's frame counts as part of the window (it is not known without one).
    juce::BorderSize<int> frame;
    if (auto* peer = getPeer())
        if (const auto known = peer->getFrameSizeIfPresent())
            frame = *known;

    int mainDisplayIndex = 0;
    const auto displays = currentDisplayAreas (mainDisplayIndex);
    const auto outer = frame.addedTo (getBounds());
    const auto topLeft = keepGrownWindowOnDisplay (frame.addedTo (before), outer, displays);

    // The correction is applied as a difference, because the window's own position excludes the
    // frame. With a 30-pixel frame on top, a window at y = 100 has its outer top at 70; if that
    // must become 20, the window moves by -50 to y = 50.
    if (topLeft != outer.getPosition())
        setTopLeftPosition (getPosition() + (topLeft - outer.getPosition()));
}

void StndlPluginFrameWnd::activeWindowStatusChanged()
{
    repaint();
}

int StndlPluginFrameWnd::getDesktopWindowStyleFlags() const
{
    return isNativeWindowEnabled() ? (baseStyleFlags | juce::ComponentPeer::windowHasTitleBar) : baseStyleFlags;
}

juce::BorderSize<int> StndlPluginFrameWnd::getBorderThickness()
{
    // No border, so the content covers the window from edge to edge.
    return juce::BorderSize<int> (0);
}

bool StndlPluginFrameWnd::closeWindow()
{
    if (audioHost == nullptr || audioHost->processor == nullptr || clientWindow == nullptr)
        return false;

    auto* editor = clientWindow->getEditor();

    if (editor == nullptr || audioHost->processor->getActiveEditor() != editor)
        return false;

    // The editor is only forgotten here and is deleted later with the client. A second close
    // request then fails the check above and does not ask to quit again.
    audioHost->processor->editorBeingDeleted (editor);
    juce::JUCEApplicationBase::quit();
    return true;
}

void StndlPluginFrameWnd::closeButtonPressed()
{
    closeWindow();
}

void StndlPluginFrameWnd::maximiseButtonPressed()
{
    setFullScreen (! isFullScreen());
    parentHierarchyChanged();
    resized();
}

void StndlPluginFrameWnd::settingChanged (const juce::Identifier& name, const juce::var&)
{
    if (name != juce::Identifier ("native_window"))
        return;

    juce::Component::SafePointer<StndlPluginFrameWnd> safeThis (this);
    auto rebuild = [safeThis]
    {
        // A window that is off the desktop is left there, since addToDesktop would put it on
        // screen.
        if (safeThis == nullptr || ! safeThis->isOnDesktop())
            return;

        // The decoration of a native window is fixed when it is created: build it again.
        safeThis->addToDesktop (safeThis->getDesktopWindowStyleFlags());
        safeThis->toFront (true);
    };

    // Windows may be rebuilt on the message thread only; a change from another thread is posted
    // there, and the style is worked out when the posted call runs.
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
        rebuild();
    else
        juce::MessageManager::callAsync (rebuild);
}
} // namespace cmn
