/*
 * Writes small synthetic banks to bytes with cabbank::writeBank, then decodes them from memory
 * with CabIrBank::decode. The first tests compare the decoded groups, rows and items with what
 * makeSpec and cellIr put in. The later ones patch, shorten or randomly alter the bytes of a good
 * bank, and expect a null bank with an error text where decoding fails. Each damaged copy starts
 * from the untouched bytes, so a result depends on that one change.
 */
#include "tests/cabfx/conv/CabTestBank.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
CabIrBank::DecodeResult decodeBytes (const std::vector<std::uint8_t>& bytes)
{
    return CabIrBank::decode (bytes.data(), bytes.size());
}

TEST (CabIrBank, DecodesStructureSamplesAndTexts)
{
    // The microphone ids are given out of order on purpose, so the id check below can tell sorted
    // groups from groups kept in file order.
    auto bankLayout = cabtest::makeSpec ({ 15, 0, 7 }, 4, 6, -2.5);
    // A text of nothing but spaces shows that the decoder neither trims it nor treats it as empty.
    bankLayout.info1 = std::string (15, ' ');
    bankLayout.version = 3; // later versions are accepted
    const auto result = decodeBytes (cabbank::writeBank (bankLayout));
    ASSERT_NE (result.bank, nullptr) << result.error;

    const auto& bank = *result.bank;
    EXPECT_EQ (bank.bankId, "TEST");
    EXPECT_EQ (bank.infoText1, juce::String (std::string (15, ' ')));
    EXPECT_EQ (bank.levelOffsetDb, -2.5);
    EXPECT_EQ (bank.irSampleRate, 44100.0);
    // Longest cell of a 4 by 6 grid: 40 + 3 * 3 + 5 * 5 = 74 samples, from the last row and last
    // item.
    EXPECT_EQ (bank.maxIrLength, 40 + 9 + 25);

    std::vector<int> ids;

    for (const auto& [id, group] : bank.micGroups)
        ids.push_back (id);

    EXPECT_EQ (ids, (std::vector<int> { 0, 7, 15 }));

    // Row 2, item 3 has 40 + 6 + 15 = 61 samples and the id 3 * 100 / 5 = 60. Since 2 + 3 is odd,
    // makeSpec stores it uncompressed.
    const auto& item = bank.micGroups.at (7).distances.at (2).items.at (3);
    const auto expected = cabtest::cellIr (7, 2, 3, 40 + 6 + 15);
    ASSERT_EQ (item.getNumSamples(), static_cast<int> (expected.size()));
    EXPECT_EQ (item.id, 60);
    EXPECT_EQ (item.name, "cell 2 3");

    // Exact comparison is right here: the samples pass through the bank as stored floats and no
    // arithmetic touches them.
    for (int k = 0; k < item.getNumSamples(); ++k)
        ASSERT_EQ (item.getSample (k), expected[static_cast<std::size_t> (k)]);
}

TEST (CabIrBank, EdgeCasesOfTheLayout)
{
    // No groups at all is a valid, empty bank.
    auto empty = cabtest::makeSpec ({}, 4, 6);
    auto result = decodeBytes (cabbank::writeBank (empty));
    ASSERT_NE (result.bank, nullptr);
    EXPECT_TRUE (result.bank->micGroups.empty());

    // A later group with the same microphone id replaces the earlier one's rows.
    auto twice = cabtest::makeSpec ({ 5, 5 }, 2, 2);
    // Leaving one row in the second group separates replacing from merging: merged groups would
    // show two or three rows, not one.
    twice.groups[1].rows.resize (1);
    result = decodeBytes (cabbank::writeBank (twice));
    ASSERT_NE (result.bank, nullptr);
    EXPECT_EQ (result.bank->micGroups.size(), 1u);
    EXPECT_EQ (result.bank->micGroups.at (5).distances.size(), 1u);

    // An item stored plain keeps its bytes; an empty item has no samples.
    auto plain = cabtest::makeSpec ({ 1 }, 2, 2);
    plain.groups[0].rows[0].items[0].samples.clear();
    result = decodeBytes (cabbank::writeBank (plain));
    ASSERT_NE (result.bank, nullptr);
    EXPECT_EQ (result.bank->micGroups.at (1).distances[0].items[0].getNumSamples(), 0);
    // Item 1 of row 0 is the plain one, because 0 + 1 is odd, and holds 40 + 5 = 45 samples.
    EXPECT_EQ (result.bank->micGroups.at (1).distances[0].items[1].getNumSamples(), 45);
}

TEST (CabIrBank, RejectsDamagedBanksWithTheirMessages)
{
    const auto good = cabbank::writeBank (cabtest::makeSpec ({ 7 }, 2, 2));

    struct Case { const char* name; std::function<void (std::vector<std::uint8_t>&)> damage; const char* error; };
    // The expected texts also pin down the order of checks: an empty buffer fails on the opening
    // magic, while a bank that has lost its last five bytes gets past magic and version and fails
    // later. The version is a signed 16-bit little-endian number at bytes 4 and 5, so 0x80 in byte
    // 5 sets its sign bit.
    const Case cases[] {
        { "opening magic", [] (auto& b) { b[0] = 'X'; }, "Invalid file format" },
        { "version 0", [] (auto& b) { b[4] = 0; b[5] = 0; }, "Invalid file version" },
        { "negative version", [] (auto& b) { b[5] = 0x80; }, "Invalid file version" },
        { "closing magic", [] (auto& b) { b.back() = 'X'; }, "Invalid cab file" },
        { "cut short", [] (auto& b) { b.resize (b.size() - 5); }, "Invalid cab file" },
        { "empty", [] (auto& b) { b.clear(); }, "Invalid file format" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto bytes = good;
        c.damage (bytes);
        const auto result = decodeBytes (bytes);
        EXPECT_EQ (result.bank, nullptr);
        EXPECT_EQ (result.error, c.error);
    }
}

TEST (CabIrBank, RejectsHostileCountsAndSizesWithoutHugeAllocations)
{
    // Offsets inside a bank with one group of one row of one plain item and empty texts.
    auto bankLayout = cabtest::makeSpec ({ 7 }, 1, 1);
    // The offsets below count on empty texts; a bank id left in place would push every later field
    // further back.
    bankLayout.bankId.clear();
    // makeSpec marks cell 0, 0 as compressed because 0 + 0 is even, so plain storage has to be
    // asked for.
    bankLayout.groups[0].rows[0].items[0].compress = false;
    const auto good = cabbank::writeBank (bankLayout);
    // The unpatched bank must decode, or the rejections below would prove nothing about the
    // patched field.
    ASSERT_NE (decodeBytes (good).bank, nullptr);

    // With empty texts these offsets come to 17, 25, 33, 41 and 45. They must be changed together
    // with the bank layout, or the cases would patch the wrong fields.
    constexpr std::size_t groupCountAt = 4 + 2 + 3 + 8;
    constexpr std::size_t rowCountAt = groupCountAt + 8;
    constexpr std::size_t itemCountAt = rowCountAt + 8;
    constexpr std::size_t rawSizeAt = itemCountAt + 8;
    constexpr std::size_t storedSizeAt = rawSizeAt + 4;

    // Stores v as four bytes, lowest first. The cast to unsigned keeps the shifts well defined for
    // negative values such as -1.
    const auto put = [] (std::vector<std::uint8_t>& b, std::size_t at, std::int32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + static_cast<std::size_t> (i)] = static_cast<std::uint8_t> (static_cast<std::uint32_t> (v) >> (8 * i));
    };

    struct Case { const char* name; std::size_t at; std::int32_t value; };
    // The item has 40 samples, or 160 bytes. A raw size of 1 << 20 is over 6500 times that, while
    // deflate cannot expand data much beyond 1000 to 1.
    const Case cases[] {
        { "huge group count", groupCountAt, 0x7fffffff },
        { "huge row count", rowCountAt, 0x7fffffff },
        { "too many rows for the grid", rowCountAt, 102 },
        { "negative row count", rowCountAt, -1 },
        { "huge item count", itemCountAt, 1000000 },
        { "huge raw size", rawSizeAt, 0x7fffffff },
        { "raw size beyond zlib's ratio", rawSizeAt, 1 << 20 },
        { "stored size past the end", storedSizeAt, 1 << 24 },
        { "negative stored size", storedSizeAt, -4 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto bytes = good;
        put (bytes, c.at, c.value);
        const auto result = decodeBytes (bytes);
        EXPECT_EQ (result.bank, nullptr);
        EXPECT_EQ (result.error, "Invalid cab file");
    }

    // An item that inflates to fewer bytes than announced marks the bank as damaged.
    auto packed = cabtest::makeSpec ({ 7 }, 1, 1);
    packed.bankId.clear();
    auto bytes = cabbank::writeBank (packed);
    // This item stays compressed and inflates to 40 * 4 = 160 bytes, so announcing 164 leaves it
    // four bytes short.
    put (bytes, rawSizeAt, 41 * 4);
    EXPECT_EQ (decodeBytes (bytes).bank, nullptr);
}

TEST (CabIrBankFuzz, TruncationAtEveryOffsetAndMutationsAreRejectedSafely)
{
    // Run under AddressSanitizer/UndefinedBehaviorSanitizer: any read out of range or huge
    // allocation shows there; here every truncated bank must fail cleanly.
    const auto good = cabbank::writeBank (cabtest::makeSpec ({ 0, 7 }, 2, 3));

    for (std::size_t cut = 0; cut < good.size(); ++cut)
    {
        const std::vector<std::uint8_t> truncated (good.begin(), good.begin() + static_cast<std::ptrdiff_t> (cut));
        ASSERT_EQ (decodeBytes (truncated).bank, nullptr) << "cut at " << cut;
    }

    // The fixed seed repeats the same 3000 mutations on each run, so a failure can be reproduced.
    std::mt19937 rng (1234);
    std::uniform_int_distribution<std::size_t> position (0, good.size() - 1);
    std::uniform_int_distribution<int> byte (0, 255);
    const std::uint8_t interesting[] { 0x00, 0xff, 0x7f, 0x80, 0x01 };
    int decoded = 0;

    for (int round = 0; round < 3000; ++round)
    {
        auto bytes = good;
        // Even rounds change one or three bytes to random values; odd rounds change two or four to
        // boundary values such as 0x7f and 0x80. A byte may be picked twice or receive the value
        // it already had.
        const int flips = 1 + round % 4;

        for (int f = 0; f < flips; ++f)
            bytes[position (rng)] = round % 2 == 0 ? static_cast<std::uint8_t> (byte (rng)) : interesting[static_cast<std::size_t> (byte (rng)) % 5];

        const auto result = decodeBytes (bytes);

        // Both outcomes are allowed: a decoded bank must keep its items within maxItemBytes, and a
        // rejected one must say why.
        if (result.bank != nullptr)
        {
            ++decoded;

            for (const auto& [id, group] : result.bank->micGroups)
                for (const auto& row : group.distances)
                    for (const auto& item : row.items)
                        ASSERT_LE (item.data.getSize(), static_cast<std::size_t> (CabIrBank::maxItemBytes));
        }
        else
        {
            EXPECT_FALSE (result.error.isEmpty());
        }
    }

    EXPECT_GT (decoded, 0); // mutations of names and samples still decode
}
} // namespace
