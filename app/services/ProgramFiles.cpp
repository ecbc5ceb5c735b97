/*
 * Builds the settings options and the presets path from the same two name constants, so changing
 * either one leaves existing settings and presets behind under the old paths.
 */
#include "app/services/ProgramFiles.h"

namespace cmn
{
namespace
{
constexpr auto productName = "Velunor-Brimtor";
constexpr auto makerFolderName = "Velunor";
constexpr int saveDelayMs = 3000;
} // namespace

juce::String getApplicationNameForFiles()
{
    // The present name holds none of these characters and no space, so it comes out unchanged; the
    // hyphen is kept.
    return juce::String (productName).removeCharacters ("\"#@,;:<>*^|?\\/").replaceCharacter (' ', '_');
}

void makePropertiesFileOptions (juce::PropertiesFile::Options& options, const juce::String& nameSuffix, const juce::String& fileSuffix)
{
    options.applicationName = getApplicationNameForFiles() + nameSuffix;
    // Both "settings" and ".settings" end up as ".settings".
    options.filenameSuffix = fileSuffix.startsWithChar ('.') ? fileSuffix : "." + fileSuffix;
    options.folderName = makerFolderName;
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    // Each further change restarts the framework's timer, so a quick run of edits ends in one
    // save.
    options.millisecondsBeforeSaving = saveDelayMs;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
}

juce::File getPresetsFolder()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
        .getChildFile (makerFolderName)
        .getChildFile ("Plugin_Presets")
        .getChildFile (getApplicationNameForFiles());
}
} // namespace cmn
