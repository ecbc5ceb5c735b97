/*
 * Turns a BankSpec tree into one byte vector: header fields, then groups holding rows holding
 * items, with a count in front of each list and the same magic word at both ends. writeBank walks
 * the tree once, front to back, and ByteWriter appends. Multi-byte numbers are split by shifts, so
 * the output has the same byte order on any host.
 */
#pragma once

// Writes cabinet banks in the "VNCB" layout that CabIrBank::decode reads. Used by the bank
// authoring tool and by the decoder's tests; the product itself never writes banks.

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace cabbank
{
struct ItemSpec
{
    std::int32_t id = 0;
    std::vector<float> samples;
    std::string name;
    bool compress = true;
};

struct RowSpec
{
    std::int32_t id = 0;
    std::vector<ItemSpec> items;
};

struct GroupSpec
{
    std::int32_t micId = 0;
    std::vector<RowSpec> rows;
};

struct BankSpec
{
    std::int16_t version = 1;
    std::string bankId;
    std::string info1, info2;
    double levelOffsetDb = 0.0;
    std::vector<GroupSpec> groups;
    std::int32_t longestIr = 0;
};

class ByteWriter
{
public:
    void u32 (std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back (static_cast<std::uint8_t> (v >> (8 * i)));
    }

    void i32 (std::int32_t v) { u32 (static_cast<std::uint32_t> (v)); }

    void i16 (std::int16_t v)
    {
        const auto u = static_cast<std::uint16_t> (v);
        bytes.push_back (static_cast<std::uint8_t> (u));
        bytes.push_back (static_cast<std::uint8_t> (u >> 8));
    }

    void f64 (double v)
    {
        std::uint64_t bits = 0;
        std::memcpy (&bits, &v, sizeof (bits));

        for (int i = 0; i < 8; ++i)
            bytes.push_back (static_cast<std::uint8_t> (bits >> (8 * i)));
    }

    // The zero byte is the only end mark, so s must not hold one itself. An empty string is
    // written as a single zero.
    void text (const std::string& s)
    {
        bytes.insert (bytes.end(), s.begin(), s.end());
        bytes.push_back (0);
    }

    // Copies bytes as they lie in memory, so numbers have to be in little-endian order before they
    // get here.
    void raw (const void* data, std::size_t n)
    {
        const auto* p = static_cast<const std::uint8_t*> (data);
        bytes.insert (bytes.end(), p, p + n);
    }

    std::vector<std::uint8_t> bytes;
};

inline std::vector<std::uint8_t> littleEndianFloats (const std::vector<float>& samples)
{
    std::vector<std::uint8_t> out (samples.size() * 4);

    for (std::size_t i = 0; i < samples.size(); ++i)
    {
        std::uint32_t bits = 0;
        std::memcpy (&bits, &samples[i], 4);

        // 1.0f has the bits 0x3F800000 and becomes 00 00 80 3F.
        for (int b = 0; b < 4; ++b)
            out[i * 4 + static_cast<std::size_t> (b)] = static_cast<std::uint8_t> (bits >> (8 * b));
    }

    return out;
}

/** Serialises a bank; items marked compress are stored as zlib streams (level 9). */
inline std::vector<std::uint8_t> writeBank (const BankSpec& bank)
{
    // The low byte goes out first, so the word lands in the output as 56 4e 43 42.
    constexpr std::uint32_t magic = 0x42434e56u; // "VNCB"
    ByteWriter w;
    w.u32 (magic);
    w.i16 (bank.version);
    w.text (bank.bankId);
    w.text (bank.info1);
    w.text (bank.info2);
    w.f64 (bank.levelOffsetDb);
    w.i32 (static_cast<std::int32_t> (bank.groups.size()));

    for (const auto& g : bank.groups)
    {
        w.i32 (g.micId);
        w.i32 (static_cast<std::int32_t> (g.rows.size()));

        for (const auto& r : g.rows)
        {
            w.i32 (r.id);
            w.i32 (static_cast<std::int32_t> (r.items.size()));

            for (const auto& item : r.items)
            {
                const auto plain = littleEndianFloats (item.samples);
                w.i32 (item.id);

                if (item.compress && ! plain.empty()) // a raw size of 0 would mean "stored plain"
                {
                    // Goes in as the capacity of packed and comes back as the stream length, so
                    // only that many bytes of the buffer are written.
                    uLongf packedSize = compressBound (static_cast<uLong> (plain.size()));
                    std::vector<std::uint8_t> packed (packedSize);
                    compress2 (packed.data(), &packedSize, plain.data(), static_cast<uLong> (plain.size()), 9);
                    w.i32 (static_cast<std::int32_t> (plain.size()));
                    w.i32 (static_cast<std::int32_t> (packedSize));
                    w.raw (packed.data(), packedSize);
                }
                else
                {
                    // Three samples stored plain give 0, 12 and twelve bytes; an item without
                    // samples gives 0, 0 and no bytes, whatever compress says.
                    w.i32 (0);
                    w.i32 (static_cast<std::int32_t> (plain.size()));
                    w.raw (plain.data(), plain.size());
                }

                w.text (item.name);
            }
        }
    }

    // Taken from the spec as it stands, not worked out from the item lengths.
    w.i32 (bank.longestIr);
    w.u32 (magic);
    return w.bytes;
}
} // namespace cabbank
