#include "app/shell/StateBase64.h"

namespace cmn::stateBase64
{
namespace
{
constexpr const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int padding = -2;
constexpr int invalid = -1;

int sextetOf (uint8_t c) noexcept
{
    if (c >= 'A' && c <= 'Z') return (int) (c - 'A');
    if (c >= 'a' && c <= 'z') return (int) (c - 'a') + 26;
    if (c >= '0' && c <= '9') return (int) (c - '0') + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    if (c == '=') return padding;
    return invalid;
}

/** The decoding itself, over the text's UTF-8 bytes (every character of the alphabet is one
    byte, and a byte of a longer character is never one of them). True when every character was
    read as part of a complete group. */
bool decodeInto (const juce::String& text, juce::MemoryBlock& result)
{
    const auto* chars = reinterpret_cast<const uint8_t*> (text.toRawUTF8());
    const auto numChars = text.getNumBytesAsUTF8();

    // Sized once for the whole text and cut to what was decoded: growing it group by group
    // would copy the bytes over and over.
    result.setSize (numChars / 4 * 3, false);
    auto* out = static_cast<uint8_t*> (result.getData());
    size_t numBytes = 0;
    size_t i = 0;
    bool whole = false;

    for (;;)
    {
        if (i == numChars)
        {
            whole = true;
            break;
        }
        if (numChars - i < 4)
            break;   // incomplete last group

        int sextets[4];
        bool damaged = false;
        for (int k = 0; k < 4 && ! damaged; ++k)
        {
            sextets[k] = sextetOf (chars[i + (size_t) k]);
            damaged = sextets[k] == invalid || (sextets[k] == padding && k < 2);
        }
        if (damaged)
            break;

        const bool thirdPad = sextets[2] == padding;
        const bool fourthPad = sextets[3] == padding;
        const uint32_t s2 = thirdPad ? 0u : (uint32_t) sextets[2];
        const uint32_t s3 = (thirdPad || fourthPad) ? 0u : (uint32_t) sextets[3];
        const uint32_t group = ((uint32_t) sextets[0] << 18) | ((uint32_t) sextets[1] << 12) | (s2 << 6) | s3;
        i += 4;

        out[numBytes++] = (uint8_t) ((group >> 16) & 0xff);
        if (! thirdPad)
            out[numBytes++] = (uint8_t) ((group >> 8) & 0xff);
        if (! thirdPad && ! fourthPad)
            out[numBytes++] = (uint8_t) (group & 0xff);

        // Padding ends the data: anything after it could only be misaligned.
        if (thirdPad || fourthPad)
        {
            whole = i == numChars;
            break;
        }
    }

    result.setSize (numBytes, false);
    return whole;
}
} // namespace

juce::String encode (const void* data, size_t numBytes)
{
    const auto* bytes = static_cast<const uint8_t*> (data);
    // Written into one buffer and made a string once: appending group by group makes the
    // framework's string measure itself each time, which grows with the square of the length.
    std::string text ((numBytes + 2) / 3 * 4, '=');
    size_t o = 0;

    for (size_t i = 0; i < numBytes; i += 3)
    {
        const auto remaining = numBytes - i;
        const uint32_t b0 = bytes[i];
        const uint32_t b1 = remaining > 1 ? bytes[i + 1] : 0u;
        const uint32_t b2 = remaining > 2 ? bytes[i + 2] : 0u;
        const uint32_t group = (b0 << 16) | (b1 << 8) | b2;

        text[o] = alphabet[(group >> 18) & 63];
        text[o + 1] = alphabet[(group >> 12) & 63];
        if (remaining > 1)
            text[o + 2] = alphabet[(group >> 6) & 63];
        if (remaining > 2)
            text[o + 3] = alphabet[group & 63];
        o += 4;
    }

    return juce::String (juce::CharPointer_ASCII (text.data()), text.size());
}

juce::MemoryBlock decode (const juce::String& text)
{
    juce::MemoryBlock result;
    (void) decodeInto (text, result);
    return result;
}

std::optional<juce::MemoryBlock> decodeWhole (const juce::String& text)
{
    juce::MemoryBlock result;
    if (! decodeInto (text, result))
        return std::nullopt;
    return result;
}
} // namespace cmn::stateBase64
