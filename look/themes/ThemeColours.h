#pragma once

#include <juce_core/juce_core.h>

namespace cmn
{
/** One entry of the theme colour table. The id is also the colour id under which a look holds
    the colour (all ids are below 64, far from the framework's own ids). */
struct ColourDefinition
{
    int colourId;
    const char* displayName;
    const char* key;             // settings property name, "cr01" ... "cr25"
    const char* group;
    const char* defaultArgb[3];  // 8-digit lower-case hex ARGB for "Default", "Dark", "Light"
};

/** Number of built-in themes, and so of default colour columns. */
constexpr int numBuiltInThemes = 3;

/** The theme colour table: 23 entries in key order (cr19 and cr20 do not exist). Built once,
    never changed; safe to read from any thread. */
const juce::Array<ColourDefinition>& themeColourDefinitions();

/** The entry with the given colour id, or null. */
const ColourDefinition* findColourDefinition (int colourId);

/** "Default", "Dark", "Light": the n-th built-in theme takes the n-th default column. */
const juce::StringArray& builtInThemeNames();

/** Process-wide fallback theme names, initially "Default" and "Dark"; element 0 is the
    fallback theme. The settings load overwrites them. [message thread] */
juce::StringArray& defaultThemeNames();
} // namespace cmn
