#pragma once

#include <juce_graphics/juce_graphics.h>

namespace cmn
{
/** A new image of widthPixels x heightPixels resampled from source with a separable Lanczos-3
    filter (radius 3 source pixels when enlarging, widened by the reduction factor when
    shrinking, so a reduction averages every source pixel it covers), 8 bits per channel.

    - ARGB in gives ARGB out (the framework's premultiplied pixels are filtered as they are, so
      edges of transparent areas keep no colour fringe); RGB in gives ARGB (opaque) out.
    - A null source, another pixel format (single channel) or a size below 1 gives a null image.
    - The filter's weights are normalised per output pixel and edges repeat the border pixel,
      so a flat picture stays exactly flat; the negative lobes' overshoot is clamped.

    Pure function of its inputs (no shared state): any thread. Allocates the result and a
    working buffer of widthPixels floats per channel for each source row that one output
    row's filter spans. */
juce::Image resizeImageHighQuality (const juce::Image& source, int widthPixels, int heightPixels);
} // namespace cmn
