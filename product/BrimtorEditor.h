#pragma once

#include "controls/ParamChoice.h"
#include "controls/ParamRotaryKnob.h"
#include "controls/layout/ProductLayout.h"
#include "editor/RackEditor.h"
#include "look/VnLook.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

/** The product's editor: the rack editor whose four pages (Full rack, Amp, Cab, Stomps) carry
    the product's knobs, switches, lamps, microphone boxes and cabinet view, each placed from the
    product layout table (controls/layout/ProductLayout.h).

    On top of the rack editor it lights the amp (knob pictures and a lit page picture while the
    amp is on and the rack not bypassed, red for the red channel; Full rack and Amp pages only)
    and dims the knobs of every unit that is off, disabling the microphone boxes with them.

    The controls belong to the control panel of the page on show; the editor keeps only weak
    references to them, which read as empty once the page has gone. [message thread], except
    parameterValueChanged (any thread). */
class BrimtorEditor : public cmn::RackEditor,
                      public juce::AudioProcessorParameter::Listener
{
public:
    class CabMicComboLookAndFeel;

    using KnobRef = juce::Component::SafePointer<cmn::ParamRotaryKnob>;
    using ChoiceRef = juce::Component::SafePointer<cmn::ParamChoice>;

    /** Embedded page pictures: Full rack, Amp, Cab, Stomps, and the four lit ones. */
    static constexpr int fullRackPageImageId = 52, ampPageImageId = 47, cabPageImageId = 50, stompsPageImageId = 51;
    static constexpr int litRackRedImageId = 54, litAmpRedImageId = 49, litRackNormalImageId = 53, litAmpNormalImageId = 48;

    /** Amp lighting: the picture index of the amp knobs (off, lit normal, lit red). */
    enum class AmpState
    {
        off = 0,
        normal = 1,
        red = 2
    };

    explicit BrimtorEditor (cmn::RackProcessor& processor);
    ~BrimtorEditor() override;

    juce::Point<int> getDefaultEditorSize() override { return { 960, 1086 }; }

    /** The Full rack page: the amp, cabinet and effects builders on one panel, in that order. */
    void createPanels (RackCtrlPanel& panel) override;
    void createAmpPanel (RackCtrlPanel& panel) override;
    void createCabPanel (RackCtrlPanel& panel) override;
    void createEffectsPanel (RackCtrlPanel& panel) override;

    /** The amp's slot (it has no lamp) only repaints the panel, so the lit picture follows;
        every other slot is the rack editor's. */
    void updateControlEnablement (RackCtrlPanel& panel, bool notBypassed, juce::RangedAudioParameter* switchParameter,
                                  cmn::ParamControlBase* lamp, const std::vector<juce::RangedAudioParameter*>& extras) override;
    void controlEnablementChanged (RackCtrlPanel& panel, cmn::ParamControlBase* lamp, bool lit) override
    {
        setUnitControlsEnabled (panel, lamp, lit);
    }
    /** Dims (lit false) or lights the knobs of the unit whose lamp this is; the microphone
        units also disable or enable their microphone box. Lamps of other units: nothing. */
    void setUnitControlsEnabled (RackCtrlPanel& panel, cmn::ParamControlBase* lamp, bool lit);

    /** Bypass, "amp_on" or "amp_red" moved: the amp's pictures follow later, on the message
        thread. [any thread] */
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}

    /** Recomputes the amp state and gives the amp knobs its picture set. */
    void updateAmpChannelLeds();
    /** The amp state from the processor's current values (off for a processor that is not a rack). */
    AmpState computeAmpState() const;

    /** The background painter's drawing step: draws picture stretched over area, from a copy
        prescaled to the area's size (rebuilt in cachedCopy only when the size changed) while the
        control panel is shown at a view scale of at most 1, else the picture itself with
        high-quality resampling. False when nothing could be drawn. */
    bool drawAmpLedImage (juce::Graphics& g, const juce::Rectangle<int>& area, const juce::Image& picture,
                          juce::Image& cachedCopy);

    //==============================================================================
    const std::array<KnobRef, 7>& getAmpKnobs() const noexcept { return ampKnobs; }
    const std::array<KnobRef, 7>& getMic1Knobs() const noexcept { return mic1Knobs; }
    const std::array<KnobRef, 7>& getMic2Knobs() const noexcept { return mic2Knobs; }
    cmn::ParamChoice* getMic1TypeChoice() const noexcept { return mic1TypeChoice.getComponent(); }
    cmn::ParamChoice* getMic2TypeChoice() const noexcept { return mic2TypeChoice.getComponent(); }
    cmn::ParamRotaryKnob* getGateKnob() const noexcept { return gateKnob.getComponent(); }
    const std::array<KnobRef, 3>& getDriveKnobs() const noexcept { return driveKnobs; }
    cmn::ParamRotaryKnob* getBoostKnob() const noexcept { return boostKnob.getComponent(); }
    const std::array<KnobRef, 4>& getChorusKnobs() const noexcept { return chorusKnobs; }
    const std::array<KnobRef, 5>& getReverbKnobs() const noexcept { return reverbKnobs; }
    CabMicComboLookAndFeel* getCabMicLook() const noexcept { return cabMicLook.get(); }
    /** How often a lit picture's prescaled copy was (re)built. */
    int getLitCopyBuilds() const noexcept { return litCopyBuilds; }

private:
    /** Creates the controls of one unit's parameters, in the processor's parameter order. */
    void buildUnit (RackCtrlPanel& panel, cmn::layout::Unit unit);
    void createControl (RackCtrlPanel& panel, const cmn::layout::Row& row, juce::RangedAudioParameter& parameter);
    void keepKnob (const juce::String& paramId, cmn::ParamRotaryKnob* knob);
    void setLampSlot (RackCtrlPanel& panel, juce::RangedAudioParameter& parameter, cmn::ParamControlBase* lamp);
    /** Stops listening to held (if set), then holds and listens to parameter (if set). */
    void relisten (juce::AudioProcessorParameter*& held, juce::AudioProcessorParameter* parameter);
    bool paintLitBackground (juce::Graphics& g, const juce::Rectangle<int>& area);

    juce::AudioProcessorParameter* bypassParam = nullptr;
    juce::AudioProcessorParameter* ampOnParam = nullptr;
    juce::AudioProcessorParameter* ampRedParam = nullptr;
    /** A lit picture by resource id and its copy prescaled to the size last drawn. */
    struct LitPicture
    {
        int resourceId;
        juce::Image scaled;
    };
    /** Draws a lit picture through drawAmpLedImage, decoding it only when no fitting copy exists. */
    bool drawLitPicture (juce::Graphics& g, const juce::Rectangle<int>& area, LitPicture& lit);
    /** True while the control panel is shown at a view scale of at most 1 (prescaled copies). */
    bool drawsPrescaledCopy() const;

    LitPicture litRackRed { litRackRedImageId, {} };
    LitPicture litAmpRed { litAmpRedImageId, {} };
    LitPicture litRackNormal { litRackNormalImageId, {} };
    LitPicture litAmpNormal { litAmpNormalImageId, {} };
    juce::Image fullLit;   // the one lit picture held at full size, decoded from fullLitId
    int fullLitId = 0;
    std::array<KnobRef, 7> ampKnobs;
    ChoiceRef mic1TypeChoice;
    std::array<KnobRef, 7> mic1Knobs;
    ChoiceRef mic2TypeChoice;
    std::array<KnobRef, 7> mic2Knobs;
    KnobRef gateKnob;
    std::array<KnobRef, 3> driveKnobs;
    KnobRef boostKnob;
    std::array<KnobRef, 4> chorusKnobs;
    std::array<KnobRef, 5> reverbKnobs;
    std::shared_ptr<CabMicComboLookAndFeel> cabMicLook;
    int litCopyBuilds = 0;
    // Made on the message thread so that the parameter listener, which may run elsewhere, only
    // copies it.
    juce::WeakReference<cmn::PluginEditor> self;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrimtorEditor)
};

/** The look of the microphone boxes: the framework's label drawing with the text in the
    cabinet's green (grey while the box is disabled). One instance is shared by every product
    editor alive; the last one to go deletes it. */
class BrimtorEditor::CabMicComboLookAndFeel : public cmn::LookWithCurrentTheme
{
public:
    static constexpr juce::uint32 enabledTextArgb = 0xff4ca323;

    void drawLabel (juce::Graphics& g, juce::Label& label) override;

    /** The live instance, or a new one (built with the current theme) when none is alive.
        Any thread: a spin lock makes racing callers get the same one. */
    static std::shared_ptr<CabMicComboLookAndFeel> acquire();
};

/** The knob styling of the product's panels: no text box (the value bubble shows while the knob
    is held), the bubble outlined in the panels' gold and filled with the editor's toolbar
    background. */
void styleKnobPopup (cmn::PluginEditor& editor, cmn::ParamRotaryKnob& knob);
