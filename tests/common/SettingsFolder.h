#pragma once

#include "app/services/PropertiesFileGuard.h"
#include "tests/common/TestSupport.h"

#include <juce_data_structures/juce_data_structures.h>

namespace testutil
{
/** A temporary folder holding a standalone settings file, its backup and the place a damaged
    file is set aside to; deleted with everything in it. */
struct SettingsFolder
{
    explicit SettingsFolder (const juce::String& prefix) : root (makeTempFolder (prefix)) {}
    ~SettingsFolder() { root.deleteRecursively(); }
    SettingsFolder (const SettingsFolder&) = delete;
    SettingsFolder& operator= (const SettingsFolder&) = delete;

    juce::File file() const { return root.getChildFile ("Velunor-Brimtor.settings"); }
    juce::File backup() const { return cmn::PropertiesFileGuard::getBackupLocation (file()); }
    juce::File aside (const char* name = ".settings_damaged") const { return root.getChildFile (name); }
    juce::File root;
};

/** Properties stored as XML and saved only when asked, as the application's settings are. */
inline juce::PropertiesFile::Options xmlSettingsOptions()
{
    juce::PropertiesFile::Options o;
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    o.millisecondsBeforeSaving = -1;
    return o;
}
} // namespace testutil
