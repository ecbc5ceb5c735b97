#include "presets/PluginPresetManager.h"

#include "app/services/AppAdapter.h"
#include "app/services/GuardedXml.h"
#include "app/services/ProgramFiles.h"
#include "presets/PresetFiles.h"
#include "presets/PresetXmlReader.h"
#include "processor/PluginProcessor.h"
#include "processor/PresetManagerOwner.h"

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <vector>

namespace cmn
{
namespace
{
constexpr const char* makerName = "Velunor";
constexpr const char* unnamedPresetText = "(Unnamed preset)";
constexpr const char* droppedPresetName = "dropped_preset";
constexpr const char* userFolderName = "User";

// A link inside the presets folder can lead anywhere; this bounds how far the scan goes down.
constexpr int maxScanDepth = 32;
// Made uids are salted further when one is already taken; a bounded number of tries.
constexpr int maxUidSalts = 64;

bool isUserFolderTag (const juce::String& tag) { return tag.equalsIgnoreCase (userFolderName); }

bool hasChildElement (const juce::XmlElement& e) { return e.getFirstChildElement() != nullptr; }

int itemIdOf (const juce::XmlElement& e) { return e.getIntAttribute ("itemId", 0); }

/** The busy cursor is shown while any save runs; nested uses show it once. */
class ScopedBusyCursor
{
public:
    ScopedBusyCursor()
    {
        if (depth++ == 0)
            juce::MouseCursor::showWaitCursor();
    }
    ~ScopedBusyCursor()
    {
        if (--depth == 0)
            juce::MouseCursor::hideWaitCursor();
    }

private:
    static inline int depth = 0;
};

/** Merge sort that stays within its range whatever the comparator answers (an answer need not
    be consistent), and keeps equal entries in item-id order, so the same folder always sorts the
    same way. */
void sortEntries (std::vector<juce::XmlElement*>& entries)
{
    const auto before = [] (juce::XmlElement* a, juce::XmlElement* b)
    {
        const int c = PluginPresetManager::comparePresetNodes (a, b);
        if (c != 0)
            return c < 0;
        return itemIdOf (*a) < itemIdOf (*b);
    };

    std::vector<juce::XmlElement*> scratch (entries.size());
    const size_t n = entries.size();

    for (size_t width = 1; width < n; width *= 2)
    {
        for (size_t left = 0; left < n; left += 2 * width)
        {
            const size_t mid = std::min (left + width, n);
            const size_t right = std::min (left + 2 * width, n);
            size_t i = left, j = mid, k = left;

            while (i < mid && j < right)
                scratch[k++] = before (entries[j], entries[i]) ? entries[j++] : entries[i++];
            while (i < mid)
                scratch[k++] = entries[i++];
            while (j < right)
                scratch[k++] = entries[j++];
        }
        entries.swap (scratch);
    }
}

bool menuHasItems (const juce::PopupMenu& menu)
{
    juce::PopupMenu::MenuItemIterator it (menu, false);
    while (it.next())
        if (! it.getItem().isSeparator)
            return true;
    return false;
}

bool menuEndsWithSeparator (const juce::PopupMenu& menu)
{
    bool last = false;
    juce::PopupMenu::MenuItemIterator it (menu, false);
    while (it.next())
        last = it.getItem().isSeparator;
    return last;
}

void addSeparatorUnlessLast (juce::PopupMenu& menu)
{
    if (menuEndsWithSeparator (menu))
        return;

    juce::PopupMenu::Item separator;
    separator.isSeparator = true;
    menu.addItem (std::move (separator));
}

juce::String canonicalPath (const juce::File& folder)
{
    if (auto* resolved = ::realpath (folder.getFullPathName().toRawUTF8(), nullptr))
    {
        const auto text = juce::String::fromUTF8 (resolved);
        std::free (resolved);
        return text;
    }
    return folder.getFullPathName();
}

/** A stored parameter value as written (a finite decimal number, white space around allowed),
    or nothing: "nan", "inf", "1e999", "", "abc". */
bool readFiniteNumber (const juce::String& text, double& value)
{
    const auto utf8 = text.trim().toStdString();
    if (utf8.empty())
        return false;

    char* end = nullptr;
    const double parsed = std::strtod (utf8.c_str(), &end);
    if (end != utf8.c_str() + utf8.size() || ! std::isfinite (parsed))
        return false;

    value = parsed;
    return true;
}

/** Puts every parameter value of a preset read from a file into the form the parameter itself
    holds: a value that is not a finite number takes the parameter's default, one outside 0..1 is
    clamped, and a stepped parameter's value is put on its step. Loading the preset then sets
    exactly these values, so the preset compares equal to the parameters it has just set (no
    change mark), and a damaged value never keeps whatever the previous preset had left. */
void takeUsableParameterValues (juce::XmlElement& element, PluginProcessor& processor)
{
    for (auto* p : processor.getParameters())
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p);
        if (withId == nullptr || ! element.hasAttribute (withId->getParameterID()))
            continue;

        double value = 0.0;
        float normalised = p->getDefaultValue();
        if (readFiniteNumber (element.getStringAttribute (withId->getParameterID()), value))
            normalised = (float) juce::jlimit (0.0, 1.0, value);

        // A boolean parameter keeps the value it is given; the others keep their range's nearest
        // legal value.
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
            ranged != nullptr && dynamic_cast<juce::AudioParameterBool*> (p) == nullptr)
            normalised = juce::jlimit (0.0f, 1.0f, ranged->convertTo0to1 (ranged->convertFrom0to1 (normalised)));

        element.setAttribute (withId->getParameterID(), (double) normalised);
    }
}

/** True when the element has an attribute for at least one of the processor's parameters. */
bool holdsAnyParameter (const juce::XmlElement& element, PluginProcessor& processor)
{
    for (auto* p : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p))
            if (element.hasAttribute (withId->getParameterID()))
                return true;
    return false;
}

/** Adds one to a text of decimal digits (empty counts as 0), at any length. */
juce::String incrementDecimal (const juce::String& digits)
{
    std::string s (digits.toStdString());
    if (s.empty())
        s = "0";

    int i = (int) s.size() - 1;
    for (; i >= 0; --i)
    {
        if (s[(size_t) i] == '9')
        {
            s[(size_t) i] = '0';
            continue;
        }
        ++s[(size_t) i];
        break;
    }
    if (i < 0)
        s.insert (s.begin(), '1');

    return juce::String (s);
}
} // namespace

//==============================================================================
PluginPresetManager::PluginPresetManager (PluginProcessor& p, PluginPresetCombo* combo)
    : presetCombo (combo),
      processor (p),
      presetsFolder (getPresetsFolder()),
      presetTree (cleanPresetName (juce::String (makerName) + "_" + IAppAdapter::getInstance()->getProductName()))
{
    actionToolbar = std::make_unique<PresetActionToolbar> (*this);
    askAboutChanges = [this] (int targetItemId, bool saveAsNew) { showSaveChangesQuestion (targetItemId, saveAsNew); };

    if (presetCombo != nullptr)
    {
        presetCombo->onChange = [this]
        {
            if (presetCombo == nullptr)
                return;

            selectionOnItsWay = 0;
            loadPresetByItemId (presetCombo->getSelectedId());
            presetCombo->sendChangeMessage();
        };
    }

    for (auto* parameter : processor.getParameters())
        parameter->addListener (this);
    processor.addActionListener (this);
    processor.getUndoManager().addChangeListener (this);

    rescanPresets();
}

PluginPresetManager::~PluginPresetManager()
{
    processor.getUndoManager().removeChangeListener (this);
    processor.removeActionListener (this);
    for (auto* parameter : processor.getParameters())
        parameter->removeListener (this);

    // An open preset menu shows the action toolbar without owning it: close it before the
    // toolbar goes, and leave the combo no menu that still lists the row.
    if ((actionToolbar != nullptr && actionToolbar->isShowing())
        || (presetCombo != nullptr && presetCombo->isMenuShowing()))
        juce::PopupMenu::dismissAllActiveMenus();
    if (presetCombo != nullptr)
    {
        presetCombo->onChange = nullptr;
        presetCombo->presetMenu.clear();
    }

    masterReference.clear();
    cancelPendingUpdate();
}

//==============================================================================
void PluginPresetManager::markComboForResync()
{
    needsComboSync.store (true);
    triggerAsyncUpdate();
}

void PluginPresetManager::parameterChanged (const juce::String&, float) { markComboForResync(); }
void PluginPresetManager::parameterValueChanged (int, float) { markComboForResync(); }
void PluginPresetManager::parameterGestureChanged (int, bool) { markComboForResync(); }

void PluginPresetManager::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &processor.getUndoManager())
        markComboForResync();
}

void PluginPresetManager::handleAsyncUpdate()
{
    if (needsComboSync.exchange (false))
        syncCombo();
}

void PluginPresetManager::actionListenerCallback (const juce::String& message)
{
    if (message != PluginProcessor::abSwitchMessage)
        return;

    // The other state's preset is shown, not loaded: the switch has set the parameters already.
    PresetInfo info;
    if (findPresetByUid (processor.currentPresetUid, info) && presetCombo != nullptr && info.itemId > 0
        && presetCombo->getSelectedId() != info.itemId)
        presetCombo->setSelectedId (info.itemId, juce::dontSendNotification);
}

//==============================================================================
void PluginPresetManager::rescanPresets()
{
    numPresets = 0;
    presetTree.deleteAllChildElements();

    if (presetsFolder.isDirectory())
        processor.installFactoryPresets (presetsFolder);
    else
        createPresetsFolder();

    numPresets = 1;
    auto* defaultEntry = new juce::XmlElement (processor.getDefaultPreset());
    defaultEntry->setTagName ("preset1");
    defaultEntry->setAttribute ("uid", PluginProcessor::defaultPresetUid);
    defaultEntry->setAttribute ("preset_name", defaultPresetName);
    defaultEntry->setAttribute ("itemId", 1);
    defaultEntry->setAttribute ("is_user", "0");
    presetTree.addChildElement (defaultEntry);

    scannedFolders.clear();
    scannedUids.clear();
    scannedUids.add (PluginProcessor::defaultPresetUid);
    scanPresetFolder (presetTree, presetsFolder);
    scannedFolders.clear();
    scannedUids.clear();

    if (presetCombo == nullptr)
        return;

    presetCombo->clear (juce::dontSendNotification);
    presetCombo->presetMenu.clear();
    presetCombo->presetMenu.addCustomItem (toolbarItemId, *actionToolbar, PresetActionToolbar::idealWidth,
                                           toolbarRowHeight, false);

    int selectedId = 0;
    buildPresetMenu (processor.currentPresetUid, presetTree, *presetCombo, selectedId, &presetCombo->presetMenu);

    if (selectedId > 0)
        presetCombo->setSelectedId (selectedId, juce::dontSendNotification);

    markComboForResync();
    // The items are numbered anew: a saved, imported or deleted preset moves the current one's
    // place in the stepping order, and whoever steps through the presets must look again.
    presetCombo->sendChangeMessage();
}

void PluginPresetManager::scanPresetFolder (juce::XmlElement& parent, const juce::File& folder)
{
    scanFolder (parent, folder, 0);
}

void PluginPresetManager::scanFolder (juce::XmlElement& parent, const juce::File& folder, int depth)
{
    // A folder reached twice (through a link back up, or two links to one place) is read once.
    const auto canonical = canonicalPath (folder);
    if (depth > maxScanDepth || scannedFolders.contains (canonical))
        return;
    scannedFolders.add (canonical);

    // The file system lists in no particular order; sorted by name, item ids repeat on every run.
    auto children = folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*",
                                           juce::File::FollowSymlinks::yes);
    std::sort (children.begin(), children.end(),
               [] (const juce::File& a, const juce::File& b) { return a.getFileName() < b.getFileName(); });

    // The framework cannot name an entry whose name is not UTF-8, so it cannot be listed (nor
    // read, renamed or deleted from here): one line names it so that the user can rename it.
    for (const auto& name : presetNamesThatAreNotUtf8In (folder))
        std::cerr << ("Velunor-Brimtor presets: " + folder.getFullPathName() + "/" + name
                      + " is not listed: its name is not valid UTF-8; rename it to see it").toStdString()
                  << std::endl;

    for (const auto& child : children)
    {
        if (child.isDirectory())
        {
            auto* entry = new juce::XmlElement (child.getFileName());
            scanFolder (*entry, child, depth + 1);
            parent.addChildElement (entry);
        }
        else if (hasPresetExtension (child) && GuardedXml::isRegularFile (child))
        {
            // Only regular files: a FIFO or a device named like a preset is no preset (and
            // opening a FIFO would wait for a writer).
            appendPresetEntry (parent, child);
        }
    }

    if (parent.getNumChildElements() <= 1)
        return;

    std::vector<juce::XmlElement*> entries;
    for (auto* e : parent.getChildIterator())
        entries.push_back (e);

    for (auto* e : entries)
        parent.removeChildElement (e, false);

    sortEntries (entries);

    for (auto* e : entries)
        parent.addChildElement (e);
}

void PluginPresetManager::appendPresetEntry (juce::XmlElement& parent, const juce::File& file)
{
    ++numPresets;

    const auto path = file.getFullPathName();
    auto parsed = readPresetXml (file);
    auto* entry = parsed != nullptr ? new juce::XmlElement (*parsed) : new juce::XmlElement ("preset");
    entry->setTagName ("preset" + juce::String (numPresets));
    takeUsableParameterValues (*entry, processor);

    entry->setAttribute ("uid", uniqueScannedUid (entry->getStringAttribute ("uid"), file));
    entry->setAttribute ("itemId", numPresets);
    entry->setAttribute ("preset_file", path);
    parent.addChildElement (entry);
}

juce::String PluginPresetManager::uniqueScannedUid (const juce::String& wanted, const juce::File& file)
{
    // The file's own uid when no earlier file has it; a copied preset gets the uid of its own path
    // (in memory only), so saving one copy never writes over the other.
    juce::String uid = wanted;
    const auto path = file.getFullPathName();

    for (int salt = 0; uid.isEmpty() || scannedUids.contains (uid); ++salt)
    {
        if (salt > maxUidSalts)
            break;
        uid = makePresetUid (salt == 0 ? path : path + "#" + juce::String (salt));
    }

    scannedUids.add (uid);
    return uid;
}

int PluginPresetManager::comparePresetNodes (const juce::XmlElement* first, const juce::XmlElement* second)
{
    if (first == nullptr || second == nullptr)
        return 0;

    if (first->getStringAttribute ("uid") == PluginProcessor::defaultPresetUid)
        return -1;
    if (second->getStringAttribute ("uid") == PluginProcessor::defaultPresetUid)
        return 1;

    if (isUserFolderTag (first->getTagName()))
        return 1;
    if (isUserFolderTag (second->getTagName()))
        return -1;

    const bool firstHasChildren = hasChildElement (*first);
    const bool secondHasChildren = hasChildElement (*second);
    if (firstHasChildren && ! secondHasChildren)
        return -1;
    if (! firstHasChildren && secondHasChildren)
        return 1;

    // Presets by their item id as a number ("preset100" after "preset22"); folders (and a
    // preset against a folder) by their names.
    if (first->hasAttribute ("uid") && second->hasAttribute ("uid"))
    {
        const int a = itemIdOf (*first), b = itemIdOf (*second);
        return a < b ? -1 : (a > b ? 1 : 0);
    }

    if (first->getTagName() == second->getTagName())
        return 0;
    return first->getTagName().compareIgnoreCase (second->getTagName());
}

void PluginPresetManager::buildPresetMenu (const juce::String& currentUid, const juce::XmlElement& parent,
                                           PluginPresetCombo& combo, int& selectedId, juce::PopupMenu* menu)
{
    for (auto* child : parent.getChildIterator())
    {
        if (child->hasAttribute ("uid"))
        {
            const int itemId = itemIdOf (*child);
            if (itemId < 1)
                continue;

            auto name = child->getStringAttribute ("preset_name");
            if (name.isEmpty())
                name = unnamedPresetText;

            if (child->getStringAttribute ("uid") == currentUid)
                selectedId = itemId;

            combo.addItem (name, itemId);
            if (menu != nullptr)
                menu->addItem (itemId, name, true, false);
            continue;
        }

        if (! hasChildElement (*child))
            continue;

        const auto tag = child->getTagName();
        combo.addSectionHeading (tag);

        if (menu == nullptr)
        {
            buildPresetMenu (currentUid, *child, combo, selectedId, nullptr);
        }
        else if (! isUserFolderTag (tag))
        {
            juce::PopupMenu subMenu;
            buildPresetMenu (currentUid, *child, combo, selectedId, &subMenu);
            if (menuHasItems (subMenu))
                menu->addSubMenu (tag, subMenu);
        }
        else
        {
            addSeparatorUnlessLast (*menu);
            buildPresetMenu (currentUid, *child, combo, selectedId, menu);
        }
    }
}

//==============================================================================
PluginPresetManager::PresetInfo PluginPresetManager::readPresetInfo (const juce::XmlElement& entry)
{
    PresetInfo info;
    info.uid = entry.getStringAttribute ("uid");
    info.itemId = itemIdOf (entry);
    info.name = entry.getStringAttribute ("preset_name");

    const auto path = entry.getStringAttribute ("preset_file");
    if (path.isNotEmpty() && juce::File::isAbsolutePath (path))
        info.file = juce::File (path);

    info.isUser = entry.getBoolAttribute ("is_user", false);
    info.hasChanges = false;
    return info;
}

namespace
{
template <typename Match>
const juce::XmlElement* findEntry (const juce::XmlElement& parent, const juce::Identifier& key, Match&& match)
{
    for (auto* child : parent.getChildIterator())
    {
        if (child->hasAttribute (key))
        {
            if (match (child->getStringAttribute (key)))
                return child;
        }
        else if (auto* found = findEntry (*child, key, match))
        {
            return found;
        }
    }
    return nullptr;
}
} // namespace

bool PluginPresetManager::findPresetByUid (const juce::String& uid, PresetInfo& info, const juce::XmlElement* parent)
{
    if (uid.isEmpty())
        return false;

    auto* entry = findEntry (parent != nullptr ? *parent : presetTree, "uid",
                             [&uid] (const juce::String& v) { return v == uid; });
    if (entry == nullptr)
        return false;

    info = readPresetInfo (*entry);
    info.hasChanges = info.uid == processor.currentPresetUid
                      && ! processor.isTreeEqualToParameters (const_cast<juce::XmlElement&> (*entry));
    return true;
}

bool PluginPresetManager::findPresetByFile (const juce::File& file, PresetInfo& info, const juce::XmlElement* parent)
{
    if (! file.existsAsFile())
        return false;

    const auto path = file.getFullPathName();
    auto* entry = findEntry (parent != nullptr ? *parent : presetTree, "preset_file",
                             [&path] (const juce::String& v) { return v.equalsIgnoreCase (path); });
    if (entry == nullptr)
        return false;

    info = readPresetInfo (*entry);
    info.hasChanges = info.uid == processor.currentPresetUid
                      && ! processor.isTreeEqualToParameters (const_cast<juce::XmlElement&> (*entry));
    return true;
}

bool PluginPresetManager::findPresetByItemId (int itemId, PresetInfo& info, const juce::XmlElement* parent)
{
    if (itemId < 1 || itemId > numPresets)
        return false;

    auto* entry = findEntry (parent != nullptr ? *parent : presetTree, "itemId",
                             [itemId] (const juce::String& v) { return v.getIntValue() == itemId; });
    if (entry == nullptr)
        return false;

    info = readPresetInfo (*entry);
    info.hasChanges = info.uid == processor.currentPresetUid
                      && ! processor.isTreeEqualToParameters (const_cast<juce::XmlElement&> (*entry));
    return true;
}

bool PluginPresetManager::refreshCurrentPresetEntry (juce::XmlElement* parent)
{
    const auto uid = processor.currentPresetUid;
    auto* entry = findEntry (parent != nullptr ? *parent : presetTree, "uid",
                             [&uid] (const juce::String& v) { return v == uid; });
    if (entry == nullptr)
        return false;

    processor.storeParametersToTree (const_cast<juce::XmlElement&> (*entry));
    return true;
}

void PluginPresetManager::syncCombo()
{
    PresetInfo info;
    if (! findPresetByUid (processor.currentPresetUid, info) || presetCombo == nullptr || info.itemId <= 0)
        return;

    if (selectionOnItsWay == 0 && presetCombo->getSelectedId() != info.itemId)
    {
        presetCombo->setSelectedId (info.itemId, juce::dontSendNotification);
        presetCombo->sendChangeMessage(); // another preset is current without having been picked
    }

    presetCombo->hasChangesMark = info.hasChanges;
    presetCombo->repaint();
}

//==============================================================================
void PluginPresetManager::selectPreset (int itemId)
{
    if (itemId < 1 || itemId > numPresets)
        return;

    if (presetCombo == nullptr)
    {
        loadPresetByItemId (itemId);
        return;
    }

    PresetInfo current;
    if (findPresetByUid (processor.currentPresetUid, current) && current.hasChanges)
    {
        // The question belongs to the editor that holds the combo; without one nothing happens.
        if (presetCombo->findParentComponentOfClass<PresetManagerOwner>() == nullptr)
            return;

        if (askAboutChanges)
            askAboutChanges (itemId, ! current.isUser);
        return;
    }

    // An item that is already selected sends no notification, so nothing is reloaded.
    selectItemAsync (itemId, false);
}

void PluginPresetManager::selectItemAsync (int itemId, bool forceReload)
{
    if (presetCombo == nullptr || itemId < 1)
        return;

    if (presetCombo->getSelectedId() == itemId)
    {
        if (! forceReload)
            return;
        presetCombo->setSelectedId (0, juce::dontSendNotification);
    }

    selectionOnItsWay = itemId;
    presetCombo->setSelectedId (itemId, juce::sendNotificationAsync);
}

bool PluginPresetManager::loadPresetByItemId (int itemId, const juce::XmlElement* parent)
{
    auto* entry = findEntry (parent != nullptr ? *parent : presetTree, "itemId",
                             [itemId] (const juce::String& v) { return v.getIntValue() == itemId; });
    if (entry == nullptr)
        return false;

    // Item 1 restores the processor's own defaults, not the tree's (possibly refreshed) copy.
    juce::XmlElement copy (itemId == 1 ? processor.getDefaultPreset() : *entry);
    const juce::String uid = itemId == 1 ? juce::String (PluginProcessor::defaultPresetUid)
                                         : entry->getStringAttribute ("uid");
    // The uid is set within the load, so that the step's undo and redo take it back and forth.
    if (uid.isNotEmpty())
        copy.setAttribute ("uid", uid);
    // An undo step of its own, undone and redone in silence as it is loaded.
    processor.loadParametersAsUndoStep (copy, "preset");

    if (processor.currentPresetUid != uid)
        processor.currentPresetUid = uid;
    else
        refreshCurrentPresetEntry();

    processor.copyParametersState (true);
    sendChangeMessage();
    return true;
}

bool PluginPresetManager::saveCurrentPreset()
{
    const ScopedBusyCursor busy;

    PresetInfo info;
    if (! findPresetByUid (processor.currentPresetUid, info))
        return false;

    // Only a user preset with a file of its own is written over; the default and the factory
    // presets are kept as they are.
    if (! info.isUser || info.file == juce::File() || info.file.isDirectory())
        return false;

    juce::XmlElement element (presetRootTag());
    createPresetXml (element, processor, info.uid, info.name);
    element.setAttribute ("is_user", "1");

    // Written in place by the one writer, as every preset is: a preset that is a link stays one
    // and the file it names gets the bytes, the file keeps its permission bits, and a failure
    // leaves it exactly as it was.
    if (! replacePresetFile (element, info.file))
        return false;

    refreshCurrentPresetEntry();
    processor.copyParametersState (true);
    sendChangeMessage();
    markComboForResync();
    return true;
}

bool PluginPresetManager::saveCurrentPresetOrSay()
{
    if (saveCurrentPreset())
        return true;

    // The changes the user wanted kept are not on disk: say so. (The default and the factory
    // presets are never written over, so nothing failed for them.)
    PresetInfo current;
    const bool found = findPresetByUid (processor.currentPresetUid, current);
    if (! found || current.isUser)
        showProblem ("Write error!", "Unable to write file '" + current.file.getFileName() + "'", "OK");
    return false;
}

void PluginPresetManager::importDroppedPresets (const juce::StringArray& files)
{
    juce::File lastWritten;
    juce::StringArray uidsWritten, namesWritten, refused, notWritten;

    const auto uidTaken = [this, &uidsWritten] (const juce::String& uid)
    {
        PresetInfo unused;
        return uidsWritten.contains (uid) || findPresetByUid (uid, unused);
    };

    for (const auto& path : files)
    {
        if (! juce::File::isAbsolutePath (path))
            continue;

        const juce::File source (path);
        if (! hasPresetExtension (source))
            continue;

        // A file that does not parse, or names none of the parameters, is no preset: copying it
        // would only add an empty entry that loads nothing.
        auto parsed = readPresetXml (source);
        if (parsed == nullptr || ! holdsAnyParameter (*parsed, processor))
        {
            refused.addIfNotAlreadyThere (source.getFileName());
            continue;
        }
        juce::XmlElement element (*parsed);

        // What only the tree may say about an entry (its file and item number) is never taken
        // from a file, and a file copied into "User" is the user's own preset: it can be saved
        // over and deleted like any other there.
        element.removeAttribute ("preset_file");
        element.removeAttribute ("itemId");
        element.setAttribute ("is_user", "1");
        takeUsableParameterValues (element, processor);

        // Control characters and leading dots go; names are unique in the tree and in this drop.
        auto name = importedPresetName (element.getStringAttribute ("preset_name"));
        if (name.isEmpty())
            name = droppedPresetName;
        name = makeUniquePresetName (name, namesWritten);
        element.setAttribute ("preset_name", name);

        const auto userFolder = presetsFolder.getChildFile (userFolderName);
        userFolder.createDirectory();

        auto destination = makePresetFileIn (userFolder, name);
        if (destination == juce::File())
            destination = makePresetFileIn (userFolder, droppedPresetName); // a name no file name can hold
        if (destination == juce::File())
        {
            notWritten.addIfNotAlreadyThere (source.getFileName());
            continue;
        }

        // A uid already in the tree, or given earlier in this drop, is replaced by the destination's
        // own; should that be taken too, by salted forms of it, a bounded number of times.
        const auto destinationPath = destination.getFullPathName();
        auto uid = element.getStringAttribute ("uid");
        bool uidFree = true;
        for (int salt = 0; uid.isNotEmpty() && uidTaken (uid); ++salt)
        {
            if (salt > maxUidSalts)
            {
                uidFree = false;
                break;
            }
            uid = makePresetUid (salt == 0 ? destinationPath : destinationPath + "#" + juce::String (salt));
        }

        if (! uidFree)
        {
            notWritten.addIfNotAlreadyThere (source.getFileName());
            continue;
        }
        if (uid.isNotEmpty())
            element.setAttribute ("uid", uid);

        // A preset that could not be written (a full disk, a folder that cannot be made) is said
        // in the window, not only on standard error: the user dropped it and sees nothing else.
        if (! writePresetFile (element, destination))
        {
            notWritten.addIfNotAlreadyThere (source.getFileName());
            continue;
        }

        lastWritten = destination;
        namesWritten.add (name);
        if (uid.isNotEmpty())
            uidsWritten.add (uid);
    }

    // One message for the whole drop, however many files were refused or could not be written.
    if (! refused.isEmpty() || ! notWritten.isEmpty())
    {
        juce::StringArray parts;
        if (! refused.isEmpty())
            parts.add (importRefusalText (refused));
        if (! notWritten.isEmpty())
            parts.add (importWriteFailureText (notWritten));
        showProblem (refused.isEmpty() ? "Write error!" : "Import error!", parts.joinIntoString ("\n\n"), "OK");
    }

    if (lastWritten == juce::File() || ! lastWritten.existsAsFile())
        return;

    rescanPresets();

    PresetInfo info;
    if (findPresetByFile (lastWritten, info))
        selectPreset (info.itemId);
}

namespace
{
/** The first five names in quotes, then how many more. */
juce::String listFileNames (const juce::StringArray& fileNames)
{
    constexpr int maxNamesShown = 5;
    juce::StringArray shown;
    for (int i = 0; i < fileNames.size() && i < maxNamesShown; ++i)
        shown.add ("'" + removeControlCharacters (fileNames[i]) + "'");

    auto text = shown.joinIntoString (", ");
    if (fileNames.size() > maxNamesShown)
        text << " and " << (fileNames.size() - maxNamesShown) << " more";
    return text;
}
} // namespace

juce::String PluginPresetManager::importRefusalText (const juce::StringArray& fileNames)
{
    return juce::String (fileNames.size() == 1 ? "This file is damaged or not a preset and was not imported: "
                                               : "These files are damaged or not presets and were not imported: ")
           + listFileNames (fileNames);
}

juce::String PluginPresetManager::importWriteFailureText (const juce::StringArray& fileNames)
{
    return juce::String (fileNames.size() == 1 ? "Unable to write this preset into the User folder; it was not imported: "
                                               : "Unable to write these presets into the User folder; they were not imported: ")
           + listFileNames (fileNames);
}

bool PluginPresetManager::isPresetFile (const juce::StringArray& files)
{
    for (const auto& path : files)
        if (hasPresetExtension (juce::File::createFileWithoutCheckingPath (path)))
            return true;
    return false;
}

//==============================================================================
void PluginPresetManager::createPresetsFolder()
{
    if (presetsFolder.isDirectory())
        return;

    if (presetsFolder.createDirectory().wasOk() && presetsFolder.isDirectory())
        processor.installFactoryPresets (presetsFolder);
}

void PluginPresetManager::createPresetXml (juce::XmlElement& element, PluginProcessor& processor,
                                           const juce::String& uid, const juce::String& name)
{
    element = juce::XmlElement (presetRootTag());
    processor.storeParametersToTree (element);

    if (uid.isNotEmpty())
        element.setAttribute ("uid", uid);
    if (name.isNotEmpty())
        element.setAttribute ("preset_name", name);
}

juce::String PluginPresetManager::importedPresetName (const juce::String& name)
{
    auto kept = removeControlCharacters (name).trim();
    while (kept.startsWithChar ('.'))
        kept = kept.substring (1).trimStart();
    return kept;
}

juce::String PluginPresetManager::makeUniquePresetName (const juce::String& name, const juce::StringArray& alsoTaken)
{
    const auto taken = [this, &alsoTaken] (const juce::String& candidate)
    {
        return presetNameExists (candidate) || alsoTaken.contains (candidate, true);
    };

    const auto working = name.isEmpty() ? juce::String ("My Preset") : name;
    if (! taken (working))
        return working;

    // A number in brackets at the end is counted up as text, so no length of digits overflows.
    juce::String base = working, number;
    if (working.trim().endsWithChar (')'))
    {
        const int open = working.lastIndexOfChar ('(');
        const int close = working.lastIndexOfChar (')');
        if (open > 0 && open < close && working.substring (open + 1, close).containsOnly ("0123456789"))
        {
            number = working.substring (open + 1, close);
            base = working.substring (0, open);
        }
    }

    for (;;)
    {
        number = incrementDecimal (number);
        const auto candidate = base + "(" + number + ")";
        if (! taken (candidate))
            return candidate;
    }
}

bool PluginPresetManager::presetNameExists (const juce::String& name, const juce::XmlElement* parent) const
{
    const auto& root = parent != nullptr ? *parent : presetTree;
    for (auto* child : root.getChildIterator())
    {
        if (child->hasAttribute ("preset_name"))
        {
            if (child->getStringAttribute ("preset_name").equalsIgnoreCase (name))
                return true;
        }
        else if (presetNameExists (name, child))
        {
            return true;
        }
    }
    return false;
}

//==============================================================================
PluginPresetManager::PresetActionToolbar::PresetActionToolbar (PluginPresetManager& m)
    : manager (&m)
{
    const struct { MainToolbarButton* button; const char* glyph; const char* tooltip; } rows[] = {
        { &resetButton, "9", "Reset to defaults" },
        { &saveButton, "(", "Save preset" },
        { &saveAsButton, ")", "Save preset as" },
        { &openFolderButton, "k", "Open preset folder" },
        { &deleteButton, "L", "Delete current preset" },
    };

    for (const auto& row : rows)
    {
        row.button->setButtonText (row.glyph);
        row.button->setTooltip (row.tooltip);
        row.button->textScale = 1.5f;
        addAndMakeVisible (*row.button);
        buttons.add (row.button);
    }

    resetButton.onClick = [this] { post ([] (PluginPresetManager& pm) { pm.selectPreset (1); }); };
    saveButton.onClick = [this] { post ([] (PluginPresetManager& pm) { pm.saveCurrentPresetOrSay(); }); };
    saveAsButton.onClick = [this] { post ([] (PluginPresetManager& pm) { pm.saveCurrentPresetAs (nullptr); }); };
    openFolderButton.onClick = [this]
    {
        post ([] (PluginPresetManager& pm)
        {
            pm.createPresetsFolder();
            // Without a program that opens folders the click would do nothing visible: say where
            // the presets are instead.
            if (pm.presetsFolder.isDirectory() && ! folderOpener() (pm.presetsFolder))
                pm.showProblem ("Open preset folder", folderNotOpenedText (pm.presetsFolder), "OK");
        });
    };
    deleteButton.onClick = [this] { post ([] (PluginPresetManager& pm) { pm.showDeleteQuestion(); }); };
}

PluginPresetManager::PresetActionToolbar::~PresetActionToolbar()
{
    buttons.clear();
}

void PluginPresetManager::PresetActionToolbar::paint (juce::Graphics& g)
{
    // Theme colour 0: "Toolbar background".
    const auto background = findColour (0);
    g.fillAll (background);
    g.setColour (background.contrasting (0.1f));
    g.fillRect (0, getHeight() - 1, getWidth(), 1);
}

void PluginPresetManager::PresetActionToolbar::parentHierarchyChanged()
{
    // Put into a menu that opens: the current preset may have changed since the last layout.
    updateEnablement();
}

void PluginPresetManager::PresetActionToolbar::updateEnablement()
{
    bool userPreset = false;
    if (manager != nullptr)
    {
        PresetInfo info;
        userPreset = manager->findPresetByUid (manager->processor.currentPresetUid, info) && info.isUser;
    }
    saveButton.setEnabled (userPreset);
    deleteButton.setEnabled (userPreset);
}

void PluginPresetManager::PresetActionToolbar::post (std::function<void (PluginPresetManager&)> work)
{
    // Clicked inside the open menu: the work runs later, after every modal state has ended.
    juce::Component::SafePointer<PresetActionToolbar> self (this);
    juce::MessageManager::callAsync ([self, work]
    {
        if (self == nullptr || self->manager == nullptr)
            return;

        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        work (*self->manager);
    });
}

void PluginPresetManager::PresetActionToolbar::resized()
{
    const int h = getHeight();
    int x = 4;
    int r = juce::jmax (0, getWidth() - 8);
    const int g = h / 4;

    const auto place = [&] (juce::Component& c)
    {
        const int w = juce::jmin (h, r);
        c.setBounds (x, 0, w, h);
        x += w;
        r -= w;
    };
    const auto gap = [&]
    {
        const int t = juce::jmin (g, r);
        x += t;
        r -= t;
    };

    place (resetButton);
    gap();
    gap();
    place (saveButton);
    gap();
    place (saveAsButton);
    gap();
    gap();
    place (openFolderButton);
    gap();

    r -= juce::jmin (g, r);
    const int w = juce::jmin (h, r);
    deleteButton.setBounds (x + r - w, 0, w, h);

    updateEnablement();
}
} // namespace cmn
