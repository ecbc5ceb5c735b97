// Mutated-corpus fuzzing of the model loader, run as an ordinary test. The same file builds into
// amp_model_fuzz_sanitized (AddressSanitizer + UndefinedBehaviorSanitizer) when the build is
// configured with -DBRIMTOR_MODEL_SANITIZE=ON.
#include "amp/model/ModelFormats.h"
#include "amp/model/ModelPack.h"
#include "amp/model/ShippedShape.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;

Bytes toBytes (const juce::MemoryBlock& block)
{
    const auto* data = static_cast<const uint8_t*> (block.getData());
    return Bytes (data, data + block.getSize());
}

Bytes toBytes (const std::string& text)
{
    return Bytes (text.begin(), text.end());
}

// Two arrays chained so that they fit: the first has 2 channels and head size 2, the second takes
// input size 2 and ends in head size 1. Only the first can be gated. Both variants get the same
// 200 weights, and the seed check fails if either does not load.
nmdl::ModelData tinyWaveNet (bool gated)
{
    nmdl::ModelData d;
    d.architecture = 1;
    d.sample_rate = 48000.0;
    d.loudness = -12.0;
    for (int i = 0; i < 2; ++i)
    {
        nmdl::LayerArraySpec a;
        a.input_size = i == 0 ? 1 : 2;
        a.condition_size = 1;
        a.head_size = i == 0 ? 2 : 1;
        a.channels = 2;
        a.kernel_size = 3;
        a.dilations = { 1, 4 };
        a.activation = i == 0 ? 1 : 3;
        a.gated = gated && i == 0;
        a.head_bias = i == 1;
        d.layers.push_back (a);
    }
    d.weights.resize (200);
    // A fixed pattern between -0.09 and 0.09: i = 0 gives -0.09, and i = 1 gives 37 % 19 = 18, so
    // 0.09.
    for (size_t i = 0; i < d.weights.size(); ++i)
        d.weights[i] = 0.01f * (float) ((i * 37) % 19) - 0.09f;
    return d;
}

// Fills the fields of several architectures at once; the code decides which of them count.
nmdl::ModelData tinyOther (int architecture)
{
    nmdl::ModelData d;
    d.architecture = architecture;
    d.sample_rate = 44100.0;
    d.channels = 2;
    d.dilations = { 1, 2 };
    d.activation = 4;
    d.batchnorm = architecture == 4;
    d.num_layers = 1;
    d.input_size = 1;
    d.hidden_size = 2;
    d.receptive_field = 3;
    d.bias = true;
    // Indexed by architecture code, so only 4, 5 and 6 have a usable entry. Code 6, for instance,
    // needs receptive_field 3 plus one bias, 4 weights. Changing a size above means changing the
    // count too.
    const size_t counts[] { 0, 0, 0, 0, 33, 39, 4 };
    d.weights.assign (counts[architecture], 0.05f);
    return d;
}

// Gives 11 seeds: one pack of all five models, then a record and a JSON text for each.
std::vector<Bytes> corpus()
{
    std::vector<Bytes> items;
    const std::vector<nmdl::ModelData> models { tinyWaveNet (false), tinyWaveNet (true), tinyOther (4), tinyOther (5), tinyOther (6) };
    items.push_back (toBytes (nmdl::writeModelPack (models)));
    for (const auto& d : models)
    {
        juce::MemoryOutputStream record;
        EXPECT_TRUE (nmdl::writeModelRecord (d, record));
        items.push_back (toBytes (record.getMemoryBlock()));
        items.push_back (toBytes (nmdl::writeModelJson (d).value_or ("{}")));
    }
    return items;
}

// One random edit of the kinds that find decoder faults: bit flips, interesting integers over
// count fields, truncation, insertion and deletion, and text edits for JSON.
void mutate (Bytes& b, std::mt19937& rng)
{
    // A limit of 0 gives 0 without a division by zero, but 0 is no valid index into an empty
    // buffer, which is why the cases check the size first.
    auto pick = [&] (size_t limit) { return limit == 0 ? (size_t) 0 : (size_t) (rng() % limit); };
    static const int32_t interesting[] { 0, 1, -1, 2, 3, 4, 7, 255, 256, 65535, 65536, 1 << 20, 0x7fffffff, (int32_t) 0x80000000, -7 };
    const int kind = (int) (rng() % 8);
    switch (kind)
    {
        case 0:
            if (! b.empty())
                b[pick (b.size())] ^= (uint8_t) (1u << (rng() % 8));
            break;
        case 1:
            if (b.size() >= 4)
            {
                const int32_t v = interesting[pick (std::size (interesting))];
                // Offsets run from 0 to size - 4, so the four bytes always fit. They need not be
                // aligned, hence memcpy.
                std::memcpy (b.data() + pick (b.size() - 3), &v, 4);
            }
            break;
        // The new length is between 0 and the present size, so this never grows the buffer.
        case 2: b.resize (pick (b.size() + 1)); break;
        case 3:
            if (! b.empty())
            {
                const size_t from = pick (b.size());
                // Removes 1 to 16 bytes, clamped to the end of the buffer.
                b.erase (b.begin() + (long) from, b.begin() + (long) std::min (b.size(), from + 1 + pick (16)));
            }
            break;
        case 4: b.insert (b.begin() + (long) pick (b.size() + 1), (size_t) 1 + pick (8), (uint8_t) rng()); break;
        case 5:
        {
            static const char* tokens[] { "null", "-1", "1e400", "0.5", "\"\"", "[]", "{}", "true", ",", ":", "\"VNFW\"", "99999999999", "\0" };
            const std::string token = tokens[pick (std::size (tokens))];
            b.insert (b.begin() + (long) pick (b.size() + 1), token.begin(), token.end());
            break;
        }
        case 6:
            if (! b.empty())
                b[pick (b.size())] = (uint8_t) interesting[pick (std::size (interesting))];
            break;
        default:
            if (b.size() > 8)
            {
                // The length is at most what remains after from. With 10 bytes and from = 5, it is
                // 1 to 5.
                const size_t from = pick (b.size() - 4), length = 1 + pick (std::min<size_t> (64, b.size() - from));
                // Copied out first, because insert must not be given iterators into the vector it
                // is changing.
                const Bytes chunk (b.begin() + (long) from, b.begin() + (long) (from + length));
                b.insert (b.begin() + (long) pick (b.size() + 1), chunk.begin(), chunk.end());
            }
            break;
    }
}

// Loads a block; whatever loads must also run a few blocks without touching memory it does not own.
bool loadAndRun (const Bytes& b)
{
    auto loaded = nmdl::loadModelPack (b.data(), b.size());
    if (! loaded.succeeded())
    {
        // A failed load must leave no models and must say why, however the bytes were damaged.
        EXPECT_TRUE (loaded.models.empty());
        EXPECT_FALSE (loaded.failure.empty());
        return false;
    }
    // The output is not inspected, since mutated weights can produce any value; the run is there
    // for its memory accesses.
    std::vector<float> input (64), output (64);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = 0.9f * std::sin (0.3f * (float) i);
    for (auto& model : loaded.models)
    {
        model->setMaxBlockSize (64);
        // Full, single and odd lengths, then full again after the partial ones; none exceeds the
        // maximum set above.
        for (const int n : { 64, 1, 17, 64 })
            model->process (input.data(), output.data(), n);
    }
    return true;
}
} // namespace

TEST (ModelPackFuzz, MutatedPacksRecordsAndJsonNeverCrash)
{
    const auto seeds = corpus();
    // If a seed did not load, its mutants would mostly test early rejection, so the test stops
    // here.
    for (size_t i = 0; i < seeds.size(); ++i)
    {
        const auto loaded = nmdl::loadModelPack (seeds[i].data(), seeds[i].size());
        ASSERT_TRUE (loaded.succeeded()) << "seed " << i << ": " << loaded.failure; // the unmutated corpus loads
        EXPECT_TRUE (loadAndRun (seeds[i]));
    }

    // A fixed seed, so a failure can be reproduced by running the same build again.
    std::mt19937 rng (20261216);
    int loadedCount = 0, total = 0;
    for (int round = 0; round < 600; ++round)
    {
        for (const auto& seed : seeds)
        {
            Bytes mutant = seed;
            // One to four edits, each applied to the result of the one before.
            const int edits = 1 + (int) (rng() % 4);
            for (int e = 0; e < edits; ++e)
                mutate (mutant, rng);
            loadedCount += loadAndRun (mutant) ? 1 : 0;
            ++total;
        }
    }
    // Both outcomes must occur, or the mutations are not exercising the decoder.
    EXPECT_GT (loadedCount, total / 50);
    EXPECT_LT (loadedCount, total);
}

// Uses a pack of two equal models with one edit per round. Either outcome of a load is accepted,
// so the result is dropped; the checks inside loadAndRun still apply.
TEST (ModelPackFuzz, MutatedShippedShapePacks)
{
    auto d = nmdl::makeWaveshaperDescription ({});
    const auto pack = toBytes (nmdl::writeModelPack ({ d, d }));
    std::mt19937 rng (7);
    for (int round = 0; round < 12; ++round)
    {
        Bytes mutant = pack;
        mutate (mutant, rng);
        loadAndRun (mutant);
    }
}
