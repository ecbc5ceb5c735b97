/*
 * Builds a PNG in memory. The pixels are reduced to RGB when no alpha is needed, each row is
 * filtered to make it compress better, and the filtered rows are deflated into a single IDAT
 * chunk. All chunks pass through one helper that adds length and checksum, and they are appended
 * in file order: IHDR, the text entries, IDAT, IEND. A zlib failure is thrown as
 * std::runtime_error.
 */
#include "tools/art/ImageFiles.h"

#include <zlib.h>

#include <cstdlib>
#include <stdexcept>

namespace art
{
namespace
{
// Appends v with the highest byte first, as PNG requires, whatever the byte order of the machine.
void putU32 (std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back (static_cast<std::uint8_t> (v >> 24));
    out.push_back (static_cast<std::uint8_t> (v >> 16));
    out.push_back (static_cast<std::uint8_t> (v >> 8));
    out.push_back (static_cast<std::uint8_t> (v));
}

void putChunk (std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data)
{
    putU32 (out, static_cast<std::uint32_t> (data.size()));
    // The checksum covers the type and the data but not the length, so its start is noted after
    // the length is written. With empty data, as for IEND, it covers the type alone.
    const auto typeStart = out.size();
    out.insert (out.end(), type, type + 4);
    out.insert (out.end(), data.begin(), data.end());
    const auto crc = crc32 (0L, out.data() + typeStart, static_cast<uInt> (out.size() - typeStart));
    putU32 (out, static_cast<std::uint32_t> (crc));
}

// Picks the neighbour (left a, above b, above left c) nearest to a + b - c. For 10, 20, 12 the
// estimate is 18 with distances 8, 2, 6, so b wins. Ties must go to a, then b, because decoders
// repeat the same choice.
int paeth (int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs (p - a), pb = std::abs (p - b), pc = std::abs (p - c);
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}

/** Filters every row (PNG filter types 0..4), keeping per row the one whose output has the
    smallest sum of absolute values as signed bytes: the usual heuristic, and deterministic. */
std::vector<std::uint8_t> filterRows (const std::vector<std::uint8_t>& raw, int rowBytes, int rows, int bpp)
{
    std::vector<std::uint8_t> out;
    out.reserve (static_cast<std::size_t> (rows) * static_cast<std::size_t> (rowBytes + 1));
    std::vector<std::uint8_t> zero (static_cast<std::size_t> (rowBytes), 0);
    std::vector<std::uint8_t> candidate (static_cast<std::size_t> (rowBytes));
    std::vector<std::uint8_t> best (static_cast<std::size_t> (rowBytes));

    for (int y = 0; y < rows; ++y)
    {
        const auto* cur = raw.data() + static_cast<std::size_t> (y) * static_cast<std::size_t> (rowBytes);
        // The first row has no row above; PNG treats it as zeros. Predictions use the unfiltered
        // bytes, which a decoder has already restored when it needs them.
        const auto* up = y > 0 ? cur - rowBytes : zero.data();
        long bestScore = -1;
        int bestType = 0;

        for (int type = 0; type < 5; ++type)
        {
            long score = 0;
            for (int i = 0; i < rowBytes; ++i)
            {
                // The left neighbour is the same channel one pixel back, hence bpp bytes away, and
                // zero for the first pixel.
                const int a = i >= bpp ? cur[i - bpp] : 0;
                const int b = up[i];
                const int c = i >= bpp ? up[i - bpp] : 0;
                int predicted = 0;
                switch (type)
                {
                    case 1: predicted = a; break;
                    case 2: predicted = b; break;
                    // The sum is formed in int, so it can reach 510 without wrapping.
                    case 3: predicted = (a + b) / 2; break;
                    case 4: predicted = paeth (a, b, c); break;
                    default: break;
                }
                // Wraps modulo 256, which the decoder undoes: 5 predicted as 10 gives 251, scored
                // below as 5.
                const auto v = static_cast<std::uint8_t> (cur[i] - predicted);
                candidate[static_cast<std::size_t> (i)] = v;
                score += v < 128 ? v : 256 - v;
            }
            // The -1 start lets type 0 in unconditionally; after that only a strictly smaller
            // score wins, so ties keep the lower type.
            if (bestScore < 0 || score < bestScore)
            {
                bestScore = score;
                bestType = type;
                // Swapping avoids a copy; the old best left in candidate is fully overwritten by
                // the next type.
                best.swap (candidate);
            }
        }

        out.push_back (static_cast<std::uint8_t> (bestType));
        out.insert (out.end(), best.begin(), best.end());
    }
    return out;
}

std::vector<std::uint8_t> deflateAll (const std::vector<std::uint8_t>& in)
{
    z_stream zs {};
    if (deflateInit2 (&zs, 9, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error ("deflateInit2 failed");
    // deflateBound needs the initialised stream. With room for the worst case, a single deflate
    // call with Z_FINISH can complete the stream.
    std::vector<std::uint8_t> out (deflateBound (&zs, static_cast<uLong> (in.size())));
    zs.next_in = const_cast<Bytef*> (in.data());
    zs.avail_in = static_cast<uInt> (in.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt> (out.size());
    const int rc = deflate (&zs, Z_FINISH);
    // total_out is read before deflateEnd releases the stream, and the stream is released before
    // the throw below.
    out.resize (zs.total_out);
    deflateEnd (&zs);
    if (rc != Z_STREAM_END)
        throw std::runtime_error ("deflate failed");
    return out;
}
} // namespace

std::vector<std::uint8_t> encodePng (const RgbaPixels& image,
                                     const std::vector<std::pair<std::string, std::string>>& textEntries)
{
    bool opaque = true;
    // Stops at the first pixel that is not fully opaque; a single alpha of 254 keeps the channel
    // for the whole picture.
    for (std::size_t i = 3; i < image.bytes.size() && opaque; i += 4)
        opaque = image.bytes[i] == 255;

    const int bpp = opaque ? 3 : 4;
    std::vector<std::uint8_t> raw;
    if (opaque)
    {
        raw.reserve (image.bytes.size() / 4 * 3);
        for (std::size_t i = 0; i < image.bytes.size(); i += 4)
            raw.insert (raw.end(), image.bytes.begin() + static_cast<long> (i), image.bytes.begin() + static_cast<long> (i) + 3);
    }
    else
    {
        raw = image.bytes;
    }

    std::vector<std::uint8_t> png { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
    std::vector<std::uint8_t> ihdr;
    putU32 (ihdr, static_cast<std::uint32_t> (image.width));
    putU32 (ihdr, static_cast<std::uint32_t> (image.height));
    // Bit depth 8, the colour type, then the standard compression and filter methods and no
    // interlacing. The colour type must agree with bpp.
    ihdr.insert (ihdr.end(), { 8, static_cast<std::uint8_t> (opaque ? 2 : 6), 0, 0, 0 });
    putChunk (png, "IHDR", ihdr);

    for (const auto& [key, value] : textEntries)
    {
        // The editor's strip reader takes the digits at the end of "key=value"; the PNG text
        // form (key, zero, value) is not what it reads.
        const auto text = key + "=" + value;
        std::vector<std::uint8_t> data (text.begin(), text.end());
        // The zero follows the whole text, so key "n" with value "31" is stored as n=31 and a
        // zero, which a standard PNG reader takes as a keyword with empty text.
        data.push_back (0);
        putChunk (png, "tEXt", data);
    }

    putChunk (png, "IDAT", deflateAll (filterRows (raw, image.width * bpp, image.height, bpp)));
    putChunk (png, "IEND", {});
    return png;
}
} // namespace art
