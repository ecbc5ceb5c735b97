#pragma once

#include "app/shell/MainToolbarButton.h"
#include "look/VnLook.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace cmn
{
class PluginEditor;
class PluginPresetCombo;

/** The bar across the top of the editor: main menu, undo and redo, the A/B state buttons and
    one sync button, and a 460-pixel preset area (previous, the preset combo box, next). Keeps
    the buttons in step with the undo history, the active A/B slot and the current preset. In
    the standalone window without the system's title bar its empty areas drag the window.
    [message thread] */
class PluginToolbar : public juce::Component, public juce::ChangeListener
{
public:
    explicit PluginToolbar (PluginEditor& editor);
    ~PluginToolbar() override;

    class InputMutedButtonLF;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    MainToolbarButton& getMainMenuButton() noexcept { return *mainMenuButton; }
    MainToolbarButton& getUndoButton() noexcept { return *undoButton; }
    MainToolbarButton& getRedoButton() noexcept { return *redoButton; }
    MainToolbarButton& getStateAButton() noexcept { return *stateAButton; }
    MainToolbarButton& getStateBButton() noexcept { return *stateBButton; }
    MainToolbarButton& getSyncAButton() noexcept { return *syncAButton; }
    MainToolbarButton& getSyncBButton() noexcept { return *syncBButton; }
    MainToolbarButton& getPreviousPresetButton() noexcept { return *previousPresetButton; }
    MainToolbarButton& getNextPresetButton() noexcept { return *nextPresetButton; }
    PluginPresetCombo& getPresetCombo() noexcept { return *presetCombo; }
    juce::DrawableButton& getInputMutedButton() noexcept { return *inputMutedButton; }
    bool isDraggingWindow() const noexcept { return dragging; }

    /** Refreshes every button state (the change callback's work). */
    void refreshButtonStates();

    /** The commands of the buttons. */
    void openMainMenu();
    void undo();
    void redo();
    void selectState (bool stateB);
    void sync();
    void selectPreviousPreset();
    void selectNextPreset();

    static constexpr int presetAreaWidth = 460;

private:
    bool isActiveSlotB() const;

    PluginEditor& editor;
    std::unique_ptr<MainToolbarButton> mainMenuButton, undoButton, redoButton, stateAButton, stateBButton, syncAButton,
        syncBButton;
    std::unique_ptr<PluginPresetCombo> presetCombo;
    std::unique_ptr<MainToolbarButton> previousPresetButton, nextPresetButton;
    std::unique_ptr<InputMutedButtonLF> inputMutedLook;
    std::unique_ptr<juce::DrawableButton> inputMutedButton;
    juce::Point<int> windowDragStart;
    bool dragging = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginToolbar)
};

/** The input-muted indicator's look: a red rounded rectangle, darker when pressed, brighter
    under the pointer. */
class PluginToolbar::InputMutedButtonLF : public LookWithCurrentTheme
{
public:
    void drawDrawableButton (juce::Graphics& g, juce::DrawableButton& button, bool highlighted, bool down) override;
};
} // namespace cmn
