// The factory presets (resources 19..38) play at one loudness: rendered through the product
// processor on the shipped test excerpt (two seconds of loud single notes high on the neck),
// their integrated loudness lies within 4 dB and no sample passes -1 dBFS. presettool sets
// their levels within 0.05 LU on a 30-second reference DI (resources/presets/LEVELS.md); on
// these two seconds the presets spread 3.6 dB, most of it the darkest clean preset
// (Moonshadow, hi-cut at 7 kHz), which the excerpt's high notes favour over the reference's
// chords and palm-muted low strings: it sits 1.2 dB above the next.
#include "app/services/EmbeddedResources.h"
#include "processor/BrimtorProcessor.h"
#include "processor/OfflineRender.h"
#include "tools/presets/LoudnessMeter.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstring>

namespace
{
constexpr int firstFactoryPreset = 19, lastFactoryPreset = 38;
constexpr double rateHz = 48000.0;

juce::AudioBuffer<float> excerpt()
{
    juce::MemoryBlock block;
    const auto file = juce::File (BRIMTOR_SOURCE_DIR).getChildFile ("tests/tools/fixtures/amp_excerpt_di.f32");
    if (! file.loadFileAsData (block))
        return {};
    juce::AudioBuffer<float> buffer (1, (int) (block.getSize() / sizeof (float)));
    std::memcpy (buffer.getWritePointer (0), block.getData(), (size_t) buffer.getNumSamples() * sizeof (float));
    return buffer;
}

std::vector<std::vector<float>> channelsOf (const juce::AudioBuffer<float>& b)
{
    std::vector<std::vector<float>> channels;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        channels.emplace_back (b.getReadPointer (ch), b.getReadPointer (ch) + b.getNumSamples());
    return channels;
}
} // namespace

TEST (PresetLevels, FactoryPresetsWithinFourDecibelsAndBelowMinusOneDbfs)
{
    const auto input = excerpt();
    ASSERT_GT (input.getNumSamples(), 0);
    const auto folder = juce::File::createTempFile ("presets");
    ASSERT_TRUE (folder.createDirectory().wasOk());

    double quietest = 1000.0, loudest = -1000.0;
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
        const auto result = cmn::renderBuffer (
            input, rateHz, options, [] { return std::make_unique<BrimtorProcessor>(); },
            [] (cmn::PluginProcessor& p) { return static_cast<BrimtorProcessor&> (p).isFullyLoaded(); });
        ASSERT_TRUE (result.ok) << result.error;

        const auto channels = channelsOf (result.output);
        const double lufs = loudness::integratedLufs (channels, rateHz);
        const double peak = loudness::samplePeakDbfs (channels);
        std::cout << "  " << name << ": " << lufs << " LUFS, peak " << peak << " dBFS" << std::endl;
        EXPECT_LE (peak, -1.0);
        quietest = std::min (quietest, lufs);
        loudest = std::max (loudest, lufs);
    }
    EXPECT_LE (loudest - quietest, 4.0);
    folder.deleteRecursively();
}
