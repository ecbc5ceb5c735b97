/*
 * Provides the process-wide theme lists, each built on its first call and returned by reference.
 */
#include "look/themes/ThemeColours.h"

namespace cmn
{
const juce::Array<ThemeColourDefinition>& themeColourDefinitions()
{
    static const juce::Array<ThemeColourDefinition> table;
    return table;
}

juce::StringArray& defaultThemeNames()
{
    static juce::StringArray names { "Default", "Dark" };
    return names;
}
} // namespace cmn
