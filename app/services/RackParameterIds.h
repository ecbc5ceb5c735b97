#pragma once

/** The ids of the rack's fifty parameters, written once. They are stored in presets, in the
    processor's state and in hosts' automation, so an id never changes; the layout, the rack, the
    product processor and the effect chain all name parameters through these. Header only, no
    dependencies. */
namespace cmn::rackIds
{
inline constexpr char ngateOn[] = "ngate_on";
inline constexpr char ngateSens[] = "ngate_sens";
inline constexpr char odrvOn[] = "odrv_on";
inline constexpr char odrvDrive[] = "odrv_drive";
inline constexpr char odrvTone[] = "odrv_tone";
inline constexpr char odrvLevel[] = "odrv_level";
inline constexpr char boostOn[] = "boost_on";
inline constexpr char boostLevel[] = "boost_level";
inline constexpr char ampRed[] = "amp_red";
inline constexpr char ampOn[] = "amp_on";
inline constexpr char ampGain[] = "amp_gain";
inline constexpr char ampBass[] = "amp_bass";
inline constexpr char ampMiddle[] = "amp_middle";
inline constexpr char ampTreble[] = "amp_treble";
inline constexpr char ampPresence[] = "amp_presence";
inline constexpr char ampMaster[] = "amp_master";
inline constexpr char ampLevel[] = "amp_level";
inline constexpr char cabOn[] = "cab_on";
inline constexpr char cabStereo[] = "cab_stereo";
inline constexpr char cabMic1[] = "cab_mic1";
inline constexpr char cabPosition1[] = "cab_position1";
inline constexpr char cabDistance1[] = "cab_mic1_distance";
inline constexpr char cabLevel1[] = "cab_level1";
inline constexpr char cabPan1[] = "cab_pan1";
inline constexpr char cabLowCut1[] = "cab_lowcut1";
inline constexpr char cabHighCut1[] = "cab_hicut1";
inline constexpr char cabPhase1[] = "cab_phase1";
inline constexpr char cabDelay1[] = "cab_delay1";
inline constexpr char cabMic2[] = "cab_mic2";
inline constexpr char cabPosition2[] = "cab_position2";
inline constexpr char cabDistance2[] = "cab_distance2";
inline constexpr char cabLevel2[] = "cab_level2";
inline constexpr char cabPan2[] = "cab_pan2";
inline constexpr char cabLowCut2[] = "cab_lowcut2";
inline constexpr char cabHighCut2[] = "cab_hicut2";
inline constexpr char cabPhase2[] = "cab_phase2";
inline constexpr char cabDelay2[] = "cab_delay2";
inline constexpr char cabMakeUp[] = "cab_makeup";
inline constexpr char chorusOn[] = "chorus_on";
inline constexpr char chorusSpeed[] = "chorus_speed";
inline constexpr char chorusDepth[] = "chorus_depth";
inline constexpr char chorusCenter[] = "chorus_center";
inline constexpr char chorusDryWet[] = "chorus_drywet";
inline constexpr char reverbOn[] = "reverb_on";
inline constexpr char reverbHall[] = "reverb_hall";
inline constexpr char reverbTime[] = "reverb_time";
inline constexpr char reverbLowDamp[] = "reverb_low_damp";
inline constexpr char reverbHighDamp[] = "reverb_hi_damp";
inline constexpr char reverbPreDelay[] = "reverb_pre_delay";
inline constexpr char reverbDryWet[] = "reverb_drywet";

/** All fifty in layout order (host indexes 4 to 53), which is also the order a preparation
    applies them again. */
inline constexpr const char* inLayoutOrder[] = {
    ngateOn, ngateSens, odrvOn, odrvDrive, odrvTone, odrvLevel, boostOn, boostLevel, ampRed, ampOn, ampGain,
    ampBass, ampMiddle, ampTreble, ampPresence, ampMaster, ampLevel, cabOn, cabStereo, cabMic1, cabPosition1,
    cabDistance1, cabLevel1, cabPan1, cabLowCut1, cabHighCut1, cabPhase1, cabDelay1, cabMic2, cabPosition2,
    cabDistance2, cabLevel2, cabPan2, cabLowCut2, cabHighCut2, cabPhase2, cabDelay2, cabMakeUp, chorusOn,
    chorusSpeed, chorusDepth, chorusCenter, chorusDryWet, reverbOn, reverbHall, reverbTime, reverbLowDamp,
    reverbHighDamp, reverbPreDelay, reverbDryWet,
};
} // namespace cmn::rackIds
