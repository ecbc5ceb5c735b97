#pragma once

#include <cstddef>

namespace cmn
{

/** Writes one byte of every page of a buffer back to itself, so that the kernel maps the pages
    now, on the calling thread, and not on the first write of the audio thread. Fresh memory from
    the allocator is often not mapped yet even after it was "zeroed" (a zeroing calloc leaves new
    pages alone), and a page fault on the audio thread costs microseconds. Keeps the contents.
    For preparing and loading threads; pointless (but harmless) on memory already in use. */
inline void touchPages (void* data, std::size_t bytes) noexcept
{
    if (data == nullptr || bytes == 0)
        return;
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer keeps shadow words for every 8 bytes and maps their pages lazily too:
    // write every word, so that the audio thread's accesses find their shadow mapped.
    constexpr std::size_t strideBytes = 8;
#else
    // Smaller than or equal to every page size Linux uses, so no page is skipped.
    constexpr std::size_t strideBytes = 4096;
#endif
    auto* p = static_cast<volatile unsigned char*> (data);
    for (std::size_t i = 0; i < bytes; i += strideBytes)
        p[i] = p[i];
    p[bytes - 1] = p[bytes - 1];
}

/** touchPages over a container's elements (std::vector, Eigen matrices, anything with data() and size()). */
template <typename Container>
void touchPagesOf (Container& c) noexcept
{
    touchPages (c.data(), sizeof (*c.data()) * (std::size_t) c.size());
}

} // namespace cmn

namespace cmn
{

/** touchPages over every channel of an audio buffer (juce::AudioBuffer), without changing its
    contents or its "is clear" state. */
template <typename AudioBufferType>
void touchPagesOfChannels (AudioBufferType& buffer) noexcept
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        touchPages (const_cast<void*> (static_cast<const void*> (buffer.getReadPointer (ch))),
                    sizeof (*buffer.getReadPointer (ch)) * (std::size_t) buffer.getNumSamples());
}

} // namespace cmn
