#include "app/services/SafePropertiesFile.h"

#include "app/services/GuardedXml.h"
#include "app/services/SafeFileWriter.h"

namespace cmn
{
SafePropertiesFile::Options SafePropertiesFile::withoutFrameworkWrites (Options options)
{
    // The framework's save trusts its buffered stream, which hides a short write on a full disk,
    // and its destructor saves on its own: it is never allowed to write.
    options.doNotSave = true;
    options.millisecondsBeforeSaving = -1;
    return options;
}

SafePropertiesFile::SafePropertiesFile (const Options& options)
    : juce::PropertiesFile (withoutFrameworkWrites (options)),
      writable (! options.doNotSave),
      writeDelayMs (options.millisecondsBeforeSaving)
{
}

SafePropertiesFile::SafePropertiesFile (const juce::File& file, const Options& options)
    : juce::PropertiesFile (file, withoutFrameworkWrites (options)),
      writable (! options.doNotSave),
      writeDelayMs (options.millisecondsBeforeSaving)
{
}

SafePropertiesFile::~SafePropertiesFile()
{
    delayedWrite.stopTimer();
}

void SafePropertiesFile::propertyChanged()
{
    juce::PropertiesFile::propertyChanged();

    if (writeDelayMs > 0)
        delayedWrite.startTimer (writeDelayMs);
    else if (writeDelayMs == 0)
        (void) writeIfNeeded();
}

void SafePropertiesFile::DelayedWrite::timerCallback()
{
    stopTimer();
    (void) owner.writeIfNeeded();
}

juce::String SafePropertiesFile::createFileText()
{
    const juce::ScopedLock sl (getLock());
    juce::XmlElement doc ("PROPERTIES");
    const auto& props = getAllProperties();

    for (int i = 0; i < props.size(); ++i)
    {
        auto* e = doc.createNewChildElement ("VALUE");
        e->setAttribute ("name", props.getAllKeys()[i]);

        // A value that is XML text is stored as that element, as the framework stores it (the
        // device setup); the guarded reader decides, so hostile text is stored as plain text.
        if (auto child = GuardedXml::parse (props.getAllValues()[i]))
            e->addChildElement (child.release());
        else
            e->setAttribute ("val", props.getAllValues()[i]);
    }

    return doc.toString();
}

bool SafePropertiesFile::writeIfNeeded()
{
    return ! needsToBeSaved() || writeNow();
}

bool SafePropertiesFile::writeNow()
{
    delayedWrite.stopTimer();

    if (! writable || getFile() == juce::File())
        return false;

    const juce::ScopedLock sl (getLock());
    if (SafeFileWriter::writeText (getFile(), createFileText()).failed())
        return false;

    setNeedsToBeSaved (false);
    return true;
}
} // namespace cmn
