// The product editor: every control at its place on each page, the amp's lighting, unit
// enabling under bypass, the lit picture's cache, page changes and the shared microphone look.
#include "controls/ImageResampler.h"
#include "controls/ParamChoice.h"
#include "controls/ParamRotaryKnob.h"
#include "controls/ParamSwitch.h"
#include "controls/layout/ProductLayout.h"
#include "editor/PluginPanels.h"
#include "processor/RackProcessor.h"
#include "product/BrimtorEditor.h"
#include "product/CabDisplay.h"
#include "tests/editor/ProductEditor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using editortest::EditorFixture;
using cmn::layout::Kind;
using RackCtrlPanel = cmn::RackEditor::RackCtrlPanel;

namespace
{
// Takes the value in the parameter's own range and normalises it, because setValueNotifyingHost
// expects 0 to 1. It goes through the parameter rather than the stored value, so listeners hear of
// the change. The id must name a parameter of the tree.
void setPlain (cmn::PluginProcessor& p, const char* id, float plainValue)
{
    auto* parameter = p.getParameterTree().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

// Applies the pairs in the order listed, one notification each, so an editor that is already open
// may pass through the states in between. Parameters not listed keep their value from earlier
// calls.
void setSwitches (cmn::PluginProcessor& p, std::initializer_list<std::pair<const char*, bool>> switches)
{
    for (const auto& [id, on] : switches)
        setPlain (p, id, on ? 1.0f : 0.0f);
}

// Throws instead of returning null, since a gtest ASSERT cannot be used in a function that returns
// a value; the exception fails the calling test.
RackCtrlPanel& panelOf (BrimtorEditor& editor)
{
    auto* panel = dynamic_cast<RackCtrlPanel*> (editor.getCtrlPanel());
    if (panel == nullptr)
        throw std::runtime_error ("no rack panel");
    return *panel;
}

/** The resource id of the picture a knob shows now. */
std::int64_t pictureOf (const cmn::ParamRotaryKnob* knob)
{
    // The && binds tighter than the ?:, so both null checks guard the call. A missing knob, strip
    // or record all end as -1 below.
    auto* record = knob != nullptr && knob->getStrip() != nullptr ? knob->getStrip()->getCurrentRecord() : nullptr;
    return record != nullptr ? record->resourceId : -1;
}

// Gives one entry per slot, also for slots whose knob is gone: those yield -1. Two results can
// therefore be compared slot by slot, and a page without amp knobs gives nothing but -1.
template <size_t N>
std::vector<std::int64_t> picturesOf (const std::array<BrimtorEditor::KnobRef, N>& knobs)
{
    std::vector<std::int64_t> ids;
    for (const auto& k : knobs)
        ids.push_back (pictureOf (k.getComponent()));
    return ids;
}

/** The parameter id a control is bound to, empty for lamps and the cabinet's own controls. */
juce::String boundIdOf (cmn::ParamControlBase* control)
{
    if (auto* knob = dynamic_cast<cmn::ParamRotaryKnob*> (control))
        return knob->paramId;
    if (auto* s = dynamic_cast<cmn::ParamSwitch*> (control))
        return s->paramId;
    if (auto* c = dynamic_cast<cmn::ParamChoice*> (control))
        return c->paramId;
    return {};
}

// The casts also accept derived classes and yield false for a null control. The switch has no
// default, so a compiler can warn when a new Kind is left out.
bool isKind (cmn::ParamControlBase* control, Kind kind)
{
    switch (kind)
    {
        case Kind::knob: return dynamic_cast<cmn::ParamRotaryKnob*> (control) != nullptr;
        case Kind::toggleSwitch: return dynamic_cast<cmn::ParamSwitch*> (control) != nullptr;
        case Kind::lamp: return dynamic_cast<cmn::ParamControlStatic*> (control) != nullptr;
        case Kind::choice: return dynamic_cast<cmn::ParamChoice*> (control) != nullptr;
        case Kind::cabinetDisplay: return dynamic_cast<cmn::RackEditor::CabDisplay*> (control) != nullptr;
        case Kind::secondMicCover: return dynamic_cast<cmn::RackEditor::CabChannelDisabler*> (control) != nullptr;
    }
    return false;
}

/** Draws the editor's background painter over a panel-sized picture; painted false leaves it clear. */
juce::Image paintBackground (BrimtorEditor& editor, bool& painted)
{
    auto& panel = panelOf (editor);
    juce::Image image (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
    juce::Graphics g (image);
    // The painter's own return value is what the tests check: true means it drew a lit picture,
    // false that the page's own picture should show.
    painted = editor.paintCtrlPanelBackground (g, panel.getLocalBounds());
    return image;
}

/** The centre of the amp's pilot jewel on a page of this size: where lit and unlit pictures differ. */
juce::Point<int> pilotJewel (int page, int width, int height)
{
    // The spots are stored as fractions of the page, so one entry serves whatever size the page
    // has. Page 0 has its own set; any other index falls to the unit page set, which here matters
    // only for page 1.
    const auto& spot = page == 0 ? cmn::layout::ampLampSpots().fullRack[0] : cmn::layout::ampLampSpots().unitPage[0];
    return { (int) (spot.centreX * width), (int) (spot.centreY * height) };
}
} // namespace

// Rebuilds the expected control list from the processor's parameters and the layout table, then
// compares it with the panel's controls one index at a time. A control that is missing, extra or
// out of order therefore fails.
TEST (BrimtorEditor, EveryPagePlacesItsControlsFromTheLayoutTableInParameterOrder)
{
    EditorFixture f;
    struct Page
    {
        int index;
        int height;
        std::vector<cmn::layout::Unit> units;
    };
    const Page pages[] = {
        { 0, 931, { cmn::layout::Unit::amp, cmn::layout::Unit::cab, cmn::layout::Unit::effects } },
        { 1, 312, { cmn::layout::Unit::amp } },
        { 2, 312, { cmn::layout::Unit::cab } },
        { 3, 312, { cmn::layout::Unit::effects } },
    };

    for (const auto& page : pages)
    {
        SCOPED_TRACE (page.index);
        auto& editor = editortest::openProductOnPage (f, page.index);
        auto& panel = panelOf (editor);
        // The places below are computed from 960 and the page height, so a wrong panel size stops
        // the test here instead of failing for each control.
        ASSERT_EQ (panel.getWidth(), 960);
        ASSERT_EQ (panel.getHeight(), page.height);

        // Expected: unit by unit (amp, cabinet, effects), the processor's parameters in order,
        // each parameter's rows in table order.
        std::vector<const cmn::layout::Row*> expected;
        // The nesting sets the order: unit outermost, then parameter, then table row. A parameter
        // with several rows, such as a switch and its lamp, contributes them next to each other.
        // The stored pointers need productLayout() to hand out one lasting table, not a copy per
        // call.
        for (auto unit : page.units)
            for (auto* entry : f.processor.getParameters())
                if (auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (entry))
                    for (const auto& row : cmn::layout::productLayout())
                        if (parameter->paramID == row.paramId && cmn::layout::unitOf (row.paramId) == unit)
                            expected.push_back (&row);

        const auto& built = panel.ownedControls;

        // Must stop the test on a mismatch, because the loop indexes both lists with the same i.
        ASSERT_EQ (built.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
        {
            const auto& row = *expected[i];
            auto* control = built[i];
            SCOPED_TRACE (juce::String (row.paramId) + " #" + juce::String ((int) row.kind));
            ASSERT_TRUE (isKind (control, row.kind));
            // Only these three kinds expose a parameter id; for the others boundIdOf returns an
            // empty string, which would never match the row.
            if (row.kind == Kind::knob || row.kind == Kind::toggleSwitch || row.kind == Kind::choice)
            {
                EXPECT_EQ (boundIdOf (control), row.paramId);
            }

            const auto& fr = page.index == 0 ? row.fullRack : row.unitPage;
            const double w = 960.0, h = page.height;
            // Left and top round down, right and bottom round up, and the size is the difference,
            // so the control covers each pixel its fractions touch. With a left edge of 10.6 and a
            // width of 20.6 pixels, the left becomes 10, the right goes from 31.2 to 32 and the
            // width is 22; rounding up the width alone would give 21 and lose the last column.
            const juce::Rectangle<int> place ((int) std::floor (fr.x * w), (int) std::floor (fr.y * h),
                                              (int) std::ceil (fr.x * w + fr.w * w) - (int) std::floor (fr.x * w),
                                              (int) std::ceil (fr.y * h + fr.h * h) - (int) std::floor (fr.y * h));
            EXPECT_EQ (control->getBoundsInParent(), place);
            // A direct child of the panel, which also makes the bounds checked above panel
            // coordinates.
            EXPECT_EQ (control->getParentComponent(), &panel);
            if (row.kind != Kind::secondMicCover) // shown only while the cabinet is mono
            {
                EXPECT_TRUE (control->isVisible());
            }
            // The strip must agree with the table in both frame count and frame size, or a control
            // would show the wrong part of its picture.
            EXPECT_EQ (control->getStrip()->numImages, row.numResources);
            EXPECT_EQ (control->getStrip()->imageArea, juce::Rectangle<int> (0, 0, row.frameWidth, row.frameHeight));
            if (row.kind == Kind::knob || row.kind == Kind::choice)
            {
                EXPECT_EQ (control->getTooltip(), row.tooltip);
            }
        }
    }
}

TEST (BrimtorEditor, KnobsAndBoxesCarryTheirTooltipsAndTheAmpGainSitsOnItsPrintedPixels)
{
    EditorFixture f;
    auto& editor = editortest::openProductOnPage (f, 0);

    auto* gain = editor.getAmpKnobs()[0].getComponent();
    ASSERT_NE (gain, nullptr);
    // getRight() is the first column past the knob, so the knob covers columns 307 to 369 and is
    // 63 pixels wide.
    EXPECT_EQ (gain->getX(), 307);
    EXPECT_EQ (gain->getRight(), 370);

    ASSERT_NE (editor.getGateKnob(), nullptr);
    // The tooltip is read from the inner slider, and for boxes from the inner combo box, since
    // those children lie under the mouse rather than the control around them.
    EXPECT_EQ (editor.getGateKnob()->slider->getTooltip(), "NoiseGate Sensitivity");
    ASSERT_NE (editor.getDriveKnobs()[0].getComponent(), nullptr);
    EXPECT_EQ (editor.getDriveKnobs()[0]->slider->getTooltip(), "Overdrive Drive");
    ASSERT_NE (editor.getMic1TypeChoice(), nullptr);
    EXPECT_EQ (editor.getMic1TypeChoice()->comboBox->getTooltip(), "Left Mic Type");

    // The value shows in the bubble while the knob is held, never in a text box.
    EXPECT_EQ (gain->slider->getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_EQ (gain->popupOutlineColour, juce::Colour (0xffd5ad68));
    // Looked up through the editor rather than written as a number, so the bubble must follow the
    // toolbar's colour if that changes.
    EXPECT_EQ (gain->popupFillColour, editor.findColour (cmn::PluginEditor::toolbarBackgroundColourId));
}

// Runs each combination through both outputs of the amp lighting, the knob pictures and the page
// background, so that the two cannot disagree.
TEST (BrimtorEditor, TheAmpLightsItsKnobsAndPageOnlyWhileOnAndNotBypassed)
{
    EditorFixture f;
    struct Case
    {
        int page;
        bool ampOn, red;
        float bypass;
        std::int64_t knobPicture; // -1: the page has no amp knobs
        int litPicture;           // 0: the page's own picture shows
    };
    // Knob picture 4 is lit normal, 6 lit red and 5 dark. Dark wins over red: with the amp off or
    // bypass at 1 the red switch changes nothing. A bypass of -0.0 must count as off, as it
    // compares equal to 0.0 although its sign bit is set. Pages 2 and 3 never light, even with the
    // amp on.
    const Case cases[] = {
        { 0, true, false, 0.0f, 4, 53 },  { 0, true, true, 0.0f, 6, 54 },   { 0, false, true, 0.0f, 5, 0 },
        { 0, true, false, 1.0f, 5, 0 },   { 0, true, true, -0.0f, 6, 54 },  { 1, true, false, 0.0f, 4, 48 },
        { 1, true, true, 0.0f, 6, 49 },   { 1, false, false, 0.0f, 5, 0 },  { 1, true, true, 1.0f, 5, 0 },
        { 2, true, true, 0.0f, -1, 0 },   { 3, true, false, 0.0f, -1, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.page) + (c.ampOn ? " on" : " off") + (c.red ? " red" : " normal") + " bypass "
                      + juce::String (c.bypass));
        // Bypass is first cleared through the parameter, so that a value left by the case before
        // does not carry over into opening the editor.
        setSwitches (f.processor, { { "amp_on", c.ampOn }, { "amp_red", c.red }, { "bypass", false } });
        auto& editor = editortest::openProductOnPage (f, c.page);
        // Written straight into the value the editor reads: the parameter itself never stores -0.0.
        f.processor.getParameterTree().getRawParameterValue ("bypass")->store (c.bypass);
        // The store above is a plain atomic write that notifies nobody, so the update has to be
        // called by hand.
        editor.updateAmpChannelLeds();

        for (auto id : picturesOf (editor.getAmpKnobs()))
            EXPECT_EQ (id, c.knobPicture);

        bool painted = false;
        const auto image = paintBackground (editor, painted);
        EXPECT_EQ (painted, c.litPicture != 0);
        if (c.litPicture != 0)
        {
            const auto& panel = panelOf (editor);
            // Built with the same resampler and at the same size as the panel, which is why the
            // pixels below can be compared for exact equality.
            const auto expected = cmn::resizeImageHighQuality (cmn::loadEmbeddedImage (c.litPicture), panel.getWidth(), panel.getHeight());
            const auto unlit = cmn::resizeImageHighQuality (cmn::loadEmbeddedImage (c.page == 0 ? 52 : 47), panel.getWidth(),
                                                            panel.getHeight());
            const auto jewel = pilotJewel (c.page, panel.getWidth(), panel.getHeight());
            EXPECT_EQ (image.getPixelAt (jewel.x, jewel.y), expected.getPixelAt (jewel.x, jewel.y));
            // A second probe in the middle of the page, away from the jewel, shows that the
            // picture as a whole lies in the right place.
            EXPECT_EQ (image.getPixelAt (480, panel.getHeight() / 2), expected.getPixelAt (480, panel.getHeight() / 2));
            // The probe sits where the lit picture differs from the unlit one.
            EXPECT_NE (expected.getPixelAt (jewel.x, jewel.y), unlit.getPixelAt (jewel.x, jewel.y));
        }
    }
}

// Calls no update itself: each change has to travel from the parameter to the knobs through the
// message loop. One knob stands for the group here.
TEST (BrimtorEditor, AmpSwitchesReachTheKnobsThroughThePostedUpdate)
{
    EditorFixture f;
    setSwitches (f.processor, { { "amp_on", true }, { "amp_red", false }, { "bypass", false } });
    auto& editor = editortest::openProductOnPage (f, 0);
    EXPECT_EQ (pictureOf (editor.getAmpKnobs()[3].getComponent()), 4);

    setSwitches (f.processor, { { "amp_red", true } });
    // The update is posted, not made inside the parameter call, so the picture can be checked only
    // after the loop has run.
    editortest::runMessageLoop (30);
    EXPECT_EQ (pictureOf (editor.getAmpKnobs()[3].getComponent()), 6);

    setSwitches (f.processor, { { "bypass", true } });
    editortest::runMessageLoop (30);
    // Red is still on from the step before, yet bypass leaves the knob dark.
    EXPECT_EQ (pictureOf (editor.getAmpKnobs()[3].getComponent()), 5);
}

// Turns every listed unit on first, so that any lamp or knob going dark can come only from bypass.
TEST (BrimtorEditor, BypassDarkensEveryLampDimsUnitKnobsAndDisablesBothMicrophoneBoxes)
{
    EditorFixture f;
    setSwitches (f.processor, { { "ngate_on", true }, { "odrv_on", true }, { "boost_on", true }, { "amp_on", true },
                                { "cab_on", true }, { "cab_stereo", true }, { "cab_phase1", true }, { "cab_phase2", true },
                                { "chorus_on", true }, { "reverb_on", true }, { "bypass", false } });
    auto& editor = editortest::openProductOnPage (f, 0);
    auto& panel = panelOf (editor);

    // Holds the addresses of the panel's lamp slots, not of the lamps, and stays valid because the
    // page does not change during the test.
    const RackCtrlPanel::UnitLamp* lamps[] = { &panel.gateUnit,      &panel.overdriveUnit, &panel.boosterUnit,
                                               &panel.cabUnit,       &panel.cabStereoUnit, &panel.cabPhase1Unit,
                                               &panel.cabPhase2Unit, &panel.chorusUnit,    &panel.reverbUnit };
    // Collects the pictures afresh on each call. The amp's knobs are left out, as they use
    // pictures of their own and are checked apart. A missing knob gives -1, which fails both the
    // dimmed and the undimmed check.
    auto unitKnobPictures = [&editor]
    {
        std::vector<std::int64_t> ids;
        for (const auto& group : { picturesOf (editor.getMic1Knobs()), picturesOf (editor.getMic2Knobs()),
                                   picturesOf (editor.getDriveKnobs()), picturesOf (editor.getChorusKnobs()),
                                   picturesOf (editor.getReverbKnobs()) })
            ids.insert (ids.end(), group.begin(), group.end());
        ids.push_back (pictureOf (editor.getGateKnob()));
        ids.push_back (pictureOf (editor.getBoostKnob()));
        return ids;
    };

    // The third pass matters as much as the second: leaving bypass must bring back all that it
    // dimmed.
    for (const bool bypassed : { false, true, false })
    {
        SCOPED_TRACE (bypassed ? "bypassed" : "running");
        setSwitches (f.processor, { { "bypass", bypassed } });
        editortest::runMessageLoop (30);

        for (auto* slot : lamps)
        {
            ASSERT_NE (slot->lamp, nullptr);
            // Frame 1 of a lamp is lit, frame 0 dark.
            EXPECT_EQ (slot->lamp->frameIndex, bypassed ? 0 : 1);
        }
        for (auto id : unitKnobPictures())
        {
            if (bypassed)
            {
                EXPECT_EQ (id, 11);
            }
            else
            {
                // An undimmed knob may show any of three pictures, depending on the knob; 11 is
                // the one dimmed picture shared by all of these.
                EXPECT_TRUE (id == 8 || id == 9 || id == 10) << id;
            }
        }
        EXPECT_EQ (editor.getMic1TypeChoice()->isEnabled(), ! bypassed);
        EXPECT_EQ (editor.getMic2TypeChoice()->isEnabled(), ! bypassed);
        // Never dimmed by a unit: the amp's knobs follow the amp's own lighting.
        for (auto id : picturesOf (editor.getAmpKnobs()))
            EXPECT_EQ (id, bypassed ? 5 : 4);
        // Dimmed knobs, switches and the make-up knob stay operable; only the boxes are disabled.
        for (auto* control : panel.ownedControls)
            if (control != editor.getMic1TypeChoice() && control != editor.getMic2TypeChoice())
            {
                EXPECT_TRUE (control->isEnabled());
            }
    }
}

TEST (BrimtorEditor, AMonoCabinetDimsTheSecondMicrophoneOnly)
{
    EditorFixture f;
    setSwitches (f.processor, { { "cab_on", true }, { "cab_stereo", false }, { "bypass", false } });

    // Both pages that hold the cabinet are tried, as each builds its own knobs, boxes and cover.
    for (int page : { 0, 2 })
    {
        SCOPED_TRACE (page);
        auto& editor = editortest::openProductOnPage (f, page);
        auto& panel = panelOf (editor);

        for (auto id : picturesOf (editor.getMic1Knobs()))
            EXPECT_NE (id, 11);
        for (auto id : picturesOf (editor.getMic2Knobs()))
            EXPECT_EQ (id, 11);
        EXPECT_TRUE (editor.getMic1TypeChoice()->isEnabled());
        EXPECT_FALSE (editor.getMic2TypeChoice()->isEnabled());
        EXPECT_EQ (panel.cabUnit.lamp->frameIndex, 1);
        // The cabinet's own lamp stays lit while the stereo lamp is dark, so mono is not mistaken
        // for a cabinet that is off.
        EXPECT_EQ (panel.cabStereoUnit.lamp->frameIndex, 0);
        ASSERT_NE (panel.cabChannelDisabler, nullptr);
        EXPECT_TRUE (panel.cabChannelDisabler->isVisible());
        // JUCE may skip painting what lies behind an opaque component, so an opaque cover could
        // leave the dimmed knobs undrawn.
        EXPECT_FALSE (panel.cabChannelDisabler->isOpaque());
        // The cover lies over the second microphone's controls and takes their clicks.
        auto* mic2 = editor.getMic2Knobs()[0].getComponent();
        // getComponentAt returns the frontmost component at a point. Getting the cover at the
        // knob's centre shows that it lies above the knob and accepts the mouse.
        EXPECT_EQ (panel.getComponentAt (mic2->getBounds().getCentre()), panel.cabChannelDisabler);
        ASSERT_NE (panel.cabDisplay, nullptr);
        EXPECT_NE (panel.cabDisplay->getView(), nullptr);

        setSwitches (f.processor, { { "cab_stereo", true } });
        editortest::runMessageLoop (30);
        for (auto id : picturesOf (editor.getMic2Knobs()))
            EXPECT_NE (id, 11);
        EXPECT_TRUE (editor.getMic2TypeChoice()->isEnabled());
        EXPECT_FALSE (panel.cabChannelDisabler->isVisible());
        // Puts the processor back to mono, because it is shared by both turns of the loop and the
        // next page is opened expecting that state.
        setSwitches (f.processor, { { "cab_stereo", false } });
        editortest::runMessageLoop (30);
    }
}

// Counts how often the scaled copy is built, since a needless rebuild would not show in the
// picture itself.
TEST (BrimtorEditor, AtFullSizeTheLitPictureIsPrescaledOnceAndAboveItDrawnWhole)
{
    EditorFixture f;
    setSwitches (f.processor, { { "amp_on", true }, { "amp_red", false }, { "bypass", false } });
    auto& editor = editortest::openProductOnPage (f, 0);
    auto& panel = panelOf (editor);
    bool painted = false;

    paintBackground (editor, painted);
    // Opening the editor may already have painted, so the count is taken as a base and later
    // checks are relative to it.
    const int builds = editor.getLitCopyBuilds();
    EXPECT_GE (builds, 1);
    paintBackground (editor, painted);
    paintBackground (editor, painted);
    EXPECT_TRUE (painted);
    EXPECT_EQ (editor.getLitCopyBuilds(), builds);

    // Another size: rebuilt once, then kept.
    const auto picture = cmn::loadEmbeddedImage (53);
    juce::Image copy;
    // Half the full page: 960 / 2 is 480, and 931 / 2 is 465.5, rounded up to 466.
    juce::Image target (juce::Image::ARGB, 480, 466, true);
    {
        juce::Graphics g (target);
        // The copy belongs to the caller and is passed in again: the first call finds it empty and
        // fills it, the second finds it at the right size and reuses it. Together they add one
        // build.
        EXPECT_TRUE (editor.drawAmpLedImage (g, target.getBounds(), picture, copy));
        EXPECT_TRUE (editor.drawAmpLedImage (g, target.getBounds(), picture, copy));
    }
    EXPECT_EQ (editor.getLitCopyBuilds(), builds + 1);
    EXPECT_EQ (copy.getWidth(), 480);

    // At 125 % the whole picture is drawn, no copy is made.
    panel.setTransform (juce::AffineTransform::scale (1.25f));
    const auto image = paintBackground (editor, painted);
    EXPECT_TRUE (painted);
    EXPECT_EQ (editor.getLitCopyBuilds(), builds + 1);
    const auto jewel = pilotJewel (0, panel.getWidth(), panel.getHeight());
    const auto lit = cmn::resizeImageHighQuality (picture, panel.getWidth(), panel.getHeight()).getPixelAt (jewel.x, jewel.y);
    const auto drawn = image.getPixelAt (jewel.x, jewel.y);
    // Drawing the whole picture scales it by another route than the resampler, so the colours are
    // only close to each other and a margin is needed.
    EXPECT_NEAR (drawn.getRed(), lit.getRed(), 24);
    EXPECT_NEAR (drawn.getGreen(), lit.getGreen(), 24);

    // A picture that failed to decode leaves the page's own picture.
    juce::Image none, noneCopy;
    juce::Graphics g (target);
    EXPECT_FALSE (editor.drawAmpLedImage (g, target.getBounds(), none, noneCopy));
}

// Switches pages in a living editor, where listeners or pointers left from the old page would
// still be reached by later parameter changes.
TEST (BrimtorEditor, AfterAPageChangeSwitchTogglesTouchOnlyTheNewPage)
{
    EditorFixture f;
    setSwitches (f.processor, { { "amp_on", true }, { "cab_on", true }, { "cab_stereo", true }, { "bypass", false } });
    auto& editor = editortest::openProductOnPage (f, 0);
    ASSERT_NE (editor.getAmpKnobs()[0].getComponent(), nullptr);

    editor.setRackViewPage (2);
    editortest::runMessageLoop (30);
    // The knob references turn null when their component is deleted, which shows that the old
    // controls are really gone and not merely hidden.
    for (const auto& knob : editor.getAmpKnobs())
        EXPECT_EQ (knob.getComponent(), nullptr);
    EXPECT_EQ (editor.getGateKnob(), nullptr);
    ASSERT_NE (editor.getMic1Knobs()[0].getComponent(), nullptr);

    // The baseline for the checks below: these pictures must survive the amp toggles and come back
    // after bypass.
    const auto cabPictures = picturesOf (editor.getMic1Knobs());
    // Alternates between on and normal for even i, and off and red for odd i, so both parameters
    // change on each later turn. The last turn, i = 3, leaves the amp off and red.
    for (int i = 0; i < 4; ++i)
    {
        setSwitches (f.processor, { { "amp_on", i % 2 == 0 }, { "amp_red", i % 2 == 1 } });
        editortest::runMessageLoop (20);
    }
    EXPECT_EQ (picturesOf (editor.getMic1Knobs()), cabPictures);
    bool painted = true;
    paintBackground (editor, painted);
    EXPECT_FALSE (painted);

    // Bypass dims the cabinet page's own knobs; the deleted page's controls stay untouched.
    setSwitches (f.processor, { { "bypass", true } });
    editortest::runMessageLoop (30);
    for (auto id : picturesOf (editor.getMic1Knobs()))
        EXPECT_EQ (id, 11);
    setSwitches (f.processor, { { "bypass", false } });
    editortest::runMessageLoop (30);
    EXPECT_EQ (picturesOf (editor.getMic1Knobs()), cabPictures);

    // Back on the amp page the amp listens once, not twice.
    editor.setRackViewPage (1);
    // The same page is requested twice in a row, with no message loop run between, so that the
    // page is set up again before anything posted by the first request has run.
    editor.setRackViewPage (1);
    editortest::runMessageLoop (30);
    // The toggles above left the amp off and red, so both values really change here and the knob
    // has to go from dark to lit normal.
    setSwitches (f.processor, { { "amp_on", true }, { "amp_red", false } });
    editortest::runMessageLoop (30);
    EXPECT_EQ (pictureOf (editor.getAmpKnobs()[0].getComponent()), 4);
}

// Uses two fixtures, each with its own processor, so the shared look cannot come from a common
// processor.
TEST (BrimtorEditor, EditorsAliveTogetherShareOneMicrophoneLookAndALaterOneBuildsANewOne)
{
    EditorFixture first, second;
    auto& a = editortest::openProductOnPage (first, 0);
    auto& b = editortest::openProductOnPage (second, 2);
    ASSERT_NE (a.getCabMicLook(), nullptr);
    EXPECT_EQ (a.getCabMicLook(), b.getCabMicLook());
    // Having the look is not enough; the box itself must draw with it.
    EXPECT_EQ (&b.getMic1TypeChoice()->comboBox->getLookAndFeel(), b.getCabMicLook());

    // The strong pointer from acquire() dies at the end of this statement, so the weak one keeps
    // nothing alive and only the editors decide how long the look lasts.
    std::weak_ptr<BrimtorEditor::CabMicComboLookAndFeel> shared = BrimtorEditor::CabMicComboLookAndFeel::acquire();
    first.closeEditor();
    EXPECT_FALSE (shared.expired());
    second.closeEditor();
    // Expiry is tested instead of comparing addresses later, since a new look could be allocated
    // at the address of the old one.
    EXPECT_TRUE (shared.expired());

    auto& c = editortest::openProductOnPage (first, 0);
    ASSERT_NE (c.getCabMicLook(), nullptr);
    EXPECT_EQ (&c.getMic2TypeChoice()->comboBox->getLookAndFeel(), c.getCabMicLook());
}

TEST (BrimtorEditor, MicrophoneBoxTextIsGreenWhileEnabledAndGreyWhenDisabled)
{
    auto look = BrimtorEditor::CabMicComboLookAndFeel::acquire();
    juce::Component parent;
    // Wide bold letters leave many pixels fully covered by the text colour; thin strokes would be
    // mostly blended edges that match neither colour.
    juce::Label label ({}, "MMMMMMMM");
    parent.addAndMakeVisible (label);
    label.setBounds (0, 0, 120, 24);
    label.setFont (juce::Font (20.0f, juce::Font::bold));
    label.setColour (juce::Label::backgroundColourId, juce::Colours::black);
    label.setLookAndFeel (look.get());

    // Counts the pixels whose red, green and blue each lie within 7 of the colour. For a red of
    // 0x4c, which is 76, that means 69 to 83. The channels are widened to int before subtracting,
    // so a darker pixel does not wrap round, and each true result adds 1.
    auto countNear = [] (const juce::Image& image, juce::Colour colour)
    {
        int n = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto p = image.getPixelAt (x, y);
                n += std::abs (p.getRed() - colour.getRed()) < 8 && std::abs (p.getGreen() - colour.getGreen()) < 8
                     && std::abs (p.getBlue() - colour.getBlue()) < 8;
            }
        return n;
    };

    // Calls the look's drawLabel directly on a fresh image, so no window is needed and nothing
    // from the render before remains.
    auto render = [&label]
    {
        juce::Image image (juce::Image::ARGB, 120, 24, true);
        juce::Graphics g (image);
        label.getLookAndFeel().drawLabel (g, label);
        return image;
    };

    const auto enabled = render();
    EXPECT_GT (countNear (enabled, juce::Colour (0xff4ca323)), 20);
    // Counting the other colour as well shows that the text changes colour as a whole and is not a
    // mix of both.
    EXPECT_EQ (countNear (enabled, juce::Colours::darkgrey), 0);

    parent.setEnabled (false); // a disabled parent disables the label's drawing too
    const auto disabled = render();
    EXPECT_EQ (countNear (disabled, juce::Colour (0xff4ca323)), 0);
    EXPECT_GT (countNear (disabled, juce::Colours::darkgrey), 20);
    // A component does not own its look, so the label lets go of it before the shared pointer
    // above is released.
    label.setLookAndFeel (nullptr);
}
