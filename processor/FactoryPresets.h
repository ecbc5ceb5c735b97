#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <functional>
#include <memory>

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

/** Opens the stream a preset file is written through; tests substitute one to watch or fail
    the writes. Without one, the file is written by SafeFileWriter. */
using PresetStreamOpener = std::function<std::unique_ptr<juce::OutputStream> (const juce::File&)>;

/** Writes bytes in place of target through a temporary file beside it (SafeFileWriter, or the
    given stream's temporary file); a failed open, write or replacement leaves the target as it
    was and no temporary file behind. Returns what failed; says nothing itself. [message thread] */
[[nodiscard]] juce::Result writeFileThroughTemporary (const juce::File& target, const juce::MemoryBlock& bytes,
                                                      const PresetStreamOpener& openStream = {});

/** Writes one factory preset into folder as name + the preset file extension, unless a file is
    already there (an edited or kept factory preset is never overwritten). A resource that is not
    authored (missing or empty) is skipped. Returns a failure only when writing failed. */
[[nodiscard]] juce::Result writeFactoryPreset (const juce::File& folder, const juce::String& name, int resourceIndex,
                                               const PresetStreamOpener& openStream = {});

/** What the product processor's installFactoryPresets() does: makes the "Factory" sub-folder of
    the presets folder when missing and writes every missing factory preset into it. Never
    overwrites a file. The result names every file that could not be written (a read-only or full
    disk), or the folder that could not be made; the caller reports it. [message thread] */
[[nodiscard]] juce::Result installFactoryPresetFiles (const juce::File& presetsFolder,
                                                      const PresetStreamOpener& openStream = {});
} // namespace cmn
