// The two shipped amp-model packs (embedded resources 1 and 2): they decode, each model plays at
// its slot's level, they stay close to the reference amplifier on held-out playing, and the engine
// renders them as the trainer computed them.
#include "amp/model/Activation.h"
#include "amp/model/ModelFormats.h"
#include "amp/model/ModelPack.h"
#include "app/services/EmbeddedResources.h"
#include "tools/refamp/DiGenerator.h"
#include "tools/refamp/RefAmp.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cmath>
#include <cstring>

namespace
{
constexpr int shippedWeightCount = 6554;
constexpr double modelRateHz = 48000.0;
constexpr int blockFrames = 512;

juce::File fixture (const char* name)
{
    return juce::File (__FILE__).getParentDirectory().getChildFile ("fixtures").getChildFile (name);
}

std::vector<float> readFloats (const juce::File& file)
{
    juce::MemoryBlock block;
    if (! file.loadFileAsData (block))
        return {};
    std::vector<float> samples (block.getSize() / sizeof (float));
    std::memcpy (samples.data(), block.getData(), samples.size() * sizeof (float));
    return samples;
}

/** Models 1..4 of an embedded pack (the silent model the loader puts first is dropped). */
std::vector<std::unique_ptr<nmdl::NeuralModel>> packModels (int resource)
{
    nmdl::useFastTanh = true; // as the rack processor sets it before any model is built
    juce::MemoryBlock block;
    if (! loadEmbeddedResource (resource, block))
        return {};
    auto loaded = nmdl::loadModelPack (block.getData(), block.getSize());
    std::vector<std::unique_ptr<nmdl::NeuralModel>> models;
    for (size_t i = 1; i < loaded.models.size(); ++i)
        models.push_back (std::move (loaded.models[i]));
    return models;
}

/** Prepares (which warms up on silence) and runs a model in blocks, as a model set does. */
std::vector<float> render (nmdl::NeuralModel& model, const std::vector<float>& input)
{
    model.prepare (modelRateHz, blockFrames);
    std::vector<float> output (input.size());
    for (size_t start = 0; start < input.size(); start += blockFrames)
    {
        const auto frames = (int32_t) std::min<size_t> (blockFrames, input.size() - start);
        model.process (input.data() + start, output.data() + start, frames);
    }
    return output;
}

double rms (const std::vector<float>& x)
{
    double sum = 0.0;
    for (float v : x)
        sum += (double) v * v;
    return std::sqrt (sum / (double) std::max<size_t> (1, x.size()));
}

double errorToSignal (const std::vector<float>& output, const std::vector<float>& reference)
{
    double error = 0.0, signal = 0.0;
    for (size_t i = 0; i < reference.size(); ++i)
    {
        error += ((double) output[i] - reference[i]) * ((double) output[i] - reference[i]);
        signal += (double) reference[i] * reference[i];
    }
    return error / signal;
}

struct PackCase
{
    int resource;
    refamp::Voicing voicing;
    double maxErrorToSignal[4];
    double loudnessDb[4]; // the level each slot is played at
    const char* name;
};

const PackCase packCases[] = {
    { 1, refamp::Voicing::normal, { 0.01, 0.01, 0.01, 0.01 }, { -9.9526, -6.1391, -5.8252, -5.8621 }, "normal" },
    { 2, refamp::Voicing::red, { 0.03, 0.03, 0.03, 0.03 }, { -8.1203, -6.0115, -5.9519, -5.9857 }, "red" },
};

/** The gain by which a model's output was scaled to its slot's level (tools/train/level.py keeps
    it in the model text), as a linear factor: the reference amplifier is scaled alike. */
double levelGain (const PackCase& pack, size_t index)
{
    const auto source = juce::File (__FILE__).getParentDirectory().getParentDirectory().getParentDirectory()
                            .getChildFile ("resources/amp")
                            .getChildFile (juce::String (pack.name) + "-" + juce::String ((int) index + 1) + ".json");
    const auto json = juce::JSON::parse (source.loadFileAsString());
    const auto gainDb = json.getProperty ("metadata", {}).getProperty ("level_gain_db", {});
    EXPECT_TRUE (gainDb.isDouble() || gainDb.isInt()) << source.getFullPathName();
    return std::pow (10.0, (double) gainDb / 20.0);
}

/** Mean square in dB, the trainer's loudness measure. */
double loudnessDb (const std::vector<float>& x)
{
    return 20.0 * std::log10 (std::max (rms (x), 1e-10));
}
} // namespace

TEST (AmpPacks, DecodeToFourWaveNetModelsWithLoudness)
{
    for (const auto& pack : packCases)
    {
        SCOPED_TRACE (pack.name);
        juce::MemoryBlock block;
        ASSERT_TRUE (loadEmbeddedResource (pack.resource, block));
        EXPECT_EQ (block.getSize(), 105741u);
        const auto decoded = nmdl::decodeModelBlock (block.getData(), block.getSize());
        ASSERT_TRUE (decoded.succeeded()) << decoded.failure;
        ASSERT_EQ (decoded.descriptions.size(), 4u);
        for (size_t i = 0; i < 4; ++i)
        {
            const auto& d = decoded.descriptions[i];
            EXPECT_EQ (d.architecture, 1);
            EXPECT_EQ ((int) d.weights.size(), shippedWeightCount);
            EXPECT_EQ (d.sample_rate, modelRateHz);
            EXPECT_TRUE (d.loudness.has_value());
            EXPECT_FLOAT_EQ (d.knob_position, 0.25f * (float) (i + 1));
        }
        EXPECT_EQ (packModels (pack.resource).size(), 4u);
    }
}

TEST (AmpPacks, EveryModelIsAtItsSlotsLoudness)
{
    // The models are level-matched: each one's loudness (mean square of its output on the
    // held-out signal, seed 2, 20 s) is its slot's level, as measured and as stored: the gain
    // knob changes the sound, and the level only by the table's small steps.
    refamp::DiSettings heldOut;
    heldOut.seed = 2;
    heldOut.seconds = 20.0;
    const auto signal = refamp::generateDi (heldOut);
    for (const auto& pack : packCases)
    {
        juce::MemoryBlock block;
        ASSERT_TRUE (loadEmbeddedResource (pack.resource, block));
        const auto decoded = nmdl::decodeModelBlock (block.getData(), block.getSize());
        ASSERT_EQ (decoded.descriptions.size(), 4u);
        auto models = packModels (pack.resource);
        ASSERT_EQ (models.size(), 4u);
        for (size_t i = 0; i < models.size(); ++i)
        {
            SCOPED_TRACE (std::string (pack.name) + " model " + std::to_string (i + 1));
            ASSERT_TRUE (decoded.descriptions[i].loudness.has_value());
            EXPECT_NEAR (*decoded.descriptions[i].loudness, pack.loudnessDb[i], 0.1);
            EXPECT_NEAR (loudnessDb (render (*models[i], signal)), pack.loudnessDb[i], 0.1);
        }
    }
}

TEST (AmpPacks, HeldOutErrorWithinBounds)
{
    // Error-to-signal ratio against the reference amplifier on the held-out excerpt (the loudest
    // two seconds, up to 8 dB above a normal note): at most 0.01 for the normal channel and 0.03
    // for the red one (resources/models/REPORT.md has the measured figures).
    const auto excerpt = readFloats (fixture ("amp_excerpt_di.f32"));
    ASSERT_FALSE (excerpt.empty());
    for (const auto& pack : packCases)
    {
        auto models = packModels (pack.resource);
        ASSERT_EQ (models.size(), 4u);
        for (size_t i = 0; i < models.size(); ++i)
        {
            SCOPED_TRACE (std::string (pack.name) + " model " + std::to_string (i + 1));
            std::vector<float> reference (excerpt.size());
            refamp::RefAmp amp (pack.voicing, 0.25 * (double) (i + 1));
            amp.processSignal (excerpt.data(), reference.data(), (long) excerpt.size());
            const auto gain = (float) levelGain (pack, i);
            for (auto& sample : reference)
                sample *= gain;
            EXPECT_LE (errorToSignal (render (*models[i], excerpt), reference), pack.maxErrorToSignal[i]);
        }
    }
}

TEST (AmpPacks, EngineMatchesTheTrainersForwardPass)
{
    // The golden output is the trainer's float64 forward pass of the JSON source of normal
    // model 3; the packed float32 weights run by the engine must give the same samples.
    const auto excerpt = readFloats (fixture ("amp_excerpt_di.f32"));
    const auto golden = readFloats (fixture ("amp_golden_normal-3.f32"));
    ASSERT_FALSE (golden.empty());
    ASSERT_GE (excerpt.size(), golden.size());
    auto models = packModels (1);
    ASSERT_EQ (models.size(), 4u);
    const auto output = render (*models[2], std::vector<float> (excerpt.begin(), excerpt.begin() + (long) golden.size()));
    double worst = 0.0;
    for (size_t i = 0; i < golden.size(); ++i)
        worst = std::max (worst, std::abs ((double) output[i] - golden[i]));
    EXPECT_LT (worst, 1e-4);
}
