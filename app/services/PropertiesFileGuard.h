#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace cmn
{
/** Damage handling for a properties file the framework reads itself (the standalone settings
    file with the device setup and the processor state), run before the framework opens it.

    A file the guarded XML reader accepts with a "PROPERTIES" root is good: it is copied to the
    backup beside it (the path with "_bak" appended; temporary file, then rename, so a failed
    copy keeps the previous backup). Anything else is damaged: it is moved aside to
    ".settings_damaged" (then ".settings_damaged_1", "_2", ...) in the same folder and the
    backup, when it is good, is copied into its place. An absent or empty file with a good backup
    beside it gets the backup too (quietly absent or empty without one: a first start). When the
    backup cannot be copied into place (a full disk), the caller reads it instead
    (readBackupInto), so that defaults are never written over the user's setup. Either way one
    line on standard error says what happened.

    Whatever stands at the path without being a regular file (a folder, a FIFO, a device, a link
    to one of them, to nothing or in a loop), and a damaged file that cannot be set aside, is
    left as it is: the caller must then neither read nor write it (the framework's parser must
    never see refused text, opening a FIFO waits for a writer, and saving would overwrite what
    may be the user's only copy of their setup), and reads the backup's values instead
    (readBackupInto) for the run, which saves nothing.

    A file may also be damaged in what it holds: the caller passes its own check of the values
    (the standalone's: a processor state that cannot be read), and a file whose values that check
    refuses counts as damaged exactly like one that does not parse; a backup is judged the same
    way, so it is never replaced by such a file nor restored from when it is one.

    Threading: message thread, before the framework opens the file. */
class PropertiesFileGuard
{
public:
    enum class Outcome
    {
        absent,              // no file (or an empty one) and no good backup: defaults
        good,                // read as it is; backup refreshed
        restoredFromBackup,  // damaged file set aside, or none there: backup copied in
        readBackupInstead,   // as restoredFromBackup, but the copy failed: read the backup
        setAsideNoBackup,    // damaged file set aside, no good backup: defaults
        leftUntouched        // not a regular file, or damaged and could not be set aside: read
                             // the backup instead, save nothing
    };

    /** The caller's check of the values of a file that parses (read as the framework reads
        them): why they cannot be used, or empty text when they can. */
    using ValuesCheck = std::function<juce::String (const juce::PropertySet& values)>;

    static Outcome prepare (const juce::File& file, const ValuesCheck& check = {});

    /** True when the framework may be given the file: the guarded reader accepts it, its root
        is "PROPERTIES" and check (when given) accepts its values. The reason for a refusal goes
        to whyRefused. */
    static bool isGoodPropertiesFile (const juce::File& file, juce::String* whyRefused = nullptr,
                                      const ValuesCheck& check = {});

    /** Puts the values of file's backup into values (for Outcome::readBackupInstead and
        Outcome::leftUntouched); false (values untouched) when the backup is not a good
        properties file. */
    static bool readBackupInto (const juce::File& file, juce::PropertySet& values, const ValuesCheck& check = {});

    static juce::File getBackupLocation (const juce::File& file);

private:
    static Outcome restoreFromBackup (const juce::File& file, const juce::String& what);
};
} // namespace cmn
