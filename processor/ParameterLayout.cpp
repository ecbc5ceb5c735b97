/*
 * Builds the full list of parameters the processor shows its host, with the ranges, defaults and
 * texts of each. Two constant tables drive it: one holds the figures of the rack's float
 * parameters, the other lists the rack parameters in host order and points into the first by row
 * number. createParameterLayout() adds four base parameters, then has addRackParameters() walk the
 * second table and turn each entry into a switch, a choice or a float. Order is part of the
 * contract: a parameter's place in the layout is its host index, so moving an entry renumbers
 * those after it.
 */
#include "processor/ParameterLayout.h"

#include "app/services/RackParameterIds.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace cmn
{
// Float rows are reached by position as well as by id: rackEntries() names them through rowIndex
// constants, so a row moved here without its constant gives a parameter another one's id and
// range. Presets hold normalised values, so a changed start or end also alters what a saved preset
// means: 0.5 is 5 on a range of 0 to 10, but would be 10 on 0 to 20.
const std::array<RackFloatRow, 36>& rackFloatRows()
{
    // Columns are id, name, start, end, interval and default. The ranges are linear, so a LoCut of
    // 80 on 20 to 500 normalises to 60 / 480 = 0.125. The table is built on the first call and
    // lives until the program ends, so references to its rows stay valid.
    static const std::array<RackFloatRow, 36> rows { {
        { rackIds::ngateSens, "NoiseGate Sensitivity", 0.0f, 10.0f, 0.1f, 5.0f },
        { rackIds::odrvDrive, "Overdrive Drive", 0.0f, 10.0f, 0.1f, 5.0f },
        { rackIds::odrvTone, "Overdrive Tone", 0.0f, 10.0f, 0.1f, 3.5f },
        { rackIds::odrvLevel, "Overdrive Level", 0.0f, 10.0f, 0.1f, 5.0f },
        { rackIds::boostLevel, "Booster Level", 0.0f, 10.0f, 0.1f, 5.0f },
        { rackIds::ampGain, "Amp Gain", 0.0f, 10.0f, 0.1f, 5.0f },
        { rackIds::ampBass, "Amp Bass", 0.0f, 10.0f, 0.1f, 5.0f },
        { rackIds::ampMiddle, "Amp Middle", 0.0f, 10.0f, 0.1f, 5.0f },
        { rackIds::ampTreble, "Amp Treble", 0.0f, 10.0f, 0.1f, 5.0f },
        { rackIds::ampPresence, "Amp Presence", 0.0f, 10.0f, 0.1f, 5.0f },
        { rackIds::ampMaster, "Power amp gain", 0.0f, 10.0f, 0.1f, 5.0f },
        { rackIds::ampLevel, "Amp Level (dB)", -18.0f, 18.0f, 0.1f, 0.0f },
        { rackIds::cabPosition1, "Left Speaker Mic Position", 0.0f, 100.0f, 1.0f, 48.0f },
        { rackIds::cabDistance1, "Left Speaker Mic Distance", 0.0f, 100.0f, 1.0f, 15.0f },
        { rackIds::cabLevel1, "Left Speaker Level", 0.0f, 100.0f, 1.0f, 50.0f },
        { rackIds::cabPan1, "Left Speaker Pan", 0.0f, 100.0f, 1.0f, 25.0f },
        { rackIds::cabLowCut1, "Left Speaker LoCut", 20.0f, 500.0f, 1.0f, 80.0f },
        { rackIds::cabHighCut1, "Left Speaker HiCut", 500.0f, 20000.0f, 1.0f, 12000.0f },
        { rackIds::cabDelay1, "Left Speaker Delay", 0.0f, 100.0f, 1.0f, 0.0f },
        { rackIds::cabPosition2, "Right Speaker Mic Position", 0.0f, 100.0f, 1.0f, 47.0f },
        { rackIds::cabDistance2, "Right Speaker Mic Distance", 0.0f, 100.0f, 1.0f, 21.0f },
        { rackIds::cabLevel2, "Right Speaker Level", 0.0f, 100.0f, 1.0f, 50.0f },
        { rackIds::cabPan2, "Right Speaker Pan", 0.0f, 100.0f, 1.0f, 75.0f },
        { rackIds::cabLowCut2, "Right Speaker LoCut", 20.0f, 500.0f, 1.0f, 80.0f },
        { rackIds::cabHighCut2, "Right Speaker HiCut", 500.0f, 20000.0f, 1.0f, 12000.0f },
        { rackIds::cabDelay2, "Right Speaker Delay", 0.0f, 100.0f, 1.0f, 0.0f },
        { rackIds::cabMakeUp, "Cab Level MakeUp", -18.0f, 18.0f, 0.1f, 0.0f },
        { rackIds::chorusSpeed, "Chorus Speed", 0.0f, 10.0f, 0.1f, 1.8f },
        { rackIds::chorusDepth, "Chorus Depth", 0.0f, 10.0f, 0.1f, 3.1f },
        { rackIds::chorusCenter, "Chorus Center", 0.0f, 10.0f, 0.1f, 3.4f },
        { rackIds::chorusDryWet, "Chorus Dry/Wet", 0.0f, 10.0f, 0.1f, 5.0f },
        { rackIds::reverbTime, "Reverb Time", 0.0f, 10.0f, 0.1f, 4.0f },
        { rackIds::reverbLowDamp, "Reverb Low Damping", 0.0f, 10.0f, 0.1f, 4.6f },
        { rackIds::reverbHighDamp, "Reverb High Damping", 0.0f, 10.0f, 0.1f, 2.5f },
        { rackIds::reverbPreDelay, "Reverb PreDelay", 0.0f, 10.0f, 0.1f, 0.0f },
        { rackIds::reverbDryWet, "Reverb DryWet", 0.0f, 10.0f, 0.1f, 5.5f },
    } };
    return rows;
}

// Looks the range up by the bare id in the table; a suffix that makeRackFloatParameter() appended
// must be taken off first, as the rows do not carry it.
juce::NormalisableRange<float> rackParamRange (const juce::String& id)
{
    for (const auto& floatRow : rackFloatRows())
        if (id == floatRow.id)
            return { floatRow.start, floatRow.end, floatRow.interval };

    // An id outside the float table, such as that of a switch or a microphone choice, is a
    // programming error: debug builds stop here, release builds go on with the plain 0 to 1 range.
    jassertfalse;
    return { 0.0f, 1.0f };
}

// A microphone is stored by its position in this list, normalised over the last index: with four
// names, index 1 is 1/3. Adding, removing or reordering names therefore changes which microphone a
// saved value selects, and the defaults in rackEntries() are indexes into it too.
const juce::StringArray& cabMicNames()
{
    static const juce::StringArray names { "Dynamic SM57", "Cond C414", "Ribbon M160", "Dynamic M421" };
    return names;
}

// The order is the stored value here as well; createParameterLayout() picks its default, "Mono",
// by index 3.
const juce::StringArray& inputModeNames()
{
    static const juce::StringArray names { "Stereo", "Left", "Right", "Mono" };
    return names;
}

// Text of a rack float for the host: at most five decimals, with trailing zeros removed. The
// second argument, the length the host would like, is ignored.
juce::String formatParameterValue (float value, int)
{
    // Takes in negative zero, which would otherwise keep its sign in the printed text. Anything
    // larger goes through the formatting below, even if five decimals round it to zero.
    if (std::isfinite (value) && std::abs (value) <= std::numeric_limits<float>::min())
        return "0";

    // snprintf with "%.5f" is locale-dependent only for the decimal point, and the program never
    // changes LC_NUMERIC from "C".
    char text[64];
    // The largest float has 39 digits before the point; with sign, point, five decimals and
    // terminator that is 47 characters, so 64 hold any value.
    std::snprintf (text, sizeof (text), "%.5f", (double) value);
    juce::String s (text);

    // 3.5 is printed as "3.50000" and cut to "3.5". Only zeros go and the point stays, so 48 reads
    // "48." and its whole part can never lose a digit. Infinity and NaN print without a point and
    // are left as they are.
    if (s.containsChar ('.'))
        while (s.endsWithChar ('0'))
            s = s.dropLastCharacters (1);

    return s;
}

// Makes one float parameter from a table row. The suffix goes onto both id and name, so that one
// row can serve several parameters with distinct ids; the label stays the bare row name.
std::unique_ptr<juce::AudioParameterFloat> makeRackFloatParameter (int rowIndex, const juce::String& suffix,
                                                                   bool automatable)
{
    // The index is not checked: it must be 0 to 35, and a negative one would turn into a huge
    // unsigned value.
    const auto& floatRow = rackFloatRows()[(size_t) rowIndex];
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

// Range of the two level faders, where the normalised value and the real value are the same
// number.
juce::NormalisableRange<float> levelFaderRange()
{
    // One function serves as conversion from 0..1, conversion to 0..1 and snapping, since on this
    // range each has only to clamp: 1.2 becomes 1, and 0.7408182 passes unchanged because no
    // interval rounds it.
    auto clampToRange = [] (float start, float end, float v) { return v < start ? start : (v > end ? end : v); };
    return { 0.0f, 1.0f, clampToRange, clampToRange, clampToRange };
}

juce::String bypassValueToText (bool value, int) { return value ? "On" : "Off"; }
// Reads back what bypassValueToText() writes. The match is exact but for the lower-case "on"; all
// other text, "1" and "ON" included, means off.
bool bypassTextToValue (const juce::String& text) { return text == "On" || text == "on"; }

namespace
{
// Selects which parameter class addRackParameters() builds for an entry.
enum class Kind { toggle, micChoice, rackFloat };

// One rack parameter in host order. What defaultOrSpec means depends on kind, and for a rackFloat
// id and name are null because the float row supplies both, so check kind before reading them.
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
    // The position gives the host index: entry 0 follows the four base parameters as index 4, and
    // the last of the 50 entries is 53. They are 12 switches, 2 microphone choices and 36 floats,
    // as many floats as rackFloatRows() has rows.
    static const std::array<RackEntry, numRackParameters> entries { {
        { Kind::toggle, rackIds::ngateOn, "NoiseGate On/Off", 0 },
        { Kind::rackFloat, nullptr, nullptr, NgSensParam::rowIndex },
        { Kind::toggle, rackIds::odrvOn, "Overdrive On/Off", 0 }, // its own name: hosts list parameters by name
        { Kind::rackFloat, nullptr, nullptr, OdrvDriveParam::rowIndex },
        { Kind::rackFloat, nullptr, nullptr, OdrvToneParam::rowIndex },
        { Kind::rackFloat, nullptr, nullptr, OdrvLevelParam::rowIndex },
        { Kind::toggle, rackIds::boostOn, "Booster On/Off", 0 },
        { Kind::rackFloat, nullptr, nullptr, BoostLevelParam::rowIndex },
        { Kind::toggle, rackIds::ampRed, "Amp Red Channel", 0 },
        { Kind::toggle, rackIds::ampOn, "Amp On/Off", 1 },
        { Kind::rackFloat, nullptr, nullptr, AmpGainParam::rowIndex },
        { Kind::rackFloat, nullptr, nullptr, AmpBassParam::rowIndex },
        { Kind::rackFloat, nullptr, nullptr, AmpMiddleParam::rowIndex },
        { Kind::rackFloat, nullptr, nullptr, AmpTrebleParam::rowIndex },
        { Kind::rackFloat, nullptr, nullptr, AmpPresenceParam::rowIndex },
        { Kind::rackFloat, nullptr, nullptr, AmpMasterParam::rowIndex },
        { Kind::rackFloat, nullptr, nullptr, AmpLevelParam::rowIndex },
        { Kind::toggle, rackIds::cabOn, "Cab On/Off", 1 },
        { Kind::toggle, rackIds::cabStereo, "Cab Stereo", 1 },
        { Kind::micChoice, rackIds::cabMic1, "Cab Left Mic", 0 },
        { Kind::rackFloat, nullptr, nullptr, CabPosition1Param::rowIndex },
        { Kind::rackFloat, nullptr, nullptr, CabDistance1Param::rowIndex },
        { Kind::rackFloat, nullptr, nullptr, CabLevel1Param::rowIndex },
        { Kind::rackFloat, nullptr, nullptr, CabPan1Param::rowIndex },
        { Kind::rackFloat, nullptr, nullptr, CabLowCut1Param::rowIndex },
        { Kind::rackFloat, nullptr, nullptr, CabHiCut1Param::rowIndex },
        { Kind::toggle, rackIds::cabPhase1, "Left Speaker InvPhase", 0 },
        { Kind::rackFloat, nullptr, nullptr, CabDelay1Param::rowIndex },
        { Kind::micChoice, rackIds::cabMic2, "Cab Right Mic", 1 },
        { Kind::rackFloat, nullptr, nullptr, CabPosition2Param::rowIndex },
        { Kind::rackFloat, nullptr, nullptr, CabDistance2Param::rowIndex },
        { Kind::rackFloat, nullptr, nullptr, CabLevel2Param::rowIndex },
        { Kind::rackFloat, nullptr, nullptr, CabPan2Param::rowIndex },
        { Kind::rackFloat, nullptr, nullptr, CabLowCut2Param::rowIndex },
        { Kind::rackFloat, nullptr, nullptr, CabHiCut2Param::rowIndex },
        { Kind::toggle, rackIds::cabPhase2, "Right Speaker InvPhase", 0 },
        { Kind::rackFloat, nullptr, nullptr, CabDelay2Param::rowIndex },
        { Kind::rackFloat, nullptr, nullptr, CabMakeUp::rowIndex },
        { Kind::toggle, rackIds::chorusOn, "Chorus On/Off", 0 },
        { Kind::rackFloat, nullptr, nullptr, ChorusSpeedParam::rowIndex },
        { Kind::rackFloat, nullptr, nullptr, ChorusDepthParam::rowIndex },
        { Kind::rackFloat, nullptr, nullptr, ChorusCenterParam::rowIndex },
        { Kind::rackFloat, nullptr, nullptr, ChorusDryWetParam::rowIndex },
        { Kind::toggle, rackIds::reverbOn, "Reverb On/Off", 0 },
        { Kind::toggle, rackIds::reverbHall, "Reverb HallMode On/Off", 0 },
        { Kind::rackFloat, nullptr, nullptr, ReverbTimeParam::rowIndex },
        { Kind::rackFloat, nullptr, nullptr, ReverbLowDampParam::rowIndex },
        { Kind::rackFloat, nullptr, nullptr, ReverbHighDampParam::rowIndex },
        { Kind::rackFloat, nullptr, nullptr, ReverbPreDelayParam::rowIndex },
        { Kind::rackFloat, nullptr, nullptr, ReverbDryWetParam::rowIndex },
    } };
    return entries;
}

} // namespace

// Appends the rack parameters in table order, so whatever the caller has added before decides the
// host index they start at.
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
                // Unlike the switches and floats of the rack, the microphone choices are marked as
                // not automatable.
                layout.add (std::make_unique<juce::AudioParameterChoice> (
                    juce::ParameterID { e.id, 1 }, e.name, cabMicNames(), e.defaultOrSpec,
                    juce::AudioParameterChoiceAttributes().withLabel (e.name).withAutomatable (false)));
                break;

            case Kind::rackFloat:
                // Here defaultOrSpec is a row number; the default value comes from that row. The
                // empty suffix keeps the ids as the table has them.
                layout.add (makeRackFloatParameter (e.defaultOrSpec, {}, true));
                break;
        }
    }
}

// The four base parameters must be added before the rack and in this order, as they take host
// indexes 0 to 3 and the rack table counts on starting at 4.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    constexpr float zeroDbLevel = 0.7408182f; // e^-0.3: the faders read it as 0 dB

    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { baseParamIds::inLevel, 1 }, "Input", levelFaderRange(), zeroDbLevel,
        juce::AudioParameterFloatAttributes().withCategory (juce::AudioProcessorParameter::inputGain)));

    // The text functions are given as a pair, so that the "On" and "Off" shown to the user can
    // also be read back.
    layout.add (std::make_unique<juce::AudioParameterBool> (
        juce::ParameterID { baseParamIds::bypass, 1 }, "Bypass", false,
        juce::AudioParameterBoolAttributes()
            .withStringFromValueFunction (bypassValueToText)
            .withValueFromStringFunction (bypassTextToValue)));

    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { baseParamIds::outLevel, 1 }, "Output", levelFaderRange(), zeroDbLevel,
        juce::AudioParameterFloatAttributes().withCategory (juce::AudioProcessorParameter::outputGain)));

    // Index 3 is the last of the four modes, so the default normalises to 1.
    layout.add (std::make_unique<juce::AudioParameterChoice> (
        juce::ParameterID { baseParamIds::inMode, 1 }, "InputMode", inputModeNames(), 3));

    addRackParameters (layout);
    return layout;
}
} // namespace cmn
