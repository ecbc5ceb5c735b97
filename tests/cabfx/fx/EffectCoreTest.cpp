/*
 * Checks the foundations of the effects: the embedded data blobs, the memory image each effect
 * builds from them, the parameter descriptor tables and the per-sample math helpers. The expected
 * blobs are written out as sparse word lists, first compared with the inflated data and then used
 * again to check the common part of a created effect. In that image blob 4 fills bytes 0 to 191,
 * blob 5 follows up to byte 515, and the effect's own words start at 516. Floats are mostly
 * compared as bit patterns, so a changed last bit or sign of zero counts as a failure.
 */
#include "cabfx/fx/EffectBlobs.h"
#include "cabfx/fx/EffectMath.h"
#include "cabfx/fx/KorvChorusStereo.h"
#include "cabfx/fx/KorvReverbHall.h"
#include "cabfx/fx/KorvReverbRoom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

namespace
{
using namespace korv_effects;

// Copies the bits instead of casting a pointer, which would break the aliasing rules. For example,
// 1.0f gives 0x3F800000, and -0.0f differs from 0.0f.
std::uint32_t bitsOf (float v)
{
    std::uint32_t b;
    std::memcpy (&b, &v, 4);
    return b;
}

/** The expected words of a blob: every word not listed is 0. Values are float bit patterns
    unless given as integers. */
struct ExpectedBlob
{
    int index;
    // Counts the zero words too, so the chorus blob's 51 words must inflate to exactly 204 bytes.
    size_t wordCount;
    std::map<size_t, std::uint32_t> words;
};

ExpectedBlob chorusBlob()
{
    ExpectedBlob e { 1, 51, {} };
    // A plain integer, 2^17 - 1, not a float bit pattern.
    e.words[0] = 131071;
    e.words[2] = bitsOf (0.03142238f);
    e.words[3] = bitsOf (0.06284488f);
    e.words[4] = bitsOf (0.03142238f);
    e.words[6] = bitsOf (0.042810325f);
    e.words[7] = bitsOf (-0.04419029f);
    e.words[11] = bitsOf (1.0f);
    e.words[15] = bitsOf (0.012f);
    e.words[16] = bitsOf (0.012f);
    e.words[19] = 1;
    e.words[21] = bitsOf (0.9943334f);
    e.words[22] = bitsOf (-0.9943334f);
    e.words[25] = bitsOf (0.9886668f);
    return e;
}

// Both reverbs share one 95-word template and differ only in words 18 and 43 to 46. The hall blob
// repeats it 5 times for 475 words, the room blob 7 times for 665.
ExpectedBlob reverbBlob (bool hall)
{
    std::map<size_t, std::uint32_t> t;
    for (size_t i = 0; i < 4; ++i)
        t[i] = 32767;
    for (size_t i = 4; i < 12; ++i)
        t[i] = 8191;
    t[16] = bitsOf (0.70794576f);
    t[17] = bitsOf (1.0f);
    t[18] = bitsOf (hall ? 0.59289986f : 0.7224999f);
    t[43] = bitsOf (hall ? 0.18939212f : 0.08334351f);
    t[44] = bitsOf (hall ? 0.17422487f : 0.113647476f);
    t[45] = bitsOf (hall ? 0.41665655f : 0.4090882f);
    t[46] = bitsOf (hall ? 0.39392096f : 0.43939215f);
    t[83] = 32768;
    t[84] = 65536;
    t[85] = 131072;

    const size_t copies = hall ? 5 : 7;
    ExpectedBlob e { hall ? 2 : 3, 95 * copies, {} };
    for (size_t c = 0; c < copies; ++c)
        for (const auto& [k, v] : t)
            e.words[95 * c + k] = v;
    return e;
}

// Twelve constants, each repeated four times to fill 16 bytes. Group 9, the value 0.01, thus sits
// at words 36 to 39, which is byte 144, where the image test reads it.
ExpectedBlob constantsBlob()
{
    ExpectedBlob e { 4, 48, {} };
    const std::uint32_t groups[12] { bitsOf (0.0f), bitsOf (1.0f), bitsOf (-1.0f), bitsOf (0.5f), bitsOf (-0.5f),
                                     bitsOf (2.0f), bitsOf (-2.0f), 0x7FFFFFFFu, 0x80000000u, bitsOf (0.01f),
                                     bitsOf (2147483648.0f), bitsOf (std::ldexp (1.0f, -31)) };
    for (size_t g = 0; g < 12; ++g)
        for (size_t i = 0; i < 4; ++i)
            e.words[4 * g + i] = groups[g];
    return e;
}

// These 81 words take 324 bytes and follow the 192 bytes of constants, which puts the effect's own
// part at 516. Word 17, the sample rate, lands at 192 + 68 = 260.
ExpectedBlob commonStateBlob()
{
    ExpectedBlob e { 5, 81, {} };
    e.words[0] = bitsOf (0.9960917f);
    e.words[2] = bitsOf (1.0f);
    e.words[3] = e.words[4] = bitsOf (0.7777778f);
    e.words[5] = bitsOf (1.0f);
    for (size_t i = 9; i <= 12; ++i)
        e.words[i] = bitsOf (0.995f);
    e.words[17] = bitsOf (44100.0f);
    e.words[18] = 256;
    e.words[20] = bitsOf (120.0f);
    e.words[50] = e.words[51] = bitsOf (0.5f);
    for (size_t i = 57; i <= 64; ++i)
        e.words[i] = bitsOf (0.5f);
    for (size_t i = 73; i <= 76; ++i)
        e.words[i] = bitsOf (0.995f);
    return e;
}

std::vector<std::uint32_t> wordsOf (const juce::MemoryBlock& block)
{
    // A trailing partial word would be dropped here, so the caller checks the exact byte size
    // first.
    std::vector<std::uint32_t> words (block.getSize() / 4);
    std::memcpy (words.data(), block.getData(), words.size() * 4);
    return words;
}
} // namespace

TEST (EffectBlobs, EveryWordOfTheFiveEmbeddedBlobsRoundTrips)
{
    for (const auto& expected : { chorusBlob(), reverbBlob (true), reverbBlob (false), constantsBlob(), commonStateBlob() })
    {
        SCOPED_TRACE (testing::Message() << "blob " << expected.index);
        juce::MemoryBlock block;
        ASSERT_TRUE (inflateEffectBlob (expected.index, block));
        ASSERT_EQ (block.getSize(), expected.wordCount * 4);

        const auto words = wordsOf (block);
        for (size_t k = 0; k < words.size(); ++k)
        {
            const auto it = expected.words.find (k);
            // A word missing from the map must be zero, so unexpected data fails just as a wrong
            // value does.
            const std::uint32_t want = it != expected.words.end() ? it->second : 0u;
            ASSERT_EQ (words[k], want) << "word " << k;
        }
    }
}

TEST (EffectBlobs, IndexesOutsideOneToFiveGiveNoData)
{
    for (int index : { -1, 0, 6, 55 })
    {
        // Starts with three bytes so that a rejected index can be seen to leave the block's size
        // alone; 0 and 6 are the nearest indexes outside the valid range.
        juce::MemoryBlock block ("abc", 3);
        EXPECT_FALSE (inflateEffectBlob (index, block)) << index;
        EXPECT_EQ (block.getSize(), 3u);
    }
}

TEST (EffectImage, CommonPartHoldsTheBlobsTheSmoothingCoefficientAndTheRate)
{
    auto chorus = KorvChorusStereo::create();
    ASSERT_NE (chorus, nullptr);
    EXPECT_EQ (chorus->getImageSizeBytes(), 525604u);
    EXPECT_FLOAT_EQ (chorus->getImageFloat (192), 0.9960917f);
    EXPECT_FLOAT_EQ (chorus->getSmoothingCoefficient(), 0.9960917f);
    EXPECT_EQ (chorus->getImageFloat (260), 44100.0f);
    EXPECT_EQ (chorus->getImageFloat (144), 0.01f);
    EXPECT_EQ (chorus->getImageFloat (160), 2147483648.0f);
    EXPECT_EQ (chorus->getImageFloat (176), std::ldexp (1.0f, -31));

    // The rest of the common part is blob 4 then blob 5 as stored.
    const auto constants = constantsBlob();
    for (const auto& [k, v] : constants.words)
        ASSERT_EQ ((std::uint32_t) chorus->getImageInt (4 * k), v) << k;
    const auto common = commonStateBlob();
    // Word 0 is left out because it is the smoothing coefficient, compared above with a small
    // tolerance instead of bit by bit.
    for (size_t k = 1; k < 81; ++k)
    {
        const auto it = common.words.find (k);
        ASSERT_EQ ((std::uint32_t) chorus->getImageInt (192 + 4 * k), it != common.words.end() ? it->second : 0u) << k;
    }

    // The effect's own part starts at byte 516 with its blob; the delay memory is zero.
    EXPECT_EQ (chorus->getEffectInt (0), 131071);
    // This word is zero in the blob and filled in at creation. 400 is the byte offset of word 100,
    // where the delay memory checked below begins.
    EXPECT_EQ (chorus->getEffectInt (1), 400);
    EXPECT_EQ (chorus->getEffectFloat (11), 1.0f);
    // The stride of 997 samples 132 of the 131072 words, enough to spot leftover data without
    // checking each one.
    for (int k = 100; k < 100 + 131072; k += 997)
        ASSERT_EQ (chorus->getEffectFloat (k), 0.0f);
}

TEST (EffectImage, ReverbImagesCarryTheirDelayLayout)
{
    auto room = KorvReverbRoom::create();
    auto hall = KorvReverbHall::create();
    ASSERT_NE (room, nullptr);
    ASSERT_NE (hall, nullptr);
    // Not a multiple of four: after the 516 common bytes there are 123123 whole words and two
    // bytes more.
    EXPECT_EQ (room->getImageSizeBytes(), 493010u);
    EXPECT_EQ (room->getEffectCode(), 0x370000);
    EXPECT_EQ (hall->getEffectCode(), 0x350000);
    EXPECT_EQ (room->getEffectInt (88), 400);

    // Words 49 and 50 lie between these but are not delay lengths checked here. Room and hall use
    // the same positions with different lengths.
    const int words[8] { 47, 48, 51, 52, 53, 54, 55, 56 };
    const int roomLengths[8] { 379, 277, 672, 1489, 908, 2079, 2885, 2544 };
    const int hallLengths[8] { 1675, 1985, 993, 1799, 1954, 776, 3816, 4002 };
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (room->getEffectInt (words[i]), roomLengths[i]);
        EXPECT_EQ (hall->getEffectInt (words[i]), hallLengths[i]);
    }
}

TEST (EffectDescriptors, TablesGiveRangesAndDefaults)
{
    struct Row
    {
        const EffectParameterDescriptor* table;
        int index;
        float maxValue, defaultValue, numSteps;
    };
    // With a step of 1 the number of steps is the maximum plus one, for example 0 to 90 gives 91.
    // The exception is the 0 to 1 entry of the combined table, which has 1.
    const Row rows[] {
        { chorusDescriptors, 0, 100, 18, 101 }, { chorusDescriptors, 2, 90, 34, 91 }, { chorusDescriptors, 4, 11, 6, 12 },
        { chorusDescriptors, 5, 2000, 1493, 2001 }, { hallDescriptors, 0, 90, 59, 91 }, { hallDescriptors, 4, 100, 44, 101 },
        { roomDescriptors, 1, 100, 46, 101 }, { roomDescriptors, 4, 100, 59, 101 }, { roomAndHallDescriptors, 0, 1, 0, 1 },
        { roomAndHallDescriptors, 1, 90, 35, 91 }, { roomAndHallDescriptors, 6, 100, 100, 101 },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.index);
        EXPECT_EQ (r.table[r.index].minValue, 0.0f);
        EXPECT_EQ (r.table[r.index].maxValue, r.maxValue);
        EXPECT_EQ (r.table[r.index].defaultValue, r.defaultValue);
        EXPECT_EQ (r.table[r.index].numSteps, r.numSteps);
        EXPECT_EQ (r.table[r.index].step, 1.0f);
    }
    EXPECT_STREQ (chorusDescriptors[0].unit, "Hz");
    EXPECT_EQ (chorusDescriptors[0].kind, 8);
    EXPECT_EQ (roomDescriptors[3].kind, 4);
}

TEST (EffectDescriptors, InstallingATableAppliesEveryDefault)
{
    auto chorus = KorvChorusStereo::create();
    ASSERT_NE (chorus, nullptr);
    ASSERT_EQ (chorus->getNumParameters(), 6);
    // Defaults are stored in the table's units and converted when installed: 18 becomes 0.23 Hz,
    // 34 of 90 becomes a fraction, and 1493 becomes 14.93.
    EXPECT_FLOAT_EQ (chorus->getValue (0), 0.23f); // rate table entry 18
    EXPECT_FLOAT_EQ (chorus->getValue (1), 0.31f);
    EXPECT_FLOAT_EQ (chorus->getValue (2), 34.0f / 90.0f);
    EXPECT_FLOAT_EQ (chorus->getValue (3), 0.40f);
    EXPECT_FLOAT_EQ (chorus->getValue (4), 6.0f);
    EXPECT_FLOAT_EQ (chorus->getValue (5), 14.93f);
    // The raw value is the unconverted setting, kept as the bits of a float in an integer, so 18
    // reads back as 0x41900000 and not as 18.
    EXPECT_EQ (chorus->getRawValue (0), (std::int32_t) bitsOf (18.0f));
    EXPECT_EQ (chorus->getRawValue (5), (std::int32_t) bitsOf (1493.0f));

    auto room = KorvReverbRoom::create();
    ASSERT_NE (room, nullptr);
    EXPECT_FLOAT_EQ (room->getValue (0), 35.0f / 90.0f);
    EXPECT_FLOAT_EQ (room->getValue (4), 0.59f);
    EXPECT_FLOAT_EQ (room->getValue (5), 1.0f);
}

TEST (EffectDescriptors, OutOfTableIndexesAndNonFiniteValuesAreIgnored)
{
    auto chorus = KorvChorusStereo::create();
    auto room = KorvReverbRoom::create();
    ASSERT_NE (chorus, nullptr);
    ASSERT_NE (room, nullptr);

    // The casts give the list a single element type; the two effect classes would not deduce one
    // by themselves.
    for (KorvEffectDsp* effect : { (KorvEffectDsp*) chorus.get(), (KorvEffectDsp*) room.get() })
    {
        std::vector<float> before;
        for (int i = 0; i < effect->getNumParameters(); ++i)
            before.push_back (effect->getValue (i));

        // The value 10 is an ordinary finite one, so only the index check can reject these calls.
        // Both effects have six parameters at 0 to 5, which makes 6 the first index past the end.
        for (int index : { -1000, -1, 6, 7, 1 << 30 })
            effect->setParameter (index, 10.0f);
        for (int index = 0; index < 6; ++index)
        {
            effect->setParameter (index, std::nanf (""));
            effect->setParameter (index, INFINITY);
            effect->setParameter (index, -INFINITY);
        }

        // Exact equality, because an ignored call must not even convert the old value again.
        for (int i = 0; i < effect->getNumParameters(); ++i)
            EXPECT_EQ (effect->getValue (i), before[(size_t) i]) << i;
        EXPECT_EQ (effect->getDescriptor (-1), nullptr);
        EXPECT_EQ (effect->getValue (-1), 0.0f);
    }
}

// The effects' per-sample helpers are written without branches on the signal; they must give the
// bits of the plain comparisons they replace, for every kind of input the loops can meet.
TEST (EffectMath, GuardAndClampGiveTheBitsOfTheirPlainForms)
{
    constexpr float guard = 0.01f;
    const float inf = std::numeric_limits<float>::infinity();
    // Covers both zeros, subnormals, the guard value itself, the neighbours just beyond 1, very
    // large values, infinities and NaN, each with both signs.
    const float values[] { 0.0f, -0.0f, 1.0e-30f, -1.0e-30f, 1.0e-45f, -1.0e-45f, 0.004f, -0.004f, 0.01f, -0.01f,
                           0.3f, -0.3f, 1.0f, -1.0f, 1.0000001f, -1.0000001f, 7.5f, -7.5f, 3.0e38f, -3.0e38f,
                           inf, -inf, std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN() };

    const auto bits = [] (float v) { return fx::floatBits (v); };

    for (float v : values)
    {
        SCOPED_TRACE (v);
        // Adding and removing the guard rounds tiny values away: 1e-30 + 0.01 is 0.01 in float, so
        // the result is exactly 0. Since -0.0 >= 0.0 is true, -0.0 takes the first form and comes
        // back as +0.0.
        const float guarded = v >= 0.0f ? (v + guard) - guard : (v - guard) + guard;
        const float clamped = std::clamp (v, -1.0f, 1.0f);

        // Only the fact of being NaN is checked, since arithmetic may change its sign or payload
        // bits.
        if (std::isnan (v))
        {
            EXPECT_TRUE (std::isnan (fx::denormalGuard (v, guard)));
            EXPECT_TRUE (std::isnan (fx::clampUnit (v)));
            continue;
        }

        EXPECT_EQ (bits (fx::denormalGuard (v, guard)), bits (guarded));
        EXPECT_EQ (bits (fx::clampUnit (v)), bits (clamped));

#if defined(__SSE2__)
        // The four-lane forms, with the value in every lane.
        alignas (16) float lanes[4];
        // The aligned store needs a 16-byte aligned address, hence the alignas on the array.
        _mm_store_ps (lanes, fx::denormalGuardLanes (_mm_set1_ps (v), _mm_set1_ps (guard)));
        for (float lane : lanes)
            EXPECT_EQ (bits (lane), bits (guarded));
        _mm_store_ps (lanes, fx::clampUnitLanes (_mm_set1_ps (v)));
        for (float lane : lanes)
            EXPECT_EQ (bits (lane), bits (clamped));
#endif
    }
}
