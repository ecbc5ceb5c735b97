#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace cmn
{
/** Standard Base64 (alphabet A-Z a-z 0-9 + /, "=" padding, no line breaks, no length prefix),
    the form in which the standalone keeps the processor state in its properties file.
    Encoding and decoding take time in proportion to the length (a state may be megabytes).
    The framework's own MemoryBlock::toBase64Encoding is a different, length-prefixed format,
    so it is not used here. Pure functions, any thread. */
namespace stateBase64
{
    /** Three bytes become four characters; a last group of two bytes ends in one "=", of one
        byte in "==". */
    juce::String encode (const void* data, size_t numBytes);

    /** Decodes four characters at a time. Decoding stops at the first character that is neither
        in the alphabet nor "=", at an "=" in the first or second place of a group, at an
        incomplete last group, and after a padded group; the bytes of the groups completed
        before that point are returned. */
    juce::MemoryBlock decode (const juce::String& text);

    /** As decode, but only a text that is read to its end (complete groups of the alphabet, at
        most one padded group and only as the last) gives bytes; any other gives nothing. The
        empty text gives an empty block. */
    std::optional<juce::MemoryBlock> decodeWhole (const juce::String& text);
} // namespace stateBase64
} // namespace cmn
