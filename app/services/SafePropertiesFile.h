#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace cmn
{
/** A properties file that the framework reads but never writes: writes go through
    SafeFileWriter (temporary file beside it, every step checked, then a rename), so a full disk
    leaves the file as it was instead of empty or cut short, and says so once on standard error.

    The text is the one the framework's own XML save writes: a "PROPERTIES" root with one
    "VALUE" per key ("name", and "val" or, for a value that is itself XML, that element as its
    child), in the framework's default XML text format.

    Changes are written millisecondsBeforeSaving after the last one, as the framework would (at
    once for 0, never for a negative delay), and by writeIfNeeded. Unlike the framework's file,
    deleting it writes nothing: the owner writes when it decides to, and a failure is said once.
    With doNotSave in the options, or no file, nothing is ever written.

    Threading: [message thread], like the framework's properties file. */
class SafePropertiesFile : public juce::PropertiesFile
{
public:
    explicit SafePropertiesFile (const Options& options);
    SafePropertiesFile (const juce::File& file, const Options& options);
    ~SafePropertiesFile() override;

    /** Writes the values when they changed since they were read or last written. True when
        nothing needed writing or the write succeeded; false (said on standard error) when it
        failed or writing is off. */
    bool writeIfNeeded();

    /** Writes the values now. */
    bool writeNow();

    /** The text a write puts in the file. */
    juce::String createFileText();

protected:
    void propertyChanged() override;

private:
    struct DelayedWrite : juce::Timer
    {
        explicit DelayedWrite (SafePropertiesFile& o) : owner (o) {}
        void timerCallback() override;
        SafePropertiesFile& owner;
    };

    static Options withoutFrameworkWrites (Options options);

    const bool writable;
    const int writeDelayMs;
    DelayedWrite delayedWrite { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SafePropertiesFile)
};
} // namespace cmn
