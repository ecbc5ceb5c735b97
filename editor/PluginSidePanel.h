#pragma once

#include "controls/FullClientDialog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace cmn
{
/** A panel that slides in from the left or right edge of its parent, above everything else,
    with a title bar (a header component or a title label), optional content, a dismiss cross
    and a darkening area behind it that closes it on the first click. Escape and a swipe of at
    least half its width towards its edge close it too. It follows its parent's size.
    [message thread] */
class PluginSidePanel : public juce::Component,
                        public juce::ComponentListener,
                        public juce::ChangeListener
{
public:
    PluginSidePanel (const juce::String& title, int width, bool onLeft, juce::Component* content = nullptr,
                     bool deleteContent = true);
    ~PluginSidePanel() override;

    class DismissComponent;

    void showOrHide (bool show);
    bool isPanelShown() const noexcept { return shown; }

    void setDismissAreaEnabled (bool enabled);
    void updateDismissAreaBounds (bool force);
    DismissComponent* getDismissArea() const noexcept { return dismissArea.get(); }

    void setTitleBarComponent (juce::Component* header, bool deleteHeader);
    void setContent (juce::Component* content, bool deleteContent);
    juce::Component* getContent() const noexcept { return content; }
    juce::Component* getHeader() const noexcept { return header; }
    juce::Button* getDismissButton() const noexcept { return dismissButton.get(); }

    /** Bounds for a parent of this size, shown or hidden. */
    juce::Rectangle<int> targetBounds (int parentWidth, int parentHeight, bool forShown) const noexcept;

    int getPanelWidth() const noexcept { return panelWidth; }
    int getSwipeDistance() const noexcept { return swipeDistance; }

    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void parentHierarchyChanged() override;
    void lookAndFeelChanged() override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;
    void moved() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    std::function<void()> onMoved;
    std::function<void (bool shown)> onShownOrHidden;

    int shadowWidth = 15;
    bool animated = true;

    static constexpr int slideMs = 250;
    static constexpr juce::uint32 bodyColour = 0xff17212b;

    /** True while the panel listens to every mouse event of the desktop (while it shows or a swipe
        runs). */
    bool isListeningToDesktopMouse() const noexcept { return listeningToDesktopMouse; }

private:
    void listenToDesktopMouse (bool listen);
    static bool isCloseKey (const juce::KeyPress& key);
    void postClose();

    /** Hears the keys that reach the parent: Escape closes the open panel also while the focus
        is elsewhere in the parent (the panel itself takes it only when it shows). */
    struct ParentKeys : juce::KeyListener
    {
        explicit ParentKeys (PluginSidePanel& p) : panel (p) {}
        bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
        PluginSidePanel& panel;
    } parentKeys { *this };

    juce::Component* trackedParent = nullptr;
    juce::Component* header = nullptr;
    bool ownsHeader = false;
    juce::Component* content = nullptr;
    bool ownsContent = false;
    juce::Label titleLabel;
    std::unique_ptr<DismissButton> dismissButton;
    juce::Rectangle<int> shadowArea;
    const bool onLeft;
    bool shown = false;
    int panelWidth;
    int titleHeight = 30;
    juce::Rectangle<int> swipeStartBounds;
    bool swiping = false;
    bool listeningToDesktopMouse = false;
    int swipeDistance = 0;
    bool showDismissButton = true;
    std::unique_ptr<DismissComponent> dismissArea;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PluginSidePanel)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginSidePanel)
};

/** The darkening layer behind an open side panel: 50 % black over the parent while the panel
    overlaps it; a press closes the panel. */
class PluginSidePanel::DismissComponent : public juce::Component, public juce::ComponentListener
{
public:
    explicit DismissComponent (PluginSidePanel& owner);
    ~DismissComponent() override;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;

private:
    PluginSidePanel& panel;
};

/** The right-hand panel: a dark area with a close cross; nothing in the product shows it. */
class PluginRightPanel : public juce::Component
{
public:
    explicit PluginRightPanel (juce::Component* editor);
    ~PluginRightPanel() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::DrawableButton& getCloseButton() noexcept { return *closeButton; }

private:
    juce::Component* editor;
    std::unique_ptr<juce::DrawableButton> closeButton;
};
} // namespace cmn
