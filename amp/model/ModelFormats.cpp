/*
 * Reads and writes model descriptions in three forms: a single binary record, a pack of records
 * each followed by a knob position, and JSON text. decodeModelBlock picks the form from the first
 * four bytes and falls back to JSON when neither magic matches. The binary readers share one
 * stream, whose position carries over from record to record, and a sticky flag reports missing
 * data after the fact instead of at each field. The JSON path throws internally, and readModelJson
 * turns that into an empty result. The record's fields carry no tags, so reader and writer must
 * keep exactly the same order.
 */
#include "amp/model/ModelFormats.h"

#include <juce_core/juce_core.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

namespace nmdl
{

namespace
{
// The arrays also hold a terminating zero; only the first four characters are written or compared.
constexpr char packMagic[] = "VNFW";
constexpr char recordMagic[] = "VNMB";
constexpr const char* loadFailureText = "Unable to load firmware";
constexpr const char* parseFailureText = "Unable to parse firmware";
constexpr const char* allocateFailureText = "Unable to allocate firmware";

//==============================================================================
// Little-endian reads that notice when the block ends: a record cut short must fail the load
// instead of reading as zeros. Every value that does not fit reads as 0 and marks the reader.
class RecordReader
{
public:
    explicit RecordReader (juce::MemoryInputStream& s) : stream (s) {}

    bool has (int64_t bytes) const { return bytes >= 0 && stream.getNumBytesRemaining() >= bytes; }

    uint8_t byte()
    {
        // The check comes first in each read, because the stream itself would not report that its
        // data had run out.
        if (! require (1))
            return 0;
        return (uint8_t) stream.readByte();
    }
    bool boolean() { return byte() != 0; }
    int32_t int32() { return require (4) ? (int32_t) stream.readInt() : 0; }
    float float32() { return require (4) ? stream.readFloat() : 0.0f; }
    double float64() { return require (8) ? stream.readDouble() : 0.0; }

    std::optional<double> optionalDouble()
    {
        // One flag byte, and the eight-byte value only when the flag is set, so an absent value
        // takes one byte and a present one nine.
        if (! boolean())
            return std::nullopt;
        return float64();
    }

    // Resizes and fills a vector of 4-byte values in one bulk read, after checking that the
    // bytes are there, so an absurd count never allocates.
    template <typename T>
    void bulk (std::vector<T>& values, int32_t count)
    {
        // The byte swap below works on 32-bit words, and the size arithmetic assumes four bytes
        // per element.
        static_assert (sizeof (T) == 4, "4-byte values only");
        values.clear();
        // A zero or negative count means an empty vector and does not mark the reader as
        // truncated.
        if (count <= 0)
            return;
        // Widened before multiplying: a count of 1073741824 times 4 would not fit an int32.
        if (! require ((int64_t) count * 4))
            return;
        values.resize ((size_t) count);
        stream.read (values.data(), count * 4);
        // The data is little-endian, so just big-endian hosts go on to swap each value.
        if constexpr (! juce::ByteOrder::isBigEndian())
            return;
        for (auto& v : values)
        {
            uint32_t bits;
            // Copied through an integer, since a swapped pattern held as a float might be altered
            // on the way.
            std::memcpy (&bits, &v, 4);
            bits = juce::ByteOrder::swap (bits);
            std::memcpy (&v, &bits, 4);
        }
    }

    // Sticky: once set it stays set, so a caller can read a whole run of fields and test it once
    // at the end.
    bool truncated = false;

private:
    bool require (int64_t bytes)
    {
        if (truncated || ! has (bytes))
        {
            truncated = true;
            // Moving to the end leaves no bytes for a later reader on the same stream, so nothing
            // is decoded from the middle of a broken field.
            stream.setPosition (stream.getTotalLength());
            return false;
        }
        return true;
    }

    juce::MemoryInputStream& stream;
};

bool readMagic (juce::MemoryInputStream& stream, const char* magic)
{
    // Uses up the four bytes even when they do not match. A stream with fewer than four left
    // counts as a mismatch.
    char bytes[4] = {};
    const auto got = stream.read (bytes, 4);
    return got == 4 && std::memcmp (bytes, magic, 4) == 0;
}

void readLayerArray (RecordReader& in, std::vector<LayerArraySpec>& layers)
{
    LayerArraySpec arrayDesc;
    arrayDesc.kind = in.byte();
    // Only kinds 0 and 1 describe a layer array; any other kind is a one-byte placeholder.
    if (arrayDesc.kind >= 2)
        return;
    // From here on the order is the file layout and must mirror writeModelRecord.
    arrayDesc.input_size = in.int32();
    arrayDesc.condition_size = in.int32();
    arrayDesc.head_size = in.int32();
    arrayDesc.channels = in.int32();
    arrayDesc.kernel_size = in.int32();
    // The count is read as the argument, so it is taken from the stream before bulk() reads the
    // values that follow it.
    in.bulk (arrayDesc.dilations, in.int32());
    arrayDesc.activation = in.int32();
    arrayDesc.gated = in.boolean();
    arrayDesc.head_bias = in.boolean();
    // An array cut short is dropped, not stored with zeros in its last fields.
    if (! in.truncated)
        layers.push_back (std::move (arrayDesc));
}

//==============================================================================
// JSON model text.
using Json = nlohmann::json;

// Not derived from std::exception, so readModelJson needs a handler of its own for it, apart from
// the one for the library's errors.
struct JsonFailure
{
    std::string reason;
};

// noreturn lets the converters below end in this call without returning a value.
[[noreturn]] void jsonFail (const std::string& reason)
{
    throw JsonFailure { reason };
}

// Returns a reference into the parsed document, which is valid only while that document lives.
const Json& requireKey (const Json& object, const char* key)
{
    if (! object.is_object())
        jsonFail (std::string ("not an object where \"") + key + "\" is read");
    const auto it = object.find (key);
    if (it == object.end())
        jsonFail (std::string ("missing key \"") + key + "\"");
    return *it;
}

// Integers may be written as any JSON number (a fraction is truncated) or as a boolean, as the
// JSON library converts them; values outside int32 are refused rather than wrapped.
int32_t toInt (const Json& value, const char* what)
{
    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;
    // The library counts unsigned numbers as integers too. They are kept for the next branch,
    // because one above the int64 range would turn negative if fetched as int64.
    if (value.is_number_integer() && ! value.is_number_unsigned())
    {
        const auto v = value.get<int64_t>();
        if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max())
            return (int32_t) v;
    }
    else if (value.is_number_unsigned())
    {
        const auto v = value.get<uint64_t>();
        if (v <= (uint64_t) std::numeric_limits<int32_t>::max())
            return (int32_t) v;
    }
    else if (value.is_number_float())
    {
        // The fraction is cut before the range test, so 2147483647.9 is accepted as 2147483647 and
        // 2147483648.0 is refused.
        const double v = std::trunc (value.get<double>());
        if (v >= -2147483648.0 && v <= 2147483647.0)
            return (int32_t) v;
    }
    // Reached by numbers out of range as well as by values that are no number at all.
    jsonFail (std::string ("\"") + what + "\" is not an integer in range");
}

double toDouble (const Json& value, const char* what)
{
    if (value.is_number() || value.is_boolean())
        return value.get<double>();
    jsonFail (std::string ("\"") + what + "\" is not a number");
}

float toFloat (const Json& value, const char* what)
{
    const double v = toDouble (value, what);
    // Tested as a double, because converting a value beyond the float range, such as 1e39, is
    // undefined.
    if (std::abs (v) > (double) FLT_MAX)
        jsonFail (std::string ("\"") + what + "\" does not fit a float");
    return (float) v;
}

bool toBool (const Json& value, const char* what)
{
    // Stricter than toInt: 0 and 1 do not pass for false and true.
    if (! value.is_boolean())
        jsonFail (std::string ("\"") + what + "\" is not a boolean");
    return value.get<bool>();
}

std::string toText (const Json& value, const char* what)
{
    if (! value.is_string())
        jsonFail (std::string ("\"") + what + "\" is not a text");
    return value.get<std::string>();
}

std::vector<int32_t> toIntArray (const Json& value, const char* what)
{
    if (! value.is_array())
        jsonFail (std::string ("\"") + what + "\" is not an array");
    std::vector<int32_t> result;
    result.reserve (value.size());
    for (const auto& element : value)
        result.push_back (toInt (element, what));
    return result;
}

std::optional<double> optionalNumber (const Json& metadata, const char* key)
{
    // A missing key and an explicit null both mean "not given"; a value of another type fails the
    // load. The caller has made sure that metadata is an object.
    const auto it = metadata.find (key);
    if (it == metadata.end() || it->is_null())
        return std::nullopt;
    if (! it->is_number())
        jsonFail (std::string ("metadata \"") + key + "\" is not a number");
    return it->get<double>();
}

int32_t leadingInteger (const std::string& part)
{
    // Skips leading spaces, takes an optional sign, then digits up to the first other character:
    // "7-beta" gives 7, "-3" gives -3, and a part without leading digits gives 0.
    size_t i = 0;
    while (i < part.size() && std::isspace ((unsigned char) part[i]))
        ++i;
    bool negative = false;
    if (i < part.size() && (part[i] == '+' || part[i] == '-'))
        negative = part[i++] == '-';
    int64_t value = 0;
    // Capped after each digit so that a long run of digits cannot overflow. The cap is one above
    // the int32 maximum so that -2147483648 can still be formed; the final clamp brings a positive
    // value back to 2147483647.
    for (; i < part.size() && std::isdigit ((unsigned char) part[i]); ++i)
        value = std::min<int64_t> (value * 10 + (part[i] - '0'), (int64_t) std::numeric_limits<int32_t>::max() + 1);
    value = negative ? -value : value;
    return (int32_t) std::clamp<int64_t> (value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
}

void readConfig (ModelData& d, const Json& root)
{
    // The names map to the same codes that binary records store. An unknown name fails here,
    // whereas a record keeps an unknown code.
    const std::string architecture = toText (requireKey (root, "architecture"), "architecture");
    if (architecture == "WaveNet")
        d.architecture = 1;
    else if (architecture == "ConvNet")
        d.architecture = 4;
    else if (architecture == "LSTM")
        d.architecture = 5;
    else if (architecture == "Linear")
        d.architecture = 6;
    else
        jsonFail ("unknown architecture \"" + architecture + "\"");

    const Json& config = requireKey (root, "config");
    if (! config.is_object())
        jsonFail ("\"config\" is not an object");

    switch (d.architecture)
    {
        case 1:
        {
            const auto head = config.find ("head");
            // Just the presence of a head is kept; what it contains is not read.
            d.head = head != config.end() && ! head->is_null();
            d.head_scale = toFloat (requireKey (config, "head_scale"), "head_scale");
            const auto layers = config.find ("layers");
            // Missing layers leave the list empty and are no parse error; the model factory
            // refuses such a WaveNet later.
            if (layers == config.end())
                break;
            if (! layers->is_array())
                jsonFail ("\"layers\" is not an array");
            for (const auto& element : *layers)
            {
                LayerArraySpec arrayDesc;
                arrayDesc.kind = 1;
                // An unknown activation name is stored as 0 and does not fail the parse; a value
                // that is not text does.
                arrayDesc.activation = activationCodeFromName (toText (requireKey (element, "activation"), "activation").c_str());
                arrayDesc.input_size = toInt (requireKey (element, "input_size"), "input_size");
                arrayDesc.condition_size = toInt (requireKey (element, "condition_size"), "condition_size");
                arrayDesc.head_size = toInt (requireKey (element, "head_size"), "head_size");
                arrayDesc.channels = toInt (requireKey (element, "channels"), "channels");
                arrayDesc.kernel_size = toInt (requireKey (element, "kernel_size"), "kernel_size");
                arrayDesc.dilations = toIntArray (requireKey (element, "dilations"), "dilations");
                arrayDesc.gated = toBool (requireKey (element, "gated"), "gated");
                arrayDesc.head_bias = toBool (requireKey (element, "head_bias"), "head_bias");
                d.layers.push_back (std::move (arrayDesc));
            }
            break;
        }
        case 4:
            d.channels = toInt (requireKey (config, "channels"), "channels");
            d.batchnorm = toBool (requireKey (config, "batchnorm"), "batchnorm");
            d.dilations = toIntArray (requireKey (config, "dilations"), "dilations");
            // An empty ConvNet list fails here already, while a WaveNet array with an empty list
            // is left for the factory to refuse.
            if (d.dilations.empty())
                jsonFail ("ConvNet without dilations");
            d.activation = activationCodeFromName (toText (requireKey (config, "activation"), "activation").c_str());
            break;
        case 5:
            d.num_layers = toInt (requireKey (config, "num_layers"), "num_layers");
            d.input_size = toInt (requireKey (config, "input_size"), "input_size");
            d.hidden_size = toInt (requireKey (config, "hidden_size"), "hidden_size");
            break;
        case 6:
            d.receptive_field = toInt (requireKey (config, "receptive_field"), "receptive_field");
            d.bias = toBool (requireKey (config, "bias"), "bias");
            break;
        default: break;
    }
}

ModelData readJsonDescription (const std::string& text)
{
    // Strict parse of one value: text after it is a syntax error. Exceptions of the library
    // are caught by the caller.
    const Json root = Json::parse (text);
    if (root.is_null())
        jsonFail ("null document");
    if (! root.is_object())
        jsonFail ("the document is not an object");

    ModelData d;
    // The text needs at least three non-blank parts, so the indices 0 to 2 below exist.
    const auto version = parseVersionText (toText (requireKey (root, "version"), "version"));
    if (! version)
        jsonFail ("\"version\" has fewer than three parts");
    d.version_major = (*version)[0];
    d.version_minor = (*version)[1];
    d.version_patch = (*version)[2];

    const Json& weights = requireKey (root, "weights");
    if (! weights.is_array() || weights.empty())
        jsonFail ("\"weights\" is missing or empty");
    d.weights.reserve (weights.size());
    for (const auto& w : weights)
    {
        // One element of another type fails the whole document; toFloat then refuses numbers
        // beyond the float range.
        if (! w.is_number())
            jsonFail ("a weight is not a number");
        d.weights.push_back (toFloat (w, "weights"));
    }

    // Without the key the rate stays at -1, which means "not given". An explicit null is an error
    // here, unlike for the metadata.
    if (const auto rate = root.find ("sample_rate"); rate != root.end())
        d.sample_rate = toDouble (*rate, "sample_rate");

    if (const auto metadata = root.find ("metadata"); metadata != root.end() && ! metadata->is_null())
    {
        if (! metadata->is_object())
            jsonFail ("\"metadata\" is not an object");
        d.loudness = optionalNumber (*metadata, "loudness");
        d.input_level_dbu = optionalNumber (*metadata, "input_level_dbu");
        d.output_level_dbu = optionalNumber (*metadata, "output_level_dbu");
    }

    // Runs last, so a document with several faults reports those in the version, weights or
    // metadata first.
    readConfig (d, root);
    return d;
}
} // namespace

//==============================================================================
RecordStatus readModelRecord (ModelData& d, juce::MemoryInputStream& stream)
{
    // On success the stream is left just behind the record, which is where a pack stores the knob
    // position.
    if (! readMagic (stream, recordMagic))
        return RecordStatus::badMagic;

    RecordReader in (stream);
    d.record_version = in.byte();
    // No read in this sequence is checked on its own. After a shortage the remaining fields come
    // back as zero, false or empty, and the status at the end tells the caller to discard the
    // description.
    in.bulk (d.weights, in.int32());
    d.sample_rate = in.float64();
    d.loudness = in.optionalDouble();
    d.input_level_dbu = in.optionalDouble();
    d.output_level_dbu = in.optionalDouble();
    d.architecture = in.int32();
    d.receptive_field = in.int32();
    d.bias = in.boolean();
    d.channels = in.int32();
    d.batchnorm = in.boolean();
    in.bulk (d.dilations, in.int32());
    d.activation = in.int32();
    d.num_layers = in.int32();
    d.input_size = in.int32();
    d.hidden_size = in.int32();
    d.head = in.boolean();
    d.head_scale = in.float32();

    const int32_t layerCount = in.int32();
    d.layers.clear();
    // The flag ends the loop early when the data runs out, so an absurd count costs no more turns
    // than there are bytes. A negative count reads no arrays. Placeholders are dropped, so the
    // list may end up shorter than the count.
    for (int32_t i = 0; i < layerCount && ! in.truncated; ++i)
        readLayerArray (in, d.layers);

    return in.truncated ? RecordStatus::truncated : RecordStatus::ok;
}

std::optional<std::vector<int32_t>> parseVersionText (const std::string& versionText)
{
    std::vector<std::string> parts;
    std::string current;
    bool quoted = false;
    for (const char c : versionText)
    {
        // Dots between single quotes do not split. The quote characters stay in the part.
        if (c == '\'')
            quoted = ! quoted;
        if (c == '.' && ! quoted)
        {
            parts.push_back (current);
            current.clear();
        }
        else
        {
            current += c;
        }
    }
    // The last part has no dot after it, so it is added once the loop has ended.
    parts.push_back (current);

    std::vector<int32_t> numbers;
    for (const auto& part : parts)
    {
        // An empty part counts as blank and is skipped, so "1..2.3" gives 1, 2 and 3.
        const bool blank = std::all_of (part.begin(), part.end(), [] (char c) { return std::isspace ((unsigned char) c) != 0; });
        if (! blank && numbers.size() < 3)
            numbers.push_back (leadingInteger (part));
        else if (! blank)
            numbers.push_back (0); // a fourth part only counts towards "at least three"
    }
    if (numbers.size() < 3)
        return std::nullopt;
    numbers.resize (3);
    return numbers;
}

std::optional<ModelData> readModelJson (const std::string& text, std::string* failureReason)
{
    try
    {
        // Everything thrown while parsing is caught below, so a caller has just the empty result
        // to test. The reason is written only on failure and only when a target was passed.
        return readJsonDescription (text);
    }
    catch (const JsonFailure& failure)
    {
        if (failureReason != nullptr)
            *failureReason = failure.reason;
    }
    catch (const std::exception& e)
    {
        if (failureReason != nullptr)
            *failureReason = e.what();
    }
    catch (...)
    {
        if (failureReason != nullptr)
            *failureReason = "unknown failure";
    }
    return std::nullopt;
}

DecodedModels decodeModelBlock (const void* data, size_t sizeBytes)
{
    DecodedModels result;
    const auto* bytes = static_cast<const char*> (data);
    // Guards the four-byte comparisons below; a shorter block is treated as JSON text.
    const bool hasMagic = bytes != nullptr && sizeBytes >= 4;

    if (hasMagic && std::memcmp (bytes, packMagic, 4) == 0)
    {
        // The stream reads the caller's memory without copying it, so the block must stay valid
        // during decoding. The descriptions own their data and do not depend on it afterwards.
        juce::MemoryInputStream stream (data, sizeBytes, false);
        stream.skipNextBytes (4);
        RecordReader header (stream);
        // The pack version is read to move past it; its value has no influence on decoding.
        header.byte();
        const int32_t count = header.int32();
        // A header cut short also ends here, as its count reads as 0.
        if (count <= 0)
        {
            result.failure = allocateFailureText;
            return result;
        }
        // Nothing is reserved from the count, so one that is too large simply fails at the first
        // record that is not there.
        for (int32_t i = 0; i < count; ++i)
        {
            ModelData d;
            if (readModelRecord (d, stream) != RecordStatus::ok)
            {
                // All or nothing: records already decoded are thrown away when a later one fails.
                result.descriptions.clear();
                result.failure = loadFailureText;
                return result;
            }
            // readModelRecord used a reader of its own, so a fresh one picks up at the shared
            // stream position. The knob position exists only in packs; a lone record or JSON text
            // keeps the default of 1.0.
            RecordReader knob (stream);
            d.knob_position = knob.float32();
            if (knob.truncated)
            {
                result.descriptions.clear();
                result.failure = loadFailureText;
                return result;
            }
            result.descriptions.push_back (std::move (d));
        }
        // Bytes after the last counted record are ignored.
        return result;
    }

    if (hasMagic && std::memcmp (bytes, recordMagic, 4) == 0)
    {
        juce::MemoryInputStream stream (data, sizeBytes, false);
        ModelData d;
        if (readModelRecord (d, stream) != RecordStatus::ok)
        {
            result.failure = loadFailureText;
            return result;
        }
        result.descriptions.push_back (std::move (d));
        return result;
    }

    // JSON text ends at the first zero byte or at the end of the block.
    const size_t length = bytes == nullptr ? 0 : (size_t) (std::find (bytes, bytes + sizeBytes, '\0') - bytes);
    // No reason is requested, so every JSON failure ends in the same general text.
    auto description = readModelJson (std::string (bytes == nullptr ? "" : bytes, length));
    if (! description)
    {
        result.failure = parseFailureText;
        return result;
    }
    result.descriptions.push_back (std::move (*description));
    return result;
}

//==============================================================================
bool writeModelRecord (const ModelData& d, juce::OutputStream& out)
{
    // Each later write is tried only while ok holds, so output stops at the first failure and the
    // result covers the whole record.
    bool ok = out.write (recordMagic, 4);
    ok = ok && out.writeByte ((char) d.record_version);
    ok = ok && out.writeInt ((int) d.weights.size());
    for (const float w : d.weights)
        ok = ok && out.writeFloat (w);
    ok = ok && out.writeDouble (d.sample_rate);
    // Must keep the order loudness, input level, output level, with the flag ahead of each value,
    // as optionalDouble expects.
    for (const auto* optional : { &d.loudness, &d.input_level_dbu, &d.output_level_dbu })
    {
        ok = ok && out.writeBool (optional->has_value());
        if (optional->has_value())
            ok = ok && out.writeDouble (**optional);
    }
    ok = ok && out.writeInt (d.architecture);
    ok = ok && out.writeInt (d.receptive_field);
    ok = ok && out.writeBool (d.bias);
    ok = ok && out.writeInt (d.channels);
    ok = ok && out.writeBool (d.batchnorm);
    ok = ok && out.writeInt ((int) d.dilations.size());
    for (const int32_t dilation : d.dilations)
        ok = ok && out.writeInt (dilation);
    ok = ok && out.writeInt (d.activation);
    ok = ok && out.writeInt (d.num_layers);
    ok = ok && out.writeInt (d.input_size);
    ok = ok && out.writeInt (d.hidden_size);
    ok = ok && out.writeBool (d.head);
    ok = ok && out.writeFloat (d.head_scale);
    ok = ok && out.writeInt ((int) d.layers.size());
    for (const auto& a : d.layers)
    {
        ok = ok && out.writeByte ((char) a.kind);
        // Such an entry is a single byte, matching the early return in readLayerArray. Writing
        // more would shift every field after it.
        if (a.kind >= 2)
            continue;
        ok = ok && out.writeInt (a.input_size);
        ok = ok && out.writeInt (a.condition_size);
        ok = ok && out.writeInt (a.head_size);
        ok = ok && out.writeInt (a.channels);
        ok = ok && out.writeInt (a.kernel_size);
        ok = ok && out.writeInt ((int) a.dilations.size());
        for (const int32_t dilation : a.dilations)
            ok = ok && out.writeInt (dilation);
        ok = ok && out.writeInt (a.activation);
        ok = ok && out.writeBool (a.gated);
        ok = ok && out.writeBool (a.head_bias);
    }
    return ok;
}

juce::MemoryBlock writeModelPack (const std::vector<ModelData>& descriptions, uint8_t packVersion)
{
    juce::MemoryOutputStream out;
    // Nine bytes come before the first record: four of magic, one of version and four of count. An
    // empty list gives a pack that decodeModelBlock refuses, because its count is 0.
    out.write (packMagic, 4);
    out.writeByte ((char) packVersion);
    out.writeInt ((int) descriptions.size());
    for (const auto& d : descriptions)
    {
        (void) writeModelRecord (d, out);
        // Follows each record directly; the reader relies on finding it there before the next
        // magic.
        out.writeFloat (d.knob_position);
    }
    return out.getMemoryBlock();
}

std::optional<std::string> writeModelJson (const ModelData& d)
{
    // An empty result means the description cannot be expressed as JSON. The record version and
    // knob position are not written, so reading the text back gives their defaults.
    const std::string architecture = architectureName (d.architecture);
    if (architecture.empty())
        return std::nullopt;

    Json root = Json::object();
    root["version"] = std::to_string (d.version_major) + "." + std::to_string (d.version_minor) + "." + std::to_string (d.version_patch);
    root["architecture"] = architecture;
    // -1 is what a missing key reads back as, so leaving it out loses nothing.
    if (d.sample_rate != -1.0)
        root["sample_rate"] = d.sample_rate;

    Json metadata = Json::object();
    if (d.loudness)
        metadata["loudness"] = *d.loudness;
    if (d.input_level_dbu)
        metadata["input_level_dbu"] = *d.input_level_dbu;
    if (d.output_level_dbu)
        metadata["output_level_dbu"] = *d.output_level_dbu;
    // Left out when no level is set; the reader treats a missing object as three unset values.
    if (! metadata.empty())
        root["metadata"] = metadata;

    Json config = Json::object();
    switch (d.architecture)
    {
        case 1:
        {
            // A placeholder is enough, since readConfig looks only for a value that is not null.
            if (d.head)
                config["head"] = true;
            config["head_scale"] = d.head_scale;
            Json layers = Json::array();
            for (const auto& a : d.layers)
            {
                // JSON layer arrays are always of kind 1, and names stand for the activation.
                if (a.kind != 1 || std::string (activationName (a.activation)).empty())
                    return std::nullopt;
                // The library turns a list made up of name and value pairs into an object, so each
                // entry becomes one key.
                layers.push_back ({ { "input_size", a.input_size },
                                    { "condition_size", a.condition_size },
                                    { "head_size", a.head_size },
                                    { "channels", a.channels },
                                    { "kernel_size", a.kernel_size },
                                    { "dilations", a.dilations },
                                    { "activation", activationName (a.activation) },
                                    { "gated", a.gated },
                                    { "head_bias", a.head_bias } });
            }
            config["layers"] = layers;
            break;
        }
        case 4:
            // A code without a name has no JSON spelling and would read back as 0, so the text is
            // refused instead.
            if (std::string (activationName (d.activation)).empty())
                return std::nullopt;
            config["channels"] = d.channels;
            config["batchnorm"] = d.batchnorm;
            config["dilations"] = d.dilations;
            config["activation"] = activationName (d.activation);
            break;
        case 5:
            config["num_layers"] = d.num_layers;
            config["input_size"] = d.input_size;
            config["hidden_size"] = d.hidden_size;
            break;
        case 6:
            config["receptive_field"] = d.receptive_field;
            config["bias"] = d.bias;
            break;
        default: break;
    }
    root["config"] = config;

    Json weights = Json::array();
    for (const float w : d.weights)
    {
        // JSON has no way to write NaN or infinity, so one such weight makes the whole description
        // unwritable.
        if (! std::isfinite (w))
            return std::nullopt;
        // Every float is exact as a double, and the library prints doubles so that they read back
        // unchanged, which lets a weight survive the round trip.
        weights.push_back ((double) w);
    }
    root["weights"] = weights;
    return root.dump();
}

} // namespace nmdl
