#pragma once

#include "processor/DummyProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

namespace cmn
{
/** One continuous or stepped parameter of the rack: id, display name, range and default. */
struct RackFloatRow
{
    const char* id;
    const char* name;
    float start, end, interval, defaultValue;
};

/** The 36 float parameters of the rack, in layout order. The rack processor reads the same
    ranges when it maps amp and cabinet values, so there is exactly one place for them. */
const std::array<RackFloatRow, 36>& rackFloatRows();

/** The range of a rack float parameter by id (linear, with its step). */
juce::NormalisableRange<float> rackParamRange (const juce::String& id);

/** "Dynamic SM57", "Cond C414", "Ribbon M160", "Dynamic M421". */
const juce::StringArray& cabMicNames();

/** "Stereo", "Left", "Right", "Mono". */
const juce::StringArray& inputModeNames();

/** The ids of the four parameters of the processor base. */
namespace baseParamIds
{
    inline constexpr const char* inLevel = "in_level";
    inline constexpr const char* bypass = "bypass";
    inline constexpr const char* outLevel = "out_level";
    inline constexpr const char* inMode = "in_mode";
}

inline constexpr int numParameters = 54;
inline constexpr int numRackParameters = 50;

/** Tag types of the rack floats: each names its row of rackFloatRows(). */
#define CMN_RACK_FLOAT_TAG(TagName, index) \
    struct TagName { static constexpr int rowIndex = index; };
CMN_RACK_FLOAT_TAG (NgSensParam, 0)
CMN_RACK_FLOAT_TAG (OdrvDriveParam, 1)
CMN_RACK_FLOAT_TAG (OdrvToneParam, 2)
CMN_RACK_FLOAT_TAG (OdrvLevelParam, 3)
CMN_RACK_FLOAT_TAG (BoostLevelParam, 4)
CMN_RACK_FLOAT_TAG (AmpGainParam, 5)
CMN_RACK_FLOAT_TAG (AmpBassParam, 6)
CMN_RACK_FLOAT_TAG (AmpMiddleParam, 7)
CMN_RACK_FLOAT_TAG (AmpTrebleParam, 8)
CMN_RACK_FLOAT_TAG (AmpPresenceParam, 9)
CMN_RACK_FLOAT_TAG (AmpMasterParam, 10)
CMN_RACK_FLOAT_TAG (AmpLevelParam, 11)
CMN_RACK_FLOAT_TAG (CabPosition1Param, 12)
CMN_RACK_FLOAT_TAG (CabDistance1Param, 13)
CMN_RACK_FLOAT_TAG (CabLevel1Param, 14)
CMN_RACK_FLOAT_TAG (CabPan1Param, 15)
CMN_RACK_FLOAT_TAG (CabLowCut1Param, 16)
CMN_RACK_FLOAT_TAG (CabHiCut1Param, 17)
CMN_RACK_FLOAT_TAG (CabDelay1Param, 18)
CMN_RACK_FLOAT_TAG (CabPosition2Param, 19)
CMN_RACK_FLOAT_TAG (CabDistance2Param, 20)
CMN_RACK_FLOAT_TAG (CabLevel2Param, 21)
CMN_RACK_FLOAT_TAG (CabPan2Param, 22)
CMN_RACK_FLOAT_TAG (CabLowCut2Param, 23)
CMN_RACK_FLOAT_TAG (CabHiCut2Param, 24)
CMN_RACK_FLOAT_TAG (CabDelay2Param, 25)
CMN_RACK_FLOAT_TAG (CabMakeUp, 26)
CMN_RACK_FLOAT_TAG (ChorusSpeedParam, 27)
CMN_RACK_FLOAT_TAG (ChorusDepthParam, 28)
CMN_RACK_FLOAT_TAG (ChorusCenterParam, 29)
CMN_RACK_FLOAT_TAG (ChorusDryWetParam, 30)
CMN_RACK_FLOAT_TAG (ReverbTimeParam, 31)
CMN_RACK_FLOAT_TAG (ReverbLowDampParam, 32)
CMN_RACK_FLOAT_TAG (ReverbHighDampParam, 33)
CMN_RACK_FLOAT_TAG (ReverbPreDelayParam, 34)
CMN_RACK_FLOAT_TAG (ReverbDryWetParam, 35)
#undef CMN_RACK_FLOAT_TAG

/** Value-to-text of every rack float: "0" for zero and denormals, otherwise fixed-point with
    five decimals and the trailing zeros removed ("5.", "0.25", "-17.9"). */
juce::String formatParameterValue (float value, int maximumStringLength);

/** Builds the rack float parameter of row rowIndex: id and name with the suffix appended,
    the row's range and default, label = the row's display name. */
std::unique_ptr<juce::AudioParameterFloat> makeRackFloatParameter (int rowIndex, const juce::String& suffix,
                                                                   bool automatable);

/** The range of the level faders (in_level, out_level): 0..1, every function clamping. */
juce::NormalisableRange<float> levelFaderRange();

/** Appends the 50 rack parameters (host indexes 4..53) in layout order. */
void addRackParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout);

/** The whole 54-parameter layout: in_level, bypass, out_level, in_mode, then the rack. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

/** The bypass parameter's texts: "On"/"Off"; only "On" and "on" read as true. */
juce::String bypassValueToText (bool value, int maximumStringLength);
bool bypassTextToValue (const juce::String& text);

/** The 54 parameters on a processor of their own, for code that needs their conversions (real
    to normalised values, texts) exactly as the product processor has them. */
struct ParameterLayoutHost : DummyProcessor
{
    ParameterLayoutHost() : tree (*this, nullptr, "params", createParameterLayout()) {}

    juce::AudioProcessorValueTreeState tree;
};
} // namespace cmn
