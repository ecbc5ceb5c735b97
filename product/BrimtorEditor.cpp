/*
 * Builds a rack editor's controls from a layout table and keeps the amp's knobs and background
 * picture in step with its state. createPanels walks the processor's parameters once per unit;
 * createControl turns a matching layout row into a control, hands it to the panel and keeps
 * references to those that change appearance later. From then on the lamp pointers in the panel
 * identify a unit when it is switched, while the amp follows its own listeners, which post their
 * work to the message thread. Painting picks a lit picture from the current parameter values and
 * draws it from a cached copy where the view scale allows.
 */
#include "product/BrimtorEditor.h"

#include "app/services/WeakSharedInstance.h"
#include "controls/ImageResampler.h"
#include "controls/ParamChoice.h"
#include "controls/ParamRotaryKnob.h"
#include "controls/ParamSwitch.h"
#include "controls/layout/ProductLayout.h"
#include "processor/RackProcessor.h"
#include "product/CabDisplay.h"

#include <cmath>
#include <cstring>
#include <optional>

namespace
{
using cmn::layout::Kind;
using cmn::layout::Row;
using cmn::layout::Unit;

constexpr juce::uint32 popupOutlineArgb = 0xffd5ad68;

/** The knob fields a builder fills, by parameter id, in the order of the fields. */
constexpr const char* ampKnobIds[] = { "amp_gain", "amp_bass", "amp_middle", "amp_treble", "amp_presence", "amp_master", "amp_level" };
// The ids of the two microphones do not follow one pattern (cab_mic1_distance here, cab_distance2
// below), so neither list can be derived from the other by swapping the digit.
constexpr const char* mic1KnobIds[] = { "cab_position1", "cab_mic1_distance", "cab_pan1", "cab_level1",
                                        "cab_lowcut1",   "cab_hicut1",        "cab_delay1" };
constexpr const char* mic2KnobIds[] = { "cab_position2", "cab_distance2", "cab_pan2", "cab_level2",
                                        "cab_lowcut2",   "cab_hicut2",    "cab_delay2" };
constexpr const char* driveKnobIds[] = { "odrv_drive", "odrv_tone", "odrv_level" };
constexpr const char* chorusKnobIds[] = { "chorus_speed", "chorus_depth", "chorus_center", "chorus_drywet" };
constexpr const char* reverbKnobIds[] = { "reverb_time", "reverb_pre_delay", "reverb_drywet", "reverb_hi_damp", "reverb_low_damp" };

// Puts the knob in the field whose index its id has in ids. Both arrays share N, so a list whose
// length differs from its field does not compile. A second knob with the same id replaces the
// first; the result tells keepKnob whether to try the next list.
template <size_t N>
bool storeKnob (std::array<BrimtorEditor::KnobRef, N>& field, const char* const (&ids)[N], const juce::String& paramId,
                cmn::ParamRotaryKnob* knob)
{
    for (size_t i = 0; i < N; ++i)
        if (paramId == ids[i])
        {
            field[i] = knob;
            return true;
        }
    return false;
}

/** A parameter's current plain value, or nothing when the processor has no such parameter. */
std::optional<float> plainValue (cmn::PluginProcessor& processor, const char* id)
{
    // The tree returns null for an unknown id. Passing that on as an empty value lets callers tell
    // a missing parameter from one that is zero.
    if (auto* value = processor.getParameterTree().getRawParameterValue (id))
        return value->load();
    return std::nullopt;
}

/** Not bypassed: a bypass that exists and is zero (a negative zero is zero too). */
bool isNotBypassed (cmn::PluginProcessor& processor)
{
    const auto bypass = plainValue (processor, "bypass");
    return bypass.has_value() && *bypass == 0.0f;
}

// A missing value counts as not above, so a switch the processor lacks reads as off.
bool isAbove (const std::optional<float>& value, float threshold) { return value.has_value() && *value > threshold; }

/** Picture index min (numImages - 1, index) for a knob that still exists; repaints on a change. */
void selectKnobImage (cmn::ParamRotaryKnob* knob, int index)
{
    if (knob == nullptr || knob->getStrip() == nullptr)
        return;
    if (knob->getStrip()->selectImage (index))
        knob->repaint();
}

template <size_t N>
void selectKnobImages (const std::array<BrimtorEditor::KnobRef, N>& knobs, int index)
{
    for (const auto& knob : knobs)
        selectKnobImage (knob.getComponent(), index);
}

// The holder is a function-local static, built at the first call; the editors keep the look itself
// alive through the shared pointers that acquire returns.
cmn::WeakSharedInstance<BrimtorEditor::CabMicComboLookAndFeel>& sharedMicLook()
{
    static cmn::WeakSharedInstance<BrimtorEditor::CabMicComboLookAndFeel> instance;
    return instance;
}
} // namespace

//==============================================================================
void styleKnobPopup (cmn::PluginEditor& editor, cmn::ParamRotaryKnob& knob)
{
    // The framework refreshes the slider only when one of these settings changes.
    if (auto* slider = knob.slider.get())
        slider->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    knob.popupOutlineColour = juce::Colour (popupOutlineArgb);
    knob.popupFillColour = editor.findColour (cmn::PluginEditor::toolbarBackgroundColourId);
}

//==============================================================================
std::shared_ptr<BrimtorEditor::CabMicComboLookAndFeel> BrimtorEditor::CabMicComboLookAndFeel::acquire()
{
    return sharedMicLook().getOrCreate ([] { return std::make_shared<CabMicComboLookAndFeel>(); });
}

void BrimtorEditor::CabMicComboLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    const auto bounds = label.getLocalBounds();
    g.setColour (label.findColour (juce::Label::backgroundColourId));
    g.fillRect (bounds);

    // isEnabled() is false when the label or any of its parents is disabled.
    const bool enabled = label.isEnabled();

    // While the label is being edited its text is left out here, as JUCE's text editor lies over
    // it and shows the text itself.
    if (! label.isBeingEdited())
    {
        const float alpha = enabled ? 1.0f : 0.5f;
        const auto font = label.getFont();
        g.setFont (font);
        const auto textArea = getLabelBorderSize (label).subtractedFrom (bounds);
        g.setColour (enabled ? juce::Colour (enabledTextArgb) : juce::Colours::darkgrey);
        // As many whole lines as fit, but at least one: a text area 40 high with a font 15 high
        // gives 2, one 10 high gives 0, which is raised to 1.
        const int lines = juce::jmax (1, (int) ((float) textArea.getHeight() / font.getHeight()));
        g.drawFittedText (label.getText(), textArea, label.getJustificationType(), lines, label.getMinimumHorizontalScale());
        g.setColour (label.findColour (juce::Label::outlineColourId).withMultipliedAlpha (alpha));
    }
    else if (enabled)
    {
        g.setColour (label.findColour (juce::Label::outlineColourId));
    }

    // Uses the colour set last: the outline colour, at half strength when disabled. A label
    // disabled while being edited sets none, so its border takes the background colour.
    g.drawRect (bounds);
}

//==============================================================================
BrimtorEditor::BrimtorEditor (cmn::RackProcessor& p)
    : cmn::RackEditor (p, fullRackPageImageId, ampPageImageId, cabPageImageId, stompsPageImageId),
      cabMicLook (CabMicComboLookAndFeel::acquire()),
      self (this)
{
    // The callback holds a plain this pointer, so it must not be called once this part of the
    // editor is gone; the destructor clears it first for that reason.
    paintCtrlPanelBackground = [this] (juce::Graphics& g, const juce::Rectangle<int>& area)
    { return paintLitBackground (g, area); };
}

BrimtorEditor::~BrimtorEditor()
{
    paintCtrlPanelBackground = nullptr;

    // The parameters belong to the processor, which outlives the editor, so a listener left
    // registered would be called on a destroyed object. Looping over the addresses of the fields
    // lets relisten clear the fields themselves.
    for (auto* held : { &bypassParam, &ampOnParam, &ampRedParam })
        relisten (*held, nullptr);

    // The boxes outlive this part of the editor (their panel goes with the rack editor), the
    // look may not.
    for (auto* choice : { mic1TypeChoice.getComponent(), mic2TypeChoice.getComponent() })
        if (choice != nullptr && choice->comboBox != nullptr)
            choice->comboBox->setLookAndFeel (nullptr);

    // Comes after both boxes have let go of the look, because this may be the last share and a
    // component does not own its look.
    cabMicLook.reset();
}

// Moves this editor's registration from the held parameter to another and updates the field in the
// same step. Either may be null. Given the parameter already held, it removes and adds it again,
// so building the same control twice does not register twice.
void BrimtorEditor::relisten (juce::AudioProcessorParameter*& held, juce::AudioProcessorParameter* parameter)
{
    if (held != nullptr)
        held->removeListener (this);
    held = parameter;
    if (held != nullptr)
        held->addListener (this);
}

//==============================================================================
void BrimtorEditor::createPanels (RackCtrlPanel& panel)
{
    // JUCE puts a newly added child in front of its siblings, so the order of these calls also
    // stacks the units: effects above cabinet, cabinet above amp.
    createAmpPanel (panel);
    createCabPanel (panel);
    createEffectsPanel (panel);
}

void BrimtorEditor::createAmpPanel (RackCtrlPanel& panel)
{
    buildUnit (panel, Unit::amp);
    // Must follow buildUnit, which fills ampKnobs. It gives the new knobs the picture for the
    // current state, without waiting for a parameter to change.
    updateAmpChannelLeds();
}

void BrimtorEditor::createCabPanel (RackCtrlPanel& panel) { buildUnit (panel, Unit::cab); }

void BrimtorEditor::createEffectsPanel (RackCtrlPanel& panel) { buildUnit (panel, Unit::effects); }

void BrimtorEditor::buildUnit (RackCtrlPanel& panel, Unit unit)
{
    // The processor's parameter order decides the order of the controls (and their stacking).
    for (auto* entry : getProcessor().getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (entry);
        if (parameter == nullptr)
            continue;

        // Borrows the characters of paramID, a member of the parameter, so the pointer stays valid
        // throughout the loop body.
        const auto id = parameter->paramID.toRawUTF8();
        if (cmn::layout::unitOf (id) != unit)
            continue;

        // The search goes on after a match: a parameter with several rows gets a control for each,
        // in the order of the table.
        for (const auto& row : cmn::layout::productLayout())
            if (std::strcmp (row.paramId, id) == 0)
                createControl (panel, row, *parameter);
    }
}

void BrimtorEditor::createControl (RackCtrlPanel& panel, const Row& row, juce::RangedAudioParameter& parameter)
{
    // Page 0 takes the full-rack frame and the other pages the frame for a single unit; the
    // picture resources are the same for both.
    const auto& f = panel.pageIndex == 0 ? row.fullRack : row.unitPage;
    // A row's resource array has a fixed size, of which the first numResources entries are in use;
    // the rest must not reach the strip.
    const std::vector<int> resources (row.resources.begin(), row.resources.begin() + row.numResources);
    auto strip = std::make_unique<cmn::ControlImageStrip> (resources, juce::Rectangle<double> (f.x, f.y, f.w, f.h),
                                                           juce::Rectangle<int> (0, 0, row.frameWidth, row.frameHeight));
    auto* processor = &getProcessor();
    const auto& id = parameter.paramID;

    cmn::ParamControlBase* control = nullptr;

    switch (row.kind)
    {
        case Kind::knob:
        {
            auto* knob = new cmn::ParamRotaryKnob (processor, parameter, std::move (strip));
            knob->setTooltip (row.tooltip);
            // The pointer rests on the knob's slider, which asks its own tooltip.
            knob->slider->setTooltip (row.tooltip);
            styleKnobPopup (*this, *knob);
            keepKnob (id, knob);
            control = knob;
            break;
        }
        case Kind::toggleSwitch:
        {
            if (id == "amp_on")
            {
                relisten (ampOnParam, &parameter);
                // The amp gets no lamp here, and setLampSlot has no entry for it, so its switch is
                // entered in the panel directly. updateControlEnablement later recognises the amp
                // by this field together with the lamp field.
                panel.ampUnit.switchParameter = &parameter;
                panel.watch (&parameter);
            }

            control = new cmn::ParamSwitch (processor, parameter, std::move (strip));

            // The amp's look depends on the bypass as well as on amp_on, so listening to both
            // starts with this control. A processor without a bypass parameter gives null, which
            // relisten accepts.
            if (id == "amp_on")
                relisten (bypassParam, getProcessor().getBypassParameter());
            else if (id == "amp_red")
            {
                panel.watch (&parameter);
                relisten (ampRedParam, &parameter);
            }
            break;
        }
        case Kind::lamp:
        {
            control = new cmn::ParamControlStatic (processor, std::move (strip));
            setLampSlot (panel, parameter, control);
            break;
        }
        case Kind::choice:
        {
            auto* choice = new cmn::ParamChoice (processor, parameter, std::move (strip));
            // The box does not keep the look alive; cabMicLook does, which is why the destructor
            // has to detach it. The choice is remembered below for that, and for being enabled
            // with its microphone.
            if (choice->comboBox != nullptr)
                choice->comboBox->setLookAndFeel (cabMicLook.get());
            choice->setTooltip (row.tooltip);
            if (id == "cab_mic1")
                mic1TypeChoice = choice;
            else if (id == "cab_mic2")
                mic2TypeChoice = choice;
            control = choice;
            break;
        }
        case Kind::cabinetDisplay:
        {
            auto* display = new CabDisplay (processor, std::move (strip));
            if (auto* rack = getRackProcessor())
                display->installViewFor (*rack);
            panel.cabDisplay = display;
            control = display;
            break;
        }
        case Kind::secondMicCover:
        {
            auto* cover = new CabChannelDisabler (processor, std::move (strip));
            // A component that is not opaque lets JUCE paint what lies beneath it first, so the
            // controls under the cover can show through.
            cover->setOpaque (false);
            panel.setCabChannelDisabler (cover, cover);
            control = cover;
            break;
        }
    }

    // The switch has no default, so a kind without a case leaves control null and adds nothing to
    // the panel.
    if (control == nullptr)
        return;

    // The panel owns its controls from the start; it places them by their strips' fractions.
    panel.ownedControls.add (control);
    panel.addAndMakeVisible (control);
}

// Remembers a knob whose picture changes with its unit. The chained calls stop at the first list
// that takes the id. A knob in none of the lists is still shown, but the picture selection here
// never reaches it.
void BrimtorEditor::keepKnob (const juce::String& paramId, cmn::ParamRotaryKnob* knob)
{
    if (paramId == "ngate_sens")
        gateKnob = knob;
    else if (paramId == "boost_level")
        boostKnob = knob;
    else
        storeKnob (ampKnobs, ampKnobIds, paramId, knob) || storeKnob (mic1Knobs, mic1KnobIds, paramId, knob)
            || storeKnob (mic2Knobs, mic2KnobIds, paramId, knob) || storeKnob (driveKnobs, driveKnobIds, paramId, knob)
            || storeKnob (chorusKnobs, chorusKnobIds, paramId, knob) || storeKnob (reverbKnobs, reverbKnobIds, paramId, knob);
}

// Enters a lamp in the panel's slot for its parameter. The slot's lamp pointer is what
// setUnitControlsEnabled compares later, so a lamp whose id is missing from the table remains a
// picture that switches no other controls.
void BrimtorEditor::setLampSlot (RackCtrlPanel& panel, juce::RangedAudioParameter& parameter, cmn::ParamControlBase* lamp)
{
    const std::pair<const char*, RackCtrlPanel::UnitLamp*> slots[] = {
        { "ngate_on", &panel.gateUnit },        { "odrv_on", &panel.overdriveUnit },     { "boost_on", &panel.boosterUnit },
        { "cab_on", &panel.cabUnit },           { "cab_stereo", &panel.cabStereoUnit }, { "cab_phase1", &panel.cabPhase1Unit },
        { "cab_phase2", &panel.cabPhase2Unit }, { "chorus_on", &panel.chorusUnit },     { "reverb_on", &panel.reverbUnit },
    };

    for (const auto& [id, slot] : slots)
        if (parameter.paramID == id)
        {
            slot->switchParameter = &parameter;
            slot->lamp = lamp;
            panel.watch (&parameter);
            return;
        }
}

//==============================================================================
void BrimtorEditor::updateControlEnablement (RackCtrlPanel& panel, bool notBypassed, juce::RangedAudioParameter* switchParameter,
                                             cmn::ParamControlBase* lamp, const std::vector<juce::RangedAudioParameter*>& extras)
{
    // The amp shows its state in the background and its knob pictures rather than through a lamp.
    // Repainting the panel leads to paintLitBackground again, and the base class's handling of
    // lamps is skipped.
    if (switchParameter == panel.ampUnit.switchParameter && lamp == panel.ampUnit.lamp)
    {
        panel.repaint();
        return;
    }

    cmn::RackEditor::updateControlEnablement (panel, notBypassed, switchParameter, lamp, extras);
}

// Finds the unit by its lamp pointer and gives its knobs picture 1 when lit, 0 otherwise. The
// lamps of the two phase switches have no branch, so they leave the knobs alone.
void BrimtorEditor::setUnitControlsEnabled (RackCtrlPanel& panel, cmn::ParamControlBase* lamp, bool lit)
{
    const int index = lit ? 1 : 0;

    if (lamp == panel.cabUnit.lamp || lamp == panel.cabStereoUnit.lamp)
    {
        // The cabinet's own lamp governs the first microphone and the stereo lamp the second, so
        // each set of knobs follows a different switch.
        const bool first = lamp == panel.cabUnit.lamp;
        if (auto* choice = first ? mic1TypeChoice.getComponent() : mic2TypeChoice.getComponent())
            choice->setEnabled (lit);
        selectKnobImages (first ? mic1Knobs : mic2Knobs, index);
    }
    else if (lamp == panel.gateUnit.lamp)
        selectKnobImage (gateKnob.getComponent(), index);
    else if (lamp == panel.overdriveUnit.lamp)
        selectKnobImages (driveKnobs, index);
    else if (lamp == panel.boosterUnit.lamp)
        selectKnobImage (boostKnob.getComponent(), index);
    else if (lamp == panel.chorusUnit.lamp)
        selectKnobImages (chorusKnobs, index);
    else if (lamp == panel.reverbUnit.lamp)
        selectKnobImages (reverbKnobs, index);
}

//==============================================================================
void BrimtorEditor::parameterValueChanged (int, float)
{
    // May run on any thread: nothing of the editor is read here, and the repaint, which the
    // framework allows on the message thread only, happens in the posted call.
    auto weak = self;
    juce::MessageManager::callAsync (
        [weak]
        {
            // Empty when the editor was deleted between the change and this call, which then does
            // nothing.
            if (auto* editor = dynamic_cast<BrimtorEditor*> (weak.get()))
            {
                // Reads the parameters as they are now, not as they were when the call was posted,
                // so after a burst of changes the queued calls settle on the latest state.
                editor->updateAmpChannelLeds();
                editor->repaint();
            }
        });
}

BrimtorEditor::AmpState BrimtorEditor::computeAmpState() const
{
    if (getRackProcessor() == nullptr)
        return AmpState::off;

    auto& processor = getProcessor();
    const bool lit = isNotBypassed (processor) && isAbove (plainValue (processor, "amp_on"), 0.0f);
    if (! lit)
        return AmpState::off;
    // Reached only while the amp is lit: amp_red left on has no effect under bypass or with the
    // amp off.
    return isAbove (plainValue (processor, "amp_red"), 0.0f) ? AmpState::red : AmpState::normal;
}

// The enumerator's value serves as the picture index, so the order of AmpState has to match the
// order of the images in the knob strips.
void BrimtorEditor::updateAmpChannelLeds() { selectKnobImages (ampKnobs, (int) computeAmpState()); }

//==============================================================================
bool BrimtorEditor::paintLitBackground (juce::Graphics& g, const juce::Rectangle<int>& area)
{
    auto* rack = getRackProcessor();
    if (rack == nullptr)
        return false;

    auto& processor = getProcessor();
    const auto red = plainValue (processor, "amp_red");
    // Returning false tells the caller that nothing was drawn. Show mode 0 takes the full-rack
    // pictures and mode 1 the amp page's; modes above 1 get no lit picture. A missing amp_red also
    // ends here, whereas computeAmpState reads it as not red.
    if (! isNotBypassed (processor) || ! isAbove (plainValue (processor, "amp_on"), 0.0f) || rack->editorShowMode > 1
        || ! red.has_value())
        return false;

    const bool fullRack = rack->editorShowMode == 0;
    if (*red > 0.0f)
        return drawLitPicture (g, area, fullRack ? litRackRed : litAmpRed);
    return drawLitPicture (g, area, fullRack ? litRackNormal : litAmpNormal);
}

bool BrimtorEditor::drawsPrescaledCopy() const
{
    auto* panel = getCtrlPanel();
    if (panel == nullptr)
        return false;

    float scale = 1.0f;
    if (panel->isTransformed())
    {
        const auto t = panel->getTransform();
        // The square root of the determinant is the mean scale of both axes, and a rotation does
        // not alter it. A uniform zoom of 1.5 gives a determinant of 2.25 and a scale of 1.5, so
        // no copy is used.
        scale = std::sqrt (std::abs (t.mat00 * t.mat11 - t.mat01 * t.mat10));
    }
    return scale <= 1.0f;
}

bool BrimtorEditor::drawLitPicture (juce::Graphics& g, const juce::Rectangle<int>& area, LitPicture& lit)
{
    // The pictures are decoded only when drawn (each full-size one is 3.6 to 10.7 MB), and at
    // most one is held at full size: at a view scale of at most 1 only its prescaled copy is
    // kept, above that the one being drawn.
    const bool prescaled = drawsPrescaledCopy();
    // The copy counts only at exactly the size of the area. After a resize it no longer fits, and
    // the full picture is decoded again to make a new one.
    const bool copyFits = prescaled && lit.scaled.isValid() && lit.scaled.getWidth() == area.getWidth()
                          && lit.scaled.getHeight() == area.getHeight();

    if (! copyFits && fullLitId != lit.resourceId)
    {
        fullLit = cmn::loadEmbeddedImage (lit.resourceId);
        fullLitId = lit.resourceId;
    }

    // When the copy fits, the same image goes in as source and as cache. Its size already matches
    // the area, so drawAmpLedImage draws it without scaling it from itself.
    const bool drawn = drawAmpLedImage (g, area, copyFits ? lit.scaled : fullLit, lit.scaled);

    if (prescaled)
    {
        fullLit = {};
        // Reset together with the image: with the old id left in place, the next draw would take
        // the empty image for a decoded one.
        fullLitId = 0;
    }
    return drawn;
}

bool BrimtorEditor::drawAmpLedImage (juce::Graphics& g, const juce::Rectangle<int>& area, const juce::Image& picture,
                                     juce::Image& cachedCopy)
{
    if (! picture.isValid())
        return false;

    const juce::Image* drawn = &picture;

    if (drawsPrescaledCopy())
    {
        // An invalid copy is one not built yet. Otherwise a difference in either dimension
        // triggers the costly resize, so repaints at an unchanged size reuse the copy.
        if (! cachedCopy.isValid() || cachedCopy.getWidth() != area.getWidth() || cachedCopy.getHeight() != area.getHeight())
        {
            cachedCopy = cmn::resizeImageHighQuality (picture, area.getWidth(), area.getHeight());
            ++litCopyBuilds;
        }
        if (! cachedCopy.isValid())
            return false;
        drawn = &cachedCopy;
    }
    else
    {
        // Here the full-size picture is scaled while drawing, so the quality of the graphics
        // context decides the result.
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    }

    // An empty clip skips the drawing but still counts as drawn, and the copy has been prepared by
    // then. The scale comes before the shift, so the offset is not scaled: a 1600 x 800 picture
    // for an 800 x 400 area at (10, 20) is halved, then moved by 10 and 20. For a prescaled copy
    // both factors are 1.
    if (! g.getClipBounds().isEmpty())
        g.drawImageTransformed (*drawn, juce::AffineTransform::scale ((float) area.getWidth() / (float) drawn->getWidth(),
                                                                      (float) area.getHeight() / (float) drawn->getHeight())
                                            .translated ((float) area.getX(), (float) area.getY()));
    return true;
}
