#include "processor/ParameterLayout.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace cmn
{
const std::array<RackFloatSpec, 36>& rackFloatSpecs()
{
    static const std::array<RackFloatSpec, 36> specs { {
        { "ngate_sens", "NoiseGate Sensitivity", 0.0f, 10.0f, 0.1f, 5.0f },
        { "odrv_drive", "Overdrive Drive", 0.0f, 10.0f, 0.1f, 5.0f },
        { "odrv_tone", "Overdrive Tone", 0.0f, 10.0f, 0.1f, 3.5f },
        { "odrv_level", "Overdrive Level", 0.0f, 10.0f, 0.1f, 5.0f },
        { "boost_level", "Booster Level", 0.0f, 10.0f, 0.1f, 5.0f },
        { "amp_gain", "Amp Gain", 0.0f, 10.0f, 0.1f, 5.0f },
        { "amp_bass", "Amp Bass", 0.0f, 10.0f, 0.1f, 5.0f },
        { "amp_middle", "Amp Middle", 0.0f, 10.0f, 0.1f, 5.0f },
        { "amp_treble", "Amp Treble", 0.0f, 10.0f, 0.1f, 5.0f },
        { "amp_presence", "Amp Presence", 0.0f, 10.0f, 0.1f, 5.0f },
        { "amp_master", "Power amp gain", 0.0f, 10.0f, 0.1f, 5.0f },
        { "amp_level", "Amp Level (dB)", -18.0f, 18.0f, 0.1f, 0.0f },
        { "cab_position1", "Left Speaker Mic Position", 0.0f, 100.0f, 1.0f, 48.0f },
        { "cab_mic1_distance", "Left Speaker Mic Distance", 0.0f, 100.0f, 1.0f, 15.0f },
        { "cab_level1", "Left Speaker Level", 0.0f, 100.0f, 1.0f, 50.0f },
        { "cab_pan1", "Left Speaker Pan", 0.0f, 100.0f, 1.0f, 25.0f },
        { "cab_lowcut1", "Left Speaker LoCut", 20.0f, 500.0f, 1.0f, 80.0f },
        { "cab_hicut1", "Left Speaker HiCut", 500.0f, 20000.0f, 1.0f, 12000.0f },
        { "cab_delay1", "Left Speaker Delay", 0.0f, 100.0f, 1.0f, 0.0f },
        { "cab_position2", "Right Speaker Mic Position", 0.0f, 100.0f, 1.0f, 47.0f },
        { "cab_distance2", "Right Speaker Mic Distance", 0.0f, 100.0f, 1.0f, 21.0f },
        { "cab_level2", "Right Speaker Level", 0.0f, 100.0f, 1.0f, 50.0f },
        { "cab_pan2", "Right Speaker Pan", 0.0f, 100.0f, 1.0f, 75.0f },
        { "cab_lowcut2", "Right Speaker LoCut", 20.0f, 500.0f, 1.0f, 80.0f },
        { "cab_hicut2", "Right Speaker HiCut", 500.0f, 20000.0f, 1.0f, 12000.0f },
        { "cab_delay2", "Right Speaker Delay", 0.0f, 100.0f, 1.0f, 0.0f },
        { "cab_makeup", "Cab Level MakeUp", -18.0f, 18.0f, 0.1f, 0.0f },
        { "chorus_speed", "Chorus Speed", 0.0f, 10.0f, 0.1f, 1.8f },
        { "chorus_depth", "Chorus Depth", 0.0f, 10.0f, 0.1f, 3.1f },
        { "chorus_center", "Chorus Center", 0.0f, 10.0f, 0.1f, 3.4f },
        { "chorus_drywet", "Chorus Dry/Wet", 0.0f, 10.0f, 0.1f, 5.0f },
        { "reverb_time", "Reverb Time", 0.0f, 10.0f, 0.1f, 4.0f },
        { "reverb_low_damp", "Reverb Low Damping", 0.0f, 10.0f, 0.1f, 4.6f },
        { "reverb_hi_damp", "Reverb High Damping", 0.0f, 10.0f, 0.1f, 2.5f },
        { "reverb_pre_delay", "Reverb PreDelay", 0.0f, 10.0f, 0.1f, 0.0f },
        { "reverb_drywet", "Reverb DryWet", 0.0f, 10.0f, 0.1f, 5.5f },
    } };
    return specs;
}

juce::NormalisableRange<float> rackParamRange (const juce::String& id)
{
    for (const auto& floatRow : rackFloatSpecs())
        if (id == floatRow.id)
            return { floatRow.start, floatRow.end, floatRow.interval };

    jassertfalse;
    return { 0.0f, 1.0f };
}

const juce::StringArray& cabMicNames()
{
    static const juce::StringArray names { "Dynamic SM57", "Cond C414", "Ribbon M160", "Dynamic M421" };
    return names;
}

const juce::StringArray& inputModeNames()
{
    static const juce::StringArray names { "Stereo", "Left", "Right", "Mono" };
    return names;
}

juce::String formatParameterValue (float value, int)
{
    if (std::isfinite (value) && std::abs (value) <= std::numeric_limits<float>::min())
        return "0";

    // snprintf with "%.5f" is locale-dependent only for the decimal point, and the program never
    // changes LC_NUMERIC from "C".
    char text[64];
    std::snprintf (text, sizeof (text), "%.5f", (double) value);
    juce::String s (text);

    if (s.containsChar ('.'))
        while (s.endsWithChar ('0'))
            s = s.dropLastCharacters (1);

    return s;
}

std::unique_ptr<juce::AudioParameterFloat> makeRackFloatParameter (int specIndex, const juce::String& suffix,
                                                                   bool automatable)
{
    const auto& floatRow = rackFloatSpecs()[(size_t) specIndex];
    return std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { juce::String (floatRow.id) + suffix, 1 },
        juce::String (floatRow.name) + suffix,
        juce::NormalisableRange<float> (floatRow.start, floatRow.end, floatRow.interval),
        floatRow.defaultValue,
        juce::AudioParameterFloatAttributes()
            .withAutomatable (automatable)
            .withLabel (floatRow.name)
            .withStringFromValueFunction (formatParameterValue));
}

juce::NormalisableRange<float> levelFaderRange()
{
    auto clampToRange = [] (float start, float end, float v) { return v < start ? start : (v > end ? end : v); };
    return { 0.0f, 1.0f, clampToRange, clampToRange, clampToRange };
}

juce::String bypassValueToText (bool value, int) { return value ? "On" : "Off"; }
bool bypassTextToValue (const juce::String& text) { return text == "On" || text == "on"; }

namespace
{
enum class Kind { toggle, micChoice, rackFloat };

struct RackEntry
{
    Kind kind;
    const char* id;       // switches and choices
    const char* name;
    int defaultOrSpec;    // switch default (0/1), choice default index, or float floatRow index
};

// Host indexes 4..53 in order.
const std::array<RackEntry, numRackParameters>& rackEntries()
{
    static const std::array<RackEntry, numRackParameters> entries { {
        { Kind::toggle, "ngate_on", "NoiseGate On/Off", 0 },
        { Kind::rackFloat, nullptr, nullptr, NgSensParam::specIndex },
        { Kind::toggle, "odrv_on", "Overdrive On/Off", 0 }, // its own name: hosts list parameters by name
        { Kind::rackFloat, nullptr, nullptr, OdrvDriveParam::specIndex },
        { Kind::rackFloat, nullptr, nullptr, OdrvToneParam::specIndex },
        { Kind::rackFloat, nullptr, nullptr, OdrvLevelParam::specIndex },
        { Kind::toggle, "boost_on", "Booster On/Off", 0 },
        { Kind::rackFloat, nullptr, nullptr, BoostLevelParam::specIndex },
        { Kind::toggle, "amp_red", "Amp Red Channel", 0 },
        { Kind::toggle, "amp_on", "Amp On/Off", 1 },
        { Kind::rackFloat, nullptr, nullptr, AmpGainParam::specIndex },
        { Kind::rackFloat, nullptr, nullptr, AmpBassParam::specIndex },
        { Kind::rackFloat, nullptr, nullptr, AmpMiddleParam::specIndex },
        { Kind::rackFloat, nullptr, nullptr, AmpTrebleParam::specIndex },
        { Kind::rackFloat, nullptr, nullptr, AmpPresenceParam::specIndex },
        { Kind::rackFloat, nullptr, nullptr, AmpMasterParam::specIndex },
        { Kind::rackFloat, nullptr, nullptr, AmpLevelParam::specIndex },
        { Kind::toggle, "cab_on", "Cab On/Off", 1 },
        { Kind::toggle, "cab_stereo", "Cab Stereo", 1 },
        { Kind::micChoice, "cab_mic1", "Cab Left Mic", 0 },
        { Kind::rackFloat, nullptr, nullptr, CabPosition1Param::specIndex },
        { Kind::rackFloat, nullptr, nullptr, CabDistance1Param::specIndex },
        { Kind::rackFloat, nullptr, nullptr, CabLevel1Param::specIndex },
        { Kind::rackFloat, nullptr, nullptr, CabPan1Param::specIndex },
        { Kind::rackFloat, nullptr, nullptr, CabLowCut1Param::specIndex },
        { Kind::rackFloat, nullptr, nullptr, CabHiCut1Param::specIndex },
        { Kind::toggle, "cab_phase1", "Left Speaker InvPhase", 0 },
        { Kind::rackFloat, nullptr, nullptr, CabDelay1Param::specIndex },
        { Kind::micChoice, "cab_mic2", "Cab Right Mic", 1 },
        { Kind::rackFloat, nullptr, nullptr, CabPosition2Param::specIndex },
        { Kind::rackFloat, nullptr, nullptr, CabDistance2Param::specIndex },
        { Kind::rackFloat, nullptr, nullptr, CabLevel2Param::specIndex },
        { Kind::rackFloat, nullptr, nullptr, CabPan2Param::specIndex },
        { Kind::rackFloat, nullptr, nullptr, CabLowCut2Param::specIndex },
        { Kind::rackFloat, nullptr, nullptr, CabHiCut2Param::specIndex },
        { Kind::toggle, "cab_phase2", "Right Speaker InvPhase", 0 },
        { Kind::rackFloat, nullptr, nullptr, CabDelay2Param::specIndex },
        { Kind::rackFloat, nullptr, nullptr, CabMakeUp::specIndex },
        { Kind::toggle, "chorus_on", "Chorus On/Off", 0 },
        { Kind::rackFloat, nullptr, nullptr, ChorusSpeedParam::specIndex },
        { Kind::rackFloat, nullptr, nullptr, ChorusDepthParam::specIndex },
        { Kind::rackFloat, nullptr, nullptr, ChorusCenterParam::specIndex },
        { Kind::rackFloat, nullptr, nullptr, ChorusDryWetParam::specIndex },
        { Kind::toggle, "reverb_on", "Reverb On/Off", 0 },
        { Kind::toggle, "reverb_hall", "Reverb HallMode On/Off", 0 },
        { Kind::rackFloat, nullptr, nullptr, ReverbTimeParam::specIndex },
        { Kind::rackFloat, nullptr, nullptr, ReverbLowDampParam::specIndex },
        { Kind::rackFloat, nullptr, nullptr, ReverbHighDampParam::specIndex },
        { Kind::rackFloat, nullptr, nullptr, ReverbPreDelayParam::specIndex },
        { Kind::rackFloat, nullptr, nullptr, ReverbDryWetParam::specIndex },
    } };
    return entries;
}

} // namespace

void addRackParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout)
{
    for (const auto& e : rackEntries())
    {
        switch (e.kind)
        {
            case Kind::toggle:
                layout.add (std::make_unique<juce::AudioParameterBool> (
                    juce::ParameterID { e.id, 1 }, e.name, e.defaultOrSpec != 0,
                    juce::AudioParameterBoolAttributes().withLabel (e.name)));
                break;

            case Kind::micChoice:
                layout.add (std::make_unique<juce::AudioParameterChoice> (
                    juce::ParameterID { e.id, 1 }, e.name, cabMicNames(), e.defaultOrSpec,
                    juce::AudioParameterChoiceAttributes().withLabel (e.name).withAutomatable (false)));
                break;

            case Kind::rackFloat:
                layout.add (makeRackFloatParameter (e.defaultOrSpec, {}, true));
                break;
        }
    }
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    constexpr float zeroDbLevel = 0.7408182f; // e^-0.3: the faders read it as 0 dB

    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { baseParamIds::inLevel, 1 }, "Input", levelFaderRange(), zeroDbLevel,
        juce::AudioParameterFloatAttributes().withCategory (juce::AudioProcessorParameter::inputGain)));

    layout.add (std::make_unique<juce::AudioParameterBool> (
        juce::ParameterID { baseParamIds::bypass, 1 }, "Bypass", false,
        juce::AudioParameterBoolAttributes()
            .withStringFromValueFunction (bypassValueToText)
            .withValueFromStringFunction (bypassTextToValue)));

    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { baseParamIds::outLevel, 1 }, "Output", levelFaderRange(), zeroDbLevel,
        juce::AudioParameterFloatAttributes().withCategory (juce::AudioProcessorParameter::outputGain)));

    layout.add (std::make_unique<juce::AudioParameterChoice> (
        juce::ParameterID { baseParamIds::inMode, 1 }, "InputMode", inputModeNames(), 3));

    addRackParameters (layout);
    return layout;
}
} // namespace cmn
