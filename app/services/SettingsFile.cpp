#include "app/services/SettingsFile.h"

#include "app/services/GuardedXml.h"
#include "app/services/ProgramFiles.h"
#include "app/services/SafeFileWriter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <iostream>
#include <mutex>

namespace cmn
{
namespace
{
const juce::Identifier recentPathsType { "RecentPaths" };
const juce::Identifier coloursType { "Colours" };
const juce::Identifier activeThemesType { "ActiveThemes" };
const juce::Identifier themeNameId { "theme_name" };
const juce::Identifier firstId { "first" };
const juce::Identifier secondId { "second" };
const juce::Identifier globalScaleId { "global_scale" };

constexpr double minGlobalScale = 0.5;
constexpr double maxGlobalScale = 4.0;

const juce::StringArray& expectedChildren()
{
    static const juce::StringArray names { "RecentPaths", "Colours", "ActiveThemes" };
    return names;
}

void report (const juce::String& message)
{
    std::cerr << "Velunor-Brimtor settings: " << message << std::endl;
}

// The weak-singleton holder. The lock is recursive and the new store is recorded before it
// loads, so code reached from inside the load on the same thread gets the store being loaded
// instead of waiting on itself; other threads wait until the load is done.
struct ShutdownFlusher;

struct StoreHolder
{
    std::recursive_mutex mutex;
    std::weak_ptr<SettingsFile> instance;
    SettingsFile::ScaleApplier scaleApplier;
    SettingsFile::ThemeRepair themeRepair;
    ShutdownFlusher* flusher = nullptr;
};

StoreHolder& storeHolder()
{
    static StoreHolder holder;
    return holder;
}

// The framework deletes these objects when the application shuts down, while the message
// thread still runs: a save that is still pending then is written instead of being lost with
// the process, whoever still holds the store.
struct ShutdownFlusher : juce::DeletedAtShutdown
{
    ~ShutdownFlusher() override
    {
        auto& holder = storeHolder();
        std::shared_ptr<SettingsFile> store;
        {
            std::lock_guard<std::recursive_mutex> guard (holder.mutex);
            holder.flusher = nullptr;
            store = holder.instance.lock();
        }
        if (store != nullptr)
            store->flushPendingSave();
    }
};

void applyDesktopScale (float scale)
{
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && mm->isThisTheMessageThread())
        juce::Desktop::getInstance().setGlobalScaleFactor (scale);
}

// Text that is not strict UTF-8, nests too deep or is otherwise refused by the guarded reader
// counts as damaged, like any other file that does not parse.
std::unique_ptr<juce::XmlElement> parseWholeFile (const juce::File& file, juce::String& whyRefused)
{
    return GuardedXml::parseFile (file, &whyRefused);
}

/** True when the file is absent or an empty regular file: what a first start leaves when its
    first write does not get through. (A FIFO or a device is never taken for empty.) */
bool holdsNothing (const juce::File& file)
{
    return ! file.exists() || (GuardedXml::isRegularFile (file) && file.getSize() == 0);
}

} // namespace

//==============================================================================
SettingsFile::AsyncSettingsSaver::AsyncSettingsSaver (SettingsFile& o) : owner (o) {}
SettingsFile::AsyncSettingsSaver::~AsyncSettingsSaver() { cancelPendingUpdate(); }
void SettingsFile::AsyncSettingsSaver::handleAsyncUpdate() { owner.save(); }

//==============================================================================
std::shared_ptr<SettingsFile> SettingsFile::getInstance()
{
    auto& holder = storeHolder();
    std::lock_guard<std::recursive_mutex> guard (holder.mutex);

    if (auto existing = holder.instance.lock())
        return existing;

    std::shared_ptr<SettingsFile> created (new SettingsFile());
    holder.instance = created;
    if (holder.flusher == nullptr)
        holder.flusher = new ShutdownFlusher();
    created->load();
    return created;
}

void SettingsFile::setScaleApplier (ScaleApplier applier)
{
    auto& holder = storeHolder();
    std::lock_guard<std::recursive_mutex> guard (holder.mutex);
    holder.scaleApplier = std::move (applier);
}

void SettingsFile::setThemeRepair (ThemeRepair repair)
{
    std::shared_ptr<SettingsFile> live;
    {
        auto& holder = storeHolder();
        std::lock_guard<std::recursive_mutex> guard (holder.mutex);
        holder.themeRepair = repair;
        live = holder.instance.lock();
    }

    if (live == nullptr || ! repair)
        return;

    // A store loaded before the repair was handed down gets it now, on the message thread like
    // every change of the tree; its listeners hear of what changed and it is saved as usual.
    auto applyToLoaded = [weak = std::weak_ptr<SettingsFile> (live), repair]
    {
        if (auto store = weak.lock(); store != nullptr && store->loaded)
            repair (store->tree);
    };
    live.reset();

    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && mm->isThisTheMessageThread())
        applyToLoaded();
    else
        juce::MessageManager::callAsync (std::move (applyToLoaded));
}

SettingsFile::SettingsFile() = default;

SettingsFile::~SettingsFile()
{
    tree.removeListener (this);
    // A change made just before the last owner let go would otherwise be lost.
    flushPendingSave();
}

juce::File SettingsFile::getDefaultLocation()
{
    juce::PropertiesFile::Options options;
    makePropertiesFileOptions (options, "_plugin", ".config");
    return options.getDefaultFile();
}

juce::File SettingsFile::getBackupLocation() const
{
    return juce::File (location.getFullPathName() + "_bak");
}

//==============================================================================
void SettingsFile::load()
{
    if (loaded)
        return;

    loaded = true;
    location = getDefaultLocation();

    if (location.getFullPathName().isEmpty())
    {
        // Nothing to read or write.
    }
    else if (GuardedXml::isSomethingOtherThanAFile (location))
    {
        // A folder, a FIFO, a device or a link to one of them, to nothing or in a loop is never
        // opened (opening a FIFO waits for a writer), followed, moved or replaced: it may be there
        // on purpose. The last good copy of the user's settings stands in the backup: this run
        // plays with it and saves nothing.
        writingRefused = true;
        const auto backup = getBackupLocation();
        juce::String backupRefusal;
        const bool fromBackup = backup.existsAsFile() && readValidFile (backup, &backupRefusal);
        report (location.getFullPathName() + " is not a regular file; it is left as it is, "
                + (fromBackup ? "the settings are taken from the backup " + backup.getFileName()
                              : juce::String ("starting from defaults"))
                + ", and settings will not be saved");
    }
    else if (holdsNothing (location))
    {
        // Absent, or empty as a first start on a full disk (or one killed in its first write)
        // leaves it: nothing is lost, so nothing is set aside. When the last good copy stands
        // beside it, the settings come from there; starting from defaults instead would write
        // them over the user's file, and the next start would copy them over the backup.
        const auto backup = getBackupLocation();
        juce::String backupRefusal;
        if (backup.existsAsFile() && readValidFile (backup, &backupRefusal))
            report (location.getFullPathName() + (location.exists() ? " is empty" : " is missing")
                    + "; the settings are taken from the backup " + backup.getFileName());
    }
    else if (readValidFile (location, &lastRefusal))
    {
        refreshBackup();
    }
    else
    {
        const auto setAside = setDamagedFileAside();

        const auto backup = getBackupLocation();
        juce::String backupRefusal;
        const bool restored = backup.existsAsFile() && readValidFile (backup, &backupRefusal);

        if (setAside != juce::File())
            report (location.getFullPathName() + " was damaged (" + lastRefusal + "); set aside as "
                    + setAside.getFileName() + (restored ? ", restored from the backup" : ", starting from defaults"));
    }

    fillDefaults();
    repairThemes();
    applyGlobalScale();
    save();
    tree.addListener (this);
}

bool SettingsFile::readValidFile (const juce::File& file, juce::String* whyRefused)
{
    juce::String refusal;
    const auto xml = parseWholeFile (file, refusal);
    if (! isValidSettingsXml (xml.get(), expectedChildren()))
    {
        if (whyRefused != nullptr)
            *whyRefused = xml == nullptr ? refusal : juce::String ("not the expected elements");
        return false;
    }

    tree = juce::ValueTree::fromXml (*xml);
    return true;
}

juce::File SettingsFile::setDamagedFileAside()
{
    const auto folder = location.getParentDirectory();
    auto candidate = folder.getChildFile (".settings_damaged");
    // Any existing entry counts as taken, folders too: moving onto an empty folder would
    // replace it.
    for (int n = 1; candidate.exists(); ++n)
        candidate = folder.getChildFile (".settings_damaged_" + juce::String (n));

    // Copying opens the file for reading, which waits for ever on a FIFO: only a regular file.
    // The copy is made whole or not at all: a cut copy would count as set aside, and the damaged
    // original would then be written over.
    if (location.moveFileTo (candidate)
        || (GuardedXml::isRegularFile (location)
            && SafeFileWriter::copy (location, candidate, SafeFileWriter::Report::toCallerOnly).wasOk()))
        return candidate;

    // The damaged file could be neither moved nor copied: it may hold the user's only copy of
    // their themes, so this instance never writes over it.
    writingRefused = true;
    report ("could not set the damaged file " + location.getFullPathName() + " aside; it is left untouched and settings will not be saved");
    return {};
}

void SettingsFile::refreshBackup()
{
    const auto backup = getBackupLocation();
    if (backup.getFullPathName().equalsIgnoreCase (location.getFullPathName()) || ! location.existsAsFile())
        return;

    // Only a whole copy replaces the backup (the writer says why when it cannot make one): on a
    // full disk the previous backup stays, the last good copy of the user's settings.
    (void) SafeFileWriter::copy (location, backup);
}

void SettingsFile::fillDefaults()
{
    const auto setDefault = [this] (const juce::Identifier& name, const juce::var& value)
    {
        if (! tree.hasProperty (name) || tree[name].toString().isEmpty())
            tree.setProperty (name, value, nullptr);
    };
    setDefault ("view_mode", 0);
    setDefault ("view_scale", 1.0);
    setDefault (themeNameId, "Default");
    setDefault ("default_font", "Inter");
    setDefault ("show_all_audio_device_rates", true);

    for (const auto& type : { recentPathsType, coloursType, activeThemesType })
        if (! tree.getChildWithName (type).isValid())
            tree.appendChild (juce::ValueTree (type), nullptr);

    auto active = tree.getChildWithName (activeThemesType);
    if (! active.hasProperty (firstId))
        active.setProperty (firstId, "Default", nullptr);
    if (! active.hasProperty (secondId))
        active.setProperty (secondId, "Dark", nullptr);

    const auto first = active[firstId].toString();
    const auto second = active[secondId].toString();
    const auto themeName = tree[themeNameId].toString();
    if (themeName != first && themeName != second)
        tree.setProperty (themeNameId, first, nullptr);
}

void SettingsFile::repairThemes()
{
    ThemeRepair repair;
    {
        auto& holder = storeHolder();
        std::lock_guard<std::recursive_mutex> guard (holder.mutex);
        repair = holder.themeRepair;
    }

    if (repair)
        repair (tree);
}

void SettingsFile::applyGlobalScale()
{
    // Only a sane scale is applied: 0 (from text that is no number), NaN or a huge factor would
    // make every window unusable, and the user could not reach the setting to repair it.
    auto scale = 1.0;
    if (tree.hasProperty (globalScaleId))
    {
        const auto stored = tree[globalScaleId].toString().trim().getDoubleValue();
        if (std::isfinite (stored) && stored >= minGlobalScale && stored <= maxGlobalScale)
            scale = stored;
        else
            report ("ignoring global_scale \"" + tree[globalScaleId].toString() + "\"; using 1.0");
    }

    ScaleApplier applier;
    {
        auto& holder = storeHolder();
        std::lock_guard<std::recursive_mutex> guard (holder.mutex);
        applier = holder.scaleApplier;
    }

    if (applier)
        applier (static_cast<float> (scale));
    else
        applyDesktopScale (static_cast<float> (scale));
}

//==============================================================================
bool SettingsFile::isValidSettingsXml (const juce::XmlElement* xml, const juce::StringArray& expected)
{
    if (xml == nullptr || xml->getTagName() != "GlobalSettings")
        return false;

    int i = 0;
    for (const auto* child : xml->getChildIterator())
    {
        // Optional children that may stand anywhere: the advanced state and the MIDI device
        // manager's remembered port lists.
        if (child->getTagName() == "AdvState" || child->getTagName() == "EnabledMidiOutputPorts"
            || child->getTagName() == "EnabledMidiInputPorts")
            continue;
        if (i >= expected.size() || child->getTagName() != expected[i])
            return false;
        ++i;
    }
    return i == expected.size();
}

bool SettingsFile::save()
{
    // The load said once that this run saves nothing; every change would otherwise say it again.
    if (writingRefused)
        return false;

    const auto xml = tree.createXml();
    const auto text = xml != nullptr ? xml->toString() : juce::String();
    // The text's line ends are already CR LF (the framework's default XML text format). A failed
    // write leaves the file as it was and is said on standard error by the writer.
    if (SafeFileWriter::writeText (location, text).failed())
        return false;

    ++writeCount;
    return true;
}

void SettingsFile::flushPendingSave()
{
    if (! saver.isUpdatePending())
        return;

    saver.cancelPendingUpdate();
    save();
}

juce::ValueTree SettingsFile::getColoursTree() const
{
    return tree.getChildWithName (coloursType);
}

void SettingsFile::addListener (Listener* listener)
{
    if (listener == nullptr)
        return;

    const juce::ScopedLock sl (listenerLock);
    listeners.add (listener);
}

void SettingsFile::removeListener (Listener* listener)
{
    const juce::ScopedLock sl (listenerLock);
    listeners.remove (listener);
}

//==============================================================================
void SettingsFile::valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property)
{
    const auto value = changedTree[property];
    listeners.call ([&] (Listener& l) { l.settingChanged (property, value); });
    saver.triggerAsyncUpdate();
}

void SettingsFile::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&)
{
    saver.triggerAsyncUpdate();
}

void SettingsFile::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int)
{
    saver.triggerAsyncUpdate();
}
} // namespace cmn
