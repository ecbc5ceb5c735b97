#pragma once

#include "look/VnLook.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace cmn
{
/** The preset selector of the editor's toolbar: a combo box whose items the preset manager fills
    (one per preset, a heading per folder), with the preset menu the manager builds (the action
    toolbar row, then the presets, folders as sub-menus) and the unsaved-changes mark. The manager
    sets the change handler, which loads the chosen preset; afterwards the combo sends a change
    message so the toolbar can refresh its buttons.

    It draws itself (the "*" mark in a 20-pixel strip at the left, the name from x 20, the arrow
    dimmed only when disabled) with a look of its own rebuilt on every look change, and opens the
    preset menu inside its owner editor with ticks on the current preset and the folders on its
    way. A pick goes to the owner editor's preset manager (which may ask about unsaved changes).
    [message thread] */
class PluginPresetCombo : public juce::ComboBox,
                          public juce::ChangeBroadcaster
{
public:
    /** The combo's own look: the current theme when built, Inter SemiBold for its menu. */
    class ComboLnF : public LookWithCurrentTheme
    {
    public:
        ~ComboLnF() override;
        juce::Font getPopupMenuFont() override;
    };

    /** ownerEditor: the editor whose toolbar made the combo (not owned; may be null in tests). */
    explicit PluginPresetCombo (juce::Component* ownerEditor = nullptr);
    ~PluginPresetCombo() override;

    void lookAndFeelChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void showPopup() override;

    /** Ticks the items of menu whose id is selectedId, and every sub-menu item holding one, at
        any depth; true when anything was ticked. */
    static bool tickItemsContaining (int selectedId, juce::PopupMenu& menu);

    /** The menu's result: nothing when the combo is gone; otherwise hides the popup, and for a
        pick (result other than 0) asks the owner editor's preset manager to select it (or selects
        it in the combo when there is no manager). */
    static void presetMenuFinished (int result, PluginPresetCombo* combo);

    /** The menu as it would open now (ticks set), for showPopup and tests. */
    juce::PopupMenu makePopupMenu() const;

    /** True from showPopup until the menu's result came back. */
    bool isMenuShowing() const noexcept { return menuShowing; }

    /** Built by the preset manager's rescan. */
    juce::PopupMenu presetMenu;
    juce::Component* ownerEditor = nullptr;
    /** Whether the current preset has unsaved changes; set by the preset manager. */
    bool hasChangesMark = false;

private:
    std::unique_ptr<ComboLnF> comboLook;
    bool updatingLook = false;
    bool menuShowing = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PluginPresetCombo)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginPresetCombo)
};
} // namespace cmn
