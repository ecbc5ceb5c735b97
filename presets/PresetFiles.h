#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/*  Preset files and their identifiers.

    A preset is one XML file with the extension ".bt_preset" (compared without regard to case) in
    the presets folder (getPresetsFolder() in app/services/ProgramFiles.h) or its sub-folders
    "Factory" and "User". Its root element is named after the cleaned product name and holds one
    attribute per parameter id (the normalised value 0..1), then "uid", "preset_name" and
    "is_user" ("1" for the user's presets, "0" or missing for the factory ones).

    A uid is "{" 8-4-4-4-12 hexadecimal digits "}". Uids made here are the lower-case MD5 of a
    preset file's full path followed by a salt; uids are compared as exact text.

    Everything here runs on the message thread. */
namespace cmn
{
/** The built-in default preset: not a file, shown first in the preset menu. */
inline constexpr const char* defaultPresetUidText = "{04C6D348-F041-D486-003F-DD970C58DE41}";
inline constexpr const char* defaultPresetName = "default";

/** Removes " # @ , ; : < > * ^ | ? \ / and turns every space into "_": the form of the product
    name in folder names and XML tags. */
juce::String cleanPresetName (const juce::String& name);

/** The root tag of preset files: the cleaned product name ("Velunor-Brimtor"). */
juce::String presetRootTag();

/** True when the file's extension is the preset extension, in any case. */
bool hasPresetExtension (const juce::File& file);

/** The entries of folder whose names are not valid UTF-8 and that the preset scan would
    otherwise list: preset files (the preset extension, in any case) and folders, links followed
    as the scan follows them. The framework cannot name such an entry, so the scan cannot list
    it; each comes back as its name with every byte that cannot be read replaced by U+FFFD, for
    a line that lets the user find and rename it. Nothing is opened, changed or removed. */
juce::StringArray presetNamesThatAreNotUtf8In (const juce::File& folder);

/** bytes as text, each byte that is not part of a valid UTF-8 sequence replaced by U+FFFD. */
juce::String withUnreadableBytesReplaced (const char* bytes, size_t numBytes);

/** The uid derived from a text (always a preset file's full path): MD5 of its UTF-8 bytes
    followed by "_hashpepr", as lower-case "{8-4-4-4-12}". */
juce::String makePresetUid (const juce::String& text);

/** True for text of the uid form (either case). */
bool isWellFormedPresetUid (const juce::String& text);

/** text without control characters (C0, DEL and C1). */
juce::String removeControlCharacters (const juce::String& text);

/** The file-name form of a preset name: control characters left out, the framework's legal-file-
    name cleaning, white space trimmed at both ends and leading dots removed (the file would be
    hidden). Empty when nothing is left. */
juce::String presetFileNameBase (const juce::String& name);

/** A file in folder for a preset named name that does not exist yet: presetFileNameBase (name),
    then the preset extension; when taken, "name(2)", "name(3)", ..., and a name that ends in a
    number in brackets goes on from it ("Lead(5)" taken gives "Lead(6)"). A link, even one that
    leads nowhere, counts as taken. The name is one literal path segment (a leading "~" is no home
    folder), cut at a character boundary so the file name with its extension and any number stays
    within 255 UTF-8 bytes (the writer's temporary has a short name of its own, so it needs no
    room here). Returns the empty file when no such file lies directly in folder, or when the name
    leaves no file name. */
juce::File makePresetFileIn (const juce::File& folder, const juce::String& name);

/** Writes element to file in the framework's default XML text form (declaration, empty line,
    CR LF, attributes wrapped after 60 characters) through SafeFileWriter. An existing file is
    never replaced: false. A failed write leaves no file behind and is said on standard error.
    Missing parent folders are made. Returns whether the file was written.
    This is the quiet form import and save under a new name use. */
[[nodiscard]] bool writePresetFile (const juce::XmlElement& element, const juce::File& file);

/** The same write over an existing preset (the manager's save): through SafeFileWriter, so a
    link is written through to the file it names, the file keeps its permission bits, and a
    failed write leaves it exactly as it was (said on standard error). Returns whether the file
    was written. */
[[nodiscard]] bool replacePresetFile (const juce::XmlElement& element, const juce::File& file);

/** The asking form: when the file exists, asks over editor whether to replace it (a message box
    titled "'<name>'already exists. Do you want to replace it?", "OK" / "Cancel"); on OK the
    element takes the replaced file's "uid" (empty when it has none) and the file is replaced. A
    failed write shows the "Write error!" box over editor. Without an editor nothing is asked
    and an existing file is not replaced. onDone receives whether the file was written; it runs
    on a later message, never inside a box. */
void writePresetFileAsking (const juce::XmlElement& element, const juce::File& file, juce::Component* editor,
                            std::function<void (bool written)> onDone);
} // namespace cmn
