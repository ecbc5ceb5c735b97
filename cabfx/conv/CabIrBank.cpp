/*
 * Turns the bytes of a cabinet bank into a tree of groups, rows and items, or into an error text
 * and no bank. decode() walks the stream once from front to back through Reader, whose failure
 * flag sticks, so several fields can be read before one check. Counts are tested against the bytes
 * left before their loops run. An item's data is either inflated with zlib or copied as stored.
 */
#include "cabfx/conv/CabIrBank.h"

#include <zlib.h>

#include <cmath>
#include <cstring>

namespace
{
constexpr std::uint32_t bankMagic = 0x42434e56u; // "VNCB" read as a little-endian int32

const char* const invalidFormat = "Invalid file format";
const char* const invalidVersion = "Invalid file version";
const char* const invalidCab = "Invalid cab file";

/** Bounds-checked little-endian reader; any read past the end marks the stream as failed. */
class Reader
{
public:
    Reader (const std::uint8_t* d, std::size_t n) : data (d), size (n) {}

    bool failed() const noexcept { return hasFailed; }
    std::size_t remaining() const noexcept { return size - pos; }

    std::uint32_t readU32() noexcept
    {
        // The zeroed buffer makes a read past the end return 0; only failed() tells that from a
        // stored zero.
        std::uint8_t b[4] {};
        readBytes (b, 4);
        return static_cast<std::uint32_t> (b[0]) | (static_cast<std::uint32_t> (b[1]) << 8)
               | (static_cast<std::uint32_t> (b[2]) << 16) | (static_cast<std::uint32_t> (b[3]) << 24);
    }

    std::int32_t readI32() noexcept { return static_cast<std::int32_t> (readU32()); }

    std::int16_t readI16() noexcept
    {
        std::uint8_t b[2] {};
        readBytes (b, 2);
        return static_cast<std::int16_t> (static_cast<std::uint16_t> (b[0] | (b[1] << 8)));
    }

    double readF64() noexcept
    {
        std::uint8_t b[8] {};
        readBytes (b, 8);
        std::uint64_t bits = 0;

        // The least significant byte is stored first, so counting down from byte 7 builds the same
        // value on any host byte order.
        for (int i = 7; i >= 0; --i)
            bits = (bits << 8) | b[i];

        double value = 0.0;
        std::memcpy (&value, &bits, sizeof (value));
        return value;
    }

    /** A zero-terminated UTF-8 text; a text without its terminator fails the stream. */
    juce::String readText()
    {
        const auto* start = data + pos;
        const auto* end = static_cast<const std::uint8_t*> (std::memchr (start, 0, remaining()));

        if (end == nullptr)
        {
            hasFailed = true;
            pos = size;
            return {};
        }

        const auto length = static_cast<std::size_t> (end - start);
        pos += length + 1;
        return juce::String::fromUTF8 (reinterpret_cast<const char*> (start), static_cast<int> (length));
    }

    const std::uint8_t* take (std::size_t n) noexcept
    {
        if (n > remaining())
        {
            // Jumping to the end makes every later read of at least one byte fail too, so no field
            // is taken from a wrong position.
            hasFailed = true;
            pos = size;
            return nullptr;
        }

        const auto* p = data + pos;
        pos += n;
        return p;
    }

private:
    void readBytes (std::uint8_t* out, std::size_t n) noexcept
    {
        if (const auto* p = take (n))
            std::memcpy (out, p, n);
    }

    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
    bool hasFailed = false;
};

/** Smallest encodings, used to reject counts that the remaining bytes cannot hold. */
constexpr std::size_t minGroupBytes = 8;
constexpr std::size_t minRowBytes = 8;
constexpr std::size_t minItemBytes = 13; // three int32 and an empty name
/** zlib's deflate cannot expand by more than about 1032:1. */
constexpr std::uint64_t maxInflateRatio = 1032;

bool countFits (std::int32_t count, std::size_t remaining, std::size_t minBytes) noexcept
{
    // Widened to 64 bits so that the product cannot wrap. With 100 bytes left and 13 per item, 7
    // items pass (91) and 8 fail (104).
    return count >= 0 && static_cast<std::uint64_t> (count) * minBytes <= remaining;
}

bool inflateItem (const std::uint8_t* stored, std::int32_t storedSize, std::int32_t rawSize, juce::MemoryBlock& out)
{
    // Checked before memory is reserved, so a small item cannot claim a huge buffer: 100 stored
    // bytes may announce at most 100 * 1032 + 64 = 103264. The casts rely on the caller having
    // ruled out a negative storedSize and a rawSize below 1.
    if (rawSize > CabIrBank::maxItemBytes
        || static_cast<std::uint64_t> (rawSize) > static_cast<std::uint64_t> (storedSize) * maxInflateRatio + 64)
        return false;

    out.setSize (static_cast<std::size_t> (rawSize), false);
    auto destLength = static_cast<uLongf> (rawSize);
    auto sourceLength = static_cast<uLong> (storedSize);
    const auto status = uncompress2 (static_cast<Bytef*> (out.getData()), &destLength, stored, &sourceLength);

    // An item that inflates to any other size than announced marks a damaged bank.
    return status == Z_OK && destLength == static_cast<uLongf> (rawSize);
}
} // namespace

float CabIrItem::getSample (int i) const noexcept
{
    float value = 0.0f;
    // Copied bytewise because the block holds raw bytes, not float objects. The index is not
    // checked: i must be at least 0 and below the number of whole floats in data.
    std::memcpy (&value, static_cast<const char*> (data.getData()) + static_cast<std::size_t> (i) * sizeof (float),
                 sizeof (float));
    return value;
}

CabIrBank::DecodeResult CabIrBank::decode (const void* bytes, std::size_t numBytes)
{
    DecodeResult result;
    Reader in (static_cast<const std::uint8_t*> (bytes), bytes == nullptr ? 0 : numBytes);

    if (in.readU32() != bankMagic || in.failed())
    {
        result.error = invalidFormat;
        return result;
    }

    if (in.readI16() < 1 || in.failed())
    {
        result.error = invalidVersion;
        return result;
    }

    auto bank = std::make_unique<CabIrBank>();
    // Set ahead so that each early return below reports it; only a complete parse clears it.
    result.error = invalidCab;

    bank->bankId = in.readText();
    bank->infoText1 = in.readText();
    bank->infoText2 = in.readText();
    bank->levelOffsetDb = in.readF64();
    const auto groupCount = in.readI32();

    // A negative group count is treated as zero groups, whereas negative row and item counts are
    // rejected.
    if (in.failed() || ! std::isfinite (bank->levelOffsetDb) || ! countFits (std::max (0, groupCount), in.remaining(), minGroupBytes))
        return result;

    for (std::int32_t g = 0; g < groupCount; ++g)
    {
        CabMicGroup group;
        group.micId = in.readI32();
        const auto rowCount = in.readI32();

        if (in.failed() || rowCount > maxGridCells || ! countFits (rowCount, in.remaining(), minRowBytes))
            return result;

        for (std::int32_t r = 0; r < rowCount; ++r)
        {
            CabMicDistance row;
            row.id = in.readI32();
            const auto itemCount = in.readI32();

            if (in.failed() || itemCount > maxGridCells || ! countFits (itemCount, in.remaining(), minItemBytes))
                return result;

            for (std::int32_t i = 0; i < itemCount; ++i)
            {
                CabIrItem item;
                item.id = in.readI32();
                item.rawSize = in.readI32();
                const auto storedSize = in.readI32();

                if (in.failed() || storedSize < 0 || storedSize > maxItemBytes)
                    return result;

                const auto* stored = in.take (static_cast<std::size_t> (storedSize));

                if (in.failed())
                    return result;

                // A rawSize of zero or less marks bytes stored uncompressed, which are kept as
                // they are; if storedSize is zero too, the item stays empty.
                if (item.rawSize > 0)
                {
                    if (! inflateItem (stored, storedSize, item.rawSize, item.data))
                        return result;
                }
                else if (storedSize > 0)
                {
                    item.data.replaceAll (stored, static_cast<std::size_t> (storedSize));
                }

                item.name = in.readText();

                if (in.failed())
                    return result;

                row.items.push_back (std::move (item));
            }

            group.distances.push_back (std::move (row));
        }

        // A repeated micId replaces the group read earlier.
        bank->micGroups[group.micId] = std::move (group);
    }

    bank->maxIrLength = in.readI32();

    // The opening marker must appear again here, which shows that the parse is still in step with
    // the stream; bytes after it are not looked at.
    if (in.readU32() != bankMagic || in.failed())
        return result;

    result.error.clear();
    result.bank = std::move (bank);
    return result;
}
