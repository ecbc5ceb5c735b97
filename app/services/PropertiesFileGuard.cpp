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
/** The values of a parsed properties file, taken as the framework's load takes them: a value
    that is an element is that element's text on one line. */
void readValues (const juce::XmlElement& xml, juce::PropertySet& values)
{
    for (const auto* e : xml.getChildWithTagNameIterator ("VALUE"))
    {
        const auto name = e->getStringAttribute ("name");
        if (name.isEmpty())
            continue;

        if (const auto* child = e->getFirstChildElement())
            values.setValue (name, child->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
        else
            values.setValue (name, e->getStringAttribute ("val"));
    }
}

/** The file's values through the guarded reader, or null (with the reason) when the file is no
    good properties file. */
std::unique_ptr<juce::PropertySet> readGoodValues (const juce::File& file, juce::String* whyRefused,
                                                   const PropertiesFileGuard::ValuesCheck& check)
{
    const auto xml = GuardedXml::parseFile (file, whyRefused);
    if (xml == nullptr)
        return nullptr;
    // The framework's own check compares the tag exactly; any other root would be dropped and
    // the defaults written over it at exit.
    if (xml->getTagName() != "PROPERTIES")
    {
        if (whyRefused != nullptr)
            *whyRefused = "the root element is not <PROPERTIES>";
        return nullptr;
    }

    auto values = std::make_unique<juce::PropertySet>();
    readValues (*xml, *values);
    if (check)
    {
        // Well-formed text whose values the program cannot use is no better than text that
        // does not parse: taking it would play defaults and make it the backup.
        if (const auto why = check (*values); why.isNotEmpty())
        {
            if (whyRefused != nullptr)
                *whyRefused = why;
            return nullptr;
        }
    }
    return values;
}
} // namespace

juce::File PropertiesFileGuard::getBackupLocation (const juce::File& file)
{
    return juce::File (file.getFullPathName() + "_bak");
}

bool PropertiesFileGuard::isGoodPropertiesFile (const juce::File& file, juce::String* whyRefused, const ValuesCheck& check)
{
    return readGoodValues (file, whyRefused, check) != nullptr;
}

PropertiesFileGuard::Outcome PropertiesFileGuard::prepare (const juce::File& file, const ValuesCheck& check)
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
                + (isGoodPropertiesFile (backup, nullptr, check) ? "the settings are read from the backup " + backup.getFileName()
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
        if (! isGoodPropertiesFile (backup, nullptr, check))
            return Outcome::absent;
        return restoreFromBackup (file, path + (file.exists() ? " is empty" : " is missing"));
    }

    juce::String whyRefused;
    if (isGoodPropertiesFile (file, &whyRefused, check))
    {
        // Only a whole copy replaces the backup; the writer says why when it cannot make one.
        (void) SafeFileWriter::copy (file, backup);
        return Outcome::good;
    }

    const auto aside = setAside (file);
    if (aside == juce::File())
    {
        report (path + " is damaged (" + whyRefused + ") and could not be set aside; it is left untouched, "
                + (isGoodPropertiesFile (backup, nullptr, check) ? "the settings are read from the backup " + backup.getFileName()
                                                                 : juce::String ("starting from defaults"))
                + ", and settings will not be saved");
        return Outcome::leftUntouched;
    }

    const auto what = path + " was damaged (" + whyRefused + "); set aside as " + aside.getFileName();
    if (isGoodPropertiesFile (backup, nullptr, check))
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

bool PropertiesFileGuard::readBackupInto (const juce::File& file, juce::PropertySet& values, const ValuesCheck& check)
{
    // The framework's own parser never sees the backup: the guarded reader builds the tree, and
    // the values are taken from it as the framework's load takes them.
    const auto backupValues = readGoodValues (getBackupLocation (file), nullptr, check);
    if (backupValues == nullptr)
        return false;

    values.addAllPropertiesFrom (*backupValues);
    return true;
}
} // namespace cmn
