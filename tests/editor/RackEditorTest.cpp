// The rack editor: pages, page buttons, lamps and the channel cover, and the size it opens at
// with pictures of the product's sizes.
#include "app/services/SettingsFile.h"
#include "controls/ParamRotaryKnob.h"
#include "editor/RackEditor.h"
#include "processor/RackProcessor.h"
#include "tests/controls/support/SyntheticStrips.h"
#include "tests/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <map>

using editortest::EditorFixture;

namespace
{
/** A rack editor with plain pictures of the product's page sizes whose builders put one lamp
    per unit (and the channel cover) on every page. */
class TestRackEditor : public cmn::RackEditor
{
public:
    // The cast is to a reference, so a processor that is not a RackProcessor throws here. The
    // first id is the tall full rack picture.
    explicit TestRackEditor (cmn::PluginProcessor& p)
        : cmn::RackEditor (dynamic_cast<cmn::RackProcessor&> (p), 52, 47, 50, 51)
    {
    }

    // The pictures are twice as large as the panel at scale 1: 1920 x 1862 fills 960 x 931. An id
    // outside the table gives a null image.
    juce::Image loadPageBackground (int id) override
    {
        const std::map<int, juce::Point<int>> sizes { { 52, { 1920, 1862 } }, { 47, { 1920, 624 } }, { 50, { 1920, 624 } },
                                                      { 51, { 1920, 624 } } };
        const auto it = sizes.find (id);
        return it != sizes.end() ? editortest::makePicture (it->second.x, it->second.y) : juce::Image();
    }

    // All four builders place the same set, so a test can look up any unit's lamp whichever page
    // is open.
    void createPanels (RackCtrlPanel& panel) override { addLamps (panel); }
    void createAmpPanel (RackCtrlPanel& panel) override { addLamps (panel); }
    void createCabPanel (RackCtrlPanel& panel) override { addLamps (panel); }
    void createEffectsPanel (RackCtrlPanel& panel) override { addLamps (panel); }

    // Records the reports in order, so that a test can count how many lamps an update told about.
    void controlEnablementChanged (RackCtrlPanel&, cmn::ParamControlBase* lamp, bool enabled) override
    {
        changes.push_back ({ lamp, enabled });
    }

    // Fills each of the panel's unit slots with a lamp and the parameter that switches it, then
    // adds the channel cover. It runs again for each panel that is built, so the lookup map
    // describes the newest page only.
    void addLamps (RackCtrlPanel& panel)
    {
        // Pairs each slot with its switch's parameter id. The pairs hold pointers into the panel,
        // so the loop below writes to the panel's own slots.
        const std::pair<RackCtrlPanel::UnitLamp*, const char*> slots[] = {
            { &panel.gateUnit, "ngate_on" },        { &panel.overdriveUnit, "odrv_on" },    { &panel.boosterUnit, "boost_on" },
            { &panel.ampUnit, "amp_on" },           { &panel.cabUnit, "cab_on" },           { &panel.cabStereoUnit, "cab_stereo" },
            { &panel.cabPhase1Unit, "cab_phase1" }, { &panel.cabPhase2Unit, "cab_phase2" }, { &panel.chorusUnit, "chorus_on" },
            { &panel.reverbUnit, "reverb_on" },
        };

        // Lamps of an earlier page must not be found under these ids any more.
        lamps.clear();
        for (const auto& [slot, id] : slots)
        {
            // The strip is chosen when the lamp is made, so oneFrameLamps has no effect on lamps
            // that already exist.
            auto* lamp = new cmn::ParamControlStatic (
                &processor(), std::make_unique<cmn::ControlImageStrip> (oneFrameLamps ? oneFrameStripId : lampStripId,
                                                                       juce::Rectangle<double> (0.1, 0.1, 0.01, 0.01),
                                                                       juce::Rectangle<int>()));
            panel.addAndMakeVisible (lamp);
            slot->lamp = lamp;
            slot->switchParameter = processor().getParameterTree().getParameter (id);
            panel.watch (slot->switchParameter);
            lamps[id] = lamp;
        }

        auto* cover = new juce::Component();
        panel.addAndMakeVisible (cover);
        // The editor owns the covers and not the panel, so a cover from an earlier page stays
        // allocated until the editor goes.
        covers.add (cover);
        panel.setCabChannelDisabler (nullptr, cover);
    }

    cmn::PluginProcessor& processor() { return getProcessor(); }

    std::map<juce::String, cmn::ParamControlBase*> lamps;
    std::vector<std::pair<cmn::ParamControlBase*, bool>> changes;
    juce::OwnedArray<juce::Component> covers;
    // Set this before a page change: it is read only while lamps are being built.
    bool oneFrameLamps = false;
    // LampStrips has to serve pictures under these same ids.
    static constexpr int lampStripId = 9101, oneFrameStripId = 9102;
};

/** Lamp strips of two frames and of one frame, served to the strip cache. */
struct LampStrips
{
    // Declare this before the fixture. The strips are then in place when a page builds its lamps,
    // and the source is destroyed after the editor that uses them.
    LampStrips()
    {
        source.add (TestRackEditor::lampStripId, testutil::makeStripPng (20, 20, 2, testutil::StripLayout::stacked));
        source.add (TestRackEditor::oneFrameStripId, testutil::makeStripPng (20, 20, 1, testutil::StripLayout::stacked));
    }
    testutil::ScopedStripSource source;
};

// Parameters take a normalised value, so 1 is on and 0 is off. The listeners are called on the
// calling thread. The id must exist, as the pointer is used unchecked.
void setSwitch (cmn::PluginProcessor& p, const char* id, bool on)
{
    p.getParameterTree().getParameter (id)->setValueNotifyingHost (on ? 1.0f : 0.0f);
}

// Puts the processor into a known state first, because the editor opens from it: the page, scale 1
// and a width and height of -1. The editor is then sized and initialised, and the message loop
// runs so that deferred work is done before a test looks. The fixture's processor must be a
// RackProcessor.
TestRackEditor& openRack (EditorFixture& f, int page = 0)
{
    auto* rack = dynamic_cast<cmn::RackProcessor*> (&f.processor);
    rack->editorShowMode = page;
    f.processor.viewScale = 1.0f;
    f.processor.editorWidth = f.processor.editorHeight = -1;
    auto& editor = f.open<TestRackEditor>();
    cmn::sizeAndInitialiseEditor (&editor);
    editortest::runMessageLoop (30);
    return editor;
}
} // namespace

TEST (RackEditor, OpensAtTheFullRackSizeAndTheCabPageMakesItShorter)
{
    EditorFixture f;
    auto settings = cmn::SettingsFile::getInstance();
    // Both places that hold the view mode start at 0, so the 1 found after the page change must
    // come from that change.
    settings->tree.setProperty ("view_mode", 0, nullptr);
    f.processor.viewMode = 0;
    auto& editor = openRack (f);

    EXPECT_EQ (editor.getWidth(), 960);
    // The picture's 1862 / 2 = 931 plus 64 above the panel and 32 below it.
    EXPECT_EQ (editor.getHeight(), 1027);
    ASSERT_NE (editor.getCtrlPanel(), nullptr);
    EXPECT_EQ (editor.getCtrlPanel()->getHeaderHeight(), 32);
    EXPECT_EQ (editor.getCtrlPanel()->getBoundsInParent(), juce::Rectangle<int> (0, 64, 960, 931));
    EXPECT_TRUE (editor.getViewButton (0).getToggleState());

    editor.getViewButton (2).triggerClick();
    editortest::runMessageLoop (30);
    EXPECT_EQ (editor.getWidth(), 960);
    // The cab picture is 624 high, so the height is 624 / 2 + 96 = 408. The 96 around the panel
    // stays the same on this page.
    EXPECT_EQ (editor.getHeight(), 408);
    EXPECT_EQ (dynamic_cast<cmn::RackProcessor&> (f.processor).editorShowMode, 2);
    for (int page = 0; page < 4; ++page)
        EXPECT_EQ (editor.getViewButton (page).getToggleState(), page == 2);
    // The view mode is not the page index: page 2 gives 1, in the settings tree and in the
    // processor alike.
    EXPECT_EQ ((int) settings->tree["view_mode"], 1);
    EXPECT_EQ (f.processor.viewMode, 1);
    // The panel is fetched again, since the page change replaced the one looked at above.
    EXPECT_EQ (dynamic_cast<cmn::RackEditor::RackCtrlPanel*> (editor.getCtrlPanel())->pageIndex, 2);
    // The page buttons moved to the new main panel.
    EXPECT_EQ (editor.getViewButton (0).getParentComponent(), editor.getMainPanel());
}

TEST (RackEditor, PagesAreClampedAndTheButtonRowIsCentred)
{
    EditorFixture f;
    auto& editor = openRack (f);
    auto& rack = dynamic_cast<cmn::RackProcessor&> (f.processor);

    // Four pages exist, so 7 ends at 3 and -2 at 0. The stored page and the lit button must both
    // follow the clamped number.
    editor.setRackViewPage (7);
    EXPECT_EQ (rack.editorShowMode, 3);
    EXPECT_TRUE (editor.getViewButton (3).getToggleState());
    editor.setRackViewPage (-2);
    EXPECT_EQ (rack.editorShowMode, 0);
    EXPECT_TRUE (editor.getViewButton (0).getToggleState());

    const juce::Rectangle<int> area (0, 32, 600, 500);
    // Four buttons of 70 take 280, and (600 - 280) / 2 = 160 is left on each side. In height the
    // button of 24 sits in the middle of the row of 32: 32 + (32 - 24) / 2 = 36.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (cmn::RackEditor::viewButtonBounds (i, 4, 70, 32, area), juce::Rectangle<int> (160 + 70 * i, 36, 70, 24));
    // An area of 20 is lower than the button, which still stays centred on it: 10 + (20 - 24) / 2
    // = 8, two pixels above the area.
    EXPECT_EQ (cmn::RackEditor::viewButtonBounds (0, 4, 70, 32, { 0, 10, 600, 20 }).getY(), 8);
    // A row of 24 leaves nothing to share out, so the button starts at the area's top.
    EXPECT_EQ (cmn::RackEditor::viewButtonBounds (0, 4, 70, 24, area).getY(), 32);

    EXPECT_EQ (editor.getViewButton (0).getButtonText(), "Full rack");
    EXPECT_EQ (editor.getViewButton (3).getButtonText(), "Stomps");
    // The outer buttons are joined to their neighbour on the inner side only, which leaves the
    // ends of the row free.
    EXPECT_EQ (editor.getViewButton (0).getConnectedEdgeFlags(), juce::Button::ConnectedOnRight);
    EXPECT_EQ (editor.getViewButton (3).getConnectedEdgeFlags(), juce::Button::ConnectedOnLeft);
}

TEST (RackEditor, LampTruthTable)
{
    LampStrips strips;
    EditorFixture f;
    auto& p = f.processor;
    for (auto* id : { "ngate_on", "odrv_on", "boost_on", "amp_on", "cab_on", "cab_stereo", "cab_phase1", "cab_phase2",
                      "chorus_on", "reverb_on" })
        setSwitch (p, id, true);
    setSwitch (p, "bypass", false);

    auto& editor = openRack (f);
    auto* panel = dynamic_cast<cmn::RackEditor::RackCtrlPanel*> (editor.getCtrlPanel());
    ASSERT_NE (panel, nullptr);

    // The first update tells about every lamp (a new lamp shows frame -1).
    EXPECT_EQ (editor.changes.size(), 10u);

    // One case: the switches that differ from the base state (all units on, bypass off), the ids
    // whose lamps must then be lit, and whether the channel cover shows.
    struct Row
    {
        std::vector<std::pair<const char*, bool>> switches;
        std::vector<const char*> lit;
        bool coverVisible;
    };
    const std::vector<const char*> all { "ngate_on", "odrv_on", "boost_on", "amp_on", "cab_on", "cab_stereo",
                                         "cab_phase1", "cab_phase2", "chorus_on", "reverb_on" };
    // Bypass darkens everything. Switching the cab off also takes its stereo and both phase lamps
    // with it. Switching stereo off darkens only the stereo and second phase lamps, and this is
    // the one case that shows the cover. Other units affect nothing but their own lamp.
    const Row rows[] = {
        { {}, all, false },
        { { { "bypass", true } }, {}, false },
        { { { "cab_on", false } }, { "ngate_on", "odrv_on", "boost_on", "amp_on", "chorus_on", "reverb_on" }, false },
        { { { "cab_stereo", false } },
          { "ngate_on", "odrv_on", "boost_on", "amp_on", "cab_on", "cab_phase1", "chorus_on", "reverb_on" }, true },
        { { { "odrv_on", false }, { "reverb_on", false } },
          { "ngate_on", "boost_on", "amp_on", "cab_on", "cab_stereo", "cab_phase1", "cab_phase2", "chorus_on" }, false },
    };

    for (size_t r = 0; r < std::size (rows); ++r)
    {
        SCOPED_TRACE (r);
        // Each case begins from the base state again, so the result does not depend on the order
        // of the cases.
        for (auto* id : all)
            setSwitch (p, id, true);
        setSwitch (p, "bypass", false);
        for (const auto& [id, on] : rows[r].switches)
            setSwitch (p, id, on);
        // Setting a switch only marks the lamps for an update, which the message loop carries out,
        // so the frames are read after this.
        editortest::runMessageLoop (30);

        for (auto* id : all)
        {
            // The ids are compared as strings, because two const char* would be compared by
            // address.
            const bool lit = std::find_if (rows[r].lit.begin(), rows[r].lit.end(), [id] (const char* l) { return juce::String (l) == id; })
                             != rows[r].lit.end();
            EXPECT_EQ (editor.lamps[id]->frameIndex, lit ? 1 : 0) << id;
        }
        EXPECT_EQ (panel->getCabChannelCover()->isVisible(), rows[r].coverVisible);
    }
}

TEST (RackEditor, ABurstOfChangesGivesOneLampUpdateAndOneFrameLampsStayDark)
{
    LampStrips strips;
    EditorFixture f;
    auto& editor = openRack (f);
    auto* panel = dynamic_cast<cmn::RackEditor::RackCtrlPanel*> (editor.getCtrlPanel());
    ASSERT_NE (panel, nullptr);
    // Opening the editor has already caused updates, so the test counts from here.
    const int before = panel->getLampUpdateCount();

    // The last round has i = 99 and switches off, so the later switch to on is a real change.
    for (int i = 0; i < 100; ++i)
        setSwitch (f.processor, "reverb_on", (i % 2) == 0);
    // This has to be read before the message loop runs, since the update clears the mark.
    EXPECT_TRUE (panel->lampUpdatePending.load());
    editortest::runMessageLoop (50);
    EXPECT_EQ (panel->getLampUpdateCount(), before + 1);
    EXPECT_FALSE (panel->lampUpdatePending.load());

    // From another thread the change only marks the update.
    std::thread other ([&] { setSwitch (f.processor, "reverb_on", true); });
    // Joining first makes sure that the change has been made before the loop is run to handle it.
    other.join();
    editortest::runMessageLoop (50);
    EXPECT_EQ (panel->getLampUpdateCount(), before + 2);
    EXPECT_EQ (editor.lamps["reverb_on"]->frameIndex, 1);

    // The flag comes before the page change, which builds new lamps with the short strip. Its only
    // frame is 0, so a lit unit has no other frame to show.
    editor.oneFrameLamps = true;
    editor.setRackViewPage (1);
    for (auto& [id, lamp] : editor.lamps)
        EXPECT_EQ (lamp->frameIndex, 0) << id;
}

TEST (RackEditor, ThePanelRepaintsOnItsKnobsChanges)
{
    // The knobs' sliders are children of the knobs, not of the panel: the panel must still hear
    // every one of them.
    EditorFixture f;
    auto& editor = openRack (f);

    // Notes each slider it hears from and passes the call on, so the panel's normal reaction still
    // takes place.
    struct CountingPanel : cmn::RackEditor::RackCtrlPanel
    {
        using RackCtrlPanel::RackCtrlPanel;
        void sliderValueChanged (juce::Slider* s) override
        {
            changed.push_back (s);
            RackCtrlPanel::sliderValueChanged (s);
        }
        std::vector<juce::Slider*> changed;
    };

    std::vector<cmn::ParamRotaryKnob*> knobs;
    {
        CountingPanel panel (editor, editortest::makePicture (200, 100), 0);
        // Must be set before initialiseControls(), which calls it to fill the panel.
        panel.createControls = [&] (cmn::RackEditor::RackCtrlPanel& p) {
            for (const auto* id : { "in_level", "out_level" })
            {
                auto& parameter = *f.processor.getParameterTree().getParameter (id);
                knobs.push_back (new cmn::ParamRotaryKnob (&f.processor, parameter, nullptr));
                p.addAndMakeVisible (knobs.back());
            }
        };
        panel.initialiseControls();
        ASSERT_EQ (knobs.size(), 2u);

        for (auto* knob : knobs)
        {
            // Confirms the situation under test: the slider sits one level below the panel's own
            // children.
            ASSERT_EQ (knob->slider->getParentComponent(), knob);
            // A slider notifies only when its value really changes, so it is moved to a quarter of
            // its range. The synchronous notification lets the list be checked right after the
            // loop.
            knob->slider->setValue (knob->slider->getMinimum() + 0.25 * (knob->slider->getMaximum() - knob->slider->getMinimum()),
                                    juce::sendNotificationSync);
        }
        // One entry per knob in the order of the changes: none is missed and none is heard twice.
        EXPECT_EQ (panel.changed, (std::vector<juce::Slider*> { knobs[0]->slider.get(), knobs[1]->slider.get() }));
    }
    // Closes a value popup that the knob changes may have left active, so that it does not reach
    // into the next test.
    cmn::closeActiveValuePopup();
}
