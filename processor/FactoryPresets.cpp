/*
 * Installs the embedded factory presets as files in the "Factory" sub-folder of the presets
 * folder. The installer makes the folder when needed, then walks the table and has each entry
 * written under its name. Files already there are kept, so a repeated run only fills gaps.
 */
#include "processor/FactoryPresets.h"

#include "app/services/AppAdapter.h"
#include "app/services/EmbeddedResources.h"
#include "app/services/SafeFileWriter.h"

namespace cmn
{
// Pairs each file name, without extension, with the index of its embedded resource. The two must
// stay matched: a wrong index would install another resource under that name.
const std::array<FactoryPresetEntry, 20>& factoryPresetTable()
{
    static const std::array<FactoryPresetEntry, 20> table { {
        { "Aegis_of_Ages", 19 },
        { "Arcane_Bolt", 20 },
        { "Chain_Lightning", 21 },
        { "Dragon_Scale", 22 },
        { "Dread_Emperor", 23 },
        { "Echo_of_the_Future", 24 },
        { "Fireball", 25 },
        { "Lichs_Phylactery", 26 },
        { "Liquid_Starlight", 27 },
        { "Lunar_Eclipse", 28 },
        { "Magic_Shroud", 29 },
        { "Moonshadow", 30 },
        { "Obsidian_Hearth", 31 },
        { "Occult_Chant", 32 },
        { "Polymorph", 33 },
        { "Rune_of_Power", 34 },
        { "Sirens_Tear", 35 },
        { "Solar_Flare", 36 },
        { "Temporal_Paradox", 37 },
        { "Vzard", 38 },
    } };
    return table;
}

juce::Result writeFactoryPreset (const juce::File& folder, const juce::String& name, int resourceIndex)
{
    const auto extension = IAppAdapter::getInstance()->getPresetFileExtension();
    // withFileExtension() replaces whatever follows the last dot, so a name such as "Lead.2" would
    // lose its "2"; the table's names have no dots.
    const auto target = folder.getChildFile (name).withFileExtension (extension);

    // Existence alone decides: a file with other content is kept too, and a deleted preset comes
    // back on the next run.
    if (target.existsAsFile())
        return juce::Result::ok();

    juce::MemoryBlock bytes;
    if (! loadEmbeddedResource (resourceIndex, bytes) || bytes.getSize() == 0)
        return juce::Result::ok(); // not authored: nothing to install

    // The installer's caller reports every failed file in one line.
    return SafeFileWriter::write (target, bytes.getData(), bytes.getSize(), SafeFileWriter::Report::toCallerOnly);
}

juce::Result installFactoryPresetFiles (const juce::File& presetsFolder)
{
    // An empty path gives no place to create "Factory" in, so this fails before touching the disk.
    if (presetsFolder.getFullPathName().isEmpty())
        return juce::Result::fail ("no presets folder");

    const auto folder = presetsFolder.getChildFile ("Factory");
    if (! folder.isDirectory())
    {
        const auto created = folder.createDirectory();
        if (created.failed())
            return juce::Result::fail ("could not create " + folder.getFullPathName() + ": " + created.getErrorMessage());
    }

    juce::StringArray failures;
    // A failure doesn't stop the loop: if the third entry fails, the other seventeen are still
    // tried, and the messages are joined into one result.
    for (const auto& entry : factoryPresetTable())
    {
        const auto r = writeFactoryPreset (folder, entry.fileName, entry.resourceIndex);
        if (r.failed())
            failures.add (r.getErrorMessage());
    }

    if (failures.isEmpty())
        return juce::Result::ok();

    return juce::Result::fail ("factory presets not installed: " + failures.joinIntoString ("; "));
}
} // namespace cmn
