#include "app/services/PropertiesFileGuard.h"

#include "app/services/GuardedXml.h"
#include "app/services/SafeFileWriter.h"

#include <iostream>

namespace cmn
{
namespace
{
void report (const juce::String& message)
{
    std::cerr << "Velunor-Brimtor settings: " << message << std::endl;
}

juce::File setAside (const juce::File& file)
{
    const auto folder = file.getParentDirectory();
    auto candidate = folder.getChildFile (".settings_damaged");
    // Any existing entry counts as taken, folders too: moving onto an empty folder would
    // replace it.
    for (int n = 1; candidate.exists(); ++n)
        candidate = folder.getChildFile (".settings_damaged_" + juce::String (n));

    if (file.moveFileTo (candidate))
        return candidate;
    // Copying opens the file for reading, which waits for ever on a FIFO: only a regular file.
    // Only a whole copy may stand for the file that is then deleted.
    if (GuardedXml::isRegularFile (file)
        && SafeFileWriter::copy (file, candidate, SafeFileWriter::Report::toCallerOnly).wasOk() && file.deleteFile())
        return candidate;
    return {};
}
} // namespace

juce::File PropertiesFileGuard::getBackupLocation (const juce::File& file)
{
    return juce::File (file.getFullPathName() + "_bak");
}

bool PropertiesFileGuard::isGoodPropertiesFile (const juce::File& file, juce::String* whyRefused)
{
    const auto xml = GuardedXml::parseFile (file, whyRefused);
    if (xml == nullptr)
        return false;
    // The framework's own check compares the tag exactly; any other root would be dropped and
    // the defaults written over it at exit.
    if (xml->getTagName() != "PROPERTIES")
    {
        if (whyRefused != nullptr)
            *whyRefused = "the root element is not <PROPERTIES>";
        return false;
    }
    return true;
}

PropertiesFileGuard::Outcome PropertiesFileGuard::prepare (const juce::File& file)
{
    if (file.getFullPathName().isEmpty())
        return Outcome::absent;

    const auto path = file.getFullPathName();
    const auto backup = getBackupLocation (file);

    // A folder, a FIFO, a device or a link to one of them, to nothing or in a loop is never
    // opened (opening a FIFO waits for a writer), followed, moved or replaced: it may be there on
    // purpose. The user's setup is then in the backup, which the caller reads; nothing is saved.
    if (GuardedXml::isSomethingOtherThanAFile (file))
    {
        report (path + " is not a regular file; it is left as it is, "
                + (isGoodPropertiesFile (backup) ? "the settings are read from the backup " + backup.getFileName()
                                                 : juce::String ("starting from defaults"))
                + ", and settings will not be saved");
        return Outcome::leftUntouched;
    }

    // Absent, or empty (nothing of ours writes an empty file; an interrupted first start may
    // leave one): nothing is lost, so nothing is set aside. A good backup beside it is the last
    // good copy of the user's setup: starting from defaults would write them over the file at
    // quit, and the next start would copy them over the backup.
    if (! file.exists() || (GuardedXml::isRegularFile (file) && file.getSize() == 0))
    {
        if (! isGoodPropertiesFile (backup))
            return Outcome::absent;
        return restoreFromBackup (file, path + (file.exists() ? " is empty" : " is missing"));
    }

    juce::String whyRefused;
    if (isGoodPropertiesFile (file, &whyRefused))
    {
        // Only a whole copy replaces the backup; the writer says why when it cannot make one.
        (void) SafeFileWriter::copy (file, backup);
        return Outcome::good;
    }

    const auto aside = setAside (file);
    if (aside == juce::File())
    {
        report (path + " is damaged (" + whyRefused + ") and could not be set aside; it is left untouched, "
                + (isGoodPropertiesFile (backup) ? "the settings are read from the backup " + backup.getFileName()
                                                 : juce::String ("starting from defaults"))
                + ", and settings will not be saved");
        return Outcome::leftUntouched;
    }

    const auto what = path + " was damaged (" + whyRefused + "); set aside as " + aside.getFileName();
    if (isGoodPropertiesFile (backup))
        return restoreFromBackup (file, what);

    report (what + ", starting from defaults");
    return Outcome::setAsideNoBackup;
}

PropertiesFileGuard::Outcome PropertiesFileGuard::restoreFromBackup (const juce::File& file, const juce::String& what)
{
    // The writer says why in its own line when the copy fails (a full disk): the backup is then
    // read in its place, and the file is written from it when the values are next saved.
    if (SafeFileWriter::copy (getBackupLocation (file), file).wasOk())
    {
        report (what + ", restored from the backup");
        return Outcome::restoredFromBackup;
    }

    report (what + "; the backup could not be copied into its place and is read instead");
    return Outcome::readBackupInstead;
}

bool PropertiesFileGuard::readBackupInto (const juce::File& file, juce::PropertySet& values)
{
    // The framework's own parser never sees the backup: the guarded reader builds the tree, and
    // the values are taken from it as the framework's load takes them.
    const auto xml = GuardedXml::parseFile (getBackupLocation (file));
    if (xml == nullptr || xml->getTagName() != "PROPERTIES")
        return false;

    for (const auto* e : xml->getChildWithTagNameIterator ("VALUE"))
    {
        const auto name = e->getStringAttribute ("name");
        if (name.isEmpty())
            continue;

        if (const auto* child = e->getFirstChildElement())
            values.setValue (name, child->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
        else
            values.setValue (name, e->getStringAttribute ("val"));
    }
    return true;
}
} // namespace cmn
