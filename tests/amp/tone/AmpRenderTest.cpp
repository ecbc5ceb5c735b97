#include "amp/model/Activation.h"
#include "amp/model/Linear.h"
#include "amp/model/ModelFactory.h"
#include "amp/model/NoSoundModel.h"
#include "amp/sets/ModelSet.h"
#include "amp/tone/AmpRender.h"
#include "amp/tone/KorvNAmpFilter.h"
#include "app/services/EmbeddedResources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <utility>

namespace
{
// Sets of plain gain models; the "pack" holds the gain as one float.
nmdl::KorvModelFilter::SetBuilder gainSetBuilder()
{
    return [] (const juce::MemoryBlock& pack, double hostRateHz, int maxBlockSize, float levelDb)
    {
        const float gain = *static_cast<const float*> (pack.getData());
        std::vector<std::unique_ptr<nmdl::NeuralModel>> models;
        models.push_back (std::make_unique<nmdl::NoSoundModel>());
        for (int i = 0; i < 2; ++i)
            models.push_back (std::make_unique<nmdl::Linear> (1, false, std::vector<float> { gain }));
        return std::make_unique<nmdl::KorvModelFilter::ModelSet> (std::move (models), levelDb, hostRateHz, 48000.0,
                                                                  maxBlockSize);
    };
}

/** A model that overflows on a loud input, as a network with large but finite weights does:
    finite in, +Inf out. Otherwise it passes its input on. */
class OverflowingModel final : public nmdl::NeuralModel
{
public:
    void process (const float* input, float* output, int32_t frames) noexcept override
    {
        for (int32_t i = 0; i < frames; ++i)
            output[i] = std::abs (input[i]) > 10.0f ? std::numeric_limits<float>::infinity() : input[i];
    }
};

/** Sets of small LSTMs (one layer of 4, fixed pseudo-random weights): a model whose state
    feeds back on itself for ever, which a non-finite input would leave non-finite for good. */
nmdl::KorvModelFilter::SetBuilder lstmSetBuilder()
{
    return [] (const juce::MemoryBlock&, double hostRateHz, int maxBlockSize, float levelDb)
    {
        nmdl::ModelData d;
        d.architecture = 5; // LSTM
        d.num_layers = 1;
        d.input_size = 1;
        d.hidden_size = 4;
        d.sample_rate = 48000.0;
        d.weights.resize ((size_t) nmdl::expectedWeightCount (d));
        unsigned state = 1;
        for (auto& w : d.weights)
        {
            state = state * 1664525u + 1013904223u;
            w = (float) (state >> 8) / (float) (1u << 24) - 0.5f;
        }
        // A loud head (weights 2, no bias), so that the set plays well above silence.
        std::fill (d.weights.end() - 5, d.weights.end() - 1, 2.0f);
        d.weights.back() = 0.0f;

        std::vector<std::unique_ptr<nmdl::NeuralModel>> models;
        models.push_back (std::make_unique<nmdl::NoSoundModel>());
        for (int i = 0; i < 2; ++i)
            models.push_back (nmdl::createModel (d));
        return std::make_unique<nmdl::KorvModelFilter::ModelSet> (std::move (models), levelDb, hostRateHz, 48000.0,
                                                                  maxBlockSize);
    };
}

nmdl::KorvModelFilter::SetBuilder overflowingSetBuilder()
{
    return [] (const juce::MemoryBlock&, double hostRateHz, int maxBlockSize, float levelDb)
    {
        std::vector<std::unique_ptr<nmdl::NeuralModel>> models;
        models.push_back (std::make_unique<nmdl::NoSoundModel>());
        for (int i = 0; i < 2; ++i)
            models.push_back (std::make_unique<OverflowingModel>());
        return std::make_unique<nmdl::KorvModelFilter::ModelSet> (std::move (models), levelDb, hostRateHz, 48000.0,
                                                                  maxBlockSize);
    };
}
} // namespace

TEST (AmpRender, FiniteBoundedOutputAtEveryHostRate)
{
    const float packGain = 40.0f;
    const juce::MemoryBlock pack (&packGain, sizeof (packGain));

    for (const double rate : { 44100.0, 48000.0, 88200.0, 96000.0 })
    {
        for (const bool withPack : { false, true })
        {
            SCOPED_TRACE (juce::String (rate) + (withPack ? " with pack" : " filters only"));
            const int n = (int) (rate / 4);
            juce::AudioBuffer<float> audio (2, n);

            for (int i = 0; i < n; ++i)
            {
                audio.setSample (0, i, 0.8f * (float) std::sin (2.0 * 3.14159265 * 110.0 * i / rate));
                audio.setSample (1, i, 0.8f * (float) std::sin (2.0 * 3.14159265 * 220.0 * i / rate));
            }

            AmpRenderSettings settings;
            settings.gain = 10.0f;
            settings.master = 10.0f;
            settings.levelDb = 18.0f;
            settings.bass = 10.0f;
            settings.presence = 10.0f;
            const auto result = renderThroughAmp (audio, rate, withPack ? pack : juce::MemoryBlock(), settings,
                                                  gainSetBuilder());
            ASSERT_TRUE (result.ok) << result.message;

            double sum = 0.0;
            for (int i = 0; i < n; ++i)
            {
                const float x = audio.getSample (0, i);
                ASSERT_TRUE (std::isfinite (x)) << i;
                ASSERT_EQ (audio.getSample (1, i), x) << i;
                sum += (double) x * x;
            }

            // Clip at full scale, then at most the tone stack's boost, +8 dB post and +18 dB level.
            EXPECT_LT (audio.getMagnitude (0, 0, n), 200.0f);
            EXPECT_GT (std::sqrt (sum / n), 0.1);
        }
    }
}

TEST (AmpRender, NeutralSettingsWithoutToneStackBoostKeepALowSignalNearItsLevel)
{
    juce::AudioBuffer<float> audio (1, 24000);
    for (int i = 0; i < 24000; ++i)
        audio.setSample (0, i, 0.01f * (float) std::sin (2.0 * 3.14159265 * 1000.0 * i / 48000.0));

    const auto inRms = audio.getRMSLevel (0, 12000, 12000);
    AmpRenderSettings settings;
    settings.ampType = 0; // fallback bands, flat at centre knobs
    ASSERT_TRUE (renderThroughAmp (audio, 48000.0, {}, settings).ok);
    EXPECT_NEAR (audio.getRMSLevel (0, 12000, 12000) / inRms, 1.0f, 0.01f);
}

// One bad sample must not silence the amp for good: whatever the caller (the processor, modeltool
// amp, a test), the amp's output stays finite and, once the bad input has left its memory, plays
// as it would have without it. Each case runs the shipped packs (real networks, at the models'
// rate and through the resampler) or a model that overflows, against a clean render of the same
// 220 Hz sine.
TEST (AmpRender, ComesBackAfterNonFiniteInputWithinItsMemory)
{
    constexpr double seconds = 2.0, faultStart = 0.5;
    constexpr float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();

    struct Case
    {
        const char* name;
        double rate;
        int pack;                  // embedded pack; 0: the LSTM set, -1: the overflowing model
        double faultSeconds;       // how long the fault lasts from faultStart (0: one sample)
        std::function<float (int)> bad; // the fault's sample at its index i
    };
    const Case cases[] {
        { "one NaN sample", 48000.0, 1, 0.0, [=] (int) { return nan; } },
        { "0.5 s of +Inf", 48000.0, 1, 0.5, [=] (int) { return inf; } },
        { "0.5 s of -Inf, red pack", 48000.0, 2, 0.5, [=] (int) { return -inf; } },
        { "NaN, +Inf and -Inf in turn, through the resampler", 44100.0, 1, 0.2,
          [=] (int i) { return i % 3 == 0 ? nan : (i % 3 == 1 ? inf : -inf); } },
        { "one NaN sample into an LSTM", 48000.0, 0, 0.0, [=] (int) { return nan; } },
        { "a finite burst the model overflows on", 48000.0, -1, 0.5, [] (int i) { return i % 2 == 0 ? 100.0f : -100.0f; } },
    };

    const auto render = [] (const Case& c, bool withFault)
    {
        const int n = (int) (seconds * c.rate);
        juce::AudioBuffer<float> audio (1, n);
        for (int i = 0; i < n; ++i)
            audio.setSample (0, i, 0.3f * (float) std::sin (2.0 * 3.14159265358979 * 220.0 * i / c.rate));

        if (withFault)
        {
            const int first = (int) (faultStart * c.rate);
            const int count = std::max (1, (int) (c.faultSeconds * c.rate));
            for (int i = 0; i < count; ++i)
                audio.setSample (0, first + i, c.bad (i));
        }

        juce::MemoryBlock pack;
        if (c.pack > 0)
            EXPECT_TRUE (loadEmbeddedResource (c.pack, pack));
        else
            pack.append ("x", 1);

        const auto builder = c.pack > 0 ? nmdl::KorvModelFilter::SetBuilder() : (c.pack == 0 ? lstmSetBuilder() : overflowingSetBuilder());
        const auto result = renderThroughAmp (audio, c.rate, pack, {}, builder);
        EXPECT_TRUE (result.ok) << result.message;
        return audio;
    };

    // As the product runs its models (and some four times quicker); as it was after the test.
    struct FastTanh
    {
        const bool saved = nmdl::useFastTanh;
        FastTanh() { nmdl::useFastTanh = true; }
        ~FastTanh() { nmdl::useFastTanh = saved; }
    } fastTanh;
    std::map<std::pair<double, int>, juce::AudioBuffer<float>> cleanRenders;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto key = std::make_pair (c.rate, c.pack);
        if (cleanRenders.count (key) == 0)
            cleanRenders[key] = render (c, false);
        const auto& clean = cleanRenders[key];
        const auto faulty = render (c, true);
        const int n = clean.getNumSamples();

        for (int i = 0; i < n; ++i)
            ASSERT_TRUE (std::isfinite (faulty.getSample (0, i))) << "at " << i / c.rate << " s";

        // Past the fault and the amp's memory, window by window (50 ms), the level of the clean
        // render's, which is well above silence.
        const int from = (int) ((faultStart + c.faultSeconds + nmdl::KorvNAmpFilter::memorySeconds) * c.rate) + 1;
        const int window = (int) (0.05 * c.rate);
        for (int start = from; start + window <= n; start += window)
        {
            const auto cleanRms = clean.getRMSLevel (0, start, window);
            const auto faultyRms = faulty.getRMSLevel (0, start, window);
            ASSERT_GT (cleanRms, 0.01f) << "at " << start / c.rate << " s";
            ASSERT_NEAR (juce::Decibels::gainToDecibels (faultyRms), juce::Decibels::gainToDecibels (cleanRms), 0.5)
                << "at " << start / c.rate << " s";
        }
    }
}
