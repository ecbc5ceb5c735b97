#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace cmn
{
/** One factory preset: its file name (without extension) and its embedded resource. */
struct FactoryPresetEntry
{
    const char* fileName;
    int resourceIndex;
};

/** The twenty factory presets, resources 19 to 38, in resource order. */
const std::array<FactoryPresetEntry, 20>& factoryPresetTable();

/** Writes one factory preset into folder as name + the preset file extension, unless a file is
    already there (an edited or kept factory preset is never overwritten). The bytes go through
    SafeFileWriter, as every preset does: a failed write leaves no file and no temporary behind.
    A resource that is not authored (missing or empty) is skipped. Returns a failure (naming the
    file) only when writing failed; says nothing itself. [message thread] */
[[nodiscard]] juce::Result writeFactoryPreset (const juce::File& folder, const juce::String& name, int resourceIndex);

/** What the product processor's installFactoryPresets() does: makes the "Factory" sub-folder of
    the presets folder when missing and writes every missing factory preset into it. Never
    overwrites a file. The result names every file that could not be written (a read-only or full
    disk), or the folder that could not be made; the caller reports it. [message thread] */
[[nodiscard]] juce::Result installFactoryPresetFiles (const juce::File& presetsFolder);
} // namespace cmn
