// Pages of the editor shell for `make screenshots`: the rack editor as the application opens it,
// the same with the main menu open, its status bar's meters at rest in every theme and moving,
// and the base editor's default compact panels with their meters at rest and moving.
#include "controls/LevelBar.h"
#include "editor/CompactPanels.h"
#include "editor/MainMenu.h"
#include "editor/NoAudioDeviceNotice.h"
#include "editor/PluginSidePanel.h"
#include "editor/PluginStatusBar.h"
#include "editor/PluginToolbar.h"
#include "editor/RackEditor.h"
#include "processor/BrimtorProcessor.h"
#include "tests/common/Screenshots.h"
#include "tests/common/TestSupport.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/editor/ProductEditor.h"
#include "tests/editor/FakeAudioDevices.h"

#include <gtest/gtest.h>

using editortest::EditorFixture;
using editortest::openProductEditor;

namespace
{
juce::Image snapshot (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}

/** One block through the processor's input and output measurers, as the audio thread measures
    it: two channels whose peaks are inPeak and outPeak (0: silence). */
void measureBlock (cmn::PluginProcessor& processor, float inPeak, float outPeak)
{
    juce::AudioBuffer<float> block (2, 256);
    block.clear();
    for (int ch = 0; ch < 2; ++ch)
        block.setSample (ch, 100, inPeak);
    processor.getInputMeasurer()->measureLevels (block, block.getNumSamples());
    block.clear();
    for (int ch = 0; ch < 2; ++ch)
        block.setSample (ch, 100, outPeak);
    processor.getOutputMeasurer()->measureLevels (block, block.getNumSamples());
}

/** The centre of bar k of a fader, in editor coordinates, at a proportion of its width. */
juce::Point<int> barPoint (juce::Component& editor, const cmn::LevelFader& fader, int k, float xProportion)
{
    const auto* bar = fader.getBar (k);
    const auto b = editor.getLocalArea (bar, bar->getLocalBounds());
    return { b.getX() + juce::roundToInt (xProportion * static_cast<float> (b.getWidth() - 1)), b.getCentreY() };
}
} // namespace

TEST (EditorScreenshots, Shell)
{
    EditorFixture f;
    auto* editor = openProductEditor (f, 100);
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 960);
    EXPECT_EQ (editor->getHeight(), 1027);

    const auto image = snapshot (*editor);
    testutil::saveScreenshot (image, "editor-shell.png");

    const auto background = editor->findColour (cmn::PluginEditor::toolbarBackgroundColourId);
    // The empty slot left of the toolbar, the toolbar's gap before the undo button, the status
    // bar's empty middle.
    EXPECT_TRUE (testutil::isNearColour (image.getPixelAt (40, 30), background)) << image.getPixelAt (40, 30).toString();
    const auto undo = editor->getToolbar()->getUndoButton().getBoundsInParent().translated (editor->getToolbar()->getX(), 0);
    EXPECT_TRUE (testutil::isNearColour (image.getPixelAt (undo.getX() - 3, 16), background));
    auto* bar = editor->getStatusBar();
    const auto middle = juce::Point<int> ((bar->getInputModeBox().getRight() + bar->getOutputFader().getX()) / 2, bar->getY() + 16);
    EXPECT_TRUE (testutil::isNearColour (image.getPixelAt (middle.x, middle.y), background));
    // The outline along the toolbar's bottom edge.
    EXPECT_TRUE (testutil::isNearColour (image.getPixelAt (undo.getX() - 3, 31), editor->findColour (cmn::PluginEditor::outlineColourId)));
    // The control panel shows its picture (not the missing-picture colour).
    EXPECT_FALSE (testutil::isNearColour (image.getPixelAt (480, 600), juce::Colour (0xff17212b), 0));
}

// The standalone editor while no audio device runs: the status bar says so between the input
// mode and the output fader, and says nothing once a device runs.
TEST (EditorScreenshots, NoAudioDeviceNotice)
{
    editortest::FakeDeviceOffer card;
    card.name = "Card";
    editortest::FakeDeviceManager manager ({ { "Fake", { card } } });
    manager.getAvailableDeviceTypes();
    auto adapter = cmn::IAppAdapter::getInstance();
    const auto previous = std::exchange (adapter->standaloneDeviceManager, &manager);

    {
        EditorFixture f;
        editortest::ScopedWrapperType standalone (cmn::IAppAdapter::wrapperTypeStandalone);
        auto* editor = openProductEditor (f, 100);
        ASSERT_NE (editor, nullptr);
        auto* bar = editor->getStatusBar();
        auto& notice = bar->getNoDeviceNotice();
        ASSERT_TRUE (notice.isVisible());

        const auto image = snapshot (*editor);
        testutil::saveScreenshot (image, "editor-no-audio-device.png");
        testutil::saveScreenshot (image.getClippedImage (bar->getBounds()).rescaled (bar->getWidth() * 2, bar->getHeight() * 2),
                                  "editor-no-audio-device-status-bar-200.png");

        const auto background = editor->findColour (cmn::PluginEditor::toolbarBackgroundColourId);
        const auto text = editor->findColour (cmn::PluginEditor::toolbarTextColourId);
        const auto area = notice.getBounds().translated (bar->getX(), bar->getY());
        int textPixels = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (testutil::isNearColour (image.getPixelAt (x, y), text, 40))
                    ++textPixels;
        EXPECT_GT (textPixels, 30) << "the notice's text is not drawn";

        ASSERT_EQ (manager.openDevice ("Card", editortest::bits ({ 0, 1 }), editortest::bits ({ 0, 1 })), "");
        ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return ! notice.isVisible(); }, 3000));
        const auto running = snapshot (*editor);
        const auto centre = area.getCentre();
        EXPECT_TRUE (testutil::isNearColour (running.getPixelAt (centre.x, centre.y), background));
        manager.closeAudioDevice();
    }
    adapter->standaloneDeviceManager = previous;
}

TEST (EditorScreenshots, MenuOpen)
{
    EditorFixture f;
    // As in the application: the version line without a wrapper's name, "Settings..." listed.
    editortest::ScopedWrapperType standalone (cmn::IAppAdapter::wrapperTypeStandalone);
    auto* editor = openProductEditor (f, 100);
    ASSERT_NE (editor, nullptr);
    const auto closed = snapshot (*editor);

    auto& panel = *editor->getSidePanel();
    panel.animated = false;
    editor->getToolbar()->getMainMenuButton().triggerClick();
    editortest::runMessageLoop (100);
    ASSERT_TRUE (panel.isPanelShown());

    auto* content = dynamic_cast<cmn::PluginEditor::MainMenuContent*> (panel.getContent());
    ASSERT_NE (content, nullptr);
    EXPECT_EQ (content->getList().getModel()->getNumRows(), 3);
    auto image = snapshot (*editor);
    testutil::saveScreenshot (image, "editor-menu-open.png");

    const auto headerColour = editor->findColour (cmn::PluginEditor::toolbarActiveTextColourId);
    EXPECT_TRUE (testutil::isNearColour (image.getPixelAt (240, 50), headerColour)) << image.getPixelAt (240, 50).toString();
    EXPECT_TRUE (testutil::isNearColour (image.getPixelAt (240, 500), editor->findColour (cmn::PluginEditor::toolbarBackgroundColourId)));
    // Right of the panel the editor is darkened by half.
    const auto before = closed.getPixelAt (700, 600), after = image.getPixelAt (700, 600);
    EXPECT_TRUE (testutil::isNearColour (after, before.darker (0.0f).interpolatedWith (juce::Colours::black, 0.5f), 3))
        << before.toString() << " -> " << after.toString();
}

TEST (EditorScreenshots, CompactDefault)
{
    class DefaultPanelsEditor : public cmn::PluginEditor
    {
    public:
        using cmn::PluginEditor::PluginEditor;
    };

    EditorFixture f;
    f.processor.viewScale = 1.0f;
    auto& editor = f.open<DefaultPanelsEditor>();
    editor.setBounds (0, 0, 1024, 800);
    editor.initialiseEditor();
    editor.setSize (798 + 100, 32 + 302);
    f.processor.getParameterTree().getParameter ("bypass")->setValueNotifyingHost (1.0f);
    editortest::runMessageLoop (100);

    const auto image = snapshot (editor);
    testutil::saveScreenshot (image, "editor-compact-default.png");

    auto* panel = dynamic_cast<cmn::PluginControlPanelCompact*> (editor.getCtrlPanel());
    ASSERT_NE (panel, nullptr);
    EXPECT_FALSE (editor.getStatusBar()->isVisible());
    const auto meter = panel->getMeterIn().getBoundsInParent();
    const auto centre = juce::Point<float> ((float) meter.getCentreX(), (float) meter.getCentreY()).transformedBy (panel->getTransform());
    // The meter's well is dark.
    EXPECT_LT (image.getPixelAt ((int) centre.x, (int) centre.y).getBrightness(), 0.25f);
}

TEST (EditorScreenshots, StatusBarMetersAtRestInEveryThemeAndMoving)
{
    EditorFixture f;
    auto* editor = openProductEditor (f, 100);
    ASSERT_NE (editor, nullptr);
    auto& bar = *editor->getStatusBar();
    auto& in = bar.getInputFader();
    auto& out = bar.getOutputFader();

    // Silence, two channels: both faders show two bars at rest.
    measureBlock (f.processor, 0.0f, 0.0f);
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return in.getNumBars() == 2 && out.getNumBars() == 2; }, 10000));

    for (const char* theme : { "Default", "Dark", "Light" })
    {
        SCOPED_TRACE (theme);
        juce::String name (theme);
        editor->applyTheme (name, true);
        ASSERT_EQ (name, juce::String (theme));
        editortest::runMessageLoop (50);

        const auto image = snapshot (*editor);
        testutil::saveScreenshot (image.getClippedImage (bar.getBounds()), "editor-status-meters-rest-" + name.toLowerCase() + ".png");

        // The empty track of each bar against the status bar around it: a shade lighter on a dark
        // bar, darker on a light one.
        const auto background = editor->findColour (cmn::PluginEditor::toolbarBackgroundColourId);
        const auto middle = juce::Point<int> ((bar.getInputModeBox().getRight() + out.getX()) / 2, bar.getY() + bar.getHeight() / 2);
        EXPECT_TRUE (testutil::isNearColour (image.getPixelAt (middle.x, middle.y), background));
        for (auto* fader : { &in, &out })
        {
            for (int k = 0; k < 2; ++k)
            {
                const auto p = barPoint (*editor, *fader, k, 0.2f);
                const auto track = image.getPixelAt (p.x, p.y);
                EXPECT_FALSE (testutil::isNearColour (track, background, 8)) << track.toString() << " on " << background.toString();
                const auto shade = background.getPerceivedBrightness() < 0.5f ? background.brighter (0.1f) : background.darker (0.1f);
                EXPECT_TRUE (testutil::isNearColour (track, shade)) << track.toString();
            }
        }
    }

    // Moving: the input at -12 dB, the output clipping.
    juce::String name ("Default");
    editor->applyTheme (name, true);
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] {
        measureBlock (f.processor, 0.25f, 2.0f);
        return in.getBar (1)->getLevel() > 0.3f && out.getBar (1)->getClip() > 0.5f;
    }, 10000));
    editortest::runMessageLoop (50);
    const auto image = snapshot (*editor);
    testutil::saveScreenshot (image, "editor-meters-moving.png");
    testutil::saveScreenshot (image.getClippedImage (bar.getBounds()), "editor-status-meters-moving.png");

    auto isGradient = [] (juce::Colour c) { return c.getGreen() > 60 && c.getGreen() > c.getBlue() + 30; };
    auto isRed = [] (juce::Colour c) { return c.getRed() > 220 && c.getGreen() < 40 && c.getBlue() < 40; };
    for (int k = 0; k < 2; ++k)
    {
        const auto low = barPoint (*editor, in, k, 0.05f), beyond = barPoint (*editor, in, k, 0.9f);
        EXPECT_TRUE (isGradient (image.getPixelAt (low.x, low.y))) << image.getPixelAt (low.x, low.y).toString();
        EXPECT_FALSE (isGradient (image.getPixelAt (beyond.x, beyond.y)));
        const auto* outBar = out.getBar (k);
        const auto end = editor->getLocalArea (outBar, outBar->getLocalBounds());
        EXPECT_TRUE (isRed (image.getPixelAt (end.getRight() - 3, end.getCentreY()))) << image.getPixelAt (end.getRight() - 3, end.getCentreY()).toString();
    }
}

TEST (EditorScreenshots, CompactDefaultMetersMoving)
{
    class DefaultPanelsEditor : public cmn::PluginEditor
    {
    public:
        using cmn::PluginEditor::PluginEditor;
    };

    EditorFixture f;
    f.processor.viewScale = 1.0f;
    auto& editor = f.open<DefaultPanelsEditor>();
    editor.setBounds (0, 0, 1024, 800);
    editor.initialiseEditor();
    editor.setSize (798 + 100, 32 + 302);
    editortest::runMessageLoop (100);
    auto* panel = dynamic_cast<cmn::PluginControlPanelCompact*> (editor.getCtrlPanel());
    ASSERT_NE (panel, nullptr);

    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] {
        measureBlock (f.processor, 0.25f, 2.0f);
        auto& in = panel->getMeterIn();
        auto& out = panel->getMeterOut();
        return in.getNumBars() == 2 && out.getNumBars() == 2 && in.getBar (1)->level.load() > 0.3f && out.getBar (1)->clip.load() > 0.5f;
    }, 10000));
    editortest::runMessageLoop (50);
    const auto image = snapshot (editor);
    testutil::saveScreenshot (image, "editor-compact-meters-moving.png");

    // The input meter's bars are lit from the bottom, and the dark well shows above the level (the
    // bars are a pixel or two wide at this size: the brightest pixel across each row is taken).
    for (int k = 0; k < 2; ++k)
    {
        auto* bar = panel->getMeterIn().getBar (k);
        const auto area = editor.getLocalArea (bar, bar->getLocalBounds());
        auto brightestAcross = [&] (int y) {
            float b = 0.0f;
            for (int x = area.getX() - 1; x <= area.getRight(); ++x)
                b = juce::jmax (b, image.getPixelAt (x, y).getBrightness());
            return b;
        };
        const float lit = brightestAcross (area.getY() + area.getHeight() * 9 / 10);
        const float dark = brightestAcross (area.getY() + area.getHeight() / 10);
        EXPECT_GT (lit, dark + 0.2f) << lit << " " << dark;
    }
}
