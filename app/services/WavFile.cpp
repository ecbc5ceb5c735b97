/*
 * Turns WAV files into float sample buffers and back, answering bad input with false and one line
 * of text. Reading works in stages on a single open descriptor: check the file type, walk the
 * chunks, validate the format, bound the sample count, and only then allocate, read and decode.
 * The caller's buffer and rate are assigned last, so each earlier return leaves them alone.
 * Writing checks the target, rate and shape, forms the complete file in memory and hands the bytes
 * to SafeFileWriter. Both directions share the bounds in WavLimits, and nothing is kept between
 * calls.
 */
#include "app/services/WavFile.h"

#include "app/services/SafeFileWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cmn
{
namespace
{
constexpr int waveFormatPcm = 1;
constexpr int waveFormatFloat = 3;
constexpr int waveFormatExtensible = 0xfffe;
constexpr juce::int64 chunkHeaderBytes = 8;
constexpr juce::int64 riffHeaderBytes = 12;
constexpr size_t extensibleFormatBytes = 40;

juce::String systemError (int code)
{
    return juce::String (std::strerror (code));
}

/** An open file descriptor, closed on leaving scope. */
struct Descriptor
{
    // -1 means nothing is open, which is also what a failed ::open returns, so the destructor then
    // has nothing to close. A copy would close the same descriptor twice: keep one owner.
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close (fd);
    }
};

// WAV numbers are little-endian, and building them byte by byte needs no alignment and works on
// any host. The bytes 0x44 0xac give 0x44 + 0xac00 = 44100.
std::uint16_t readU16 (const unsigned char* p) noexcept { return (std::uint16_t) (p[0] | (p[1] << 8)); }

// Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more shifted by 24
// would not fit.
std::uint32_t readU32 (const unsigned char* p) noexcept
{
    return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16) | ((std::uint32_t) p[3] << 24);
}

/** Reads exactly count bytes at offset; false on a short read or an error. */
bool readAt (int fd, void* destination, size_t count, juce::int64 offset) noexcept
{
    auto* out = static_cast<char*> (destination);

    // One pread may deliver less than was asked for, above all on large data chunks, so the loop
    // moves the pointer, count and offset on by what arrived.
    while (count > 0)
    {
        const auto got = ::pread (fd, out, count, (off_t) offset);

        if (got < 0 && errno == EINTR)
            continue;

        // Zero means the file ended before count bytes were read. Unlike a negative result, it
        // does not set errno.
        if (got <= 0)
            return false;

        out += got;
        count -= (size_t) got;
        offset += got;
    }

    return true;
}

// Filled in by parseFormat, field by field as it checks, so the values may be relied on only after
// it returned an empty reason.
struct WavFormat
{
    int encoding = 0; // waveFormatPcm or waveFormatFloat
    int channels = 0;
    std::uint32_t rateHz = 0;
    int blockAlign = 0;
    int bitsPerSample = 0;
};

/** Checks a format chunk's body; empty when it is usable, else the reason. */
juce::String parseFormat (const unsigned char* body, size_t size, WavFormat& format)
{
    // The fixed fields take up bytes 0 to 15. readWavFile refuses a format chunk shorter than 16
    // bytes, so these reads need no size check here.
    int tag = readU16 (body);
    format.channels = readU16 (body + 2); // unsigned: 65535 is 65535, not -1
    format.rateHz = readU32 (body + 4);
    format.blockAlign = readU16 (body + 12);
    format.bitsPerSample = readU16 (body + 14);

    if (tag == waveFormatExtensible)
    {
        // size is what was really read from the file. Without this check a short chunk would have
        // its sub-format taken from the zero fill of the caller's array.
        if (size < extensibleFormatBytes)
            return "has an extensible format chunk that is cut short";
        tag = readU16 (body + 24); // the sub-format's first two bytes are the plain format tag
    }

    if (tag != waveFormatPcm && tag != waveFormatFloat)
        return "is encoded in format " + juce::String (tag) + " (only PCM and floating-point WAV are read)";

    format.encoding = tag;
    const int bits = format.bitsPerSample;
    const bool bitsUsable = tag == waveFormatPcm ? (bits == 8 || bits == 16 || bits == 24 || bits == 32)
                                                 : (bits == 32 || bits == 64);
    if (! bitsUsable)
        return "has " + juce::String (bits) + "-bit samples in format " + juce::String (tag) + ", which is not read";

    if (format.channels < 1 || format.channels > WavLimits::maxChannels)
        return "claims " + juce::String (format.channels) + " channels (1 to " + juce::String (WavLimits::maxChannels)
             + " are read)";

    if (! isUsableSampleRate ((double) format.rateHz))
        return "claims a rate of " + juce::String ((juce::int64) format.rateHz) + " Hz (8000 to 768000 Hz are read)";

    // Two channels of 24 bits must claim 2 * 24 / 8 = 6 bytes per frame. Decoding steps through
    // the data by this number and the frame count is divided by it; with the checks above it
    // cannot be zero here.
    if (format.blockAlign != format.channels * bits / 8)
        return "claims " + juce::String (format.blockAlign) + " bytes per frame for " + juce::String (format.channels)
             + " channels of " + juce::String (bits) + " bits";

    return {};
}

// Integer samples are divided by half their range, so the lowest value becomes -1.0 and the
// highest lands at or just below 1.0. Floating-point samples are not scaled or clipped. p must
// point at a whole sample in a format that parseFormat accepted.
float decodeSample (const unsigned char* p, const WavFormat& format) noexcept
{
    if (format.encoding == waveFormatFloat)
    {
        if (format.bitsPerSample == 32)
        {
            const auto bits = readU32 (p);
            float value;
            std::memcpy (&value, &bits, sizeof (value));
            return value;
        }

        const auto bits = (std::uint64_t) readU32 (p) | ((std::uint64_t) readU32 (p + 4) << 32);
        double value;
        std::memcpy (&value, &bits, sizeof (value));
        return (float) value;
    }

    switch (format.bitsPerSample)
    {
        // 8-bit WAV samples are unsigned with silence at 128: 0 gives -1.0, 128 gives 0.0 and 255
        // gives 127/128.
        case 8: return ((float) p[0] - 128.0f) / 128.0f;
        case 16: return (float) (std::int16_t) readU16 (p) / 32768.0f;
        case 24:
        {
            const auto u = (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16);
            // Moves the 24-bit sign bit to the top of the word and shifts back down to extend it:
            // 0xffffff becomes 0xffffff00, which is -256, and then -1.
            const auto s = (std::int32_t) (u << 8) >> 8;
            return (float) s / 8388608.0f;
        }
        default: return (float) ((double) (std::int32_t) readU32 (p) / 2147483648.0);
    }
}

} // namespace

bool isUsableSampleRate (double rateHz) noexcept
{
    return std::isfinite (rateHz) && rateHz >= WavLimits::minRateHz && rateHz <= WavLimits::maxRateHz;
}

bool readWavFile (const juce::File& file, juce::AudioBuffer<float>& buffer, double& sampleRateHz, juce::String& error)
{
    const auto path = file.getFullPathName();
    const auto refuse = [&] (const juce::String& reason)
    {
        error = path + " " + reason;
        return false;
    };

    // Non-blocking, so that a FIFO given as input is refused rather than waited on.
    Descriptor in;
    in.fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in.fd < 0)
        return refuse ("cannot be opened: " + systemError (errno));

    struct stat info {};
    // Asks the open descriptor and not the path, so the file that is checked is the one that is
    // read, even if the path is changed meanwhile.
    if (::fstat (in.fd, &info) != 0)
        return refuse ("cannot be read: " + systemError (errno));

    if (! S_ISREG (info.st_mode))
        return refuse ("is not a regular file");

    const juce::int64 fileBytes = (juce::int64) info.st_size;
    unsigned char header[riffHeaderBytes];

    if (fileBytes < riffHeaderBytes || ! readAt (in.fd, header, sizeof (header), 0))
        return refuse ("is too short to be a WAV file");

    if (std::memcmp (header, "RIFF", 4) != 0 || std::memcmp (header + 8, "WAVE", 4) != 0)
        return refuse ("is not a RIFF WAVE file");

    // The RIFF size is often wrong in files from streaming writers: the chunks are checked
    // against the file's real length instead.
    WavFormat format;
    bool haveFormat = false, haveData = false;
    juce::int64 dataStart = 0, dataBytes = 0;

    // Stops as soon as both chunks are known, so what follows them is not examined. They may come
    // in either order, because the data is only located here and decoded later. A repeated format
    // or data chunk is skipped like an unknown one: the first counts. Each pass moves on by at
    // least the 8 header bytes, so even empty chunks cannot stall the walk.
    for (juce::int64 position = riffHeaderBytes; position + chunkHeaderBytes <= fileBytes && ! (haveFormat && haveData);)
    {
        unsigned char chunk[chunkHeaderBytes];
        if (! readAt (in.fd, chunk, sizeof (chunk), position))
            return refuse ("cannot be read: " + systemError (errno));

        // Widened to 64 bits, so that a claimed size near 4 GiB can be added to a position without
        // wrapping.
        const auto size = (juce::int64) readU32 (chunk + 4);
        const auto body = position + chunkHeaderBytes;
        const auto available = fileBytes - body;
        const juce::String id (reinterpret_cast<const char*> (chunk), 4);

        if (std::memcmp (chunk, "fmt ", 4) == 0 && ! haveFormat)
        {
            if (size < 16 || size > available)
                return refuse ("has a format chunk that is cut short");

            unsigned char fmt[extensibleFormatBytes] {};
            // A longer format chunk is legal; only its first 40 bytes matter to parseFormat, and
            // the walk still skips its full size.
            const auto toRead = (size_t) std::min<juce::int64> (size, (juce::int64) sizeof (fmt));
            if (! readAt (in.fd, fmt, toRead, body))
                return refuse ("cannot be read: " + systemError (errno));

            const auto reason = parseFormat (fmt, toRead, format);
            if (reason.isNotEmpty())
                return refuse (reason);

            haveFormat = true;
        }
        else if (std::memcmp (chunk, "data", 4) == 0 && ! haveData)
        {
            if (size > available)
                return refuse ("is truncated: its data chunk claims " + juce::String (size) + " bytes, the file holds "
                               + juce::String (available));
            dataStart = body;
            dataBytes = size;
            haveData = true;
        }
        else if (size > available)
        {
            return refuse ("is damaged: a chunk runs past the end of the file");
        }

        // Chunks start on even offsets, so an odd size is followed by one padding byte: a 5-byte
        // body at 20 puts the next header at 26, not 25.
        position = body + size + (size & 1);
    }

    if (! haveFormat)
        return refuse ("has no format chunk");

    if (! haveData)
        return refuse ("has no data chunk");

    // The division drops an incomplete last frame: 10 bytes at 4 per frame are 2 frames.
    const juce::int64 frames = dataBytes / format.blockAlign;
    if (frames == 0)
        return refuse ("holds no samples");

    // Must come before the allocation and the cast of frames to int below. With at least one
    // channel, it holds frames to 2^28, which fits an int.
    if (frames * format.channels > WavLimits::maxSamples)
        return refuse ("holds " + juce::String (frames) + " frames of " + juce::String (format.channels)
                       + " channels, more than the tools take (" + juce::String (WavLimits::maxSamples) + " samples)");

    const auto bytes = (size_t) (frames * format.blockAlign);
    juce::HeapBlock<unsigned char> raw;
    juce::AudioBuffer<float> decoded;

    // The two allocations fail differently: AudioBuffer throws, while this HeapBlock is left null,
    // which is tested after the block.
    try
    {
        raw.malloc (bytes);
        decoded.setSize (format.channels, (int) frames);
    }
    catch (const std::bad_alloc&)
    {
        return refuse ("does not fit in memory");
    }

    if (raw == nullptr)
        return refuse ("does not fit in memory");

    if (! readAt (in.fd, raw.get(), bytes, dataStart))
        return refuse ("cannot be read to its end: " + systemError (errno != 0 ? errno : EIO));

    const int bytesPerSample = format.bitsPerSample / 8;
    // The file interleaves its channels and the buffer keeps them apart. Channel ch starts ch
    // samples into the first frame and then advances a whole frame at a time: in 16-bit stereo,
    // channel 1 reads bytes 2, 6, 10 and so on.
    for (int ch = 0; ch < format.channels; ++ch)
    {
        float* out = decoded.getWritePointer (ch);
        const unsigned char* p = raw.get() + (size_t) ch * (size_t) bytesPerSample;

        for (juce::int64 i = 0; i < frames; ++i, p += format.blockAlign)
            out[i] = decodeSample (p, format);
    }

    buffer = std::move (decoded);
    sampleRateHz = (double) format.rateHz;
    return true;
}

bool canReplaceFile (const juce::File& target, juce::String& error)
{
    if (target == juce::File())
    {
        error = "no output file given";
        return false;
    }

    juce::File resolved;
    if (const auto r = SafeFileWriter::resolveTarget (target, resolved); r.failed())
    {
        error = r.getErrorMessage();
        return false;
    }

    // Looks at the folder of the resolved file, since that is where the write happens, while the
    // message names the path the user gave.
    if (! resolved.getParentDirectory().isDirectory())
    {
        error = "cannot write " + target.getFullPathName() + ": its folder does not exist";
        return false;
    }

    return true;
}

bool writeFloatWavFile (const juce::File& target, const juce::AudioBuffer<float>& buffer, int numFrames,
                        double sampleRateHz, juce::String& error)
{
    // Repeated here although tools may have called it earlier, because the target can change while
    // they work.
    if (! canReplaceFile (target, error))
        return false;

    if (! isUsableSampleRate (sampleRateHz))
    {
        error = "cannot write a WAV at " + juce::String (sampleRateHz) + " Hz (8000 to 768000 Hz)";
        return false;
    }

    // numFrames may be smaller than the buffer, in which case the rest is not written, but never
    // larger, which would read past its end. Zero passes.
    if (buffer.getNumChannels() < 1 || buffer.getNumChannels() > WavLimits::maxChannels || numFrames < 0
        || numFrames > buffer.getNumSamples())
    {
        error = "cannot write " + juce::String (buffer.getNumChannels()) + " channels of " + juce::String (numFrames)
              + " frames as a WAV";
        return false;
    }

    // The whole file is formed in memory first, so that writing it is one checked stream of bytes.
    juce::MemoryBlock image;
    {
        // This inner scope matters: the writer has to be destroyed before image is read, or the
        // header and the stream's last bytes might be missing from it. A depth of 32 bits makes
        // JUCE's WAV writer store floats.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::MemoryOutputStream (image, false), sampleRateHz,
                                 (unsigned int) buffer.getNumChannels(), 32, {}, 0));

        if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (buffer, 0, numFrames))
        {
            error = "cannot form a 32-bit float WAV of " + juce::String (numFrames) + " frames";
            return false;
        }
    } // the writer completes the header as it closes

    // The tools report the failure themselves, in their own words.
    const auto written = SafeFileWriter::write (target, image.getData(), image.getSize(), SafeFileWriter::Report::toCallerOnly);
    if (written.failed())
    {
        error = written.getErrorMessage();
        return false;
    }

    return true;
}
} // namespace cmn
