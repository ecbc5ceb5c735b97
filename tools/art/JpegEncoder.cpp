/*
 * Feeds the picture to libjpeg one scanline at a time, dropping the alpha byte of each pixel, and
 * collects the compressed stream in a memory buffer that is copied into the returned vector.
 */
#include "tools/art/ImageFiles.h"

#include <cstdio>
#include <jpeglib.h>

#include <cstdlib>
#include <stdexcept>

namespace art
{
std::vector<std::uint8_t> encodeJpeg (const RgbaPixels& image, int quality)
{
    jpeg_compress_struct cinfo {};
    jpeg_error_mgr jerr {};
    cinfo.err = jpeg_std_error (&jerr);
    jpeg_create_compress (&cinfo);

    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest (&cinfo, &buffer, &size);

    cinfo.image_width = static_cast<JDIMENSION> (image.width);
    cinfo.image_height = static_cast<JDIMENSION> (image.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Picks its defaults from in_color_space, so that must be set before; it also resets the
    // settings below, so they must come after.
    jpeg_set_defaults (&cinfo);
    // The integer DCT gives the same bytes whichever SIMD path the library picks; the float
    // one does not.
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.optimize_coding = TRUE;
    cinfo.write_JFIF_header = TRUE;
    cinfo.density_unit = 1;
    cinfo.X_density = 72;
    cinfo.Y_density = 72;
    jpeg_set_quality (&cinfo, quality, TRUE);
    jpeg_start_compress (&cinfo, TRUE);

    std::vector<std::uint8_t> row (static_cast<std::size_t> (image.width) * 3);
    // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
    while (cinfo.next_scanline < cinfo.image_height)
    {
        const auto* src = image.bytes.data() + static_cast<std::size_t> (cinfo.next_scanline) * static_cast<std::size_t> (image.width) * 4;
        for (int x = 0; x < image.width; ++x)
            for (int c = 0; c < 3; ++c)
                row[static_cast<std::size_t> (x * 3 + c)] = src[x * 4 + c];
        JSAMPROW rowPointer = row.data();
        jpeg_write_scanlines (&cinfo, &rowPointer, 1);
    }

    // Flushes the remaining data and stores the final buffer and size, so neither may be read
    // earlier.
    jpeg_finish_compress (&cinfo);
    jpeg_destroy_compress (&cinfo);
    std::vector<std::uint8_t> out (buffer, buffer + size);
    // The library allocated this with malloc and leaves freeing it to the caller.
    std::free (buffer);
    return out;
}
} // namespace art
