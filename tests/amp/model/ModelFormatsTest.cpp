/*
 * Checks the model reader and the writers against each other. Small helpers build descriptions in
 * memory, write them as a single record, a pack or JSON, and hand the bytes either to
 * decodeModelBlock, which gives descriptions, or to loadModelPack, which gives built models with a
 * silent one in front. The two stages are kept apart because a description can decode and still
 * not be buildable. The damaged inputs are made by patching written bytes at fixed offsets, so a
 * change to the header or record size has to be carried through those offsets and the expected
 * sizes.
 */
#include "ModelTestUtil.h"

#include "amp/model/ModelFactory.h"
#include "amp/model/ModelFormats.h"
#include "amp/model/ModelPack.h"
#include "amp/model/ShippedShape.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
// Gives a description that comes back from a pack unchanged, so tests can compare with plain ==.
// Only the minor version is cleared here, so that equality also needs the shape's major and patch
// to be 0.
nmdl::ModelData shippedRecord (float knob, double loudness, unsigned seed)
{
    auto d = nmdl::makeShippedShapeDescription();
    modeltest::randomiseWeights (d, seed);
    // Set after the randomising so that this fixed value is the one that stays.
    d.weights.back() = 0.02f;
    d.knob_position = knob;
    d.loudness = loudness;
    d.version_minor = 0; // a record carries no version text
    return d;
}

std::vector<nmdl::ModelData> shippedPackDescriptions()
{
    // Knob, loudness and seed differ in each entry, so records that were swapped or repeated would
    // not compare equal. The round-trip test expects the first loudness, -9.9526, at models[1].
    return { shippedRecord (0.25f, -9.9526, 1), shippedRecord (0.5f, -6.1391, 2), shippedRecord (0.75f, -5.8252, 3),
             shippedRecord (1.0f, -5.8621, 4) };
}

// A failed write marks the calling test as failed, but EXPECT does not stop it: the caller still
// gets whatever bytes were written.
juce::MemoryBlock recordBytes (const nmdl::ModelData& d)
{
    juce::MemoryOutputStream out;
    EXPECT_TRUE (nmdl::writeModelRecord (d, out));
    return out.getMemoryBlock();
}

nmdl::DecodedModels decode (const juce::MemoryBlock& block)
{
    return nmdl::decodeModelBlock (block.getData(), block.getSize());
}

// Passes the length explicitly, so a zero byte inside the text reaches the decoder; one of the
// JSON cases depends on that.
nmdl::DecodedModels decodeText (const std::string& text)
{
    return nmdl::decodeModelBlock (text.data(), text.size());
}

// With the default code 6 this is the smallest description here that builds: receptive_field 2 and
// no bias need exactly the two weights given. With another code it serves tests that only decode,
// or that expect no model.
nmdl::ModelData linear (int32_t architecture = 6)
{
    nmdl::ModelData d;
    d.architecture = architecture;
    d.receptive_field = 2;
    d.weights = { 0.5f, 0.25f };
    d.sample_rate = 44100.0;
    return d;
}

// A small valid WaveNet in JSON; tests replace parts of it.
std::string waveNetJson (const std::string& version = "\"0.5.1\"", const std::string& extra = "")
{
    // The version is pasted in as raw JSON, so callers bring their own quotes and can also pass a
    // bare number. Text in extra lands between two keys and must therefore end with a comma.
    return R"({"version": )" + version + R"(, "architecture": "WaveNet", "sample_rate": 48000,)" + extra + R"(
        "config": {"head": null, "head_scale": 0.5, "layers": [{"input_size": 1, "condition_size": 1,
        "head_size": 1, "channels": 1, "kernel_size": 1, "dilations": [1], "activation": "Tanh",
        "gated": false, "head_bias": false}]},
        "weights": [1, 0, 0, 1, 0, 0, 1, 0.5]})";
}
} // namespace

TEST (ModelFormats, PackRoundTripGivesIdenticalDescriptions)
{
    const auto descriptions = shippedPackDescriptions();
    const auto pack = nmdl::writeModelPack (descriptions);
    // The arithmetic is 9 + 4 * (26429 + 4) = 105741, the 4 being the knob that follows each
    // record. FailureTable builds its offsets from the same numbers.
    EXPECT_EQ (pack.getSize(), 105741u); // 9-byte header, four 26429-byte records with knobs

    const auto decoded = decode (pack);
    ASSERT_TRUE (decoded.succeeded()) << decoded.failure;
    ASSERT_EQ (decoded.descriptions.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_TRUE (decoded.descriptions[i] == descriptions[i]) << i;

    const auto loaded = nmdl::loadModelPack (pack.getData(), pack.getSize());
    ASSERT_TRUE (loaded.succeeded()) << loaded.failure;
    // The silent model takes index 0, so description i becomes models[i + 1]. It reports the rate
    // of the set like the others.
    EXPECT_EQ (loaded.models.size(), 5u);
    EXPECT_FALSE (loaded.models[0]->isAudible());
    EXPECT_EQ (loaded.modelRateHz, 48000.0);
    EXPECT_EQ (loaded.models[0]->getExpectedSampleRate(), 48000.0);
    EXPECT_TRUE (loaded.models[1]->hasLoudness());
    EXPECT_EQ (loaded.models[1]->getLoudnessDb(), -9.9526);
}

// Takes one description for each of several architectures through both formats. The record must
// return the whole description apart from the version, while JSON is compared field by field
// because it drops some of them. Nothing is built, so the weights need not fit the architecture.
TEST (ModelFormats, RecordAndJsonRoundTrips)
{
    std::vector<nmdl::ModelData> cases;
    cases.push_back (shippedRecord (1.0f, -6.0, 9));
    auto conv = linear (4);
    conv.channels = 3;
    conv.batchnorm = true;
    conv.dilations = { 1, 2, 4 };
    conv.activation = 5;
    conv.input_level_dbu = 4.5;
    cases.push_back (conv);
    auto lstm = linear (5);
    lstm.num_layers = 2;
    lstm.input_size = 1;
    lstm.hidden_size = 3;
    lstm.output_level_dbu = -2.0;
    // The value a description gets when JSON has no sample rate; here it has to pass through both
    // formats as it is.
    lstm.sample_rate = -1.0;
    cases.push_back (lstm);
    auto lin = linear();
    lin.bias = true;
    lin.version_major = 2;
    // A two-digit part, so that 2.10.7 has to be read as whole numbers between the dots.
    lin.version_minor = 10;
    lin.version_patch = 7;
    cases.push_back (lin);

    for (const auto& d : cases)
    {
        SCOPED_TRACE (d.architecture);
        const auto record = decode (recordBytes (d));
        ASSERT_TRUE (record.succeeded());
        auto fromRecord = record.descriptions.at (0);
        auto expected = d;
        expected.version_major = expected.version_minor = expected.version_patch = 0; // not in a record
        EXPECT_TRUE (fromRecord == expected);

        const auto json = nmdl::writeModelJson (d);
        ASSERT_TRUE (json.has_value());
        const auto fromJson = decodeText (*json);
        ASSERT_TRUE (fromJson.succeeded()) << fromJson.failure;
        // JSON carries neither the record version nor the knob position, and fills only the
        // config keys of its own architecture.
        const auto& j = fromJson.descriptions.at (0);
        EXPECT_EQ (j.weights, d.weights);
        EXPECT_EQ (j.sample_rate, d.sample_rate);
        EXPECT_EQ (j.loudness, d.loudness);
        EXPECT_EQ (j.input_level_dbu, d.input_level_dbu);
        EXPECT_EQ (j.output_level_dbu, d.output_level_dbu);
        EXPECT_EQ (j.architecture, d.architecture);
        EXPECT_EQ (j.layers, d.layers);
        EXPECT_EQ (std::vector<int32_t> ({ j.version_major, j.version_minor, j.version_patch }),
                   std::vector<int32_t> ({ d.version_major, d.version_minor, d.version_patch }));
        if (d.architecture == 4)
        {
            EXPECT_EQ (j.dilations, d.dilations);
        }
        // And the JSON written from what was read back is the same text.
        EXPECT_EQ (nmdl::writeModelJson (j), json);
    }
}

// An array of kind 2 adds a single byte to the record and is dropped on reading, so the decoded
// layers equal those of the plain shape. JSON has no form for it, and the writer returns an empty
// optional.
TEST (ModelFormats, LayerArrayOfKindTwoIsOneByte)
{
    auto d = nmdl::makeShippedShapeDescription();
    nmdl::LayerArraySpec placeholder;
    placeholder.kind = 2;
    // Placed between real arrays: if the reader consumed more or less than the one byte, the array
    // after it would be misread.
    d.layers.insert (d.layers.begin() + 1, placeholder);
    const auto bytes = recordBytes (d);
    EXPECT_EQ (bytes.getSize(), recordBytes (nmdl::makeShippedShapeDescription()).getSize() + 1);

    const auto decoded = decode (bytes);
    ASSERT_TRUE (decoded.succeeded());
    EXPECT_EQ (decoded.descriptions[0].layers, nmdl::makeShippedShapeDescription().layers);
    EXPECT_FALSE (nmdl::writeModelJson (d).has_value());
}

// The failure text tells how far reading got. A pack header without a positive count gives the
// allocate message, a record or knob that is damaged or cut short gives the load message, and
// bytes that start with neither known magic give the parse message. Loading is all or nothing: two
// good records ahead of a damaged third still leave no models.
TEST (ModelFormats, FailureTable)
{
    const auto good = shippedPackDescriptions();
    const auto pack = nmdl::writeModelPack (good);

    auto damagedThird = pack;
    // Skips the header and two records with their knobs: 9 + 2 * 26433 = 52875, the first byte of
    // the third record, which is part of its magic.
    static_cast<char*> (damagedThird.getData())[9 + 2 * 26433] = 'X';

    auto countZero = nmdl::writeModelPack ({});
    auto negativeCount = pack;
    const int32_t minusOne = -1;
    // The count sits at offset 5, behind four magic bytes and one version byte. That is not a
    // multiple of four, hence memcpy instead of a store through an int pointer.
    std::memcpy (static_cast<char*> (negativeCount.getData()) + 5, &minusOne, 4);
    const juce::MemoryBlock headerOnly ("VNFW\x01", 5);
    auto countTooLarge = pack;
    const int32_t five = 5;
    // Four records are present, so the reader runs out of bytes when it looks for the fifth.
    std::memcpy (static_cast<char*> (countTooLarge.getData()) + 5, &five, 4);
    // A knob has four bytes, so one byte of the last is left.
    juce::MemoryBlock truncatedPack (pack.getData(), pack.getSize() - 3); // inside the last knob
    const auto record = recordBytes (good[0]);
    juce::MemoryBlock truncatedRecord (record.getData(), 5000); // inside the weights

    struct Case
    {
        const char* name;
        juce::MemoryBlock block;
        const char* failure; // nullptr: succeeds
        size_t models;       // including the silent one
    };
    // A single record needs no pack header and gives two models, the silent one and its own.
    const Case cases[] {
        { "good pack", pack, nullptr, 5 },
        { "third record damaged", damagedThird, "Unable to load firmware", 0 },
        { "count 0", countZero, "Unable to allocate firmware", 0 },
        { "negative count", negativeCount, "Unable to allocate firmware", 0 },
        { "magic and version only", headerOnly, "Unable to allocate firmware", 0 },
        { "count beyond the records", countTooLarge, "Unable to load firmware", 0 },
        { "pack cut inside a knob", truncatedPack, "Unable to load firmware", 0 },
        { "record cut inside its weights", truncatedRecord, "Unable to load firmware", 0 },
        { "single record", record, nullptr, 2 },
        { "empty block", juce::MemoryBlock(), "Unable to parse firmware", 0 },
        { "three bytes", juce::MemoryBlock ("VNF", 3), "Unable to parse firmware", 0 },
        { "not json", juce::MemoryBlock ("hello", 5), "Unable to parse firmware", 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto loaded = nmdl::loadModelPack (c.block.getData(), c.block.getSize());
        EXPECT_EQ (loaded.models.size(), c.models);
        EXPECT_EQ (loaded.failure, c.failure != nullptr ? c.failure : "");
    }
}

TEST (ModelFormats, DescriptionsThatBuildNothingOrCannotBeBuilt)
{
    // Architecture codes 2 and 3: decoded fine, no model, so no set.
    const auto unknown = nmdl::writeModelPack ({ linear (2), linear (3) });
    const auto none = nmdl::loadModelPack (unknown.getData(), unknown.getSize());
    EXPECT_TRUE (none.models.empty());
    EXPECT_FALSE (none.failure.empty());

    // A mix keeps only the buildable ones, each with its own rate; the set rate is the first's.
    auto second = linear();
    second.sample_rate = 96000.0;
    // The entry with code 2 takes no slot: models[1] is the 44100 Hz one and models[2] the 96000
    // Hz one, behind the silent model.
    const auto mixed = nmdl::writeModelPack ({ linear (2), linear(), second });
    const auto loaded = nmdl::loadModelPack (mixed.getData(), mixed.getSize());
    ASSERT_EQ (loaded.models.size(), 3u);
    EXPECT_EQ (loaded.modelRateHz, 44100.0);
    EXPECT_EQ (loaded.models[2]->getExpectedSampleRate(), 96000.0);

    // One bad description fails the whole load.
    auto bad = linear();
    // Three weights where receptive_field 2 without bias takes two.
    bad.weights.push_back (1.0f);
    const auto withBad = nmdl::writeModelPack ({ linear(), bad });
    EXPECT_TRUE (nmdl::loadModelPack (withBad.getData(), withBad.getSize()).models.empty());
}

// Each case spoils one property of a valid shape and must fail twice: createModel throws when
// called directly, and loadModelPack turns the same fault into an empty set instead of letting the
// exception out.
TEST (ModelFormats, AbsurdSizesAreRejectedBeforeAllocating)
{
    struct Case
    {
        const char* name;
        void (*mutate) (nmdl::ModelData&);
    };
    // Lambdas without captures convert to the plain function pointer in Case. The memory case uses
    // dilations far below the 1 << 30 of the single huge one, but 4000 * 524288 adds up to about
    // 2.1 billion frames of history, so a limit on each dilation alone would not catch it. NaN has
    // its own case because ordered comparisons with it are false, and a simple upper bound would
    // let it pass.
    const Case cases[] {
        { "channels negative", [] (nmdl::ModelData& d) { d.layers[0].channels = -12; } },
        { "channels huge", [] (nmdl::ModelData& d) { d.layers[0].channels = 1 << 30; } },
        { "kernel zero", [] (nmdl::ModelData& d) { d.layers[0].kernel_size = 0; } },
        { "dilation zero", [] (nmdl::ModelData& d) { d.layers[1].dilations[3] = 0; } },
        { "dilation negative", [] (nmdl::ModelData& d) { d.layers[1].dilations[3] = -4; } },
        { "dilation huge", [] (nmdl::ModelData& d) { d.layers[1].dilations[0] = 1 << 30; } },
        { "no layer arrays", [] (nmdl::ModelData& d) { d.layers.clear(); } },
        { "array without dilations", [] (nmdl::ModelData& d) { d.layers[1].dilations.clear(); } },
        { "arrays do not fit", [] (nmdl::ModelData& d) { d.layers[1].input_size = 6; } },
        { "condition size 2", [] (nmdl::ModelData& d) { d.layers[0].condition_size = 2; } },
        { "unknown activation", [] (nmdl::ModelData& d) { d.layers[1].activation = 0; } },
        { "memory beyond reason", [] (nmdl::ModelData& d) { d.layers[1].dilations.assign (4000, 1 << 19); } },
        { "rate beyond reason", [] (nmdl::ModelData& d) { d.sample_rate = 1.0e12; } },
        { "rate not a number", [] (nmdl::ModelData& d) { d.sample_rate = std::nan (""); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Built anew for each case, since mutate changes it in place.
        auto d = nmdl::makeShippedShapeDescription();
        c.mutate (d);
        EXPECT_THROW (nmdl::createModel (d), std::runtime_error);
        const auto pack = nmdl::writeModelPack ({ d });
        EXPECT_TRUE (nmdl::loadModelPack (pack.getData(), pack.getSize()).models.empty());
    }

    // A record claiming two billion weights fails as cut short instead of allocating them.
    juce::MemoryOutputStream out;
    // Nine bytes in all: magic, version and count, with no weight data behind them. Honouring the
    // count would take about 8.6 GB.
    out.write ("VNMB", 4);
    out.writeByte (1);
    out.writeInt (0x7fffffff);
    const auto block = out.getMemoryBlock();
    EXPECT_EQ (decode (block).failure, "Unable to load firmware");
}

// The version is split at dots, empty or blank parts are dropped, and at least three must remain;
// further ones are ignored. A part gives its leading integer, or 0 if it has none.
TEST (ModelFormats, JsonVersionRules)
{
    struct Case
    {
        const char* version;
        bool accepted;
        int major, minor, patch;
    };
    // For example, " -4.+5.6abc" splits into " -4", "+5" and "6abc" and reads as -4, 5, 6. Dots
    // inside single quotes do not split: "'1.2'.3.4" has three parts, the first reading as 0,
    // while "'1.2.3'" is one part and is refused.
    const Case cases[] {
        { "0.5.1", true, 0, 5, 1 },     { "1..2.3", true, 1, 2, 3 },    { "1. .2.3", true, 1, 2, 3 },
        { "1.2", false, 0, 0, 0 },      { "1.x.3", true, 1, 0, 3 },     { " -4.+5.6abc", true, -4, 5, 6 },
        { "1.2.3.4.5", true, 1, 2, 3 }, { "'1.2'.3.4", true, 0, 3, 4 }, { "'1.2.3'", false, 0, 0, 0 },
        { "", false, 0, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.version);
        const auto decoded = decodeText (waveNetJson (std::string ("\"") + c.version + "\""));
        EXPECT_EQ (decoded.succeeded(), c.accepted);
        // The second condition keeps descriptions[0] from being read when a case that should pass
        // was refused; the EXPECT above has already reported that.
        if (c.accepted && decoded.succeeded())
        {
            const auto& d = decoded.descriptions[0];
            EXPECT_EQ (d.version_major, c.major);
            EXPECT_EQ (d.version_minor, c.minor);
            EXPECT_EQ (d.version_patch, c.patch);
        }
    }
    EXPECT_FALSE (decodeText (waveNetJson ("1")).succeeded()); // not a text
}

TEST (ModelFormats, JsonKeysAndValues)
{
    const auto plain = decodeText (waveNetJson());
    ASSERT_TRUE (plain.succeeded()) << plain.failure;
    EXPECT_FALSE (plain.descriptions[0].head); // null head
    EXPECT_EQ (plain.descriptions[0].layers[0].kind, 1);
    // The two calls make two separate strings with equal text, and both live until the end of the
    // full expression, so pointer and length agree.
    EXPECT_EQ (nmdl::loadModelPack (waveNetJson().data(), waveNetJson().size()).models.size(), 2u);

    // Replaces the first match only and works on its own copy, so base stays intact. The searched
    // text must occur: otherwise find gives npos and replace throws std::out_of_range.
    auto withText = [] (std::string text, const std::string& from, const std::string& to) {
        text.replace (text.find (from), from.size(), to);
        return text;
    };

    struct Case
    {
        const char* name;
        std::string text;
        bool accepted;
    };
    const std::string base = waveNetJson();
    // Entries 0, 1, 3, 6 and 7 are looked up by index after the loop, so new cases belong at the
    // end. The zero byte is added through std::string (1, '\0') because a literal taken as a C
    // string would stop there.
    const Case cases[] {
        { "head 0 counts as present", withText (base, "\"head\": null", "\"head\": 0"), true },
        { "no sample rate", withText (base, "\"sample_rate\": 48000,", ""), true },
        { "null metadata", waveNetJson ("\"1.2.3\"", "\"metadata\": null,"), true },
        { "null loudness", waveNetJson ("\"1.2.3\"", "\"metadata\": {\"loudness\": null},"), true },
        { "text loudness", waveNetJson ("\"1.2.3\"", "\"metadata\": {\"loudness\": \"-3\"},"), false },
        { "lower-case architecture", withText (base, "\"WaveNet\"", "\"wavenet\""), false },
        { "unknown activation name decodes", withText (base, "\"Tanh\"", "\"Swish\""), true },
        { "fractional channels truncate", withText (base, "\"channels\": 1", "\"channels\": 1.9"), true },
        { "channels beyond int32", withText (base, "\"channels\": 1", "\"channels\": 1e12"), false },
        { "gated as number", withText (base, "\"gated\": false", "\"gated\": 0"), false },
        { "empty weights", withText (base, "[1, 0, 0, 1, 0, 0, 1, 0.5]", "[]"), false },
        { "weight beyond float", withText (base, "0.5]", "1e300]"), false },
        { "text after the object", base + " {}", false },
        { "text after a zero byte is ignored", base + std::string (1, '\0') + "garbage", true },
        { "top level array", "[" + base + "]", false },
        { "null document", "null", false },
        { "missing head_scale", withText (base, "\"head_scale\": 0.5,", ""), false },
        { "convnet without dilations",
          R"({"version":"1.0.0","architecture":"ConvNet","config":{"channels":1,"batchnorm":false,"dilations":[],"activation":"Tanh"},"weights":[1]})",
          false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto decoded = decodeText (c.text);
        EXPECT_EQ (decoded.succeeded(), c.accepted) << decoded.failure;
        if (! c.accepted)
        {
            EXPECT_EQ (decoded.failure, "Unable to parse firmware");
        }
    }

    // The loop only checks acceptance; these lines check which values were stored. Using at makes
    // a failed decode throw instead of reading past an empty vector.
    const auto noRate = decodeText (cases[1].text);
    EXPECT_EQ (noRate.descriptions.at (0).sample_rate, -1.0);
    EXPECT_TRUE (decodeText (cases[0].text).descriptions.at (0).head);
    EXPECT_FALSE (decodeText (cases[3].text).descriptions.at (0).loudness.has_value());
    // An unknown name is stored as code 0, the code createModel refuses in
    // AbsurdSizesAreRejectedBeforeAllocating.
    EXPECT_EQ (decodeText (cases[6].text).descriptions.at (0).layers[0].activation, 0);
    EXPECT_EQ (decodeText (cases[7].text).descriptions.at (0).layers[0].channels, 1);
    // The unknown activation decodes but cannot be built: no set.
    EXPECT_TRUE (nmdl::loadModelPack (cases[6].text.data(), cases[6].text.size()).models.empty());
}
