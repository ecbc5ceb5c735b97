#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace cmn
{
/** The preset selector of the editor's toolbar: a combo box whose items the preset manager fills
    (one per preset, a heading per folder), with the preset menu the manager builds (the action
    toolbar row, then the presets, folders as sub-menus) and the unsaved-changes mark. The manager
    sets the change handler, which loads the chosen preset; afterwards the combo sends a change
    message so the toolbar can refresh its buttons.

    This is the combo's data side; its drawing and its popup come with the preset window work. */
class PluginPresetCombo : public juce::ComboBox,
                          public juce::ChangeBroadcaster
{
public:
    /** ownerEditor: the editor whose toolbar made the combo (not owned; may be null in tests). */
    explicit PluginPresetCombo (juce::Component* ownerEditor = nullptr);
    ~PluginPresetCombo() override;

    /** Built by the preset manager's rescan. */
    juce::PopupMenu presetMenu;
    juce::Component* ownerEditor = nullptr;
    /** Whether the current preset has unsaved changes; set by the preset manager. */
    bool hasChangesMark = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginPresetCombo)
};
} // namespace cmn
