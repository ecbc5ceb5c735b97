// presettool: writes the factory presets (embedded resources 19..38) as preset files, matched in
// loudness at two playing strengths.
//
//     presettool <output folder>
//     presettool --check <folder>   (measures the preset files already there; see checkFolder)
//
// Each preset starts from every parameter's default and sets the values listed in its recipe
// below (real parameter values, as the knobs show them). Its level is then set by measurement:
// the preset is rendered through the product processor on the reference DI (written to the
// output folder as reference-di.wav, 16-bit, and read back: the DI generator's playing, seed 5,
// 30 s, phrases from 2 to 6 dB above a normally played note, no sweeps, noise bursts or pauses:
// firm playing, at the level of the amp tests' loudest excerpt) and on the same DI 6 dB softer,
// its integrated loudness measured on both (BS.1770-4), and its "amp_level" ("cab_makeup" where
// the amp is off) moved in the parameter's 0.1 dB steps until the mean of the two loudnesses is
// within 0.05 LU of the target, unless that would put a sample of the firm render above -1 dBFS
// or leave the parameter's range.
//
// Why the mean of the two: a high-gain preset compresses, so playing 6 dB softer makes it only a
// little quieter, while a clean preset follows the 6 dB nearly one for one. Matched on one DI
// alone, the presets spread by that whole difference on the other; matched on the mean, each
// column spreads by half of it. The target sits low enough that the clean presets, which come
// out loudest on the firm DI, keep their peaks below the ceiling. The table reached, with both
// columns and their spreads, is printed and written as LEVELS.md.
//
// The files hold the 54 normalised values in parameter order, then "uid" (upper-case, derived
// from the preset's name), "preset_name" and "is_user" "0". The output is deterministic: running
// the tool again gives identical files.

#include "app/services/AlsaMessages.h"
#include "app/services/GuardedXml.h"
#include "app/services/HeadlessFramework.h"
#include "app/services/ProgramFiles.h"
#include "app/services/SafeFileWriter.h"
#include "presets/PresetFiles.h"
#include "processor/BrimtorProcessor.h"
#include "processor/OfflineRender.h"
#include "processor/ParameterLayout.h"
#include "tools/presets/LoudnessMeter.h"
#include "tools/refamp/DiGenerator.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <optional>
#include <utility>
#include <vector>

namespace
{
struct Recipe
{
    const char* fileName;
    const char* presetName;
    std::vector<std::pair<const char*, float>> values;
};

// Mic choices: 0 Dynamic SM57, 1 Cond C414, 2 Ribbon M160, 3 Dynamic M421. Each "amp_level" is
// where the last levelling ended, so that a run starts next to its result.
const std::vector<Recipe>& recipes()
{
    static const std::vector<Recipe> list {
        { "Aegis_of_Ages", "Aegis of Ages", // warm clean, small room
          { { "amp_gain", 3.0f }, { "amp_bass", 6.0f }, { "amp_middle", 5.0f }, { "amp_treble", 5.5f },
            { "amp_presence", 4.5f }, { "amp_master", 5.5f }, { "cab_mic1", 0 }, { "cab_position1", 40 },
            { "cab_mic1_distance", 20 }, { "cab_mic2", 1 }, { "cab_position2", 55 }, { "cab_distance2", 35 },
            { "reverb_on", 1 }, { "reverb_time", 3.0f }, { "reverb_drywet", 2.5f },
            { "amp_level", 0.5f } } },
        { "Arcane_Bolt", "Arcane Bolt", // bright crunch on the red channel with a pushed front end
          { { "amp_red", 1 }, { "amp_gain", 5.0f }, { "amp_bass", 5.0f }, { "amp_middle", 6.5f },
            { "amp_treble", 6.5f }, { "amp_presence", 6.0f }, { "odrv_on", 1 }, { "odrv_drive", 2.0f },
            { "odrv_tone", 6.0f }, { "odrv_level", 7.0f }, { "cab_mic1", 3 }, { "cab_position1", 30 },
            { "cab_mic1_distance", 10 }, { "cab_mic2", 0 }, { "cab_position2", 60 }, { "cab_distance2", 25 },
            { "amp_level", -9.7f } } },
        { "Chain_Lightning", "Chain Lightning", // tight high gain, gated, boosted
          { { "amp_red", 1 }, { "amp_gain", 8.5f }, { "amp_bass", 5.5f }, { "amp_middle", 6.0f },
            { "amp_treble", 6.0f }, { "amp_presence", 6.5f }, { "ngate_on", 1 }, { "ngate_sens", 6.0f },
            { "odrv_on", 1 }, { "odrv_drive", 1.0f }, { "odrv_tone", 5.0f }, { "odrv_level", 7.5f },
            { "cab_mic1", 0 }, { "cab_position1", 25 }, { "cab_mic1_distance", 5 }, { "cab_mic2", 2 },
            { "cab_position2", 50 }, { "cab_distance2", 30 }, { "cab_lowcut1", 100 }, { "cab_lowcut2", 100 },
            { "amp_level", -8.5f } } },
        { "Dragon_Scale", "Dragon Scale", // scooped modern high gain
          { { "amp_red", 1 }, { "amp_gain", 9.0f }, { "amp_bass", 7.0f }, { "amp_middle", 3.0f },
            { "amp_treble", 6.5f }, { "amp_presence", 6.0f }, { "amp_master", 6.0f }, { "ngate_on", 1 },
            { "ngate_sens", 5.5f }, { "cab_mic1", 3 }, { "cab_position1", 45 }, { "cab_mic1_distance", 12 },
            { "cab_mic2", 0 }, { "cab_position2", 35 }, { "cab_distance2", 18 }, { "amp_level", -7.5f } } },
        { "Dread_Emperor", "Dread Emperor", // dark, saturated and heavy
          { { "amp_red", 1 }, { "amp_gain", 10.0f }, { "amp_bass", 6.5f }, { "amp_middle", 6.0f },
            { "amp_treble", 4.5f }, { "amp_presence", 4.0f }, { "amp_master", 6.5f }, { "ngate_on", 1 },
            { "ngate_sens", 6.5f }, { "boost_on", 1 }, { "boost_level", 4.0f }, { "cab_mic1", 2 },
            { "cab_position1", 55 }, { "cab_mic1_distance", 25 }, { "cab_mic2", 0 }, { "cab_position2", 30 },
            { "cab_distance2", 10 }, { "cab_hicut1", 8000 }, { "cab_hicut2", 9000 }, { "amp_level", -2.7f } } },
        { "Echo_of_the_Future", "Echo of the Future", // shimmering clean with chorus and hall
          { { "amp_gain", 2.5f }, { "amp_bass", 4.5f }, { "amp_middle", 5.0f }, { "amp_treble", 6.5f },
            { "amp_presence", 6.0f }, { "cab_mic1", 1 }, { "cab_position1", 50 }, { "cab_mic1_distance", 40 },
            { "cab_mic2", 0 }, { "cab_position2", 45 }, { "cab_distance2", 15 }, { "chorus_on", 1 },
            { "chorus_speed", 1.2f }, { "chorus_depth", 4.0f }, { "chorus_drywet", 4.5f }, { "reverb_on", 1 },
            { "reverb_hall", 1 }, { "reverb_time", 7.0f }, { "reverb_pre_delay", 3.0f },
            { "reverb_drywet", 4.0f },
            { "amp_level", -4.0f } } },
        { "Fireball", "Fireball", // hot crunch from the normal channel and the overdrive
          { { "amp_gain", 8.0f }, { "amp_bass", 5.0f }, { "amp_middle", 7.0f }, { "amp_treble", 6.0f },
            { "amp_presence", 5.5f }, { "odrv_on", 1 }, { "odrv_drive", 6.0f }, { "odrv_tone", 5.5f },
            { "odrv_level", 5.5f }, { "cab_mic1", 0 }, { "cab_position1", 35 }, { "cab_mic1_distance", 8 },
            { "cab_mic2", 3 }, { "cab_position2", 65 }, { "cab_distance2", 20 }, { "amp_level", -7.9f } } },
        { "Lichs_Phylactery", "Lich's Phylactery", // dark crunch, ribbons, cold hall
          { { "amp_red", 1 }, { "amp_gain", 4.0f }, { "amp_bass", 6.0f }, { "amp_middle", 5.5f },
            { "amp_treble", 3.5f }, { "amp_presence", 3.5f }, { "cab_mic1", 2 }, { "cab_position1", 60 },
            { "cab_mic1_distance", 30 }, { "cab_mic2", 2 }, { "cab_position2", 40 }, { "cab_distance2", 45 },
            { "reverb_on", 1 }, { "reverb_hall", 1 }, { "reverb_time", 6.0f }, { "reverb_hi_damp", 5.0f },
            { "reverb_drywet", 3.5f }, { "amp_level", 2.4f } } },
        { "Liquid_Starlight", "Liquid Starlight", // glassy clean, lush chorus, wide hall
          { { "amp_gain", 2.0f }, { "amp_bass", 5.0f }, { "amp_middle", 4.5f }, { "amp_treble", 7.0f },
            { "amp_presence", 6.5f }, { "cab_mic1", 1 }, { "cab_position1", 65 }, { "cab_mic1_distance", 50 },
            { "cab_mic2", 1 }, { "cab_position2", 35 }, { "cab_distance2", 50 }, { "cab_pan1", 10 },
            { "cab_pan2", 90 }, { "chorus_on", 1 }, { "chorus_speed", 0.8f }, { "chorus_depth", 5.5f },
            { "chorus_center", 4.0f }, { "chorus_drywet", 5.5f }, { "reverb_on", 1 }, { "reverb_hall", 1 },
            { "reverb_time", 8.0f }, { "reverb_drywet", 4.5f },
            { "amp_level", -5.2f } } },
        { "Lunar_Eclipse", "Lunar Eclipse", // ambient edge of breakup
          { { "amp_gain", 6.0f }, { "amp_bass", 5.5f }, { "amp_middle", 5.0f }, { "amp_treble", 5.0f },
            { "amp_presence", 5.0f }, { "cab_mic1", 0 }, { "cab_position1", 50 }, { "cab_mic1_distance", 30 },
            { "cab_mic2", 2 }, { "cab_position2", 55 }, { "cab_distance2", 40 }, { "chorus_on", 1 },
            { "chorus_speed", 0.6f }, { "chorus_depth", 2.0f }, { "chorus_drywet", 2.5f }, { "reverb_on", 1 },
            { "reverb_hall", 1 }, { "reverb_time", 9.0f }, { "reverb_pre_delay", 4.0f },
            { "reverb_drywet", 5.0f }, { "amp_level", -1.4f } } },
        { "Magic_Shroud", "Magic Shroud", // clean with a touch of hair and chorus
          { { "amp_gain", 4.0f }, { "amp_bass", 5.0f }, { "amp_middle", 6.0f }, { "amp_treble", 5.5f },
            { "amp_presence", 5.0f }, { "cab_mic1", 3 }, { "cab_position1", 50 }, { "cab_mic1_distance", 20 },
            { "cab_mic2", 1 }, { "cab_position2", 50 }, { "cab_distance2", 40 }, { "chorus_on", 1 },
            { "chorus_speed", 2.5f }, { "chorus_depth", 3.0f }, { "chorus_drywet", 4.0f }, { "reverb_on", 1 },
            { "reverb_time", 4.0f }, { "reverb_drywet", 3.0f },
            { "amp_level", -2.0f } } },
        { "Moonshadow", "Moonshadow", // dark jazz clean with a ribbon
          { { "amp_gain", 2.0f }, { "amp_bass", 6.5f }, { "amp_middle", 5.5f }, { "amp_treble", 3.5f },
            { "amp_presence", 3.0f }, { "cab_mic1", 2 }, { "cab_position1", 70 }, { "cab_mic1_distance", 35 },
            { "cab_mic2", 1 }, { "cab_position2", 60 }, { "cab_distance2", 60 }, { "cab_level2", 35 },
            { "cab_hicut1", 7000 }, { "cab_hicut2", 7000 }, { "reverb_on", 1 }, { "reverb_time", 3.5f },
            { "reverb_hi_damp", 6.0f }, { "reverb_drywet", 2.5f },
            { "amp_level", 9.8f } } },
        { "Obsidian_Hearth", "Obsidian Hearth", // warm boosted crunch
          { { "amp_gain", 6.5f }, { "amp_bass", 6.0f }, { "amp_middle", 6.5f }, { "amp_treble", 5.0f },
            { "amp_presence", 4.5f }, { "boost_on", 1 }, { "boost_level", 6.0f }, { "cab_mic1", 0 },
            { "cab_position1", 55 }, { "cab_mic1_distance", 15 }, { "cab_mic2", 2 }, { "cab_position2", 45 },
            { "cab_distance2", 25 }, { "reverb_on", 1 }, { "reverb_time", 2.5f }, { "reverb_drywet", 2.0f },
            { "amp_level", -3.7f } } },
        { "Occult_Chant", "Occult Chant", // high gain in a cathedral
          { { "amp_red", 1 }, { "amp_gain", 8.0f }, { "amp_bass", 6.0f }, { "amp_middle", 5.0f },
            { "amp_treble", 5.5f }, { "amp_presence", 5.0f }, { "ngate_on", 1 }, { "ngate_sens", 5.0f },
            { "cab_mic1", 3 }, { "cab_position1", 40 }, { "cab_mic1_distance", 15 }, { "cab_mic2", 2 },
            { "cab_position2", 60 }, { "cab_distance2", 35 }, { "reverb_on", 1 }, { "reverb_hall", 1 },
            { "reverb_time", 8.5f }, { "reverb_pre_delay", 2.0f }, { "reverb_drywet", 3.5f },
            { "amp_level", -1.5f } } },
        { "Polymorph", "Polymorph", // low-gain red channel shaped by a bright overdrive
          { { "amp_red", 1 }, { "amp_gain", 3.5f }, { "amp_bass", 4.5f }, { "amp_middle", 6.0f },
            { "amp_treble", 6.0f }, { "amp_presence", 5.5f }, { "odrv_on", 1 }, { "odrv_drive", 4.0f },
            { "odrv_tone", 7.0f }, { "odrv_level", 6.0f }, { "cab_mic1", 1 }, { "cab_position1", 30 },
            { "cab_mic1_distance", 25 }, { "cab_mic2", 3 }, { "cab_position2", 70 }, { "cab_distance2", 10 },
            { "cab_phase2", 0 }, { "amp_level", -6.9f } } },
        { "Rune_of_Power", "Rune of Power", // classic rock crunch
          { { "amp_gain", 7.0f }, { "amp_bass", 5.5f }, { "amp_middle", 7.0f }, { "amp_treble", 6.0f },
            { "amp_presence", 6.0f }, { "amp_master", 6.0f }, { "odrv_on", 1 }, { "odrv_drive", 3.0f },
            { "odrv_tone", 5.0f }, { "odrv_level", 6.0f }, { "cab_mic1", 0 }, { "cab_position1", 45 },
            { "cab_mic1_distance", 10 }, { "cab_mic2", 3 }, { "cab_position2", 55 }, { "cab_distance2", 20 },
            { "reverb_on", 1 }, { "reverb_time", 2.0f }, { "reverb_drywet", 1.5f }, { "amp_level", -11.9f } } },
        { "Sirens_Tear", "Siren's Tear", // singing lead with chorus and hall
          { { "amp_red", 1 }, { "amp_gain", 7.0f }, { "amp_bass", 5.0f }, { "amp_middle", 7.0f },
            { "amp_treble", 5.5f }, { "amp_presence", 5.0f }, { "odrv_on", 1 }, { "odrv_drive", 1.5f },
            { "odrv_tone", 4.5f }, { "odrv_level", 7.0f }, { "ngate_on", 1 }, { "ngate_sens", 3.5f },
            { "cab_mic1", 0 }, { "cab_position1", 50 }, { "cab_mic1_distance", 20 }, { "cab_mic2", 2 },
            { "cab_position2", 50 }, { "cab_distance2", 40 }, { "chorus_on", 1 }, { "chorus_speed", 1.0f },
            { "chorus_depth", 2.0f }, { "chorus_drywet", 2.5f }, { "reverb_on", 1 }, { "reverb_hall", 1 },
            { "reverb_time", 6.5f }, { "reverb_pre_delay", 5.0f }, { "reverb_drywet", 3.5f },
            { "amp_level", -4.1f } } },
        { "Solar_Flare", "Solar Flare", // bright, cutting high gain
          { { "amp_red", 1 }, { "amp_gain", 8.0f }, { "amp_bass", 4.5f }, { "amp_middle", 6.0f },
            { "amp_treble", 7.0f }, { "amp_presence", 7.0f }, { "ngate_on", 1 }, { "ngate_sens", 5.0f },
            { "cab_mic1", 3 }, { "cab_position1", 20 }, { "cab_mic1_distance", 5 }, { "cab_mic2", 1 },
            { "cab_position2", 40 }, { "cab_distance2", 30 }, { "cab_lowcut1", 120 }, { "cab_lowcut2", 120 },
            { "amp_level", -12.4f } } },
        { "Temporal_Paradox", "Temporal Paradox", // crunch in a moving room
          { { "amp_gain", 5.0f }, { "amp_bass", 5.0f }, { "amp_middle", 5.5f }, { "amp_treble", 6.0f },
            { "amp_presence", 5.5f }, { "cab_mic1", 1 }, { "cab_position1", 45 }, { "cab_mic1_distance", 30 },
            { "cab_mic2", 3 }, { "cab_position2", 50 }, { "cab_distance2", 15 }, { "cab_delay2", 20 },
            { "chorus_on", 1 }, { "chorus_speed", 3.5f }, { "chorus_depth", 2.5f }, { "chorus_drywet", 3.0f },
            { "reverb_on", 1 }, { "reverb_time", 4.5f }, { "reverb_pre_delay", 2.0f },
            { "reverb_drywet", 3.0f }, { "amp_level", -5.4f } } },
        { "Vzard", "V-zard", // shred lead: gated, boosted, a little hall
          { { "amp_red", 1 }, { "amp_gain", 9.5f }, { "amp_bass", 5.0f }, { "amp_middle", 6.5f },
            { "amp_treble", 6.0f }, { "amp_presence", 6.0f }, { "amp_master", 6.5f }, { "ngate_on", 1 },
            { "ngate_sens", 7.0f }, { "odrv_on", 1 }, { "odrv_drive", 0.5f }, { "odrv_tone", 5.5f },
            { "odrv_level", 8.0f }, { "cab_mic1", 0 }, { "cab_position1", 30 }, { "cab_mic1_distance", 8 },
            { "cab_mic2", 3 }, { "cab_position2", 40 }, { "cab_distance2", 12 }, { "reverb_on", 1 },
            { "reverb_hall", 1 }, { "reverb_time", 4.0f }, { "reverb_drywet", 2.0f }, { "amp_level", -10.3f } } },
    };
    return list;
}

/** Holds the parameters of the layout so that real values convert to normalised ones exactly as
    the processor converts them. */
using ParameterHolder = cmn::ParameterLayoutHost;

// The mean loudness of the firm and the soft render; see the file's comment for the choice.
constexpr double targetLufs = -22.0;
constexpr double toleranceLu = 0.05;
constexpr double peakCeilingDbfs = -1.0;
constexpr float softerDb = -6.0f;
constexpr double maxSpreadLu = 3.0;
constexpr double referenceRateHz = 48000.0;
constexpr float levelStepDb = 0.1f;
constexpr float levelMinDb = -18.0f, levelMaxDb = 18.0f;

using Values = std::vector<std::pair<const char*, float>>;

std::optional<float> valueOf (const Values& values, const char* id)
{
    std::optional<float> found;
    for (const auto& [name, value] : values)
        if (juce::String (name) == id)
            found = value;
    return found;
}

/** The reference DI as written to the folder and read back, so that what is measured is
    exactly the committed file. */
bool makeReferenceDi (const juce::File& file, juce::AudioBuffer<float>& di)
{
    refamp::DiSettings settings;
    settings.seed = 5;
    settings.seconds = 30.0;
    settings.quietestDb = 2.0;
    settings.loudestDb = 6.0;
    settings.playingOnly = true;
    const auto samples = refamp::generateDi (settings);

    juce::AudioBuffer<float> buffer (1, (int) samples.size());
    std::copy (samples.begin(), samples.end(), buffer.getWritePointer (0));

    // Formed in memory, then written whole or not at all through the checked writer.
    juce::MemoryBlock image;
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::MemoryOutputStream (image, false), referenceRateHz, 1, 16, {}, 0));
        if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()))
            return false;
    } // the writer completes the header as it closes
    if (const auto written = cmn::SafeFileWriter::write (file, image.getData(), image.getSize(),
                                                         cmn::SafeFileWriter::Report::toCallerOnly);
        written.failed())
    {
        std::cerr << "presettool: " << written.getErrorMessage() << "\n";
        return false;
    }

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return false;
    di.setSize (1, (int) reader->lengthInSamples);
    return reader->read (&di, 0, di.getNumSamples(), 0, true, false);
}

struct Measured
{
    double firmLufs = loudness::silentLufs, softLufs = loudness::silentLufs;
    double peakDbfs = loudness::silentLufs; // of the firm render

    double meanLufs() const { return 0.5 * (firmLufs + softLufs); }
};

struct Loudness
{
    double lufs, peakDbfs;
};

std::optional<Loudness> renderLoudness (const cmn::OfflineRenderOptions& options, const juce::AudioBuffer<float>& di)
{
    const auto result = cmn::renderBuffer (
        di, referenceRateHz, options, [] { return std::make_unique<BrimtorProcessor>(); },
        [] (cmn::PluginProcessor& p) { return static_cast<BrimtorProcessor&> (p).isFullyLoaded(); });
    if (! result.ok)
    {
        std::cerr << "presettool: render failed: " << result.error << "\n";
        return std::nullopt;
    }

    std::vector<std::vector<float>> channels;
    for (int ch = 0; ch < result.output.getNumChannels(); ++ch)
        channels.emplace_back (result.output.getReadPointer (ch), result.output.getReadPointer (ch) + result.output.getNumSamples());
    return Loudness { loudness::integratedLufs (channels, referenceRateHz), loudness::samplePeakDbfs (channels) };
}

/** The preset on the firm DI and on the soft one. */
std::optional<Measured> measure (const Values& values, const juce::AudioBuffer<float>& firm,
                                 const juce::AudioBuffer<float>& soft)
{
    cmn::OfflineRenderOptions options;
    for (const auto& [id, value] : values)
        options.parameterValues.set (id, juce::String (value, 4));
    const auto f = renderLoudness (options, firm);
    const auto s = f ? renderLoudness (options, soft) : std::nullopt;
    if (! s)
        return std::nullopt;
    return Measured { f->lufs, s->lufs, f->peakDbfs };
}

struct Levelled
{
    const char* levelId;
    float levelDb;
    Measured measured;
    juce::String note; // why the target was not reached, when it was not
};

float toStep (double db)
{
    return juce::jlimit (levelMinDb, levelMaxDb, (float) std::round (db / levelStepDb) * levelStepDb);
}

/** Moves the preset's level until its loudness is the target (see the file's comment). */
std::optional<Levelled> levelRecipe (const Recipe& recipe, const juce::AudioBuffer<float>& firm,
                                     const juce::AudioBuffer<float>& soft)
{
    const auto ampOn = valueOf (recipe.values, "amp_on").value_or (1.0f) > 0.5f;
    Levelled out { ampOn ? "amp_level" : "cab_makeup", 0.0f, {}, {} };
    out.levelDb = toStep (valueOf (recipe.values, out.levelId).value_or (0.0f));

    for (int round = 0; round < 6; ++round)
    {
        auto values = recipe.values;
        values.emplace_back (out.levelId, out.levelDb);
        const auto m = measure (values, firm, soft);
        if (! m)
            return std::nullopt;
        out.measured = *m;

        if (m->firmLufs <= loudness::silentLufs || m->softLufs <= loudness::silentLufs)
        {
            out.note = "silent";
            return out;
        }

        // Loudness and peak follow the level one for one: everything behind it is linear.
        const double wanted = out.levelDb + (targetLufs - m->meanLufs());
        const double peakLimit = out.levelDb + (peakCeilingDbfs - m->peakDbfs);
        auto next = toStep (std::min (wanted, peakLimit));
        if (next > peakLimit + 1e-6)
            next = toStep (peakLimit - 0.5 * levelStepDb);

        if (std::abs (m->meanLufs() - targetLufs) <= toleranceLu && m->peakDbfs <= peakCeilingDbfs)
            break;
        if (next == out.levelDb)
            break;
        out.levelDb = next;
    }

    if (out.measured.peakDbfs > peakCeilingDbfs)
        out.note = "peak above -1 dBFS";
    else if (std::abs (out.measured.meanLufs() - targetLufs) > 1.0)
        out.note = out.levelDb <= levelMinDb || out.levelDb >= levelMaxDb ? "level at the end of its range"
                                                                          : "held down by the -1 dBFS peak ceiling";
    return out;
}

bool writeRecipe (const Recipe& recipe, const Levelled& level, const juce::File& folder)
{
    ParameterHolder holder;
    auto values = recipe.values;
    values.emplace_back (level.levelId, level.levelDb);
    for (const auto& [id, value] : values)
    {
        auto* p = holder.tree.getParameter (id);
        if (p == nullptr)
        {
            std::cerr << "presettool: " << recipe.fileName << ": no parameter " << id << "\n";
            return false;
        }
        const auto& range = holder.tree.getParameterRange (id);
        if (value < range.start || value > range.end)
        {
            std::cerr << "presettool: " << recipe.fileName << ": " << id << " out of range\n";
            return false;
        }
        p->setValue (p->convertTo0to1 (value));
    }

    juce::XmlElement element (cmn::cleanPresetName ("Velunor-Brimtor"));
    for (auto* p : holder.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p))
            element.setAttribute (withId->getParameterID(), (double) p->getValue());

    // Factory files carry upper-case uids, derived from a fixed text so that they never change.
    element.setAttribute ("uid", cmn::makePresetUid (juce::String ("factory/") + recipe.fileName).toUpperCase());
    element.setAttribute ("preset_name", juce::String::fromUTF8 (recipe.presetName));
    element.setAttribute ("is_user", "0");

    const auto file = folder.getChildFile (recipe.fileName).withFileExtension (".bt_preset");
    const auto written = cmn::SafeFileWriter::writeText (file, element.toString (juce::XmlElement::TextFormat()),
                                                         cmn::SafeFileWriter::Report::toCallerOnly);
    if (written.failed())
    {
        std::cerr << "presettool: " << written.getErrorMessage() << "\n";
        return false;
    }
    return true;
}

juce::String fixed (double value, int decimals)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%+.*f", decimals, value);
    return text;
}

juce::String tableRow (const Recipe& recipe, const Levelled& level)
{
    const auto& m = level.measured;
    return "| " + juce::String::fromUTF8 (recipe.presetName) + " | " + level.levelId + " | "
         + fixed (level.levelDb, 1) + " | " + fixed (m.firmLufs, 2) + " | " + fixed (m.softLufs, 2) + " | "
         + fixed (m.meanLufs() - targetLufs, 2) + " | " + fixed (m.peakDbfs, 2) + " | "
         + (level.note.isEmpty() ? juce::String ("ok") : level.note) + " |";
}

juce::StringArray tableHead()
{
    return {
        "# Factory presets: levels",
        "",
        "Made by `presettool` (tools/presets). Each preset is rendered through the product processor",
        "at 48 kHz on the reference DI `reference-di.wav` (the DI generator's playing: seed 5, 30 s,",
        "phrases from 2 to 6 dB above a normally played note, no sweeps, noise bursts or pauses;",
        "`refamp_di 5 30 OUT --playing --range 2 6` writes the same signal unquantised) and on the",
        "same DI 6 dB softer, and its integrated loudness measured on both (BS.1770-4: K-weighting,",
        "400 ms blocks, absolute and relative gates; tools/presets/LoudnessMeter.cpp). Its level",
        "(`amp_level`, or `cab_makeup` where the amp is off) moves in the parameter's 0.1 dB steps",
        "until the mean of the two loudnesses is within 0.05 LU of " + fixed (targetLufs, 1).trimCharactersAtStart ("+") + " LUFS, with no sample of the",
        "firm render above -1 dBFS. High-gain presets compress and lose little when played softer,",
        "clean ones follow the DI: matched on the mean, each column spreads by half that difference.",
        "",
        "| preset | level parameter | level dB | firm DI LUFS | 6 dB softer LUFS | mean against target LU | firm peak dBFS | |",
        "|---|---|---|---|---|---|---|---|",
    };
}

struct Spread
{
    double firmLow = 1000.0, firmHigh = -1000.0, softLow = 1000.0, softHigh = -1000.0, peakHigh = -1000.0;

    void add (const Measured& m)
    {
        firmLow = std::min (firmLow, m.firmLufs);
        firmHigh = std::max (firmHigh, m.firmLufs);
        softLow = std::min (softLow, m.softLufs);
        softHigh = std::max (softHigh, m.softLufs);
        peakHigh = std::max (peakHigh, m.peakDbfs);
    }

    double firm() const { return firmHigh - firmLow; }
    double soft() const { return softHigh - softLow; }
    bool ok() const { return firm() <= maxSpreadLu && soft() <= maxSpreadLu && peakHigh <= peakCeilingDbfs; }

    juce::StringArray describe() const
    {
        return { "Spread of the loudness: " + juce::String (firm(), 2) + " LU on the firm DI (" + fixed (firmLow, 2) + " to "
                     + fixed (firmHigh, 2) + " LUFS), " + juce::String (soft(), 2) + " LU on the soft one (" + fixed (softLow, 2)
                     + " to " + fixed (softHigh, 2) + " LUFS); the highest peak " + fixed (peakHigh, 2) + " dBFS.",
                 ok() ? "Both spreads are within " + juce::String (maxSpreadLu, 0) + " LU and every peak at or below -1 dBFS."
                      : "Not within " + juce::String (maxSpreadLu, 0) + " LU on both DIs with every peak at or below -1 dBFS: see the figures above." };
    }
};

/** The reference DI written into the folder and its softer copy. */
bool makeDis (const juce::File& folder, juce::AudioBuffer<float>& firm, juce::AudioBuffer<float>& soft)
{
    if (! makeReferenceDi (folder.getChildFile ("reference-di.wav"), firm))
    {
        std::cerr << "presettool: cannot write the reference DI in " << folder.getFullPathName() << "\n";
        return false;
    }
    soft.makeCopyOf (firm);
    soft.applyGain (juce::Decibels::decibelsToGain (softerDb));

    for (const auto* di : { &firm, &soft })
    {
        const std::vector<std::vector<float>> mono { { di->getReadPointer (0), di->getReadPointer (0) + di->getNumSamples() } };
        std::cout << (di == &firm ? "reference DI: " : "6 dB softer: ") << di->getNumSamples() / referenceRateHz << " s, "
                  << fixed (loudness::integratedLufs (mono, referenceRateHz), 2) << " LUFS, peak "
                  << fixed (loudness::samplePeakDbfs (mono), 2) << " dBFS\n";
    }
    return true;
}

/** --check: measures the preset files already in the folder (the committed ones) on both DIs
    and prints the table without writing anything but the DI. Each file is read as the
    application reads a preset (the guarded reader, within the preset size limit): a damaged or
    hostile file ends the check with its reason. */
int checkFolder (const juce::File& folder, const juce::AudioBuffer<float>& firm, const juce::AudioBuffer<float>& soft)
{
    cmn::XmlReadLimits limits;
    limits.maxBytes = cmn::maxPresetFileBytes;
    Spread spread;
    for (const auto& r : recipes())
    {
        const auto file = folder.getChildFile (r.fileName).withFileExtension (".bt_preset");
        juce::String why;
        const auto xml = cmn::GuardedXml::parseFile (file, &why, limits);
        if (xml == nullptr)
        {
            std::cerr << "presettool: cannot read " << file.getFullPathName() << " (" << why << ")\n";
            return 1;
        }
        cmn::OfflineRenderOptions options;
        options.presetFile = file;
        const auto f = renderLoudness (options, firm);
        const auto s = f ? renderLoudness (options, soft) : std::nullopt;
        if (! s)
            return 1;

        ParameterHolder holder;
        Levelled level { "amp_level", 0.0f, Measured { f->lufs, s->lufs, f->peakDbfs }, {} };
        if (auto* p = holder.tree.getParameter ("amp_level"))
            level.levelDb = p->convertFrom0to1 ((float) xml->getDoubleAttribute ("amp_level", p->getValue()));
        spread.add (level.measured);
        std::cout << tableRow (r, level) << std::endl;
    }
    for (const auto& line : spread.describe())
        std::cout << line << "\n";
    return spread.ok() ? 0 : 3;
}

constexpr const char* usage = "usage: presettool <folder>          write the factory presets and LEVELS.md there\n"
                              "       presettool --check <folder>  measure the presets already there";
} // namespace

int main (int argc, char** argv)
{
    // Options first: a mistyped option must never be taken for the folder (the tool would make
    // a folder of that name and work there for minutes).
    bool check = false;
    juce::StringArray folders;
    for (int i = 1; i < argc; ++i)
    {
        const auto arg = juce::String::fromUTF8 (argv[i]);
        if (arg == "--help" || arg == "-h")
        {
            std::cout << usage << std::endl;
            return 0;
        }
        if (arg == "--check")
            check = true;
        else if (arg.startsWithChar ('-'))
        {
            std::cerr << "presettool: unknown option " << arg << " (a folder whose name starts with '-' is given as ./"
                      << arg << ")\n" << usage << std::endl;
            return 2;
        }
        else
            folders.add (arg);
    }
    if (folders.size() != 1)
    {
        std::cerr << usage << std::endl;
        return 2;
    }

    cmn::quietenAlsaLibraryMessages();
    const cmn::ScopedHeadlessFramework framework;
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (folders[0]);

    if (check && ! folder.isDirectory())
    {
        std::cerr << "presettool: " << folder.getFullPathName() << " is not a folder\n";
        return 1;
    }
    if (! check && ! folder.createDirectory().wasOk())
    {
        std::cerr << "presettool: cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    juce::AudioBuffer<float> firm, soft;
    if (! makeDis (folder, firm, soft))
        return 1;

    if (check)
        return checkFolder (folder, firm, soft);

    auto table = tableHead();
    Spread spread;
    bool allReached = true;
    for (const auto& r : recipes())
    {
        const auto level = levelRecipe (r, firm, soft);
        if (! level || ! writeRecipe (r, *level, folder))
            return 1;
        allReached = allReached && level->note.isEmpty();
        spread.add (level->measured);
        table.add (tableRow (r, *level));
        std::cout << table[table.size() - 1] << std::endl;
    }

    table.add ("");
    table.addArray (spread.describe());
    if (! allReached)
        table.add ("Not every preset reaches the target: see the last column.");
    for (int i = table.size() - 3; i < table.size(); ++i)
        if (i >= 0)
            std::cout << table[i] << "\n";

    // Lines end in CR LF, as the committed table always has.
    const auto written = cmn::SafeFileWriter::writeText (folder.getChildFile ("LEVELS.md"), table.joinIntoString ("\r\n") + "\r\n",
                                                         cmn::SafeFileWriter::Report::toCallerOnly);
    if (written.failed())
    {
        std::cerr << "presettool: " << written.getErrorMessage() << "\n";
        return 1;
    }
    return allReached && spread.ok() ? 0 : 3;
}
