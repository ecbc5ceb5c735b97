#pragma once

#include <juce_graphics/juce_graphics.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <map>
#include <vector>

namespace cmn
{
class SettingsFile;

/** The name of the theme tree applied last, by any look (initially "Default"). [message thread] */
juce::String& currentThemeName();

/** The first "Theme" child of the settings' "Colours" tree whose "theme_name" is exactly name,
    or an invalid tree. Does not load the settings file. */
juce::ValueTree findThemeTree (const SettingsFile& settings, const juce::String& name);

/** A colour text as the themes store it: every hexadecimal digit counts, everything else is
    skipped, the last eight digits win; empty text is transparent black. */
juce::uint32 parseThemeColour (const juce::String& text);

/** Writes the theme's 23 colours into look under the table ids and the framework ids mapped
    from them, then makes the theme's name current. An invalid tree, or one without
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
