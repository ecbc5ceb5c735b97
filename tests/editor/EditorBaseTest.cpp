// The plug-in editor's own duties: the theme it starts with, settings changes, file drops, and
// the default compact panels of an editor without panels of its own.
#include "app/services/SettingsFile.h"
#include "controls/VolumeSlider.h"
#include "editor/CompactPanels.h"
#include "editor/PluginStatusBar.h"
#include "look/Themes.h"
#include "tests/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

using editortest::EditorFixture;

namespace
{
/** The base editor with its default panels. */
class DefaultPanelsEditor : public cmn::PluginEditor
{
public:
    using cmn::PluginEditor::PluginEditor;
};

/** The base editor with its default panels, sized and initialised. */
template <typename Fixture>
DefaultPanelsEditor& openDefaultPanelsEditor (Fixture& f)
{
    // The type of f depends on the template parameter, so the call needs the template keyword;
    // without it the < would be parsed as less-than.
    auto& editor = f.template open<DefaultPanelsEditor>();
    // The size is only a starting point: once the helper returns, the editor has been fitted to
    // its panel and is 183 pixels high, not 800.
    editor.setBounds (0, 0, 1024, 800);
    editor.initialiseEditor();
    return editor;
}

cmn::PluginControlPanelCompact& compactPanelOf (cmn::PluginEditor& editor)
{
    // Precondition: the editor is initialised and its control panel is the compact one, because
    // the result of the cast is dereferenced without a check.
    return *dynamic_cast<cmn::PluginControlPanelCompact*> (editor.getCtrlPanel());
}
} // namespace

TEST (PluginEditor, AThemeNameWithoutAThemeIsReplacedByDefaultOnDisk)
{
    auto settings = cmn::SettingsFile::getInstance();
    // The unknown name has to reach the disk before the editor opens. The flush makes sure of
    // that, so the later look at the file shows a real replacement and not a name that was never
    // written.
    settings->tree.setProperty ("theme_name", "No Such Theme", nullptr);
    settings->flushPendingSave();

    EditorFixture f;
    f.open<editortest::LayoutEditor> (1000, 500);

    EXPECT_EQ (settings->tree["theme_name"].toString(), "Default");
    // The parse yields null for a file that is absent or malformed, hence the assertion before the
    // attribute is read.
    auto onDisk = juce::XmlDocument::parse (settings->getLocation());
    ASSERT_NE (onDisk, nullptr);
    EXPECT_EQ (onDisk->getStringAttribute ("theme_name"), "Default");
    EXPECT_EQ (cmn::currentThemeName(), "Default");

    // A font change keeps the theme in force.
    settings->tree.setProperty ("theme_name", "Dark", nullptr);
    // No message loop runs between the change and this check, so the theme must follow the setting
    // synchronously.
    EXPECT_EQ (cmn::currentThemeName(), "Dark");
    settings->tree.setProperty ("default_font", "DejaVu Sans", nullptr);
    EXPECT_EQ (cmn::currentThemeName(), "Dark");
    // The settings object is a shared instance that outlives this test, so font and theme are put
    // back for the tests that follow.
    settings->tree.setProperty ("default_font", "", nullptr);
    settings->tree.setProperty ("theme_name", "Default", nullptr);
}

TEST (PluginEditor, OnlyDropsWithAPresetFileAreTaken)
{
    EditorFixture f;
    auto& editor = f.open<editortest::LayoutEditor> (1000, 500);

    struct Row
    {
        juce::StringArray files;
        bool wanted;
    };
    // One matching file among others is enough, and the extension's case does not matter. A file
    // merely named bt_preset has no extension and is refused, as is an empty list.
    const Row rows[] = { { { "/tmp/a.txt", "/tmp/B.BT_PRESET" }, true },
                         { { "/tmp/a.bt_preset" }, true },
                         { { "/tmp/a.txt", "/tmp/b.xml" }, false },
                         { { "/tmp/bt_preset" }, false },
                         { {}, false } };
    for (const auto& row : rows)
        EXPECT_EQ (editor.isInterestedInFileDrag (row.files), row.wanted) << row.files.joinIntoString (",");
}

TEST (PluginEditor, DestructionStoresTheParametersIntoTheActiveSlot)
{
    EditorFixture f;
    f.open<editortest::LayoutEditor> (1000, 500);
    auto* gain = f.processor.getParameterTree().getParameter ("amp_gain");
    gain->setValueNotifyingHost (0.875f);
    // Written after the parameter was moved, so the slot holds a stale 0.25 that only the closing
    // of the editor can overwrite.
    f.processor.abStates[0].setAttribute ("amp_gain", 0.25);
    f.closeEditor();
    EXPECT_NEAR (f.processor.abStates[0].getDoubleAttribute ("amp_gain"), gain->getValue(), 1e-6);
    // Guards the comparison above: it shows that the gain really moved. The bound is loose because
    // the parameter may round 0.875 to one of its own steps.
    EXPECT_GT (gain->getValue(), 0.8f);
}

//==============================================================================
TEST (CompactPanels, TheDefaultPanelsHideTheStatusBarAndPlaceTheirChildren)
{
    EditorFixture f;
    auto& editor = openDefaultPanelsEditor (f);

    auto& panel = compactPanelOf (editor);
    EXPECT_EQ (panel.getWidth(), 399); // the default picture is 798 x 302
    EXPECT_EQ (panel.getHeight(), 151);
    EXPECT_FALSE (editor.getStatusBar()->isVisible());
    EXPECT_EQ (panel.getHeaderHeight(), 0);
    // Only the 32 pixel toolbar is added to the panel: the hidden status bar and the header of
    // height 0 take no room.
    EXPECT_EQ (editor.getHeight(), 32 + 151);

    panel.setSize (1000, 500);
    // This expectation goes through placeRelative itself and so cannot reveal an error in its
    // arithmetic; the button's rectangle below is written out in pixels.
    EXPECT_EQ (panel.getMeterIn().getBounds(), cmn::PluginControlPanel::placeRelative (cmn::PluginControlPanelCompact::meterInBounds, 1000, 500));
    EXPECT_EQ (panel.getBypassButton().getBounds(), juce::Rectangle<int> (46, 422, 41, 47));
    EXPECT_EQ (panel.getBypassButton().getName(), "bypass_btn");
}

TEST (CompactPanels, MeterLevelsDecayAndTheClipStripFades)
{
    using Meter = cmn::PluginControlPanelCompact::LevelMeter;
    EXPECT_FLOAT_EQ (Meter::nextLevel (0.0f, 6.0f), 1.0f);
    EXPECT_FLOAT_EQ (Meter::nextClip (0.0f, 6.0f), 1.0f);

    float clip = 1.0f;
    // The limits fit a decay of 0.97 a tick: 0.97 to the power 22 is about 0.512, still above one
    // half, and to the power 23 about 0.496.
    for (int tick = 1; tick <= 23; ++tick)
    {
        clip = Meter::nextClip (clip, -100.0f);
        EXPECT_EQ (clip > 0.5f, tick <= 22) << tick;
    }

    float level = 1.0f;
    int ticks = 0;
    // From 1.0 it takes 152 steps of 0.97 to fall below 0.01, where the level may drop to exactly
    // zero. The cap of 1000 ends the loop if zero is never reached, and the check after it then
    // fails.
    while (level > 0.0f && ticks < 1000)
    {
        const float next = Meter::nextLevel (level, -100.0f);
        EXPECT_TRUE (next == 0.0f ? level <= 0.01f : std::abs (next - level * 0.97f) < 1e-7f);
        level = next;
        ++ticks;
    }
    EXPECT_EQ (level, 0.0f);
}

TEST (CompactPanels, BarsFollowTheChannelCount)
{
    EditorFixture f;
    auto& editor = openDefaultPanelsEditor (f);
    auto& meter = compactPanelOf (editor).getMeterIn();
    meter.setSize (20, 100);

    // Six channels are capped at two bars and none gives no bar. The count of two comes last so
    // that both bars exist for the checks below.
    for (const auto& [channels, bars] : { std::pair { 1, 1 }, std::pair { 6, 2 }, std::pair { 0, 0 }, std::pair { 2, 2 } })
    {
        {
            // The inner scope releases the lock before tick runs. A juce::SpinLock is not
            // re-entrant, so taking it again on this thread would spin for ever.
            const juce::SpinLock::ScopedLockType sl (meter.lock);
            meter.numChannels = channels;
        }
        meter.tick();
        EXPECT_EQ (meter.getNumBars(), bars) << channels;
    }

    // Each bar has a 10 pixel half of the 20 pixel meter, less 2 pixels on either side and 1 at
    // top and bottom.
    EXPECT_EQ (meter.getBar (0)->getBounds(), juce::Rectangle<int> (2, 1, 6, 98));
    EXPECT_EQ (meter.getBar (1)->getBounds(), juce::Rectangle<int> (12, 1, 6, 98));

    // A 6 dB reading lights the bar fully and sets the clip strip.
    {
        const juce::SpinLock::ScopedLockType sl (meter.lock);
        // Only the first channel gets a reading, so the second bar staying at zero shows that
        // channels are not mixed.
        meter.entries[0].peakLevelDb = 6.0f;
    }
    meter.tick();
    EXPECT_FLOAT_EQ (meter.getBar (0)->level.load(), 1.0f);
    EXPECT_FLOAT_EQ (meter.getBar (0)->clip.load(), 1.0f);
    EXPECT_FLOAT_EQ (meter.getBar (1)->level.load(), 0.0f);
}

TEST (CompactPanels, VolumeSlidersSnapToZeroDecibelsAndShowTheFadersTexts)
{
    EditorFixture f;
    auto& editor = openDefaultPanelsEditor (f);
    auto& slider = compactPanelOf (editor).getVolumeIn();
    using Slider = cmn::PluginControlPanelCompact::VolumeSlider;

    // Inverse of the slider's scale, which uses the natural exponential: +6 dB is 1.0 and 0 dB is
    // exp(-0.3), about 0.741.
    auto valueAt = [] (double db) { return std::exp ((db - 6.0) / 20.0); };
    // In steps of 0.2 dB, -0.12 would round to -0.2; landing on 0 dB shows that zero has a wider
    // catch zone of its own.
    EXPECT_NEAR (slider.snapValue (valueAt (-0.12), juce::Slider::absoluteDrag), Slider::zeroDbValue, 1e-9);
    EXPECT_NEAR (slider.snapValue (valueAt (-3.04), juce::Slider::absoluteDrag), valueAt (-3.0), 1e-9);
    EXPECT_EQ (slider.snapValue (valueAt (-120.0), juce::Slider::absoluteDrag), 0.0);

    EXPECT_EQ (slider.getTextFromValue (Slider::zeroDbValue), "0 dB");
    EXPECT_EQ (slider.getTextFromValue (0.0), "-inf");
    EXPECT_EQ (slider.getTextFromValue (valueAt (-6.5)), "-6.5 dB");
    EXPECT_EQ (slider.getTextFromValue (valueAt (3.2)), "+3.2 dB");

    // Moves the slider away from 0 dB first, so that the double click has something to reset.
    slider.setValue (0.2);
    slider.mouseDoubleClick (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f,
                                               0.0f, 0.0f, &slider, &slider, juce::Time(), {}, juce::Time(), 2, false));
    editortest::runMessageLoop (30);
    EXPECT_NEAR (slider.getValue(), Slider::zeroDbValue, 1e-6);
}

TEST (CompactPanels, VolumeSliderSnapsExactlyLikeTheFaderItMirrors)
{
    EditorFixture f;
    auto& editor = openDefaultPanelsEditor (f);
    auto& slider = compactPanelOf (editor).getVolumeIn();
    using Slider = cmn::PluginControlPanelCompact::VolumeSlider;
    using Fader = cmn::LevelFader::VolumeSlider;

    // A value whose level in decibels, times ten, is exactly the given half-integer (searched
    // among the neighbours of the nearest double): the fader rounds such ties to even.
    auto tieAt = [] (double tenthsDb)
    {
        auto v = cmn::LevelFader::dbToValue (tenthsDb / 10.0);
        // Walks one representable double at a time towards the target, for at most 200 steps. It
        // can end without a tie, which is why the caller asserts the result.
        for (int step = 0; step < 200 && cmn::LevelFader::valueToDb (v) * 10.0 != tenthsDb; ++step)
            v = std::nextafter (v, cmn::LevelFader::valueToDb (v) * 10.0 < tenthsDb ? 2.0 : 0.0);
        return v;
    };

    for (const double tenthsDb : { -22.5, 2.5, 12.5, -37.5, -99.5 })
    {
        SCOPED_TRACE (tenthsDb);
        const auto v = tieAt (tenthsDb);
        ASSERT_EQ (cmn::LevelFader::valueToDb (v) * 10.0, tenthsDb) << "no exact tie found";
        const auto fader = Fader::snappedValue (v);
        EXPECT_EQ (slider.snapValue (v, juce::Slider::absoluteDrag), fader);
        // Halving turns the tie into a quarter, which rounds without ambiguity: -22.5 becomes
        // -11.25, then -11, then -2.2 dB. Likewise 2.5 ends at 0.2 dB and -37.5 at -3.8 dB.
        EXPECT_DOUBLE_EQ (fader, cmn::LevelFader::dbToValue (2.0 * std::nearbyint (tenthsDb / 2.0) / 10.0)) << "ties go to even";
    }

    // And everywhere else along the travel.
    for (int i = 0; i <= 2000; ++i)
    {
        const double v = i / 2000.0;
        const auto fader = Fader::snappedValue (v);
        // The two classes each have their own constant for 0 dB, so that one value is translated;
        // everywhere else the results must be identical to the last bit.
        EXPECT_EQ (slider.snapValue (v, juce::Slider::absoluteDrag), fader == cmn::LevelFader::zeroDbValue ? Slider::zeroDbValue : fader)
            << v;
    }
}

TEST (CompactPanels, BypassButtonDrawsTheHalfOfItsState)
{
    EditorFixture f;
    auto& editor = openDefaultPanelsEditor (f);
    auto& button = compactPanelOf (editor).getBypassButton();
    button.setSize (32, 56);

    auto off = button.createComponentSnapshot (button.getLocalBounds());
    f.processor.getParameterTree().getParameter ("bypass")->setValueNotifyingHost (1.0f);
    editortest::runMessageLoop (50);
    // The button follows the parameter through the message loop. Had it not toggled, comparing the
    // two pictures would say nothing about its drawing.
    ASSERT_TRUE (button.getToggleState());
    auto on = button.createComponentSnapshot (button.getLocalBounds());

    bool differs = false;
    // Samples every fourth pixel, 8 columns by 14 rows, and stops at the first difference.
    for (int y = 0; y < 56 && ! differs; y += 4)
        for (int x = 0; x < 32 && ! differs; x += 4)
            differs = off.getPixelAt (x, y) != on.getPixelAt (x, y);
    EXPECT_TRUE (differs);
}
