#include "app/shell/StateBase64.h"

namespace cmn::stateBase64
{
namespace
{
constexpr const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int padding = -2;
constexpr int invalid = -1;

int sextetOf (juce::juce_wchar c) noexcept
{
    if (c >= 'A' && c <= 'Z') return (int) (c - 'A');
    if (c >= 'a' && c <= 'z') return (int) (c - 'a') + 26;
    if (c >= '0' && c <= '9') return (int) (c - '0') + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    if (c == '=') return padding;
    return invalid;
}
} // namespace

juce::String encode (const void* data, size_t numBytes)
{
    const auto* bytes = static_cast<const uint8_t*> (data);
    juce::String result;
    result.preallocateBytes ((numBytes + 2) / 3 * 4 + 1);

    for (size_t i = 0; i < numBytes; i += 3)
    {
        const auto remaining = numBytes - i;
        const uint32_t b0 = bytes[i];
        const uint32_t b1 = remaining > 1 ? bytes[i + 1] : 0u;
        const uint32_t b2 = remaining > 2 ? bytes[i + 2] : 0u;
        const uint32_t group = (b0 << 16) | (b1 << 8) | b2;

        char out[5] = { alphabet[(group >> 18) & 63], alphabet[(group >> 12) & 63],
                        remaining > 1 ? alphabet[(group >> 6) & 63] : '=',
                        remaining > 2 ? alphabet[group & 63] : '=', 0 };
        result += out;
    }

    return result;
}

juce::MemoryBlock decode (const juce::String& text)
{
    juce::MemoryOutputStream out;
    auto p = text.getCharPointer();

    for (;;)
    {
        int sextets[4];
        int count = 0;

        for (; count < 4; ++count)
        {
            const auto c = p.getAndAdvance();
            if (c == 0)
                return out.getMemoryBlock();   // incomplete (or no) last group

            sextets[count] = sextetOf (c);
            if (sextets[count] == invalid)
                return out.getMemoryBlock();
            if (sextets[count] == padding && count < 2)
                return out.getMemoryBlock();
        }

        const bool thirdPad = sextets[2] == padding;
        const bool fourthPad = sextets[3] == padding;
        const uint32_t s2 = thirdPad ? 0u : (uint32_t) sextets[2];
        const uint32_t s3 = (thirdPad || fourthPad) ? 0u : (uint32_t) sextets[3];
        const uint32_t group = ((uint32_t) sextets[0] << 18) | ((uint32_t) sextets[1] << 12) | (s2 << 6) | s3;

        out.writeByte ((char) ((group >> 16) & 0xff));
        if (! thirdPad)
            out.writeByte ((char) ((group >> 8) & 0xff));
        if (! thirdPad && ! fourthPad)
            out.writeByte ((char) (group & 0xff));

        // Padding ends the data: anything after it could only be misaligned.
        if (thirdPad || fourthPad)
            return out.getMemoryBlock();
    }
}
} // namespace cmn::stateBase64
