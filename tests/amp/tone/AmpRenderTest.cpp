#include "amp/model/Linear.h"
#include "amp/model/NoSoundModel.h"
#include "amp/sets/ModelSet.h"
#include "amp/tone/AmpRender.h"

#include <gtest/gtest.h>

#include <cmath>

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
