#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

namespace cmn
{
/** The global settings store: one XML file per user, held as a value tree "GlobalSettings" by
    one shared instance per process.

    Loading validates the file, keeps a backup copy of the last good file ("…_bak"), sets damaged
    files aside (".settings_damaged", ".settings_damaged_1", …) and restores from the backup,
    takes a missing or empty file from the backup too (without a good backup that is a first
    start, not damage), takes the backup without saving anything when something other than a
    regular file stands at the file's place (a folder, a FIFO, a device, a link to one of them,
    to nothing or in a loop: left as it is, never opened or followed), fills defaults, runs the
    theme repair that the look hands down (setThemeRepair: the built-in themes live there),
    applies "global_scale" to the desktop, and writes the completed file back. Every later change
    of the tree is announced to the listeners and written back asynchronously; any number of
    changes in one message-loop turn give one write.

    Threading: [message thread] for everything except getInstance, which may be called from any
    thread. Lifetime: owners hold the shared pointer; a save still pending when the last owner
    lets go is written by the destructor, and one pending at application shutdown (the
    framework's DeletedAtShutdown pass) is written then.
*/
class SettingsFile : private juce::ValueTree::Listener
{
public:
    /** Receives every property change of the settings tree (root or any descendant). */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void settingChanged (const juce::Identifier& name, const juce::var& value) = 0;
    };

    /** Coalesces saves on the message thread. */
    class AsyncSettingsSaver : public juce::AsyncUpdater
    {
    public:
        explicit AsyncSettingsSaver (SettingsFile& owner);
        ~AsyncSettingsSaver() override;
        void handleAsyncUpdate() override;

    private:
        SettingsFile& owner;
    };

    /** The shared store, built and loaded when none is alive. A caller reached from inside the
        load on the same thread (a callback of the desktop scale change, say) gets the instance
        being loaded instead of waiting for itself; other threads wait for the load to finish. */
    static std::shared_ptr<SettingsFile> getInstance();

    ~SettingsFile() override;

    /** Loads the file once per instance; later calls do nothing. */
    void load();
    bool isLoaded() const noexcept { return loaded; }

    /** True when xml is a "GlobalSettings" root whose children, ignoring "AdvState",
        "EnabledMidiOutputPorts" and "EnabledMidiInputPorts" elements, are exactly
        expectedChildren in that order. */
    static bool isValidSettingsXml (const juce::XmlElement* xml, const juce::StringArray& expectedChildren);

    /** Writes the tree to the file now (temporary file, then rename; CR LF). Returns false when
        the write fails (said on standard error) or when this instance writes nothing: a damaged
        file that could not be set aside, or something other than a regular file at the file's
        place (said once, by the load). */
    bool save();

    /** Writes a save that is still pending now (for application shutdown). */
    void flushPendingSave();

    /** The "Colours" child of the tree (invalid when there is none). */
    juce::ValueTree getColoursTree() const;

    /** Adds a listener unless it is already listed; null is ignored. Takes listenerLock. */
    void addListener (Listener* listener);
    /** Removes a listener; safe during a notification. Callers usually hold listenerLock. */
    void removeListener (Listener* listener);

    /** The settings file (set by the load). */
    juce::File getLocation() const { return location; }
    /** The backup copy beside it: the settings path with "_bak" appended. */
    juce::File getBackupLocation() const;
    /** Where the settings file lives for the current user (the framework's default file for
        the program's "_plugin" ".config" options). */
    static juce::File getDefaultLocation();

    /** Number of completed writes of this instance (diagnostics and tests). */
    int getWriteCount() const noexcept { return writeCount; }

    /** How the load applies the desktop scale. The default sets the framework desktop's global
        scale factor; tests substitute their own. Pass nullptr to restore the default. */
    using ScaleApplier = std::function<void (float scale)>;
    static void setScaleApplier (ScaleApplier applier);

    /** What the load does to the themes once the defaults are filled in (the active pair and
        "theme_name" are in place by then): completing the built-in themes and taking the
        fallback names. The look owns the theme table and installs it; this file knows nothing
        of the themes' content. Runs inside every later load, before the file is written, and at
        once on a store already loaded. Pass nullptr to remove it. [message thread] */
    using ThemeRepair = std::function<void (juce::ValueTree& settingsTree)>;
    static void setThemeRepair (ThemeRepair repair);

    /** Guards adding and removing listeners (recursive). */
    juce::CriticalSection listenerLock;

    /** The settings tree, type "GlobalSettings"; users read and write it directly, without an
        undo manager. */
    juce::ValueTree tree { "GlobalSettings" };

private:
    SettingsFile();

    void valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;

    bool readValidFile (const juce::File& file, juce::String* whyRefused = nullptr);
    /** Moves (or copies) the damaged file aside; returns where it went, or no file when it
        could not be set aside (writing is then refused). */
    juce::File setDamagedFileAside();
    void refreshBackup();
    void fillDefaults();
    void repairThemes();
    void applyGlobalScale();

    bool loaded = false;
    juce::String lastRefusal;
    bool writingRefused = false;
    int writeCount = 0;
    juce::ListenerList<Listener> listeners;
    juce::File location;
    AsyncSettingsSaver saver { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsFile)
};
} // namespace cmn
