/*
 * Measures each text once per font and answers later requests from a map, found by a linear search
 * over the fonts and then by the text's hash.
 */
#include "editor/CachedFontStringWidth.h"

#include <cmath>

namespace cmn
{
CachedFontStringWidth* CachedFontStringWidth::instance = nullptr;

CachedFontStringWidth::~CachedFontStringWidth()
{
    // Clearing the pointer lets getInstance() build a new cache instead of returning a deleted
    // one.
    if (instance == this)
        instance = nullptr;
}

CachedFontStringWidth& CachedFontStringWidth::getInstance()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (instance == nullptr)
        instance = new CachedFontStringWidth();
    return *instance;
}

juce::uint32 CachedFontStringWidth::textKey (const juce::String& text) noexcept
{
    juce::uint32 key = 0x811c9dc5u;
    for (auto p = text.toRawUTF8(); *p != 0; ++p)
    {
        // Bytes from 0x80 up are sign-extended: 0xC3 becomes 0xFFFFFFC3 and flips the upper 24
        // bits too, so keys for non-ASCII text differ from those of plain FNV-1a.
        const auto widened = (juce::uint32) (juce::int32) (signed char) *p;
        key ^= widened;
        key *= 16777619u;
    }
    return key;
}

float CachedFontStringWidth::getStringWidth (const juce::Font& font, const juce::String& text)
{
    const auto key = textKey (text);

    for (auto& entry : entries)
    {
        if (entry.font == font)
        {
            const auto found = entry.widths.find (key);
            if (found != entry.widths.end())
                return found->second;

            const auto width = font.getStringWidthFloat (text);
            entry.widths.emplace (key, width);
            return width;
        }
    }

    // A font met for the first time keeps its first width rounded up.
    const auto width = std::ceil (font.getStringWidthFloat (text));
    Entry entry { font, {} };
    entry.widths.emplace (key, width);
    entries.push_back (std::move (entry));
    return width;
}
} // namespace cmn
