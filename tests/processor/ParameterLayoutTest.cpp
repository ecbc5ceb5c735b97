/*
 * Checks a LayoutHost's parameters as a host sees them: order, ids, names, ranges and defaults,
 * plus the conversions between text, normalised 0..1 values and real units. The first test walks a
 * table of expected rows and looks each one up by position in host.getParameters(); the later
 * tests fetch parameters by id from host.tree. Each test builds its own host, so a value set in
 * one does not reach another.
 */
#include <gtest/gtest.h>

#include "processor/ParameterLayout.h"

#include <cmath>
#include <limits>

namespace
{
using LayoutHost = cmn::ParameterLayoutHost;

// For 'f' the floats are the range and default in real units, not normalised. For 'b' and 'c' only
// start is read: in_mode's 3 is a choice index, and the zeros after it are filler.
struct Row
{
    int index;
    const char* id;
    const char* name;
    char kind; // f float, b bool, c choice
    float start, end, interval, defaultValue; // for bool/choice: default in [start]
};

// The count of 54 is asserted on the host rather than on this table, so a new parameter needs a
// row here as well as a new count in the test.
const Row rows[] = {
    { 0, "in_level", "Input", 'f', 0, 1, 0, 0.7408182f },
    { 1, "bypass", "Bypass", 'b', 0, 0, 0, 0 },
    { 2, "out_level", "Output", 'f', 0, 1, 0, 0.7408182f },
    { 3, "in_mode", "InputMode", 'c', 3, 0, 0, 0 },
    { 4, "ngate_on", "NoiseGate On/Off", 'b', 0, 0, 0, 0 },
    { 5, "ngate_sens", "NoiseGate Sensitivity", 'f', 0, 10, 0.1f, 5 },
    { 6, "odrv_on", "Overdrive On/Off", 'b', 0, 0, 0, 0 },
    { 7, "odrv_drive", "Overdrive Drive", 'f', 0, 10, 0.1f, 5 },
    { 8, "odrv_tone", "Overdrive Tone", 'f', 0, 10, 0.1f, 3.5f },
    { 9, "odrv_level", "Overdrive Level", 'f', 0, 10, 0.1f, 5 },
    { 10, "boost_on", "Booster On/Off", 'b', 0, 0, 0, 0 },
    { 11, "boost_level", "Booster Level", 'f', 0, 10, 0.1f, 5 },
    { 12, "amp_red", "Amp Red Channel", 'b', 0, 0, 0, 0 },
    { 13, "amp_on", "Amp On/Off", 'b', 1, 0, 0, 0 },
    { 14, "amp_gain", "Amp Gain", 'f', 0, 10, 0.1f, 5 },
    { 15, "amp_bass", "Amp Bass", 'f', 0, 10, 0.1f, 5 },
    { 16, "amp_middle", "Amp Middle", 'f', 0, 10, 0.1f, 5 },
    { 17, "amp_treble", "Amp Treble", 'f', 0, 10, 0.1f, 5 },
    { 18, "amp_presence", "Amp Presence", 'f', 0, 10, 0.1f, 5 },
    { 19, "amp_master", "Power amp gain", 'f', 0, 10, 0.1f, 5 },
    { 20, "amp_level", "Amp Level (dB)", 'f', -18, 18, 0.1f, 0 },
    { 21, "cab_on", "Cab On/Off", 'b', 1, 0, 0, 0 },
    { 22, "cab_stereo", "Cab Stereo", 'b', 1, 0, 0, 0 },
    { 23, "cab_mic1", "Cab Left Mic", 'c', 0, 0, 0, 0 },
    { 24, "cab_position1", "Left Speaker Mic Position", 'f', 0, 100, 1, 48 },
    { 25, "cab_mic1_distance", "Left Speaker Mic Distance", 'f', 0, 100, 1, 15 },
    { 26, "cab_level1", "Left Speaker Level", 'f', 0, 100, 1, 50 },
    { 27, "cab_pan1", "Left Speaker Pan", 'f', 0, 100, 1, 25 },
    { 28, "cab_lowcut1", "Left Speaker LoCut", 'f', 20, 500, 1, 80 },
    { 29, "cab_hicut1", "Left Speaker HiCut", 'f', 500, 20000, 1, 12000 },
    { 30, "cab_phase1", "Left Speaker InvPhase", 'b', 0, 0, 0, 0 },
    { 31, "cab_delay1", "Left Speaker Delay", 'f', 0, 100, 1, 0 },
    { 32, "cab_mic2", "Cab Right Mic", 'c', 1, 0, 0, 0 },
    { 33, "cab_position2", "Right Speaker Mic Position", 'f', 0, 100, 1, 47 },
    { 34, "cab_distance2", "Right Speaker Mic Distance", 'f', 0, 100, 1, 21 },
    { 35, "cab_level2", "Right Speaker Level", 'f', 0, 100, 1, 50 },
    { 36, "cab_pan2", "Right Speaker Pan", 'f', 0, 100, 1, 75 },
    { 37, "cab_lowcut2", "Right Speaker LoCut", 'f', 20, 500, 1, 80 },
    { 38, "cab_hicut2", "Right Speaker HiCut", 'f', 500, 20000, 1, 12000 },
    { 39, "cab_phase2", "Right Speaker InvPhase", 'b', 0, 0, 0, 0 },
    { 40, "cab_delay2", "Right Speaker Delay", 'f', 0, 100, 1, 0 },
    { 41, "cab_makeup", "Cab Level MakeUp", 'f', -18, 18, 0.1f, 0 },
    { 42, "chorus_on", "Chorus On/Off", 'b', 0, 0, 0, 0 },
    { 43, "chorus_speed", "Chorus Speed", 'f', 0, 10, 0.1f, 1.8f },
    { 44, "chorus_depth", "Chorus Depth", 'f', 0, 10, 0.1f, 3.1f },
    { 45, "chorus_center", "Chorus Center", 'f', 0, 10, 0.1f, 3.4f },
    { 46, "chorus_drywet", "Chorus Dry/Wet", 'f', 0, 10, 0.1f, 5 },
    { 47, "reverb_on", "Reverb On/Off", 'b', 0, 0, 0, 0 },
    { 48, "reverb_hall", "Reverb HallMode On/Off", 'b', 0, 0, 0, 0 },
    { 49, "reverb_time", "Reverb Time", 'f', 0, 10, 0.1f, 4 },
    { 50, "reverb_low_damp", "Reverb Low Damping", 'f', 0, 10, 0.1f, 4.6f },
    { 51, "reverb_hi_damp", "Reverb High Damping", 'f', 0, 10, 0.1f, 2.5f },
    { 52, "reverb_pre_delay", "Reverb PreDelay", 'f', 0, 10, 0.1f, 0 },
    { 53, "reverb_drywet", "Reverb DryWet", 'f', 0, 10, 0.1f, 5.5f },
};
} // namespace

TEST (ParameterLayout, EveryParameterInHostOrder)
{
    LayoutHost host;
    const auto& params = host.getParameters();
    // Fatal, because the code below indexes positions up to 53 and uses the pointers it gets.
    ASSERT_EQ (params.size(), 54);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.id);
        auto* p = params[row.index];
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->getParameterID(), juce::String (row.id));
        EXPECT_EQ (p->getName (100), juce::String (row.name));
        EXPECT_EQ (withId->getVersionHint(), 1);

        // Positions 0 to 3 carry an empty label; from ngate_on onwards the label repeats the name.
        const bool isBase = row.index < 4;
        EXPECT_EQ (p->getLabel(), isBase ? juce::String() : juce::String (row.name));

        // Picks out cab_mic1 and cab_mic2, which a host must not automate. The exclusion is needed
        // for cab_mic1_distance, which shares the prefix but stays automatable; its right-hand
        // counterpart is spelled cab_distance2 and does not match.
        const bool isMic = juce::String (row.id).startsWith ("cab_mic") && ! juce::String (row.id).contains ("distance");
        EXPECT_EQ (p->isAutomatable(), ! isMic);
        EXPECT_FALSE (p->isMetaParameter());

        switch (row.kind)
        {
            case 'f':
            {
                auto* f = dynamic_cast<juce::AudioParameterFloat*> (p);
                ASSERT_NE (f, nullptr);
                EXPECT_FLOAT_EQ (f->range.start, row.start);
                EXPECT_FLOAT_EQ (f->range.end, row.end);
                EXPECT_FLOAT_EQ (f->range.interval, row.interval);
                // A skew of 1 keeps the mapping linear: amp_gain 7.5 in 0..10 is 0.75 normalised.
                EXPECT_FLOAT_EQ (f->range.skew, 1.0f);
                EXPECT_FLOAT_EQ (f->get(), row.defaultValue);
                break;
            }
            case 'b':
            {
                auto* b = dynamic_cast<juce::AudioParameterBool*> (p);
                ASSERT_NE (b, nullptr);
                EXPECT_EQ (b->get(), row.start != 0);
                break;
            }
            case 'c':
            {
                auto* c = dynamic_cast<juce::AudioParameterChoice*> (p);
                ASSERT_NE (c, nullptr);
                EXPECT_EQ (c->getIndex(), (int) row.start);
                EXPECT_EQ (c->choices.size(), 4);
                break;
            }
        }
    }

    EXPECT_EQ (params[0]->getCategory(), juce::AudioProcessorParameter::inputGain);
    EXPECT_EQ (params[2]->getCategory(), juce::AudioProcessorParameter::outputGain);
    EXPECT_EQ (params[5]->getCategory(), juce::AudioProcessorParameter::genericParameter);
}

TEST (ParameterLayout, ValueTexts)
{
    struct Case { float value; const char* text; };
    // Whole numbers keep a trailing point, but zero is a bare "0", and so are negative zero and
    // the smallest denormal. 1.8f must come out as the short decimal, not as the float's longer
    // expansion.
    const Case cases[] = {
        { 0.0f, "0" }, { -0.0f, "0" }, { std::numeric_limits<float>::denorm_min(), "0" },
        { 5.0f, "5." }, { 0.25f, "0.25" }, { 12000.0f, "12000." }, { 100.0f, "100." },
        { -18.0f, "-18." }, { -17.9f, "-17.9" }, { 1.8f, "1.8" }, { 3.4f, "3.4" }, { 10.0f, "10." },
    };
    for (const auto& c : cases)
        EXPECT_EQ (cmn::formatParameterValue (c.value, 0), juce::String (c.text)) << c.value;

    // The second argument does not shorten the text: 2 still yields all six characters.
    EXPECT_EQ (cmn::formatParameterValue (12000.0f, 2), juce::String ("12000."));

    LayoutHost host;
    auto* ampGain = host.tree.getParameter ("amp_gain");
    // getText takes a normalised value, so the default goes in as 0.5 and must be turned back into
    // 5 before it is formatted.
    EXPECT_EQ (ampGain->getText (ampGain->getValue(), 0), juce::String ("5."));
    EXPECT_FLOAT_EQ (ampGain->convertFrom0to1 (ampGain->getValueForText ("7.5")), 7.5f);
}

TEST (ParameterLayout, SwitchAndBypassTexts)
{
    // Only "On" and "on" count as on here; other capitals, a trailing space and numbers do not.
    // Naming std::pair on the first element gives the list its type, to which the plain braces
    // then convert.
    for (auto [text, expected] : { std::pair { "On", true }, { "on", true }, { "ON", false },
                                   { "On ", false }, { "yes", false }, { "1", false } })
        EXPECT_EQ (cmn::bypassTextToValue (text), expected) << text;

    LayoutHost host;
    auto* bypass = host.tree.getParameter ("bypass");
    EXPECT_EQ (bypass->getText (1.0f, 0), juce::String ("On"));
    EXPECT_EQ (bypass->getText (0.0f, 0), juce::String ("Off"));
    // The parameter follows the same strict rule as bypassTextToValue, so "ON" reads as off.
    EXPECT_EQ (bypass->getValueForText ("ON"), 0.0f);

    auto* gateOn = host.tree.getParameter ("ngate_on");
    // ngate_on is read more loosely than bypass: capitals do not matter, yes and true mean on, and
    // so does the number 2.
    for (auto [text, expected] : { std::pair { "YES", 1.0f }, { "True", 1.0f }, { "OFF", 0.0f }, { "2", 1.0f } })
        EXPECT_EQ (gateOn->getValueForText (text), expected) << text;
}

TEST (ParameterLayout, NormalisedValuesAndClamping)
{
    LayoutHost host;
    auto* inLevel = host.tree.getParameter ("in_level");
    EXPECT_FLOAT_EQ (inLevel->getDefaultValue(), 0.7408182f);
    // Input outside 0..1 is clamped, not refused: 1.5 lands on 1 and -0.2 on 0. The raw value read
    // back is in real units.
    inLevel->setValueNotifyingHost (1.5f);
    EXPECT_FLOAT_EQ (host.tree.getRawParameterValue ("in_level")->load(), 1.0f);
    inLevel->setValueNotifyingHost (-0.2f);
    EXPECT_FLOAT_EQ (host.tree.getRawParameterValue ("in_level")->load(), 0.0f);

    // A choice is normalised as index / (options - 1): index 1 of four gives 1/3, and in_mode's
    // index 3 gives 1.
    EXPECT_FLOAT_EQ (host.tree.getParameter ("cab_mic2")->getValue(), 1.0f / 3.0f);
    EXPECT_FLOAT_EQ (host.tree.getParameter ("in_mode")->getValue(), 1.0f);

    auto* ampLevel = host.tree.getParameter ("amp_level");
    ampLevel->setValueNotifyingHost (0.5f);
    // The middle of the range is -18 + 0.5 * 36 = 0. EXPECT_FLOAT_EQ allows just a few
    // representable steps, which near zero is tighter than ordinary rounding error, hence the
    // absolute tolerance.
    EXPECT_NEAR (host.tree.getRawParameterValue ("amp_level")->load(), 0.0f, 1e-6f);
}
