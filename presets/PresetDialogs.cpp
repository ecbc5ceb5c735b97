/*
 * Asks the user about saving, naming and deleting presets, and does the file work that follows
 * from the answers. Saving as new runs as a chain: the save question opens the name dialog, whose
 * text goes to savePresetAsNamed, which writes the file, rescans and then tells AfterSaveCallback
 * to select the preset first asked for. The dialogs may die before their work runs, so posted
 * steps carry copies and a weak reference to the manager, and check it on arrival. The chain's
 * callback has one owner at a time and is deleted uncalled wherever the user backs out. Presets
 * are looked up again by uid after a wait, because a rescan can change item ids.
 */
#include "presets/PresetDialogs.h"

#include "app/services/AppAdapter.h"
#include "app/services/DetachedProgram.h"
#include "look/Fonts.h"
#include "presets/PresetFiles.h"
#include "processor/PluginProcessor.h"

#include <climits>
#include <cstdlib>

namespace cmn
{
namespace
{
// Theme colour ids ("Dialog background", "Panel text").
constexpr int dialogBackgroundId = 23, panelTextId = 32;

// The command is posted, not run at once, so the content still exists when this returns and the
// calling button handler can finish. Content that sits in no dialog is left as it is.
void closeEnclosingDialog (juce::Component& content)
{
    if (auto* dialog = content.findParentComponentOfClass<FullClientDialog>())
        dialog->postCommandMessage (closeDialogCommand);
}

/** The real path of an existing folder (links resolved), or its plain path. */
juce::String realPathOf (const juce::File& folder)
{
    // Given a null buffer, realpath allocates the result itself, hence the free below. It fails
    // for a folder that does not exist, and then the unresolved path is returned.
    if (char* resolved = ::realpath (folder.getFullPathName().toRawUTF8(), nullptr))
    {
        const auto path = juce::String::fromUTF8 (resolved);
        std::free (resolved);
        return path;
    }
    return folder.getFullPathName();
}

// The folder itself counts as inside. The separator is added before comparing so that a sibling
// sharing the prefix does not match: "/p/User2" starts with "/p/User" but not with "/p/User/".
// Both paths are resolved, so an outer folder that is itself a link still compares correctly.
bool liesInside (const juce::File& folder, const juce::File& outer)
{
    const auto inner = realPathOf (folder), base = realPathOf (outer);
    return inner == base || inner.startsWith (base + juce::File::getSeparatorString());
}

/** Holds a callback for a posted step: deleted uncalled unless the step takes it. */
using HeldCallback = std::shared_ptr<std::unique_ptr<juce::ModalComponentManager::Callback>>;
// The posted lambda is stored in a std::function, which must be copyable, so it cannot own a
// unique_ptr directly. The shared wrapper lets its copies share one owner, and the last copy to go
// deletes a callback nobody released.
HeldCallback hold (juce::ModalComponentManager::Callback* callback)
{
    return std::make_shared<std::unique_ptr<juce::ModalComponentManager::Callback>> (callback);
}
} // namespace

//==============================================================================
TypedPresetPath parseTypedPresetPath (const juce::String& text)
{
    juce::StringArray tokens;
    tokens.addTokens (text.replaceCharacter ('\\', '/'), "/", "'");

    juce::StringArray kept;
    // Trimming only decides whether a part is blank; the part itself keeps its spaces.
    // "Bass\Deep//Sub" splits into "Bass", "Deep", "" and "Sub", giving the folders Bass and Deep
    // and the name Sub.
    for (const auto& t : tokens)
        if (t.trim().isNotEmpty())
            kept.add (t);

    TypedPresetPath path;
    // Text with no usable part leaves the name empty, which savePresetAsNamed refuses.
    if (! kept.isEmpty())
    {
        path.name = kept[kept.size() - 1];
        kept.remove (kept.size() - 1);
        path.folders = kept;
    }
    return path;
}

juce::String deleteQuestionFor (const juce::String& presetName)
{
    // The replacement does not search text it has just inserted, so a preset name that itself
    // contains "PRS" appears unchanged.
    return presetName.isEmpty() ? juce::String ("Do you want to delete preset?")
                                : juce::String ("Do you want to delete preset 'PRS'?").replace ("PRS", presetName);
}

//==============================================================================
PluginPresetManager::AskUserAboutSaveChanges::AskUserAboutSaveChanges (PluginPresetManager& m, int target,
                                                                       bool asNew)
    : FullClientDialog::MessageBox (questionFor (asNew), { { "Okay", 1 }, { "Don't save", 2 }, { "Cancel", 0 } }, "H"),
      targetItemId (target),
      saveAsNew (asNew),
      manager (&m),
      combo (m.presetCombo.getComponent())
{
    // The getters find Okay at buttons[2] and Cancel at buttons[0], the reverse of the list passed
    // to MessageBox. A change to that list needs a matching change in the getters.
    getOkayButton().onClick = [this] { okay(); };
    getDontSaveButton().onClick = [this] { dontSave(); };
    getCancelButton().onClick = [this] { closeDialog(); };
}

PluginPresetManager::AskUserAboutSaveChanges::~AskUserAboutSaveChanges() = default;

juce::String PluginPresetManager::AskUserAboutSaveChanges::questionFor (bool asNew)
{
    return asNew ? "Do you want to save changes as a new preset?" : "Do you want to save changes?";
}

void PluginPresetManager::AskUserAboutSaveChanges::closeDialog()
{
    closeEnclosingDialog (*this);
}

void PluginPresetManager::AskUserAboutSaveChanges::okay()
{
    // Copied to locals because this object may be deleted before the posted step runs, so the
    // lambda must not capture this.
    const auto weakManager = manager;
    const auto target = targetItemId;
    const auto asNew = saveAsNew;

    // The dialog goes first; the save runs after it, never inside the click.
    closeDialog();
    juce::MessageManager::callAsync ([weakManager, target, asNew]
    {
        // Both the manager and its combo box can disappear while the step waits in the message
        // queue; nothing is saved then.
        auto* m = weakManager.get();
        if (m == nullptr || m->presetCombo == nullptr)
            return;

        if (asNew)
        {
            // Stays null when there is no target item, so the new preset is saved and no other one
            // is selected afterwards.
            juce::ModalComponentManager::Callback* afterSave = nullptr;
            if (target >= 1)
            {
                // The target is remembered by uid now, while its item id is still valid; the save
                // ends in a rescan that may give it another id.
                PresetInfo info;
                afterSave = new AfterSaveCallback (weakManager, m->findPresetByItemId (target, info) ? info.uid : juce::String());
            }
            m->saveCurrentPresetAs (afterSave);
            return;
        }

        // A failed save says so and stays on this preset.
        if (! m->saveCurrentPresetOrSay())
            return;

        if (target > 0)
            m->selectItemAsync (target, false);
    });
}

void PluginPresetManager::AskUserAboutSaveChanges::dontSave()
{
    // Without a target there is nothing to reload, and the click only closes the dialog.
    if (combo != nullptr && targetItemId > 0)
    {
        // Reloads the target even when it is the current preset, dropping the changes.
        if (auto* m = manager.get())
            m->selectItemAsync (targetItemId, true);
        else if (auto* c = dynamic_cast<juce::ComboBox*> (combo.getComponent()))
        {
            // Used when the manager is gone but the combo box remains. setSelectedId does nothing
            // if the id is unchanged, so the selection is first cleared silently to make the next
            // call send its notification.
            if (c->getSelectedId() == targetItemId)
                c->setSelectedId (0, juce::dontSendNotification);
            c->setSelectedId (targetItemId, juce::sendNotificationAsync);
        }
    }
    closeDialog();
}

//==============================================================================
PluginPresetManager::AfterSaveCallback::AfterSaveCallback (juce::WeakReference<PluginPresetManager> m,
                                                           const juce::String& uid)
    : manager (std::move (m)), targetUid (uid)
{
}

// Called directly by savePresetAsNamed rather than by a modal dialog ending. A failed save, a
// vanished manager or a target that is no longer in the tree leaves the selection alone.
void PluginPresetManager::AfterSaveCallback::modalStateFinished (int result)
{
    auto* m = manager.get();
    if (result <= 0 || m == nullptr)
        return;

    // By uid: the rescan after the save renumbered the items.
    PresetInfo info;
    if (m->findPresetByUid (targetUid, info) && m->presetCombo != nullptr)
        m->selectItemAsync (info.itemId, false);
}

//==============================================================================
PluginPresetManager::AskUserAboutPresetName::AskUserAboutPresetName (PluginPresetManager& m, const juce::String& name,
                                                                     juce::ModalComponentManager::Callback* callback)
    : afterSave (callback), manager (&m), initialName (name)
{
    // The component has no parent yet, so these colours come from the default look-and-feel and
    // stay fixed in the children. The background is looked up again in paint.
    const auto background = findColour (dialogBackgroundId);
    const auto text = findColour (panelTextId);
    const auto font = getSharedFont (Fonts::defaultFace, 14.0f);

    promptLabel.setText ("Enter name of the preset:", juce::dontSendNotification);
    promptLabel.setFont (font);
    promptLabel.setColour (juce::Label::textColourId, text);
    promptLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (promptLabel);

    nameEditor.setMultiLine (false);
    nameEditor.setBorder ({ 0, 0, 0, 0 });
    nameEditor.setJustification (juce::Justification::centred);
    nameEditor.setFont (font);
    nameEditor.setColour (juce::TextEditor::backgroundColourId, background.contrasting (0.1f));
    nameEditor.setColour (juce::TextEditor::textColourId, text);
    nameEditor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    nameEditor.setText (initialName, false);
    addAndMakeVisible (nameEditor);

    for (auto* b : { &okButton, &cancelButton })
    {
        b->setColour (juce::TextButton::buttonColourId, background.contrasting (0.05f));
        b->setColour (juce::TextButton::buttonOnColourId, background.contrasting (0.1f));
        addAndMakeVisible (*b);
    }
    okButton.onClick = [this] { ok(); };
    cancelButton.onClick = [this] { closeEnclosingDialog (*this); };
    // The field consumes Return and Escape, so while it has the focus they would do nothing.
    nameEditor.onReturnKey = [this] { ok(); };
    nameEditor.onEscapeKey = [this] { closeEnclosingDialog (*this); };
}

// After ok() the pointer is already null, as ownership has passed to the posted step, so only the
// other ways of closing delete the callback here.
PluginPresetManager::AskUserAboutPresetName::~AskUserAboutPresetName()
{
    afterSave.reset(); // cancelled or closed: the requested preset is not selected
}

void PluginPresetManager::AskUserAboutPresetName::ok()
{
    const auto weakManager = manager;
    const auto text = nameEditor.getText();
    // Ownership must leave the dialog before it closes, or the destructor would delete the
    // callback that the save still has to tell.
    auto held = hold (afterSave.release());

    closeEnclosingDialog (*this);
    juce::MessageManager::callAsync ([weakManager, text, held]
    {
        // savePresetAsNamed takes over the released pointer. If the manager is gone, nothing is
        // released and the callback is deleted along with the lambda.
        if (auto* m = weakManager.get())
            m->savePresetAsNamed (text, held->release());
    });
}

void PluginPresetManager::AskUserAboutPresetName::paint (juce::Graphics& g)
{
    g.fillAll (findColour (dialogBackgroundId));
}

void PluginPresetManager::AskUserAboutPresetName::resized()
{
    // A 10 pixel margin surrounds everything, and the width left is divided into tenths. At 400 x
    // 180, w is 380, h is 160 and u is 38.
    const int w = juce::jmax (0, getWidth() - 20), h = juce::jmax (0, getHeight() - 20);
    const int u = w / 10;

    // The button row sits at the bottom: two tenths free, three for Ok, one between, three for
    // Cancel. At 400 wide, Ok starts at x 86 and Cancel at 238, each 114 wide, with y at 146.
    const int rowHeight = juce::jmin (h, 24);
    const int rowY = 10 + h - rowHeight;
    const int okX = 10 + juce::jmin (w, 2 * u);
    const int okWidth = juce::jmin (w - 2 * u, 3 * u);
    int rest = juce::jmax (0, w - juce::jmin (w, 2 * u) - okWidth);
    const int between = juce::jmin (rest, u);
    rest -= between;
    okButton.setBounds (okX, rowY, okWidth, rowHeight);
    cancelButton.setBounds (okX + okWidth + between, rowY, juce::jmin (rest, 3 * u), rowHeight);

    // The label and field share the height above the buttons. At 180 high, r is 136 and g is 19,
    // so the label gets y 29 and the field y 74, each 30 high with 15 between them. The running
    // remainder in left limits each height to what is still free.
    const int r = h - rowHeight;
    const int g = (r - 60) / 4;
    int left = juce::jmax (0, r - 2 * g);
    const int labelHeight = juce::jmin (left, 30);
    promptLabel.setBounds (10, 10 + g, w, labelHeight);
    left -= labelHeight;
    const int gap = juce::jmin (left, 15);
    left -= gap;
    nameEditor.setBounds (10, 10 + g + labelHeight + gap, w, juce::jmin (left, 30));
}

//==============================================================================
juce::Component* PluginPresetManager::findEditor() const
{
    // A null result means there is nowhere to show a dialog, and the methods below then return
    // without showing one.
    if (presetCombo == nullptr)
        return nullptr;
    if (auto* editor = presetCombo->findParentComponentOfClass<juce::AudioProcessorEditor>())
        return editor;
    // Covers a combo box that is not currently placed inside an editor.
    return presetCombo->ownerEditor;
}

void PluginPresetManager::showProblem (const juce::String& title, const juce::String& text, const juce::String& buttonText)
{
    // With no editor the message is dropped, so callers must still report failure through their
    // own result.
    auto* editor = findEditor();
    if (editor == nullptr)
        return;

    auto* box = new FullClientDialog::MessageBox (text, { { buttonText, 1 } }, "G");
    showFullClientDialog (editor, title, box, true, false, 0.5f);
}

void PluginPresetManager::showSaveChangesQuestion (int targetItemId, bool saveAsNew)
{
    auto* editor = findEditor();
    if (editor == nullptr)
        return;

    showFullClientDialog (editor, "Preset has changes", new AskUserAboutSaveChanges (*this, targetItemId, saveAsNew),
                          true, true, 0.25f);
}

void PluginPresetManager::saveCurrentPresetAs (juce::ModalComponentManager::Callback* afterSaveRaw)
{
    // Takes ownership at once, so the early return below deletes the callback instead of leaking
    // it.
    std::unique_ptr<juce::ModalComponentManager::Callback> afterSave (afterSaveRaw);
    auto* editor = findEditor();
    if (editor == nullptr || dynamic_cast<juce::AudioProcessorEditor*> (editor) == nullptr)
        return;

    PresetInfo current;
    // The proposal starts from the current preset's name, or from "My preset" when the current uid
    // is not in the tree.
    const auto proposed = makeUniquePresetName (findPresetByUid (processor.currentPresetUid, current) ? current.name
                                                                                                       : "My preset");
    auto* content = new AskUserAboutPresetName (*this, proposed, afterSave.release());
    content->setSize (400, 180);
    showFullClientDialog (editor, "Save Preset As", content, true, true, 0.25f);
}

bool PluginPresetManager::savePresetAsNamed (const juce::String& typedText,
                                             juce::ModalComponentManager::Callback* afterSaveRaw)
{
    std::unique_ptr<juce::ModalComponentManager::Callback> afterSave (afterSaveRaw);
    // Every exit goes through this, so the callback hears the outcome exactly once. Moving it out
    // first means it is deleted as soon as it has been told.
    const auto finish = [&afterSave] (bool written)
    {
        if (auto told = std::move (afterSave))
            told->modalStateFinished (written ? 1 : 0);
        return written;
    };

    const auto typed = parseTypedPresetPath (typedText);
    const auto userFolder = presetsFolder.getChildFile ("User");

    // A preset needs a name: a blank one would give a hidden file named by the extension alone.
    if (presetFileNameBase (typed.name).isEmpty())
    {
        showProblem ("Save Preset As", "Please enter a name for the preset.", "OK");
        return finish (false);
    }

    // The typed folders are literal names inside User: ".." and "." are refused, "~" is a folder
    // named "~", and the result must lie inside User even through links. Each folder is checked
    // before anything is made inside it, so a link in User never gets a folder made where it
    // leads. What is wrong with the typed name is said as such; only what the disk refused is a
    // write error.
    const auto refuseName = [this, &finish] (const juce::String& why)
    {
        showProblem ("Save Preset As", why, "OK");
        return finish (false);
    };
    const auto cannotWrite = [this, &finish] (const juce::String& what)
    {
        showProblem ("Write error!", what, "OK");
        return finish (false);
    };

    (void) userFolder.createDirectory();
    // The result of creating the folder is ignored because only this test matters: it also accepts
    // a folder, or a link to one, that was already there.
    if (! userFolder.isDirectory())
        return cannotWrite ("Unable to make the folder 'User' for your presets.");

    auto folder = userFolder;
    for (const auto& token : typed.folders)
    {
        // Illegal characters are removed before the dot check, so ":.." has become ".." by then
        // and is refused.
        const auto segment = juce::File::createLegalFileName (token);
        if (segment == "." || segment == "..")
            return refuseName ("'" + segment + "' cannot be used as a folder name: presets are saved in the folder "
                               "'User' (a name before a '/' makes a folder inside it).");
        // A part made only of illegal characters is skipped: "A/:/Lead" saves into User/A.
        if (segment.isEmpty())
            continue;
        // The path grows one level per turn, so every prefix is checked: "A/B/Lead" tests User/A,
        // then User/A/B.
        folder = juce::File (folder.getFullPathName() + juce::File::getSeparatorString() + segment);
        // A link that leads nowhere fails exists(), so it is tested for separately. It then fails
        // isDirectory() and is refused rather than handed to createDirectory.
        if (folder.exists() || folder.isSymbolicLink())
        {
            if (! folder.isDirectory())
                return refuseName ("'" + segment + "' is not a folder: choose another folder name.");
            if (! liesInside (folder, userFolder))
                return refuseName ("The folder '" + segment + "' leads outside the folder 'User': choose another "
                                   "folder name.");
        }
        else
        {
            if (! folder.createDirectory().wasOk())
                return cannotWrite ("Unable to make the folder '" + segment + "'.");
            // Repeated after creation because the real path can only be resolved once the folder
            // exists.
            if (! liesInside (folder, userFolder))
                return refuseName ("The folder '" + segment + "' leads outside the folder 'User': choose another "
                                   "folder name.");
        }
    }

    // This check also covers a name typed without folders, where the loop never ran. If "Lead" is
    // taken, the file becomes "Lead(2)"; an empty File means that no name could be used.
    const auto file = liesInside (folder, userFolder) ? makePresetFileIn (folder, typed.name) : juce::File();
    if (file == juce::File())
    {
        const auto shownName = typed.name + IAppAdapter::getInstance()->getPresetFileExtension();
        return refuseName ("No file name is free for '" + juce::File::createLegalFileName (shownName)
                           + "' in that folder: choose another name.");
    }

    juce::XmlElement element (presetRootTag());
    // The uid is derived from the full path of the file, so numbered files get different ones. The
    // name passed on is the one typed, without any number added to the file name.
    createPresetXml (element, processor, makePresetUid (file.getFullPathName()), typed.name);
    element.setAttribute ("is_user", "1");

    // Refuses a file that has appeared since the free name was chosen, so an existing preset is
    // not overwritten.
    if (! writePresetFile (element, file))
    {
        showProblem ("Write error!", "Unable to write file '" + file.getFileName() + "'", "OK");
        return finish (false);
    }

    const auto uid = element.getStringAttribute ("uid");
    // The uid can be unchanged when the current preset's file was removed and is now saved at the
    // same path. Assigning it would then change nothing, so the entry is refreshed explicitly.
    if (uid != processor.currentPresetUid)
        processor.currentPresetUid = uid;
    else
        refreshCurrentPresetEntry();
    // The rescan must come before finish, because the callback looks up its target's item id in
    // the new tree.
    processor.copyParametersState (true);
    sendChangeMessage();
    rescanPresets();
    return finish (true);
}

void PluginPresetManager::showDeleteQuestion()
{
    auto* editor = findEditor();
    if (editor == nullptr)
        return;

    PresetInfo current;
    if (! findPresetByUid (processor.currentPresetUid, current))
        return;

    auto* box = new FullClientDialog::MessageBox (deleteQuestionFor (current.name), { { "Okay", 1 }, { "Cancel", 0 } }, "H");
    // The answer arrives later, when the manager may be gone or another preset may be current. The
    // captured uid ties it to the preset named in the question.
    juce::WeakReference<PluginPresetManager> weakThis (this);
    const auto uid = current.uid;
    box->setCallback (juce::ModalCallbackFunction::create ([weakThis, uid] (int result)
    {
        deletePresetAnswered (result, weakThis, uid);
    }));
    showFullClientDialog (editor, IAppAdapter::getInstance()->getProductName(), box, true, false, 0.5f);
}

void PluginPresetManager::deletePresetAnswered (int result, juce::WeakReference<PluginPresetManager> weakManager,
                                                const juce::String& uid)
{
    auto* m = weakManager.get();
    if (result != 1 || m == nullptr)
        return;

    PresetInfo info;
    // The preset is looked up afresh, and one that has left the tree or is not a user preset is
    // never deleted.
    if (! m->findPresetByUid (uid, info) || ! info.isUser || info.file == juce::File())
        return;

    // Delete first: a failed delete keeps the current preset and says so.
    if (info.file.isDirectory() || ! info.file.deleteFile())
    {
        // Also reached when a folder now stands at that path, since deleteFile would remove an
        // empty one. A file that is already gone counts as deleted.
        m->showProblem (IAppAdapter::getInstance()->getProductName(),
                        "Unable to delete file '" + info.file.getFileName() + "'", "Okay");
        return;
    }

    // Moves to the next preset, or to the previous one from the end of the list: of five, deleting
    // item 3 loads 4, and deleting item 5 also loads 4. This must precede the rescan, as these ids
    // belong to the old tree.
    m->loadPresetByItemId (info.itemId < m->numPresets ? info.itemId + 1 : info.itemId - 1);
    m->rescanPresets();
}

std::function<bool (const juce::File&)>& PluginPresetManager::folderOpener()
{
    // One opener is shared by the whole process and created on first use. It is returned by
    // reference, so assigning to it replaces the opener for every manager.
    static std::function<bool (const juce::File&)> opener = [] (const juce::File& folder)
    {
        // No shell: the path is one argument of xdg-open. Detached: a file manager it starts
        // is no child of ours, and nothing defunct is left behind when xdg-open ends.
        return startDetachedProgram ({ "xdg-open", folder.getFullPathName() });
    };
    return opener;
}

juce::String PluginPresetManager::folderNotOpenedText (const juce::File& folder)
{
    return "No program could be started to open the preset folder (xdg-open is needed). The presets are in\n"
           + FullClientDialog::MessageBox::breakIntoLines (folder.getFullPathName());
}
} // namespace cmn
