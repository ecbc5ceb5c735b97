#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>

namespace cmn
{
/** The product's application name as used in file names: "Velunor-Brimtor" with the characters
    " # @ , ; : < > * ^ | ? \ / removed and every space turned into "_". */
juce::String getApplicationNameForFiles();

/** Fills the framework's properties-file options for one of the program's own files: the
    application name for files followed by nameSuffix, fileSuffix (with a leading "." added
    when missing), folder "Velunor", library sub-folder "Application Support", per user, case-
    sensitive keys, saved 3000 ms after a change, XML, no process lock. On Linux the default file
    is ~/Velunor/<name><nameSuffix><fileSuffix>. */
void makePropertiesFileOptions (juce::PropertiesFile::Options& options,
                                const juce::String& nameSuffix,
                                const juce::String& fileSuffix);

/** The presets folder: the user's documents folder / "Velunor" / "Plugin_Presets" /
    getApplicationNameForFiles(). Not created here: the preset code creates it on first use. */
juce::File getPresetsFolder();

/** The largest preset file read, in bytes, by the application and by the offline renderer
    alike: far above any preset written here (a few kilobytes), and a larger file is refused as
    damaged rather than read. */
inline constexpr size_t maxPresetFileBytes = 1024 * 1024;
} // namespace cmn
