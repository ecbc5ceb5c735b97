#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace cmn
{
/** Preset files are read from their bytes, never through the framework's file-based XML parser
    (which would load the external entities a DOCTYPE names). A text counts as not parsing when it
    is larger than maxPresetFileBytes, is not valid UTF-8, carries a DOCTYPE, holds more markup
    than maxPresetMarkupCount openings (which bounds the parser's nesting), has a processing
    instruction other than a leading XML declaration (the framework's parser can loop on one) or
    is not well formed.
    Returns the root element, or null. [any thread] */
inline constexpr size_t maxPresetFileBytes = 1024 * 1024;
inline constexpr int maxPresetMarkupCount = 2048;

[[nodiscard]] std::unique_ptr<juce::XmlElement> parsePresetXml (const void* data, size_t numBytes);

/** Reads the file (nothing when it is larger than the cap, missing or a folder) and parses it as
    above. */
[[nodiscard]] std::unique_ptr<juce::XmlElement> readPresetXml (const juce::File& file);
} // namespace cmn
