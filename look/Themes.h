#pragma once

#include <juce_graphics/juce_graphics.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <map>
#include <optional>
#include <vector>

namespace cmn
{
class SettingsFile;

/** The name of the theme tree applied last, by any look (initially "Default"). [message thread] */
juce::String& currentThemeName();

/** The settings load's theme part (SettingsFile::setThemeRepair): copies the active pair
    ("ActiveThemes" "first" and "second") into defaultThemeNames; fills an empty "Colours" with
    the three built-in themes, appends each built-in theme that is missing, and in the built-in
    themes restores every key that is missing, empty or "00000000". Other themes stay as they
    are. [message thread] */
void repairThemeSettings (juce::ValueTree& settingsTree);

/** Hands repairThemeSettings to the settings file (once per process; a store already loaded is
    repaired at once). The application does it before its first load; every look and theme
    lookup makes sure of it. [message thread] */
void installThemeSettingsRepair();

/** The first "Theme" child of the settings' "Colours" tree whose "theme_name" is exactly name,
    or an invalid tree. Does not load the settings file. */
juce::ValueTree findThemeTree (const SettingsFile& settings, const juce::String& name);

/** A colour text as the themes store it: every hexadecimal digit counts, everything else is
    skipped, the last eight digits win; empty text is transparent black. */
juce::uint32 parseThemeColour (const juce::String& text);

/** A stored colour text read strictly: hexadecimal digits, optionally spaced by blanks and led
    by "#" or "0x", parsed as parseThemeColour does; nothing for text that is empty or holds any
    other character ("-1", "nan", "zzzzzzzz"). */
std::optional<juce::uint32> readThemeColour (const juce::String& text);

/** Writes the theme's 23 colours into look under the table ids and the framework ids mapped
    from them, then makes the theme's name current. An entry that readThemeColour refuses (or
    that is missing) takes the built-in value: the theme's own column for "Default", "Dark" and
    "Light", the "Default" column for any other theme. An invalid tree, or one without
    "theme_name", changes nothing. */
void applyThemeTree (juce::LookAndFeel& look, const juce::ValueTree& theme);

/** The table ids with their ARGB values, then the framework colour ids mapped from them.
    Called by applyThemeTree. */
void setThemeColours (juce::LookAndFeel& look, const std::map<int, juce::uint32>& colours);

/** One framework colour id the themes set, and the table id it takes its colour from (-1: set
    to transparent black). For tests and for the look's drawing code. */
struct MappedFrameworkColour
{
    int frameworkId;
    int themeId;
    bool popupAlpha; // the colour's alpha is replaced by 0xfc
};
const std::vector<MappedFrameworkColour>& mappedFrameworkColours();

/** The name of the theme that should be applied for requested: requested when it exists, else
    element 0 of defaultThemeNames, else "Default" (which the settings load always restores),
    so a settings file whose first active theme has gone still gets colours. */
juce::String resolveThemeName (const SettingsFile& settings, const juce::String& requested);
} // namespace cmn
