/*
 * Turns version text into three ints through one shared digit reader, versionPartValue.
 * parseVersionNumbers insists on the part count, while PluginVersion takes what it finds. Neither
 * rejects a part without digits, which reads as 0; versionPartHasNumber skips the same prefix, so
 * a caller can tell that 0 from a written one.
 */
#include "app/version/VersionNumbers.h"

#include <limits>

namespace cmn
{
int versionPartValue (const juce::String& part)
{
    auto p = part.getCharPointer();
    while (! p.isEmpty() && juce::CharacterFunctions::isWhitespace (*p))
        ++p;

    bool negative = false;
    if (*p == '-' || *p == '+')
    {
        negative = (*p == '-');
        ++p;
    }

    juce::int64 value = 0;
    // One above the int maximum, so that "-2147483648" still reaches the int minimum exactly.
    constexpr juce::int64 limit = juce::int64 (std::numeric_limits<int>::max()) + 1;

    while (! p.isEmpty() && juce::CharacterFunctions::isDigit (*p))
    {
        // Clamping at every digit keeps the product far inside 64 bits, however long the digit run
        // is.
        value = juce::jmin (limit, value * 10 + (juce::int64) (*p - '0'));
        ++p;
    }

    if (negative)
        return (int) juce::jmax (juce::int64 (std::numeric_limits<int>::min()), -value);

    return (int) juce::jmin (juce::int64 (std::numeric_limits<int>::max()), value);
}

bool versionPartHasNumber (const juce::String& part)
{
    auto p = part.getCharPointer();
    while (! p.isEmpty() && juce::CharacterFunctions::isWhitespace (*p))
        ++p;
    if (*p == '-' || *p == '+')
        ++p;
    return juce::CharacterFunctions::isDigit (*p);
}

bool parseVersionNumbers (const juce::String& text, VersionNumbers& numbers)
{
    juce::StringArray parts;
    parts.addTokens (text, ".", {});

    // addTokens gives one empty token for an empty text; that is one part, not three.
    if (parts.size() != 3)
        return false;

    numbers.major = versionPartValue (parts[0]);
    numbers.minor = versionPartValue (parts[1]);
    numbers.patch = versionPartValue (parts[2]);
    return true;
}

PluginVersion::PluginVersion (const juce::String& text) : versionText (text)
{
    juce::StringArray parts;
    parts.addTokens (text, ",.", {});
    parts.trim();
    // Dropping empty parts moves later ones up: "1..2" gives 1, 2, 0 here but 1, 0, 2 in
    // parseVersionNumbers.
    parts.removeEmptyStrings (true);

    if (parts.size() > 0)
        major = versionPartValue (parts[0]);
    if (parts.size() > 1)
        minor = versionPartValue (parts[1]);
    if (parts.size() > 2)
        patch = versionPartValue (parts[2]);
}
} // namespace cmn
