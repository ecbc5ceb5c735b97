#pragma once

#include "app/services/SettingsFile.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace cmn
{
class StndlPluginHolder;
class StndlPluginClientWnd;

/** The standalone application's one top-level window; its whole area is the processor's
    editor (inside a StndlPluginClientWnd).

    By default the window has no system title bar: the editor draws its own title area, the
    minimise and close buttons float over the editor's top-left corner, and the window moves
    when the editor's own background is dragged. The global setting "native_window" switches,
    at run time, to a decorated window with the system's title bar. When the editor grows (a
    page switch, a new view scale), the window keeps its top-left corner unless that would put
    part of it outside the user area of its display: it then moves up or left as far as needed
    (keepGrownWindowOnDisplay). Ctrl-W (the Command key of
    this platform) closes the window, which quits the application.

    Threading: [message thread]. Lifetime: the audio host must outlive the window; the window
    owns the client, which owns the editor. */
class StndlPluginFrameWnd : public juce::DocumentWindow, public SettingsFile::Listener
{
public:
    explicit StndlPluginFrameWnd (StndlPluginHolder* audioHost);
    ~StndlPluginFrameWnd() override;

    void parentHierarchyChanged() override;
    bool keyStateChanged (bool isKeyDown) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;
    void childBoundsChanged (juce::Component* child) override;
    void activeWindowStatusChanged() override;
    int getDesktopWindowStyleFlags() const override;
    juce::BorderSize<int> getBorderThickness() override;
    void closeButtonPressed() override;
    void maximiseButtonPressed() override;
    void settingChanged (const juce::Identifier& name, const juce::var& value) override;

    /** The close button's work: when the client's editor is the processor's active editor, the
        processor forgets it and the application is asked to quit. Returns false, doing
        nothing, when there is no such editor. */
    bool closeWindow();

    /** Whether a drag on the editor's own background moves the window (toolbar buttons turn it
        off while the pointer is over them). Only applies without the system title bar. */
    void setMovableByBackground (bool shouldBeMovable) noexcept { movableByBackground = shouldBeMovable; }
    bool isMovableByBackground() const noexcept { return movableByBackground; }

    StndlPluginHolder* getAudioHost() const noexcept { return audioHost; }
    StndlPluginClientWnd* getClientWindow() const noexcept { return clientWindow; }

    /** The close-window key state: the W key held with Command (Ctrl here) as the only one of
        the Shift, Ctrl, Alt and Command modifiers. */
    static bool isCloseWindowKeyState (bool isWKeyDown, juce::ModifierKeys modifiers) noexcept;

    /** Hides the floating title-bar buttons while a part of the editor lies over their strip
        (the main menu slid in from the left edge, whose logo they would cover) and shows them
        again once it is gone. Without the system title bar only; with it the window manager
        draws its own buttons. */
    void setTitleButtonsCovered (bool covered);
    bool areTitleButtonsCovered() const noexcept { return titleButtonsCovered; }

    /** Position and size of the floating title-bar buttons' strip for a window of this width. */
    static juce::Rectangle<int> titleButtonStrip (int windowWidth) noexcept;

    static constexpr int leavingFullScreenDelayMs = 800;

private:
    class BackgroundDragger;

    void applyButtonVisibility (bool nativeTitleBar);

    StndlPluginHolder* audioHost = nullptr;
    bool wasFullScreen = false;
    StndlPluginClientWnd* clientWindow = nullptr;

    bool movableByBackground = true;
    bool titleButtonsCovered = false;
    std::shared_ptr<SettingsFile> settings;
    std::unique_ptr<BackgroundDragger> backgroundDragger;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StndlPluginFrameWnd)
};
} // namespace cmn
