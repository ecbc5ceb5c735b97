#include "editor/DeviceManagerLevelMeter.h"
#include "editor/PropertyRows.h"
#include "look/EditorLook.h"
#include "look/IconGlyphs.h"
#include "tests/common/Screenshots.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
/** The editor's look and theme around a properties panel, off the desktop. */
struct LookedPanel : juce::Component
{
    LookedPanel()
    {
        look.applyInitialTheme();
        setOpaque (true);
        addAndMakeVisible (panel);
    }
    void paint (juce::Graphics& g) override { g.fillAll (findColour (30)); }
    void resized() override { panel.setBounds (getLocalBounds()); }

    cmn::EditorLook look { *this };
    cmn::PropertiesPanel panel;
};
} // namespace

// Every kind of row in one page, in the editor's look, with a level meter beside the title.
TEST (PropertiesScreenshots, RowsOfEveryKind)
{
    juce::AudioDeviceManager deviceManager;
    juce::Value latency (juce::var ("512")), tail (juce::var ("2.5"));
    LookedPanel page;
    page.setSize (690, 560);

    page.panel.addSection ("Audio Device", { new cmn::CallbackComboPropertyWithTestButton ("Output Device", { "Built-in", "USB" }, "USB",
                                                                                          [] (const juce::String&) {}, deviceManager),
                                             new cmn::CallbackComboProperty ("Sample Rate", { "44100", "48000" }, "48000", [] (const juce::String&) {}),
                                             new cmn::PropertiesPanel::BoolComponent ("Show all rates", true, { "Off", "On" }) });
    page.panel.addSection ("Input Channels", { new cmn::ChannelToggleProperty ("Input 1", true, [] (bool) {}),
                                               new cmn::ChannelToggleProperty ("Input 2", false, [] (bool) {}),
                                               new cmn::PropertiesPanel::ActionComponent ([] {}, cmn::IconGlyphs::get().info, "Show more channels", false, true) });
    page.panel.addSection ("Host", { new cmn::PropertiesPanel::EditableComponent<int> ("Latency (samples)", latency),
                                     new cmn::PropertiesPanel::EditableComponent<float> ("Tail length (seconds)", tail) });
    testutil::runMessageLoopFor (100); // the choice rows' texts arrive asynchronously

    // The meter reads its level only while showing: once on the desktop, then into the page.
    cmn::DeviceManagerLevelMeter meter ([] { return 0.125f; });
    meter.setBounds (520, 167, 100, 8);
    meter.addToDesktop (0);
    meter.setVisible (true);
    meter.timerCallback();
    meter.removeFromDesktop();
    page.addAndMakeVisible (meter);

    const auto shot = page.createComponentSnapshot (page.getLocalBounds());
    testutil::saveScreenshot (shot, "properties-rows.png");

    // The on/off row is on: its value area is filled, unlike the section body.
    auto* section = page.panel.getSection (0);
    auto* boolRow = section->getRow (2);
    const auto inBool = boolRow->getBounds().getTopRight().translated (-20, boolRow->getHeight() / 2) + section->getPosition() + juce::Point<int> (0, 1);
    const auto inBody = section->getPosition() + juce::Point<int> (section->getColumnX() + 5, 40 + 1);
    EXPECT_NE (shot.getPixelAt (inBool.x, inBool.y), shot.getPixelAt (inBody.x, inBody.y));
    EXPECT_EQ (meter.getLevel(), 0.125f);
}
