#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

/** One impulse response of the bank at one position along a distance row: 32-bit float samples,
    one channel, little-endian, at the bank's rate. */
struct CabIrItem
{
    std::int32_t id = 0;
    std::int32_t rawSize = 0;
    juce::MemoryBlock data;
    juce::String name;

    int getNumSamples() const noexcept { return static_cast<int> (data.getSize() / sizeof (float)); }
    /** Sample i (0 <= i < getNumSamples()). */
    float getSample (int i) const noexcept;
};

/** One distance row of a microphone group: its items, ordered by position. */
struct CabMicDistance
{
    std::int32_t id = 0;
    std::vector<CabIrItem> items;
};

/** All captures of one microphone model, by distance row. */
struct CabMicGroup
{
    std::int32_t micId = 0;
    std::vector<CabMicDistance> distances;
};

/** The decoded cabinet bank ("VNCB").

    File layout (little-endian): "VNCB"; int16 version (>= 1); bank id, info text 1, info text 2
    (zero-terminated UTF-8); float64 level offset in dB; int32 group count; per group: int32 mic
    id, int32 row count; per row: int32 distance id, int32 item count; per item: int32 id, int32 raw
    size (> 0: the data is a zlib stream inflating to that many bytes), int32 stored size, the data,
    a zero-terminated name; then int32 longest IR length and "VNCB" again.

    Decoding trusts no count or size: counts larger than the remaining bytes could hold, grids of
    more than 101 rows or items, inflated sizes beyond what zlib can produce from the stored bytes,
    and items that inflate to another size than announced are all rejected as a damaged bank.
    Read-only once built; any thread may read it. */
class CabIrBank
{
public:
    struct DecodeResult
    {
        std::unique_ptr<CabIrBank> bank;
        juce::String error; // "Invalid file format", "Invalid file version" or "Invalid cab file"
    };

    /** Decodes an inflated bank. Allocates; not for the audio thread. */
    [[nodiscard]] static DecodeResult decode (const void* bytes, std::size_t numBytes);

    static constexpr double bankSampleRate = 44100.0;
    /** Rows and items are addressed by integer positions 0..100, so no grid holds more than 101. */
    static constexpr int maxGridCells = 101;
    /** Largest sample block of one item (16 MiB: minutes of audio; the real IRs are ~40 kB). */
    static constexpr std::int32_t maxItemBytes = 16 * 1024 * 1024;

    juce::String bankId;
    juce::String infoText1, infoText2;
    std::map<std::int32_t, CabMicGroup> micGroups;
    std::int32_t maxIrLength = 0;
    double irSampleRate = bankSampleRate;
    double levelOffsetDb = 0.0;
};
