#pragma once

#include "amp/model/ModelData.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace juce
{
class MemoryInputStream;
class OutputStream;
class MemoryBlock;
} // namespace juce

namespace nmdl
{

/** Readers and writers of the three forms a model block can take:
    - a "VNFW" pack: magic, version byte, int32 record count, then per entry one "VNMB" record
      followed by a float32 knob position;
    - a single "VNMB" record (little-endian, no padding; the field order is in ModelFormats.cpp);
    - anything else: JSON model text (UTF-8, ending at the first zero byte or the block's end).

    Everything here runs on a loader or tool thread; it allocates and never throws. */

enum class RecordStatus
{
    ok,
    badMagic,  ///< the first four bytes are not "VNMB"; only the magic was consumed
    truncated  ///< the block ended inside the record (or a count exceeds the bytes left):
               ///< the description must not be used
};

/** Reads one "VNMB" record at the stream's position into `data` (which should be
    default-constructed) and leaves the stream after its last layer-array entry. */
[[nodiscard]] RecordStatus readModelRecord (ModelData& data, juce::MemoryInputStream& stream);

/** The outcome of decoding a block: the descriptions in order, or a failure text
    ("Unable to load firmware", "Unable to parse firmware", "Unable to allocate firmware"). */
struct DecodedModels
{
    std::vector<ModelData> descriptions;
    std::string failure;

    bool succeeded() const noexcept { return failure.empty(); }
};

/** Tells the three forms apart by the first four bytes and decodes every description.
    A failure gives no descriptions at all. */
[[nodiscard]] DecodedModels decodeModelBlock (const void* data, size_t sizeBytes);

/** Reads JSON model text (one JSON object; text after it is an error). */
[[nodiscard]] std::optional<ModelData> readModelJson (const std::string& text, std::string* failureReason = nullptr);

/** Splits a JSON "version" text into major, minor, patch; none when fewer than three parts remain. */
[[nodiscard]] std::optional<std::vector<int32_t>> parseVersionText (const std::string& versionText);

/** Appends one "VNMB" record. Fails (false) only when the stream refuses bytes. */
[[nodiscard]] bool writeModelRecord (const ModelData& data, juce::OutputStream& stream);

/** A complete "VNFW" pack of the descriptions, each followed by its knob_position. */
[[nodiscard]] juce::MemoryBlock writeModelPack (const std::vector<ModelData>& descriptions, uint8_t packVersion = 1);

/** JSON model text of one description; none when the architecture has no JSON name
    or a layer array's kind cannot be expressed (kind 2 and above). Weights keep every bit. */
[[nodiscard]] std::optional<std::string> writeModelJson (const ModelData& data);

} // namespace nmdl
