#pragma once

#include "app/shell/MainToolbarButton.h"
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
    class AskUserAboutSaveChanges;
    class AskUserAboutPresetName;
    class AfterSaveCallback;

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

    /** Loads an item without asking, as an undo step of its own (none when it changes no
        parameter); true when it was found and loaded. */
    bool loadPresetByItemId (int itemId, const juce::XmlElement* parent = nullptr);

    /** Saves the processor's parameters over the current preset's file, in place through the
        one writer (a preset that is a link: the file it names; the file's permission bits kept).
        Refuses (false, nothing written) a preset that is not a user preset or has no file; a
        failed write leaves the preset's file as it was and no temporary file behind and returns
        false. */
    bool saveCurrentPreset();

    /** saveCurrentPreset, and when it fails the "Write error!" message naming the preset's file
        over the editor (the toolbar's save and the save-changes question). */
    bool saveCurrentPresetOrSay();

    /** The save-as flow: asks for a name ("Save Preset As") over the editor holding the combo,
        then writes a new user preset into "User" (or a sub-folder named by the typed text) and
        rescans. afterSave (owned; may be null) is told 1 once the new preset was written, 0 when
        the write failed or was refused; it is deleted uncalled when the dialog is cancelled or
        nothing can be shown. */
    void saveCurrentPresetAs (juce::ModalComponentManager::Callback* afterSave);

    /** The save step of the name dialog's "Ok" (see saveCurrentPresetAs): returns whether the
        preset was written; afterSave is told that as 1 or 0 and deleted. A typed name that cannot
        be used (a "." or ".." folder, a folder that is no folder or leads out of "User") is said
        as such in a "Save Preset As" box; what the disk refused, in a "Write error!" box. */
    bool savePresetAsNamed (const juce::String& typedText, juce::ModalComponentManager::Callback* afterSave);

    /** The save-changes question for a target item over the editor holding the combo (the
        default askAboutChanges). */
    void showSaveChangesQuestion (int targetItemId, bool saveAsNew);

    /** The delete question for the current preset over the editor holding the combo. */
    void showDeleteQuestion();

    /** The answer to the delete question: with result 1 and a user preset of that uid, deletes
        its file; only when that worked loads the neighbouring preset and rescans. A failed
        delete shows "Unable to delete file" with the file's name and keeps the current preset. */
    static void deletePresetAnswered (int result, juce::WeakReference<PluginPresetManager> manager,
                                      const juce::String& uid);

    /** Selects an item in the combo with an asynchronous change (which loads it), even when it is
        already selected when forceReload is set. */
    void selectItemAsync (int itemId, bool forceReload);

    /** The audio processor editor above the combo (or the combo's owner editor), or null. */
    juce::Component* findEditor() const;

    /** Shows a one-button message box with text over the editor holding the combo. */
    void showProblem (const juce::String& title, const juce::String& text, const juce::String& buttonText);

    /** Opens a folder in the desktop's file manager (xdg-open, no shell) unless replaced; tests
        replace it. Returns whether a program could be started to open it; when none could,
        the action toolbar's "Open preset folder" shows folderNotOpenedText in a message box. */
    static std::function<bool (const juce::File&)>& folderOpener();

    /** The message shown when the presets folder could not be opened: names the folder, so
        the user can find the presets without a file manager started for them. */
    static juce::String folderNotOpenedText (const juce::File& folder);

    /** Copies the dropped preset files into "User" (unique names, within the drop too; new uids
        when taken; marked as user presets), rescans and selects the last one written. A preset
        file that does not parse or names no parameter is refused; one that cannot be written
        (a full disk) is not imported. One message over the editor names every refused file and
        every file not written ("Import error!", or "Write error!" when only writes failed).
        Other files are ignored. */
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

    /** A name no preset in the tree has yet, nor any of alsoTaken (compared without regard to
        case): name, or "My Preset" when empty; when taken, a number in brackets at its end is
        counted up (any length of digits), or "(1)" is appended. */
    juce::String makeUniquePresetName (const juce::String& name, const juce::StringArray& alsoTaken = {});

    /** A dropped file's preset name as imported: control characters left out, trimmed, leading
        dots removed (empty when nothing is left). */
    static juce::String importedPresetName (const juce::String& name);

    /** The import refusal message naming the refused files (the first five, then how many more). */
    static juce::String importRefusalText (const juce::StringArray& fileNames);

    /** The import message naming the dropped files that could not be written (as above). */
    static juce::String importWriteFailureText (const juce::StringArray& fileNames);

    /** True when a preset below parent (the root when null) has this "preset_name", ignoring case. */
    bool presetNameExists (const juce::String& name, const juce::XmlElement* parent = nullptr) const;

    //==============================================================================
    /** Called by selectPreset when the current preset has unsaved changes and an editor holds the
        combo: the save-changes question for the target item (saveAsNew when the current preset
        is not a user preset). Empty: nothing is asked and nothing is selected. */
    std::function<void (int targetItemId, bool saveAsNew)> askAboutChanges;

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
    delete. Every click is deferred: the step first ends every modal state (closing the menu),
    then acts through the manager. Save and delete are enabled only while the current preset is a
    user preset, recomputed at every layout and every time the row is put into a menu. */
class PluginPresetManager::PresetActionToolbar : public juce::Component
{
public:
    explicit PresetActionToolbar (PluginPresetManager& manager);
    ~PresetActionToolbar() override;

    static constexpr int numButtons = 5;
    static constexpr int buttonSlotWidth = 40;
    /** The menu row's ideal width: 40 per button plus 16. */
    static constexpr int idealWidth = buttonSlotWidth * numButtons + 16;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void parentHierarchyChanged() override;

    /** Enables save and delete exactly when the current preset is a user preset. */
    void updateEnablement();

    MainToolbarButton resetButton, saveButton, saveAsButton, openFolderButton, deleteButton;

private:
    void post (std::function<void (PluginPresetManager&)> work);

    juce::WeakReference<PluginPresetManager> manager;
    juce::Array<juce::Component*> buttons;
};
} // namespace cmn
