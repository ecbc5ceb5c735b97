// presettool: writes the factory presets (embedded resources 19..38) as preset files, each at
// one loudness.
//
//     presettool <output folder>
//
// Each preset starts from every parameter's default and sets the values listed in its recipe
// below (real parameter values, as the knobs show them). Its level is then set by measurement:
// the preset is rendered through the product processor on the reference DI (written to the
// output folder as reference-di.wav, 16-bit, and read back: the DI generator's playing, seed 5,
// 30 s, phrases from 2 to 6 dB above a normally played note, no sweeps, noise bursts or pauses:
// firm playing, at the level of the amp tests' loudest excerpt), its integrated
// loudness measured (BS.1770-4) and its "amp_level" ("cab_makeup" where the amp is off) moved
// in the parameter's 0.1 dB steps until the loudness is within 0.05 LU of -18 LUFS, unless that
// would put a sample above -1 dBFS or leave the parameter's range. The table reached is printed
// and written as LEVELS.md.
//
// The files hold the 54 normalised values in parameter order, then "uid" (upper-case, derived
// from the preset's name), "preset_name" and "is_user" "0". The output is deterministic: running
// the tool again gives identical files.

#include "app/services/AlsaMessages.h"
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

// Mic choices: 0 Dynamic SM57, 1 Cond C414, 2 Ribbon M160, 3 Dynamic M421.
const std::vector<Recipe>& recipes()
{
    static const std::vector<Recipe> list {
        { "Aegis_of_Ages", "Aegis of Ages", // warm clean, small room
          { { "amp_gain", 3.0f }, { "amp_bass", 6.0f }, { "amp_middle", 5.0f }, { "amp_treble", 5.5f },
            { "amp_presence", 4.5f }, { "amp_master", 5.5f }, { "cab_mic1", 0 }, { "cab_position1", 40 },
            { "cab_mic1_distance", 20 }, { "cab_mic2", 1 }, { "cab_position2", 55 }, { "cab_distance2", 35 },
            { "reverb_on", 1 }, { "reverb_time", 3.0f }, { "reverb_drywet", 2.5f } } },
        { "Arcane_Bolt", "Arcane Bolt", // bright crunch on the red channel with a pushed front end
          { { "amp_red", 1 }, { "amp_gain", 5.0f }, { "amp_bass", 5.0f }, { "amp_middle", 6.5f },
            { "amp_treble", 6.5f }, { "amp_presence", 6.0f }, { "odrv_on", 1 }, { "odrv_drive", 2.0f },
            { "odrv_tone", 6.0f }, { "odrv_level", 7.0f }, { "cab_mic1", 3 }, { "cab_position1", 30 },
            { "cab_mic1_distance", 10 }, { "cab_mic2", 0 }, { "cab_position2", 60 }, { "cab_distance2", 25 },
            { "amp_level", -3.0f } } },
        { "Chain_Lightning", "Chain Lightning", // tight high gain, gated, boosted
          { { "amp_red", 1 }, { "amp_gain", 8.5f }, { "amp_bass", 5.5f }, { "amp_middle", 6.0f },
            { "amp_treble", 6.0f }, { "amp_presence", 6.5f }, { "ngate_on", 1 }, { "ngate_sens", 6.0f },
            { "odrv_on", 1 }, { "odrv_drive", 1.0f }, { "odrv_tone", 5.0f }, { "odrv_level", 7.5f },
            { "cab_mic1", 0 }, { "cab_position1", 25 }, { "cab_mic1_distance", 5 }, { "cab_mic2", 2 },
            { "cab_position2", 50 }, { "cab_distance2", 30 }, { "cab_lowcut1", 100 }, { "cab_lowcut2", 100 },
            { "amp_level", -6.0f } } },
        { "Dragon_Scale", "Dragon Scale", // scooped modern high gain
          { { "amp_red", 1 }, { "amp_gain", 9.0f }, { "amp_bass", 7.0f }, { "amp_middle", 3.0f },
            { "amp_treble", 6.5f }, { "amp_presence", 6.0f }, { "amp_master", 6.0f }, { "ngate_on", 1 },
            { "ngate_sens", 5.5f }, { "cab_mic1", 3 }, { "cab_position1", 45 }, { "cab_mic1_distance", 12 },
            { "cab_mic2", 0 }, { "cab_position2", 35 }, { "cab_distance2", 18 }, { "amp_level", -6.0f } } },
        { "Dread_Emperor", "Dread Emperor", // dark, saturated and heavy
          { { "amp_red", 1 }, { "amp_gain", 10.0f }, { "amp_bass", 6.5f }, { "amp_middle", 6.0f },
            { "amp_treble", 4.5f }, { "amp_presence", 4.0f }, { "amp_master", 6.5f }, { "ngate_on", 1 },
            { "ngate_sens", 6.5f }, { "boost_on", 1 }, { "boost_level", 4.0f }, { "cab_mic1", 2 },
            { "cab_position1", 55 }, { "cab_mic1_distance", 25 }, { "cab_mic2", 0 }, { "cab_position2", 30 },
            { "cab_distance2", 10 }, { "cab_hicut1", 8000 }, { "cab_hicut2", 9000 }, { "amp_level", -8.0f } } },
        { "Echo_of_the_Future", "Echo of the Future", // shimmering clean with chorus and hall
          { { "amp_gain", 2.5f }, { "amp_bass", 4.5f }, { "amp_middle", 5.0f }, { "amp_treble", 6.5f },
            { "amp_presence", 6.0f }, { "cab_mic1", 1 }, { "cab_position1", 50 }, { "cab_mic1_distance", 40 },
            { "cab_mic2", 0 }, { "cab_position2", 45 }, { "cab_distance2", 15 }, { "chorus_on", 1 },
            { "chorus_speed", 1.2f }, { "chorus_depth", 4.0f }, { "chorus_drywet", 4.5f }, { "reverb_on", 1 },
            { "reverb_hall", 1 }, { "reverb_time", 7.0f }, { "reverb_pre_delay", 3.0f },
            { "reverb_drywet", 4.0f } } },
        { "Fireball", "Fireball", // hot crunch from the normal channel and the overdrive
          { { "amp_gain", 8.0f }, { "amp_bass", 5.0f }, { "amp_middle", 7.0f }, { "amp_treble", 6.0f },
            { "amp_presence", 5.5f }, { "odrv_on", 1 }, { "odrv_drive", 6.0f }, { "odrv_tone", 5.5f },
            { "odrv_level", 5.5f }, { "cab_mic1", 0 }, { "cab_position1", 35 }, { "cab_mic1_distance", 8 },
            { "cab_mic2", 3 }, { "cab_position2", 65 }, { "cab_distance2", 20 }, { "amp_level", -4.0f } } },
        { "Lichs_Phylactery", "Lich's Phylactery", // dark crunch, ribbons, cold hall
          { { "amp_red", 1 }, { "amp_gain", 4.0f }, { "amp_bass", 6.0f }, { "amp_middle", 5.5f },
            { "amp_treble", 3.5f }, { "amp_presence", 3.5f }, { "cab_mic1", 2 }, { "cab_position1", 60 },
            { "cab_mic1_distance", 30 }, { "cab_mic2", 2 }, { "cab_position2", 40 }, { "cab_distance2", 45 },
            { "reverb_on", 1 }, { "reverb_hall", 1 }, { "reverb_time", 6.0f }, { "reverb_hi_damp", 5.0f },
            { "reverb_drywet", 3.5f }, { "amp_level", -2.0f } } },
        { "Liquid_Starlight", "Liquid Starlight", // glassy clean, lush chorus, wide hall
          { { "amp_gain", 2.0f }, { "amp_bass", 5.0f }, { "amp_middle", 4.5f }, { "amp_treble", 7.0f },
            { "amp_presence", 6.5f }, { "cab_mic1", 1 }, { "cab_position1", 65 }, { "cab_mic1_distance", 50 },
            { "cab_mic2", 1 }, { "cab_position2", 35 }, { "cab_distance2", 50 }, { "cab_pan1", 10 },
            { "cab_pan2", 90 }, { "chorus_on", 1 }, { "chorus_speed", 0.8f }, { "chorus_depth", 5.5f },
            { "chorus_center", 4.0f }, { "chorus_drywet", 5.5f }, { "reverb_on", 1 }, { "reverb_hall", 1 },
            { "reverb_time", 8.0f }, { "reverb_drywet", 4.5f } } },
        { "Lunar_Eclipse", "Lunar Eclipse", // ambient edge of breakup
          { { "amp_gain", 6.0f }, { "amp_bass", 5.5f }, { "amp_middle", 5.0f }, { "amp_treble", 5.0f },
            { "amp_presence", 5.0f }, { "cab_mic1", 0 }, { "cab_position1", 50 }, { "cab_mic1_distance", 30 },
            { "cab_mic2", 2 }, { "cab_position2", 55 }, { "cab_distance2", 40 }, { "chorus_on", 1 },
            { "chorus_speed", 0.6f }, { "chorus_depth", 2.0f }, { "chorus_drywet", 2.5f }, { "reverb_on", 1 },
            { "reverb_hall", 1 }, { "reverb_time", 9.0f }, { "reverb_pre_delay", 4.0f },
            { "reverb_drywet", 5.0f }, { "amp_level", -3.0f } } },
        { "Magic_Shroud", "Magic Shroud", // clean with a touch of hair and chorus
          { { "amp_gain", 4.0f }, { "amp_bass", 5.0f }, { "amp_middle", 6.0f }, { "amp_treble", 5.5f },
            { "amp_presence", 5.0f }, { "cab_mic1", 3 }, { "cab_position1", 50 }, { "cab_mic1_distance", 20 },
            { "cab_mic2", 1 }, { "cab_position2", 50 }, { "cab_distance2", 40 }, { "chorus_on", 1 },
            { "chorus_speed", 2.5f }, { "chorus_depth", 3.0f }, { "chorus_drywet", 4.0f }, { "reverb_on", 1 },
            { "reverb_time", 4.0f }, { "reverb_drywet", 3.0f } } },
        { "Moonshadow", "Moonshadow", // dark jazz clean with a ribbon
          { { "amp_gain", 2.0f }, { "amp_bass", 6.5f }, { "amp_middle", 5.5f }, { "amp_treble", 3.5f },
            { "amp_presence", 3.0f }, { "cab_mic1", 2 }, { "cab_position1", 70 }, { "cab_mic1_distance", 35 },
            { "cab_mic2", 1 }, { "cab_position2", 60 }, { "cab_distance2", 60 }, { "cab_level2", 35 },
            { "cab_hicut1", 7000 }, { "cab_hicut2", 7000 }, { "reverb_on", 1 }, { "reverb_time", 3.5f },
            { "reverb_hi_damp", 6.0f }, { "reverb_drywet", 2.5f } } },
        { "Obsidian_Hearth", "Obsidian Hearth", // warm boosted crunch
          { { "amp_gain", 6.5f }, { "amp_bass", 6.0f }, { "amp_middle", 6.5f }, { "amp_treble", 5.0f },
            { "amp_presence", 4.5f }, { "boost_on", 1 }, { "boost_level", 6.0f }, { "cab_mic1", 0 },
            { "cab_position1", 55 }, { "cab_mic1_distance", 15 }, { "cab_mic2", 2 }, { "cab_position2", 45 },
            { "cab_distance2", 25 }, { "reverb_on", 1 }, { "reverb_time", 2.5f }, { "reverb_drywet", 2.0f },
            { "amp_level", -4.0f } } },
        { "Occult_Chant", "Occult Chant", // high gain in a cathedral
          { { "amp_red", 1 }, { "amp_gain", 8.0f }, { "amp_bass", 6.0f }, { "amp_middle", 5.0f },
            { "amp_treble", 5.5f }, { "amp_presence", 5.0f }, { "ngate_on", 1 }, { "ngate_sens", 5.0f },
            { "cab_mic1", 3 }, { "cab_position1", 40 }, { "cab_mic1_distance", 15 }, { "cab_mic2", 2 },
            { "cab_position2", 60 }, { "cab_distance2", 35 }, { "reverb_on", 1 }, { "reverb_hall", 1 },
            { "reverb_time", 8.5f }, { "reverb_pre_delay", 2.0f }, { "reverb_drywet", 3.5f },
            { "amp_level", -6.0f } } },
        { "Polymorph", "Polymorph", // low-gain red channel shaped by a bright overdrive
          { { "amp_red", 1 }, { "amp_gain", 3.5f }, { "amp_bass", 4.5f }, { "amp_middle", 6.0f },
            { "amp_treble", 6.0f }, { "amp_presence", 5.5f }, { "odrv_on", 1 }, { "odrv_drive", 4.0f },
            { "odrv_tone", 7.0f }, { "odrv_level", 6.0f }, { "cab_mic1", 1 }, { "cab_position1", 30 },
            { "cab_mic1_distance", 25 }, { "cab_mic2", 3 }, { "cab_position2", 70 }, { "cab_distance2", 10 },
            { "cab_phase2", 0 }, { "amp_level", -3.0f } } },
        { "Rune_of_Power", "Rune of Power", // classic rock crunch
          { { "amp_gain", 7.0f }, { "amp_bass", 5.5f }, { "amp_middle", 7.0f }, { "amp_treble", 6.0f },
            { "amp_presence", 6.0f }, { "amp_master", 6.0f }, { "odrv_on", 1 }, { "odrv_drive", 3.0f },
            { "odrv_tone", 5.0f }, { "odrv_level", 6.0f }, { "cab_mic1", 0 }, { "cab_position1", 45 },
            { "cab_mic1_distance", 10 }, { "cab_mic2", 3 }, { "cab_position2", 55 }, { "cab_distance2", 20 },
            { "reverb_on", 1 }, { "reverb_time", 2.0f }, { "reverb_drywet", 1.5f }, { "amp_level", -4.0f } } },
        { "Sirens_Tear", "Siren's Tear", // singing lead with chorus and hall
          { { "amp_red", 1 }, { "amp_gain", 7.0f }, { "amp_bass", 5.0f }, { "amp_middle", 7.0f },
            { "amp_treble", 5.5f }, { "amp_presence", 5.0f }, { "odrv_on", 1 }, { "odrv_drive", 1.5f },
            { "odrv_tone", 4.5f }, { "odrv_level", 7.0f }, { "ngate_on", 1 }, { "ngate_sens", 3.5f },
            { "cab_mic1", 0 }, { "cab_position1", 50 }, { "cab_mic1_distance", 20 }, { "cab_mic2", 2 },
            { "cab_position2", 50 }, { "cab_distance2", 40 }, { "chorus_on", 1 }, { "chorus_speed", 1.0f },
            { "chorus_depth", 2.0f }, { "chorus_drywet", 2.5f }, { "reverb_on", 1 }, { "reverb_hall", 1 },
            { "reverb_time", 6.5f }, { "reverb_pre_delay", 5.0f }, { "reverb_drywet", 3.5f },
            { "amp_level", -5.0f } } },
        { "Solar_Flare", "Solar Flare", // bright, cutting high gain
          { { "amp_red", 1 }, { "amp_gain", 8.0f }, { "amp_bass", 4.5f }, { "amp_middle", 6.0f },
            { "amp_treble", 7.0f }, { "amp_presence", 7.0f }, { "ngate_on", 1 }, { "ngate_sens", 5.0f },
            { "cab_mic1", 3 }, { "cab_position1", 20 }, { "cab_mic1_distance", 5 }, { "cab_mic2", 1 },
            { "cab_position2", 40 }, { "cab_distance2", 30 }, { "cab_lowcut1", 120 }, { "cab_lowcut2", 120 },
            { "amp_level", -6.0f } } },
        { "Temporal_Paradox", "Temporal Paradox", // crunch in a moving room
          { { "amp_gain", 5.0f }, { "amp_bass", 5.0f }, { "amp_middle", 5.5f }, { "amp_treble", 6.0f },
            { "amp_presence", 5.5f }, { "cab_mic1", 1 }, { "cab_position1", 45 }, { "cab_mic1_distance", 30 },
            { "cab_mic2", 3 }, { "cab_position2", 50 }, { "cab_distance2", 15 }, { "cab_delay2", 20 },
            { "chorus_on", 1 }, { "chorus_speed", 3.5f }, { "chorus_depth", 2.5f }, { "chorus_drywet", 3.0f },
            { "reverb_on", 1 }, { "reverb_time", 4.5f }, { "reverb_pre_delay", 2.0f },
            { "reverb_drywet", 3.0f }, { "amp_level", -2.0f } } },
        { "Vzard", "V-zard", // shred lead: gated, boosted, a little hall
          { { "amp_red", 1 }, { "amp_gain", 9.5f }, { "amp_bass", 5.0f }, { "amp_middle", 6.5f },
            { "amp_treble", 6.0f }, { "amp_presence", 6.0f }, { "amp_master", 6.5f }, { "ngate_on", 1 },
            { "ngate_sens", 7.0f }, { "odrv_on", 1 }, { "odrv_drive", 0.5f }, { "odrv_tone", 5.5f },
            { "odrv_level", 8.0f }, { "cab_mic1", 0 }, { "cab_position1", 30 }, { "cab_mic1_distance", 8 },
            { "cab_mic2", 3 }, { "cab_position2", 40 }, { "cab_distance2", 12 }, { "reverb_on", 1 },
            { "reverb_hall", 1 }, { "reverb_time", 4.0f }, { "reverb_drywet", 2.0f }, { "amp_level", -7.0f } } },
    };
    return list;
}

/** Holds the parameters of the layout so that real values convert to normalised ones exactly as
    the processor converts them. */
using ParameterHolder = cmn::ParameterLayoutHost;

constexpr double targetLufs = -18.0;
constexpr double toleranceLu = 0.05;
constexpr double peakCeilingDbfs = -1.0;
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

    file.deleteFile();
    {
        std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            stream == nullptr ? nullptr : wav.createWriterFor (stream.get(), referenceRateHz, 1, 16, {}, 0));
        if (writer == nullptr)
            return false;
        stream.release();
        if (! writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()))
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
    double lufs = loudness::silentLufs;
    double peakDbfs = loudness::silentLufs;
};

std::optional<Measured> measure (const Values& values, const juce::AudioBuffer<float>& di)
{
    cmn::OfflineRenderOptions options;
    for (const auto& [id, value] : values)
        options.parameterValues.set (id, juce::String (value, 4));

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
    return Measured { loudness::integratedLufs (channels, referenceRateHz), loudness::samplePeakDbfs (channels) };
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
std::optional<Levelled> levelRecipe (const Recipe& recipe, const juce::AudioBuffer<float>& di)
{
    const auto ampOn = valueOf (recipe.values, "amp_on").value_or (1.0f) > 0.5f;
    Levelled out { ampOn ? "amp_level" : "cab_makeup", 0.0f, {}, {} };
    out.levelDb = toStep (valueOf (recipe.values, out.levelId).value_or (0.0f));

    for (int round = 0; round < 6; ++round)
    {
        auto values = recipe.values;
        values.emplace_back (out.levelId, out.levelDb);
        const auto m = measure (values, di);
        if (! m)
            return std::nullopt;
        out.measured = *m;

        if (m->lufs <= loudness::silentLufs)
        {
            out.note = "silent";
            return out;
        }

        // Loudness and peak follow the level one for one: everything behind it is linear.
        const double wanted = out.levelDb + (targetLufs - m->lufs);
        const double peakLimit = out.levelDb + (peakCeilingDbfs - m->peakDbfs);
        auto next = toStep (std::min (wanted, peakLimit));
        if (next > peakLimit + 1e-6)
            next = toStep (peakLimit - 0.5 * levelStepDb);

        if (std::abs (m->lufs - targetLufs) <= toleranceLu && m->peakDbfs <= peakCeilingDbfs)
            break;
        if (next == out.levelDb)
            break;
        out.levelDb = next;
    }

    if (out.measured.peakDbfs > peakCeilingDbfs)
        out.note = "peak above -1 dBFS";
    else if (std::abs (out.measured.lufs - targetLufs) > 1.0)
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
    file.deleteFile();
    if (! element.writeTo (file, juce::XmlElement::TextFormat()))
    {
        std::cerr << "presettool: cannot write " << file.getFullPathName() << "\n";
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
    return "| " + juce::String::fromUTF8 (recipe.presetName) + " | " + level.levelId + " | "
         + fixed (level.levelDb, 1) + " | " + fixed (level.measured.lufs, 2) + " | "
         + fixed (level.measured.lufs - targetLufs, 2) + " | " + fixed (level.measured.peakDbfs, 2) + " | "
         + (level.note.isEmpty() ? juce::String ("ok") : level.note) + " |";
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: presettool <output folder>\n";
        return 2;
    }

    cmn::quietenAlsaLibraryMessages();
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    if (! folder.createDirectory().wasOk())
    {
        std::cerr << "presettool: cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    juce::AudioBuffer<float> di;
    if (! makeReferenceDi (folder.getChildFile ("reference-di.wav"), di))
    {
        std::cerr << "presettool: cannot write the reference DI in " << folder.getFullPathName() << "\n";
        return 1;
    }
    {
        const std::vector<std::vector<float>> mono { { di.getReadPointer (0), di.getReadPointer (0) + di.getNumSamples() } };
        std::cout << "reference DI: " << di.getNumSamples() / referenceRateHz << " s, "
                  << fixed (loudness::integratedLufs (mono, referenceRateHz), 2) << " LUFS, peak "
                  << fixed (loudness::samplePeakDbfs (mono), 2) << " dBFS\n";
    }

    juce::StringArray table {
        "# Factory presets: levels",
        "",
        "Made by `presettool` (tools/presets). Each preset's level (`amp_level`, or `cab_makeup`",
        "where the amp is off) is set so that its integrated loudness (BS.1770-4: K-weighting,",
        "400 ms blocks, absolute and relative gates; tools/presets/LoudnessMeter.cpp) is -18 LUFS",
        "on the reference DI `reference-di.wav` (the DI generator's playing: seed 5, 30 s, phrases",
        "from 2 to 6 dB above a normally played note, no sweeps, noise bursts or pauses; `refamp_di",
        "5 30 OUT --playing --range 2 6` writes the same signal unquantised), rendered through the",
        "product processor at 48 kHz, with no sample above -1 dBFS. The level moves in the",
        "parameter's 0.1 dB steps until the loudness is within 0.05 LU of the target.",
        "",
        "| preset | level parameter | level dB | loudness LUFS | against -18 LU | peak dBFS | |",
        "|---|---|---|---|---|---|---|",
    };

    bool allWithinOne = true;
    for (const auto& r : recipes())
    {
        const auto level = levelRecipe (r, di);
        if (! level || ! writeRecipe (r, *level, folder))
            return 1;
        allWithinOne = allWithinOne && std::abs (level->measured.lufs - targetLufs) <= 1.0
                    && level->measured.peakDbfs <= peakCeilingDbfs;
        table.add (tableRow (r, *level));
        std::cout << table[table.size() - 1] << std::endl;
    }

    table.add ("");
    table.add (allWithinOne ? "Every preset is within 1 LU of the target, with its peak at or below -1 dBFS."
                            : "Not every preset reaches the target: see the last column.");
    if (! folder.getChildFile ("LEVELS.md").replaceWithText (table.joinIntoString ("\n") + "\n"))
    {
        std::cerr << "presettool: cannot write LEVELS.md\n";
        return 1;
    }
    return allWithinOne ? 0 : 3;
}
