#pragma once

#include "presets/PluginPresetCombo.h"
#include "processor/FlaggedAsyncUpdater.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>

namespace cmn
{
class PluginProcessor;

/** The preset engine of one editor. It reads the presets folder into a sorted preset tree (the
    built-in default preset is always item 1 and first), fills the preset combo and its menu, loads
    a chosen preset into the processor, keeps the combo's selection and unsaved-changes mark in
    step with the processor's current preset, saves the current user preset over its file and
    imports dropped preset files into "User".

    Tree entries: a preset is an element tagged "preset<itemId>" with every attribute of its file's
    root element plus "itemId" and "preset_file" (in memory only); a folder is an element tagged
    with the folder's name holding its entries. An element with a "uid" is a preset wherever the
    tree is searched.

    Everything runs on the message thread except the change notifications, which may come from
    any thread and only mark the combo for a resync. */
class PluginPresetManager : public juce::AudioProcessorValueTreeState::Listener,
                            public juce::ActionListener,
                            public juce::AudioProcessorParameter::Listener,
                            public FlaggedAsyncUpdater,
                            public juce::ChangeBroadcaster,
                            public juce::ChangeListener
{
public:
    /** What the lookups fill. */
    struct PresetInfo
    {
        juce::String uid;
        int itemId = 0;
        juce::String name;
        juce::File file;
        bool isUser = false;
        bool hasChanges = false;
    };

    class PresetActionToolbar;

    /** Scans the presets before it returns. combo may be null (no combo: the tree only). */
    PluginPresetManager (PluginProcessor& processor, PluginPresetCombo* combo);
    ~PluginPresetManager() override;

    //==============================================================================
    /** Rebuilds the tree, the combo's items and its menu. */
    void rescanPresets();

    /** Appends the entries of one folder to parent, recursively, then sorts parent's children. */
    void scanPresetFolder (juce::XmlElement& parent, const juce::File& folder);

    /** The order of one folder's entries: the default preset first, a "User" folder (any case)
        last, folders before presets, then the tags compared without regard to case. */
    static int comparePresetNodes (const juce::XmlElement* first, const juce::XmlElement* second);

    /** Adds parent's entries to the combo's item list and to menu (may be null), recursively;
        selectedId receives the item id of the last preset whose uid is currentUid. */
    void buildPresetMenu (const juce::String& currentUid, const juce::XmlElement& parent, PluginPresetCombo& combo,
                          int& selectedId, juce::PopupMenu* menu);

    bool findPresetByUid (const juce::String& uid, PresetInfo& info, const juce::XmlElement* parent = nullptr);
    bool findPresetByFile (const juce::File& file, PresetInfo& info, const juce::XmlElement* parent = nullptr);
    bool findPresetByItemId (int itemId, PresetInfo& info, const juce::XmlElement* parent = nullptr);
    static PresetInfo readPresetInfo (const juce::XmlElement& entry);

    /** Writes the current parameter values into the first entry carrying the processor's current
        preset uid; true when one was found. */
    bool refreshCurrentPresetEntry (juce::XmlElement* parent = nullptr);

    /** Shows the current preset and its unsaved-changes mark in the combo. */
    void syncCombo();

    //==============================================================================
    // Preset actions

    /** The user's choice of a preset; asks first (askAboutChanges) when the current preset has
        unsaved changes. Item ids outside 1..numPresets are ignored. */
    void selectPreset (int itemId);

    /** Loads an item without asking; true when it was found and loaded. */
    bool loadPresetByItemId (int itemId, const juce::XmlElement* parent = nullptr);

    /** Saves the processor's parameters over the current preset's file. Refuses (false, nothing
        written) a preset that is not a user preset or has no file; a failed write or move leaves
        the preset's file as it was and no temporary file behind and returns false. */
    bool saveCurrentPreset();

    /** Copies the dropped preset files into "User" (unique names, new uids when taken), rescans
        and selects the last one written. Other files are ignored. */
    void importDroppedPresets (const juce::StringArray& files);

    /** True when at least one path has the preset extension (any case). */
    static bool isPresetFile (const juce::StringArray& files);

    //==============================================================================
    // Preset files

    /** Creates the presets folder with its parents when it is not a folder, and only after that
        worked installs the factory presets into it. */
    void createPresetsFolder();

    /** Makes element a fresh element tagged with the cleaned product name holding the processor's
        parameters and uid; uid and name, when not empty, replace "uid" and set "preset_name". */
    static void createPresetXml (juce::XmlElement& element, PluginProcessor& processor, const juce::String& uid,
                                 const juce::String& name);

    /** A name no preset in the tree has yet (compared without regard to case): name, or
        "My Preset" when empty; when taken, a number in brackets at its end is counted up (any
        length of digits), or "(1)" is appended. */
    juce::String makeUniquePresetName (const juce::String& name);

    /** True when a preset below parent (the root when null) has this "preset_name", ignoring case. */
    bool presetNameExists (const juce::String& name, const juce::XmlElement* parent = nullptr) const;

    //==============================================================================
    /** Called by selectPreset when the current preset has unsaved changes and an editor holds the
        combo: the save-changes question for the target item (saveAsNew when the current preset
        is not a user preset). Empty: nothing is asked and nothing is selected. */
    std::function<void (int targetItemId, bool saveAsNew)> askAboutChanges;

    /** Writes a preset file (quiet: never replaces one); replaced by tests to make writes fail. */
    std::function<bool (const juce::XmlElement&, const juce::File&)> presetWriter;

    //==============================================================================
    // The listeners' side: every notification marks the combo for a resync.
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void actionListenerCallback (const juce::String& message) override;
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;
    void handleAsyncUpdate() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    //==============================================================================
    juce::Component::SafePointer<PluginPresetCombo> presetCombo;
    PluginProcessor& processor;
    std::atomic<bool> needsComboSync { false };
    const juce::File presetsFolder;
    std::unique_ptr<PresetActionToolbar> actionToolbar;
    juce::XmlElement presetTree;
    int numPresets = 0;

    /** The action toolbar's row in the preset menu. */
    static constexpr int toolbarItemId = -1;
    static constexpr int toolbarRowHeight = 32;

private:
    void markComboForResync();
    void appendPresetEntry (juce::XmlElement& parent, const juce::File& file);
    void scanFolder (juce::XmlElement& parent, const juce::File& folder, int depth);
    juce::String uniqueScannedUid (const juce::String& wanted, const juce::File& file);

    // The item selectPreset handed to the combo, until the combo's change handler has run: a
    // resync in between must not put the combo back on the old preset (the handler would then
    // load that one instead).
    int selectionOnItsWay = 0;

    // Scan bookkeeping: folders entered (canonical paths) and uids given, so a link loop ends and
    // a copied preset does not share its original's uid.
    juce::StringArray scannedFolders;
    juce::StringArray scannedUids;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PluginPresetManager)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginPresetManager)
};

/** The row of five buttons at the top of the preset menu: reset, save, save as, open folder,
    delete. The preset window work gives it its look and the dialogs; until then the buttons are
    plain and only reset and save act. */
class PluginPresetManager::PresetActionToolbar : public juce::Component
{
public:
    explicit PresetActionToolbar (PluginPresetManager& manager);
    ~PresetActionToolbar() override;

    static constexpr int numButtons = 5;
    static constexpr int buttonSlotWidth = 40;
    /** The menu row's ideal width: 40 per button plus 16. */
    static constexpr int idealWidth = buttonSlotWidth * numButtons + 16;

    void resized() override;

    juce::TextButton resetButton, saveButton, saveAsButton, openFolderButton, deleteButton;

private:
    void post (std::function<void (PluginPresetManager&)> work);

    juce::WeakReference<PluginPresetManager> manager;
    juce::Array<juce::Component*> buttons;
};
} // namespace cmn
