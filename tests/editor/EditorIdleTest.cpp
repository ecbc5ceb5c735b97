// An editor left alone costs nothing: once it has settled, none of its own timers runs (the
// status bar's faders, the compact meters, the "No audio device" notice, the tooltip window and
// the side panel's desktop mouse listener all wait for something to happen), and what happens
// wakes them again.
#include "controls/LevelBar.h"
#include "editor/CompactPanels.h"
#include "editor/NoAudioDeviceNotice.h"
#include "editor/PluginSidePanel.h"
#include "editor/PluginStatusBar.h"
#include "editor/TooltipsOnDemand.h"
#include "processor/BrimtorProcessor.h"
#include "tests/common/TestSupport.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/editor/ProductEditor.h"
#include "tests/editor/FakeAudioDevices.h"

#include <gtest/gtest.h>

using editortest::EditorFixture;
using editortest::openProductEditor;

namespace
{
/** One block through the input and output measurers, as the audio thread measures it. */
void measureBlock (cmn::PluginProcessor& processor, float peak)
{
    juce::AudioBuffer<float> block (2, 256);
    block.clear();
    for (int ch = 0; ch < 2; ++ch)
        block.setSample (ch, 100, peak);
    processor.getInputMeasurer()->measureLevels (block, block.getNumSamples());
    processor.getOutputMeasurer()->measureLevels (block, block.getNumSamples());
}

/** Moves the framework's pointer (and the X server's) onto a point of a component on the desktop. */
void movePointerTo (juce::Component& window, juce::Point<int> local)
{
    auto mouse = juce::Desktop::getInstance().getMainMouseSource();
    mouse.setScreenPosition (window.localPointToGlobal (local).toFloat());
    window.getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, local.toFloat(), {},
                                        juce::MouseInputSource::defaultPressure,
                                        juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
}
} // namespace

TEST (EditorIdle, SettledWithoutAudioTheEditorRunsNoTimerOfItsOwnAndABlockWakesTheMeters)
{
    editortest::FakeDeviceOffer card;
    card.name = "Card";
    editortest::FakeDeviceManager manager ({ { "Fake", { card } } });
    manager.getAvailableDeviceTypes();
    editortest::ScopedStandaloneDeviceManager published (&manager);
    {
        EditorFixture f;
        editortest::ScopedWrapperType standalone (cmn::IAppAdapter::wrapperTypeStandalone);
        auto* editor = openProductEditor (f);
        ASSERT_NE (editor, nullptr);
        auto& bar = *editor->getStatusBar();
        auto& in = bar.getInputFader();
        auto& out = bar.getOutputFader();
        ASSERT_NE (in.getLevelMeasurer(), nullptr);

        const auto report = [&] {
            return juce::String ("input fader timer ") + (in.isTimerRunning() ? "on" : "off")
                   + ", output fader timer " + (out.isTimerRunning() ? "on" : "off")
                   + ", notice polling " + (bar.getNoDeviceNotice().isPolling() ? "yes" : "no")
                   + ", tooltip window " + (editor->getTooltips()->getWindow() != nullptr ? "yes" : "no")
                   + ", side panel on the desktop's mouse " + (editor->getSidePanel()->isListeningToDesktopMouse() ? "yes" : "no");
        };
        const auto settled = [&] {
            return in.isAsleep() && out.isAsleep() && ! bar.getNoDeviceNotice().isPolling()
                   && bar.getNoDeviceNotice().isVisible() && editor->getTooltips()->getWindow() == nullptr
                   && ! editor->getSidePanel()->isListeningToDesktopMouse();
        };
        ASSERT_TRUE (testutil::runMessageLoopUntil (settled, 10000)) << report();

        // A block, as the audio thread measures it, starts both faders again; they show it.
        measureBlock (f.processor, 0.5f);
        ASSERT_TRUE (testutil::runMessageLoopUntil ([&] {
            return in.getNumBars() == 2 && out.getNumBars() == 2 && in.getBar (0)->getLevel() > 0.0f
                   && out.getBar (1)->getLevel() > 0.0f;
        }, 5000)) << report();
        EXPECT_TRUE (in.isTimerRunning());
        EXPECT_TRUE (out.isTimerRunning());

        // A device that starts makes the notice look again (it could stop unannounced).
        ASSERT_EQ (manager.openDevice ("Card", editortest::bits ({ 0, 1 }), editortest::bits ({ 0, 1 })), "");
        ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return ! bar.getNoDeviceNotice().isVisible(); }, 3000));
        EXPECT_TRUE (bar.getNoDeviceNotice().isPolling());
        manager.closeAudioDevice();
        ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return bar.getNoDeviceNotice().isVisible(); }, 3000));
        EXPECT_FALSE (bar.getNoDeviceNotice().isPolling());
    }
}

TEST (EditorIdle, TheCompactMetersSleepAtRestAndABlockWakesThem)
{
    // The base editor with its default panels: the compact control panel and its meters.
    struct DefaultPanelsEditor : cmn::PluginEditor
    {
        using cmn::PluginEditor::PluginEditor;
    };
    EditorFixture f;
    auto& editor = f.open<DefaultPanelsEditor>();
    editor.setBounds (0, 0, 1024, 800);
    editor.initialiseEditor();
    auto* panel = dynamic_cast<cmn::PluginControlPanelCompact*> (editor.getCtrlPanel());
    ASSERT_NE (panel, nullptr);

    for (auto* meter : { &panel->getMeterIn(), &panel->getMeterOut() })
        ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return meter->isAsleep(); }, 5000));
    measureBlock (f.processor, 0.5f);
    for (auto* meter : { &panel->getMeterIn(), &panel->getMeterOut() })
    {
        ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return meter->getNumBars() == 2 && meter->getBar (0)->level.load() > 0.0f; }, 5000));
        EXPECT_FALSE (meter->isAsleep());
    }
}

TEST (EditorIdle, TheTooltipWindowLivesWhileThePointerMovesOrATipShows)
{
    struct Window : juce::Component
    {
        Window()
        {
            tipButton.setTooltip ("A tip");
            addAndMakeVisible (tipButton);
            tipButton.setBounds (150, 10, 40, 40);
            setBounds (100, 100, 200, 60);
            addToDesktop (0);
            setVisible (true);
        }
        ~Window() override { removeFromDesktop(); }
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::grey); }
        juce::TextButton tipButton { "tip" };
    } window;

    constexpr int delayMs = 50;
    cmn::TooltipsOnDemand tooltips (window, delayMs, nullptr);
    EXPECT_EQ (tooltips.getWindow(), nullptr) << "no window before the pointer moves";

    // Over a spot without a tip: the window comes, and goes once the pointer rests.
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] {
        movePointerTo (window, { 20, 30 });
        return tooltips.getWindow() != nullptr;
    }, 5000));
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return tooltips.getWindow() == nullptr; }, 10000));

    // While a tip shows the window stays (the framework shows hover tips only to the process
    // that has the keyboard focus, which a test window need not get: the tip is shown by hand).
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] {
        movePointerTo (window, { 170, 30 });
        return tooltips.getWindow() != nullptr;
    }, 5000));
    tooltips.getWindow()->displayTip (window.tipButton.getScreenBounds().getCentre(), "A tip");
    ASSERT_TRUE (tooltips.getWindow()->isVisible());
    testutil::runMessageLoopFor (delayMs + cmn::TooltipsOnDemand::restMarginMs + 300);
    ASSERT_NE (tooltips.getWindow(), nullptr);
    EXPECT_TRUE (tooltips.getWindow()->isVisible());

    // Once it is gone the window goes too.
    tooltips.getWindow()->hideTip();
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return tooltips.getWindow() == nullptr; }, 10000));
}
