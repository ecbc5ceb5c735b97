/*
 * Pins down the Base64 text form of a saved state from three sides: known texts, round trips of
 * random bytes, and damaged input. The two decoders differ in how they treat damage: decode
 * returns the bytes of the complete groups before it, while decodeWhole returns no value at all.
 * Many of the same texts go to both, so a change to one decoder's rules should be checked against
 * the other's table.
 */
#include "app/shell/StateBase64.h"

#include <gtest/gtest.h>

namespace
{
juce::String decodedAsText (const juce::String& encoded)
{
    // Decoded bytes carry no terminating zero, so the length is passed along with the pointer.
    const auto block = cmn::stateBase64::decode (encoded);
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()), (int) block.getSize());
}
} // namespace

TEST (StateBase64, EncodesEachGroupLengthWithStandardPadding)
{
    struct Case { const char* bytes; const char* expected; };
    // The last two cases reach the end of the alphabet: ff fe fd splits into the six-bit values
    // 63, 63, 59, 61, which gives "//79", and fb ff gives 62, 63, 60 and one padding character.
    const Case cases[] { { "", "" }, { "M", "TQ==" }, { "Ma", "TWE=" }, { "Man", "TWFu" },
                         { "Many", "TWFueQ==" }, { "\xff\xfe\xfd", "//79" }, { "\xfb\xff", "+/8=" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        EXPECT_EQ (cmn::stateBase64::encode (c.bytes, std::strlen (c.bytes)), juce::String (c.expected));
    }
}

TEST (StateBase64, RoundTripsEveryByteValueAndLength)
{
    // A fixed seed gives the same bytes in each run, so a failure can be repeated.
    juce::Random random (1234);

    for (int length = 0; length < 70; ++length)
    {
        juce::MemoryBlock data ((size_t) length);
        for (int i = 0; i < length; ++i)
            static_cast<uint8_t*> (data.getData())[i] = (uint8_t) random.nextInt (256);

        const auto text = cmn::stateBase64::encode (data.getData(), data.getSize());
        SCOPED_TRACE (length);
        // Each started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 = 2
        // groups, so 8 characters.
        EXPECT_EQ (text.length(), (length + 2) / 3 * 4);
        EXPECT_FALSE (text.containsAnyOf ("\r\n"));
        EXPECT_EQ (cmn::stateBase64::decode (text), data);
    }
}

// A group counts only when it is complete: "TWFuTW" gives 3 bytes, although its last two
// characters already hold the bits of a fourth.
TEST (StateBase64, DecodingStopsAtDamageKeepingCompleteGroups)
{
    struct Case { const char* text; int expectedSize; const char* why; };
    const Case cases[] {
        { "AAAA!AAA", 3, "invalid character after one group" },
        { "TWFu!", 3, "invalid character starts a group" },
        { "TWFuTW", 3, "incomplete last group" },
        { "TWF", 0, "incomplete only group" },
        { "=AAA", 0, "padding in first place" },
        { "TWFu==AA", 3, "padding in first place of the second group" },
        { "TWFuT=AA", 3, "padding in second place" },
        { "TQ==TWFu", 1, "nothing is read after a padded group" },
        { "TWE=", 2, "one padding character" },
        { "TW\nFu", 0, "a line break is not part of the alphabet" },
        { "", 0, "empty text" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.why);
        EXPECT_EQ ((int) cmn::stateBase64::decode (c.text).getSize(), c.expectedSize);
    }

    // The sizes above say nothing about content. "AAAA" stands for three zero bytes, which must be
    // kept as data and not taken for an end.
    const auto zeros = cmn::stateBase64::decode ("AAAA!");
    ASSERT_EQ (zeros.getSize(), 3u);
    EXPECT_EQ (zeros[0], 0);
    EXPECT_EQ (zeros[2], 0);
    EXPECT_EQ (decodedAsText ("TWFuTWE="), juce::String ("ManMa"));
}

// Only a text read to its end counts as a whole encoding: what decode quietly cuts short, the
// settings' check of the stored state takes for damage.
TEST (StateBase64, DecodeWholeGivesBytesOnlyForATextReadToItsEnd)
{
    struct Case { const char* text; int expectedSize; const char* why; };
    const Case cases[] {
        { "", 0, "empty text" },
        { "TWFu", 3, "one group" },
        { "TWFuTWE=", 5, "padded last group" },
        { "TWFuTQ==", 4, "doubly padded last group" },
        { "AAAA!AAA", -1, "invalid character after one group" },
        { "TWFuTW", -1, "incomplete last group" },
        { "TQ==TWFu", -1, "a group after a padded one" },
        { "TWFu ", -1, "a space after the groups" },
        { "T\xc3\xa9st", -1, "a character outside ASCII" },
        { "not base64 at all!", -1, "prose" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.why);
        // Read as UTF-8, the bytes c3 a9 become one character outside ASCII, which is the case the
        // table means to test.
        const auto block = cmn::stateBase64::decodeWhole (juce::String::fromUTF8 (c.text));
        // A size of -1 stands for no value. Empty text is different: it yields a block, with size
        // 0.
        if (c.expectedSize < 0)
        {
            EXPECT_FALSE (block.has_value());
        }
        else
        {
            ASSERT_TRUE (block.has_value());
            EXPECT_EQ ((int) block->getSize(), c.expectedSize);
        }
    }
}

// A state of megabytes (a long preset uid, say) goes through both ways whole. Quitting with such
// a state used to take seconds in the encoder, which grew with the square of the length.
TEST (StateBase64, AStateOfMegabytesRoundTrips)
{
    juce::Random random (99);
    // The three sizes end in a full group, one spare byte and two spare bytes, so each form of
    // padding occurs at this length: 4194304 characters for the first and 4194308 for the other
    // two.
    for (const size_t size : { size_t { 3 } * 1024 * 1024, size_t { 3 } * 1024 * 1024 + 1, size_t { 3 } * 1024 * 1024 + 2 })
    {
        SCOPED_TRACE ((int) size);
        juce::MemoryBlock data (size);
        random.fillBitsRandomly (data.getData(), data.getSize());

        const auto text = cmn::stateBase64::encode (data.getData(), data.getSize());
        EXPECT_EQ ((size_t) text.length(), (size + 2) / 3 * 4);
        EXPECT_EQ (cmn::stateBase64::decode (text), data);
        const auto whole = cmn::stateBase64::decodeWhole (text);
        ASSERT_TRUE (whole.has_value());
        EXPECT_EQ (*whole, data);
    }
}
