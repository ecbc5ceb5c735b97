#pragma once

#include <juce_core/juce_core.h>

namespace cmn
{
/** One entry of the theme colour table. */
struct ThemeColourDefinition
{
    int colourId;
    const char* displayName;
    const char* key;          // "cr01" ... "cr25"
    const char* group;
    const char* defaultArgb[3]; // built-in themes "Default", "Dark", "Light", in this order
};

/** The theme colour table. */
const juce::Array<ThemeColourDefinition>& themeColourDefinitions();

/** Process-wide fallback theme names; element 0 is the fallback theme. */
juce::StringArray& defaultThemeNames();
} // namespace cmn
