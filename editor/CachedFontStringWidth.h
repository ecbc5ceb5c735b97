#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <unordered_map>
#include <vector>

namespace cmn
{
/** Process-wide cache of text widths per font, for text measured on every paint. Texts are
    keyed by a 32-bit FNV-1a hash only (texts with equal keys share a width); entries are never
    removed. Deleted at shutdown. [message thread] */
class CachedFontStringWidth : public juce::DeletedAtShutdown
{
public:
    ~CachedFontStringWidth() override;

    static CachedFontStringWidth& getInstance();

    /** Width of text in font: the stored width, else measured (and stored). */
    float getStringWidth (const juce::Font& font, const juce::String& text);

    /** FNV-1a (basis 0x811c9dc5, prime 16777619) of the text's UTF-8 bytes, each byte taken as
        a signed 8-bit value widened to 32 bits before the XOR. */
    static juce::uint32 textKey (const juce::String& text) noexcept;

    int getNumFonts() const noexcept { return (int) entries.size(); }

private:
    CachedFontStringWidth() = default;

    struct Entry
    {
        juce::Font font;
        std::unordered_map<juce::uint32, float> widths;
    };
    std::vector<Entry> entries;

    static CachedFontStringWidth* instance;
    JUCE_DECLARE_NON_COPYABLE (CachedFontStringWidth)
};
} // namespace cmn
