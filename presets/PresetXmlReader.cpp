#include "presets/PresetXmlReader.h"

#include <cstring>

namespace cmn
{
namespace
{
// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no cut sequence.
bool isStrictUtf8 (const unsigned char* bytes, size_t numBytes)
{
    size_t i = 0;
    while (i < numBytes)
    {
        const auto lead = bytes[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        int extra = 0;
        juce::uint32 minimum = 0, code = 0;
        if ((lead & 0xe0) == 0xc0)      { extra = 1; minimum = 0x80;    code = lead & 0x1fu; }
        else if ((lead & 0xf0) == 0xe0) { extra = 2; minimum = 0x800;   code = lead & 0x0fu; }
        else if ((lead & 0xf8) == 0xf0) { extra = 3; minimum = 0x10000; code = lead & 0x07u; }
        else return false;

        if (numBytes - i <= (size_t) extra)
            return false;

        for (int k = 1; k <= extra; ++k)
        {
            const auto next = bytes[i + (size_t) k];
            if ((next & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3fu);
        }

        if (code < minimum || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;

        i += (size_t) extra + 1;
    }
    return true;
}

bool containsDoctype (const char* text, size_t numBytes)
{
    static constexpr char marker[] = "<!doctype";
    constexpr size_t markerLength = sizeof (marker) - 1;

    for (size_t i = 0; i + markerLength <= numBytes; ++i)
    {
        if (text[i] != '<')
            continue;

        size_t k = 1;
        while (k < markerLength && juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) (unsigned char) text[i + k]) == (juce::juce_wchar) marker[k])
            ++k;

        if (k == markerLength)
            return true;
    }
    return false;
}

// The framework's parser never leaves a processing instruction that is followed by text inside
// an element ("<a><?x?>b</a>" loops for ever). A preset has one only as its XML declaration, at
// the start; any other is refused.
bool onlyLeadingProcessingInstruction (const char* text, size_t numBytes)
{
    size_t start = 0;
    while (start < numBytes && juce::CharacterFunctions::isWhitespace ((juce::juce_wchar) (unsigned char) text[start]))
        ++start;

    if (start + 1 < numBytes && text[start] == '<' && text[start + 1] == '?')
    {
        start += 2;
        while (start + 1 < numBytes && ! (text[start] == '?' && text[start + 1] == '>'))
            ++start;
        start += 2;
    }

    for (size_t i = start; i + 1 < numBytes; ++i)
        if (text[i] == '<' && text[i + 1] == '?')
            return false;
    return true;
}

// The framework's parser recurses once per nested element; every element starts with a '<', so
// a bounded count of them bounds the recursion whatever the text looks like.
bool markupWithinLimit (const char* text, size_t numBytes)
{
    int count = 0;
    for (size_t i = 0; i < numBytes; ++i)
        if (text[i] == '<' && ++count > maxPresetMarkupCount)
            return false;
    return true;
}
} // namespace

std::unique_ptr<juce::XmlElement> parsePresetXml (const void* data, size_t numBytes)
{
    if (data == nullptr || numBytes == 0 || numBytes > maxPresetFileBytes)
        return nullptr;

    auto* text = static_cast<const char*> (data);

    // A byte-order mark is allowed and skipped.
    if (numBytes >= 3 && (unsigned char) text[0] == 0xef && (unsigned char) text[1] == 0xbb && (unsigned char) text[2] == 0xbf)
    {
        text += 3;
        numBytes -= 3;
    }

    // An embedded zero would end the text early: such a file is not a preset.
    if (std::memchr (text, 0, numBytes) != nullptr)
        return nullptr;

    if (! isStrictUtf8 (reinterpret_cast<const unsigned char*> (text), numBytes))
        return nullptr;

    if (containsDoctype (text, numBytes) || ! markupWithinLimit (text, numBytes)
        || ! onlyLeadingProcessingInstruction (text, numBytes))
        return nullptr;

    const auto asString = juce::String::fromUTF8 (text, (int) numBytes);
    juce::XmlDocument document (asString);
    auto root = document.getDocumentElement();

    if (root == nullptr || document.getLastParseError().isNotEmpty())
        return nullptr;

    return root;
}

std::unique_ptr<juce::XmlElement> readPresetXml (const juce::File& file)
{
    if (! file.existsAsFile() || file.getSize() > (juce::int64) maxPresetFileBytes)
        return nullptr;

    juce::FileInputStream in (file);
    if (! in.openedOk())
        return nullptr;

    juce::MemoryBlock bytes;
    // One byte past the cap tells a file that grew since its size was read.
    in.readIntoMemoryBlock (bytes, (ssize_t) maxPresetFileBytes + 1);

    if (bytes.getSize() > maxPresetFileBytes)
        return nullptr;

    return parsePresetXml (bytes.getData(), bytes.getSize());
}
} // namespace cmn
