// The factory presets (resources 19..38) play at one loudness at two playing strengths:
// presettool sets their levels so that the mean of their loudness on the 30-second reference DI
// and on the same DI 6 dB softer is one target (resources/presets/LEVELS.md: the presets spread
// 2.7 LU on each). Here the first ten seconds of that DI, at both strengths, rendered through the
// product processor: each spread stays within 3.5 LU (a third of the DI weighs its phrases a
// little differently) and no sample of the firm render passes -1 dBFS.
#include "app/services/EmbeddedResources.h"
#include "app/services/WavFile.h"
#include "processor/BrimtorProcessor.h"
#include "processor/OfflineRender.h"
#include "tools/presets/LoudnessMeter.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstring>

namespace
{
constexpr int firstFactoryPreset = 19, lastFactoryPreset = 38;
constexpr double rateHz = 48000.0;

/** The first ten seconds of the reference DI the presets were levelled on. */
juce::AudioBuffer<float> referenceOpening()
{
    juce::AudioBuffer<float> di;
    double rate = 0.0;
    juce::String error;
    if (! cmn::readWavFile (juce::File (BRIMTOR_SOURCE_DIR).getChildFile ("resources/presets/reference-di.wav"), di, rate, error)
        || rate != rateHz)
        return {};
    di.setSize (1, std::min (di.getNumSamples(), (int) (10.0 * rateHz)), true);
    return di;
}

std::vector<std::vector<float>> channelsOf (const juce::AudioBuffer<float>& b)
{
    std::vector<std::vector<float>> channels;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        channels.emplace_back (b.getReadPointer (ch), b.getReadPointer (ch) + b.getNumSamples());
    return channels;
}
} // namespace

TEST (PresetLevels, FactoryPresetsMatchedAtBothPlayingStrengthsAndBelowMinusOneDbfs)
{
    const auto firm = referenceOpening();
    ASSERT_GT (firm.getNumSamples(), 0);
    juce::AudioBuffer<float> soft;
    soft.makeCopyOf (firm);
    soft.applyGain (juce::Decibels::decibelsToGain (-6.0f));

    const auto folder = juce::File::createTempFile ("presets");
    ASSERT_TRUE (folder.createDirectory().wasOk());

    struct Range
    {
        double low = 1000.0, high = -1000.0;
        void add (double v) { low = std::min (low, v); high = std::max (high, v); }
    } firmRange, softRange;

    for (int index = firstFactoryPreset; index <= lastFactoryPreset; ++index)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (loadEmbeddedResource (index, bytes));
        const auto presetFile = folder.getChildFile ("preset-" + juce::String (index) + ".bt_preset");
        ASSERT_TRUE (presetFile.replaceWithData (bytes.getData(), bytes.getSize()));
        const auto name = juce::parseXML (presetFile)->getStringAttribute ("preset_name");
        SCOPED_TRACE (name.toStdString());

        cmn::OfflineRenderOptions options;
        options.presetFile = presetFile;
        double lufs[2] {};
        for (int strength = 0; strength < 2; ++strength)
        {
            const auto result = cmn::renderBuffer (
                strength == 0 ? firm : soft, rateHz, options, [] { return std::make_unique<BrimtorProcessor>(); },
                [] (cmn::PluginProcessor& p) { return static_cast<BrimtorProcessor&> (p).isFullyLoaded(); });
            ASSERT_TRUE (result.ok) << result.error;
            const auto channels = channelsOf (result.output);
            lufs[strength] = loudness::integratedLufs (channels, rateHz);
            if (strength == 0)
            {
                EXPECT_LE (loudness::samplePeakDbfs (channels), -1.0);
            }
        }
        std::cout << "  " << name << ": " << lufs[0] << " LUFS, 6 dB softer " << lufs[1] << " LUFS" << std::endl;
        firmRange.add (lufs[0]);
        softRange.add (lufs[1]);
    }
    std::cout << "  spread " << firmRange.high - firmRange.low << " LU firm, " << softRange.high - softRange.low
              << " LU soft" << std::endl;
    EXPECT_LE (firmRange.high - firmRange.low, 3.5);
    EXPECT_LE (softRange.high - softRange.low, 3.5);
    folder.deleteRecursively();
}
