/*
 * Turns preset XML from memory or from disk into an element tree, with both routes passing the
 * same limits to the guarded reader, so the size cap doesn't depend on the source.
 */
#include "presets/PresetXmlReader.h"

#include "app/services/GuardedXml.h"

namespace cmn
{
namespace
{
XmlReadLimits presetLimits()
{
    XmlReadLimits limits;
    limits.maxBytes = maxPresetFileBytes;
    return limits;
}
} // namespace

std::unique_ptr<juce::XmlElement> parsePresetXml (const void* data, size_t numBytes)
{
    if (data == nullptr || numBytes == 0)
        return nullptr;

    return GuardedXml::parse (data, numBytes, nullptr, presetLimits());
}

std::unique_ptr<juce::XmlElement> readPresetXml (const juce::File& file)
{
    if (! file.existsAsFile())
        return nullptr;

    return GuardedXml::parseFile (file, nullptr, presetLimits());
}
} // namespace cmn
