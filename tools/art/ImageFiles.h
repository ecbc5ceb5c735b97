#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

/** Byte-exact image encoders of the art tool. Both are deterministic: the same pixels always give
    the same bytes, on any machine with the same zlib and libjpeg (no time stamps, integer DCT). */
namespace art
{
/** 8-bit RGBA pixels, straight (not premultiplied) alpha, rows top to bottom. */
struct RgbaPixels
{
    int width = 0, height = 0;
    std::vector<std::uint8_t> bytes;   // width * height * 4
};

/** PNG (colour type 6, or 2 when every pixel is opaque) with the given tEXt entries written
    before the first IDAT, each as "key=value" text (the form the editor's strip reader expects).
    Rows use the filter with the smallest sum of absolute differences; zlib level 9. */
std::vector<std::uint8_t> encodePng (const RgbaPixels& image,
                                     const std::vector<std::pair<std::string, std::string>>& textEntries);

/** Baseline JPEG of the RGB channels (alpha ignored), 4:2:0, optimised Huffman tables,
    integer DCT. quality 1..100. */
std::vector<std::uint8_t> encodeJpeg (const RgbaPixels& image, int quality);
} // namespace art
