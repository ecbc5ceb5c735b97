// presettool: writes the factory presets (embedded resources 19..38) as preset files.
//
//     presettool <output folder>
//
// Each preset starts from every parameter's default and sets the values listed in its recipe
// below (real parameter values, as the knobs show them). The files hold the 54 normalised values
// in parameter order, then "uid" (upper-case, derived from the preset's name), "preset_name" and
// "is_user" "0". The output is deterministic: running the tool again gives identical files.

#include "presets/PresetFiles.h"
#include "processor/ParameterLayout.h"

#include <iostream>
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

bool writeRecipe (const Recipe& recipe, const juce::File& folder)
{
    ParameterHolder holder;
    for (const auto& [id, value] : recipe.values)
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
    std::cout << file.getFileName() << " " << file.getSize() << " bytes\n";
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: presettool <output folder>\n";
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    if (! folder.createDirectory().wasOk())
    {
        std::cerr << "presettool: cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    for (const auto& r : recipes())
        if (! writeRecipe (r, folder))
            return 1;

    return 0;
}
