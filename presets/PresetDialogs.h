#pragma once

#include "controls/FullClientDialog.h"
#include "presets/PluginPresetManager.h"

namespace cmn
{
/** "Preset has changes": Okay (save first), Don't save (reload the target), Cancel. Drawn and laid
    out as a three-button question box (glyph "H", 270 wide, 262 + text high). */
class PluginPresetManager::AskUserAboutSaveChanges : public FullClientDialog::MessageBox
{
public:
    AskUserAboutSaveChanges (PluginPresetManager& manager, int targetItemId, bool saveAsNew);
    ~AskUserAboutSaveChanges() override;

    static juce::String questionFor (bool saveAsNew);

    MsgTextButton& getOkayButton() const { return *buttons[2]; }
    MsgTextButton& getDontSaveButton() const { return *buttons[1]; }
    MsgTextButton& getCancelButton() const { return *buttons[0]; }

    const int targetItemId;
    const bool saveAsNew;

private:
    void okay();
    void dontSave();
    void closeDialog();

    juce::WeakReference<PluginPresetManager> manager;
    juce::Component::SafePointer<juce::Component> combo;
};

/** Told once the save-as flow wrote (1) or failed (0): on 1 selects the preset of targetUid in
    the rescanned tree. */
class PluginPresetManager::AfterSaveCallback : public juce::ModalComponentManager::Callback
{
public:
    AfterSaveCallback (juce::WeakReference<PluginPresetManager> manager, const juce::String& targetUid);
    void modalStateFinished (int result) override;

    juce::WeakReference<PluginPresetManager> manager;
    const juce::String targetUid;
};

/** "Save Preset As": the name field with "Ok" and "Cancel", 400 x 180. Return in the field does
    what "Ok" does, Escape what "Cancel" does. */
class PluginPresetManager::AskUserAboutPresetName : public juce::Component
{
public:
    AskUserAboutPresetName (PluginPresetManager& manager, const juce::String& initialName,
                            juce::ModalComponentManager::Callback* afterSave);
    ~AskUserAboutPresetName() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    std::unique_ptr<juce::ModalComponentManager::Callback> afterSave;
    juce::WeakReference<PluginPresetManager> manager;
    const juce::String initialName;
    juce::Label promptLabel;
    juce::TextEditor nameEditor;
    juce::TextButton okButton { "Ok" }, cancelButton { "Cancel" };

private:
    void ok();
};

/** The typed name of save-as split into its parts: every "\" read as "/", split at "/" except
    between single quotes (which stay), blank parts dropped; the last part is the name, the
    others are sub-folders. */
struct TypedPresetPath
{
    juce::StringArray folders;
    juce::String name;
};
TypedPresetPath parseTypedPresetPath (const juce::String& text);

/** "Do you want to delete preset '<name>'?", or "Do you want to delete preset?" for no name. */
juce::String deleteQuestionFor (const juce::String& presetName);
} // namespace cmn
