#pragma once

#include "app/services/ProgramFiles.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace cmn
{
/** Preset files are read from their bytes through the guarded XML reader (app/services/GuardedXml.h),
    never through the framework's file-based parser, which would load the external entities a
    DOCTYPE names. A preset counts as not parsing when it is larger than maxPresetFileBytes (app/services/ProgramFiles.h) or
    when the guarded reader refuses it (invalid UTF-8, a DOCTYPE, too deep, not well formed).
    Returns the root element, or null. [any thread but the audio thread] */
[[nodiscard]] std::unique_ptr<juce::XmlElement> parsePresetXml (const void* data, size_t numBytes);

/** Reads the file (nothing when it is larger than the cap, missing, a folder or anything but a
    regular file) and parses it as above. */
[[nodiscard]] std::unique_ptr<juce::XmlElement> readPresetXml (const juce::File& file);
} // namespace cmn
