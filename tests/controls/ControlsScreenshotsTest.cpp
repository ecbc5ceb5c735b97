// Pages of the knobs, switches, lamps and choice box over the product's own strips, as the
// editor will show them (read back from the X display), for review by eye.
#include "controls/ParamChoice.h"
#include "controls/ParamRotaryKnob.h"
#include "controls/ParamSwitch.h"
#include "look/EditorLook.h"
#include "tests/common/Screenshots.h"
#include "tests/common/TestSupport.h"
#include "tests/common/XCapture.h"
#include "tests/controls/support/ControlsTestProcessor.h"
#include "tests/controls/support/MouseEvents.h"

#include <gtest/gtest.h>

namespace
{
using testutil::ControlsTestProcessor;

// Product strips: amp knob (77 frames of 138 x 138), rocker switch (2 of 99 x 140), LED lamp
// (2 of 40 x 41).
constexpr int ampKnobStrip = 5;
constexpr int rockerStrip = 40;
constexpr int ledStrip = 12;
constexpr juce::uint32 panelColour = 0xff26282c;
constexpr juce::uint32 wellColour = 0xff0e0e10;

std::unique_ptr<cmn::ControlImageStrip> stripOf (int id, int frameW, int frameH)
{
    return std::make_unique<cmn::ControlImageStrip> (id, juce::Rectangle<double>(), juce::Rectangle<int> (0, 0, frameW, frameH));
}

/** A stand-in editor page: the look as the editor sets it up, a panel colour and a dark well
    under every control. */
struct ShotEditor : juce::AudioProcessorEditor
{
    explicit ShotEditor (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p) { look.applyInitialTheme(); }
    ~ShotEditor() override { deleteAllChildren(); }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (panelColour));
        g.setColour (juce::Colour (wellColour));
        for (auto* c : getChildren())
            if (dynamic_cast<cmn::ParamControlBase*> (c) != nullptr)
                g.fillRoundedRectangle (c->getBounds().toFloat().expanded (6.0f), 8.0f);
    }

    template <typename Control>
    Control& add (std::unique_ptr<Control> control, juce::Rectangle<int> bounds)
    {
        control->setBounds (bounds);
        addAndMakeVisible (control.get());
        return *control.release();
    }

    cmn::EditorLook look { *this };
};

struct ShotFixture
{
    ShotFixture (int w, int h)
    {
        editor = std::make_unique<ShotEditor> (processor);
        editor->setBounds (60, 60, w, h);
        editor->addToDesktop (0);
        editor->setVisible (true);
        testutil::runMessageLoopUntil ([&] { return editor->getPeer() != nullptr && editor->isShowing(); });
    }

    ~ShotFixture()
    {
        cmn::closeActiveValuePopup();
        editor->removeFromDesktop();
        editor.reset();
    }

    cmn::ParamRotaryKnob& knob (juce::Rectangle<int> bounds)
    {
        auto& k = editor->add (std::make_unique<cmn::ParamRotaryKnob> (&processor, processor.getTestParameter (ControlsTestProcessor::continuousId),
                                                                       stripOf (ampKnobStrip, 138, 138)),
                               bounds);
        k.slider->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        return k;
    }

    /** The editor as the screen shows it, once it shows what it paints itself (or, for a page
        with a menu window over it, once accept holds): paints land late on a loaded machine. */
    juce::Image capture (const std::function<bool (const juce::Image&)>& accept = nullptr)
    {
        return testutil::captureComponentFromScreenUntil (*editor, [&] (const juce::Image& now) {
            return accept != nullptr ? accept (now) : testutil::showsOwnPainting (*editor, now);
        });
    }

    ControlsTestProcessor processor;
    std::unique_ptr<ShotEditor> editor;
};

/** How many pixels of area differ from the panel and well colours: a blank shot has none. */
int drawnPixels (const juce::Image& shot, juce::Rectangle<int> area)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = shot.getPixelAt (x, y).getARGB();
            n += (p != panelColour && p != wellColour) ? 1 : 0;
        }
    return n;
}

juce::Colour meanColour (const juce::Image& shot, juce::Rectangle<int> area)
{
    double r = 0, g = 0, b = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = shot.getPixelAt (x, y);
            r += c.getRed();
            g += c.getGreen();
            b += c.getBlue();
        }
    const auto n = (double) area.getWidth() * area.getHeight();
    return juce::Colour ((juce::uint8) (r / n), (juce::uint8) (g / n), (juce::uint8) (b / n));
}

TEST (ControlsScreenshots, KnobsAtThreeValuesAndHovered)
{
    if (! testutil::hasXDisplay())
        GTEST_SKIP() << "no X display";

    ShotFixture f (560, 170);
    const juce::Rectangle<int> spots[] = { { 30, 30, 110, 110 }, { 160, 30, 110, 110 }, { 290, 30, 110, 110 }, { 420, 30, 110, 110 } };
    // Each knob on its own parameter value: a knob's value is its parameter's, so all four
    // share the continuous one and the pictures are set through the frame rule directly.
    std::vector<cmn::ParamRotaryKnob*> knobs;
    for (auto& r : spots)
        knobs.push_back (&f.knob (r));
    f.processor.getTestParameter (ControlsTestProcessor::continuousId).setValueNotifyingHost (0.5f);
    testutil::runMessageLoopFor (50);
    knobs[0]->slider->setValue (0.0, juce::dontSendNotification);
    knobs[2]->slider->setValue (20.0, juce::dontSendNotification);

    testutil::PeerMouse mouse (*f.editor);
    mouse.moveTo (spots[3].getCentre());
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return knobs[3]->slider->isMouseOver (true); }, 2000));

    const auto shot = f.capture();
    ASSERT_TRUE (shot.isValid());
    testutil::saveScreenshot (shot, "controls-knobs.png");

    for (auto& r : spots)
        EXPECT_GT (drawnPixels (shot, r), r.getWidth() * r.getHeight() / 3);
    // Minimum and maximum turn the pointer to opposite sides (the pictures differ); the hovered
    // knob is drawn dimmer than the same picture unhovered.
    int differing = 0;
    for (int y = 0; y < spots[0].getHeight(); ++y)
        for (int x = 0; x < spots[0].getWidth(); ++x)
            differing += shot.getPixelAt (spots[0].getX() + x, spots[0].getY() + y) != shot.getPixelAt (spots[2].getX() + x, spots[2].getY() + y) ? 1 : 0;
    EXPECT_GT (differing, 100);
    EXPECT_LT (meanColour (shot, spots[3]).getBrightness(), meanColour (shot, spots[1]).getBrightness() + 0.001f);
}

TEST (ControlsScreenshots, KnobPressedShowsItsValueBubble)
{
    if (! testutil::hasXDisplay())
        GTEST_SKIP() << "no X display";

    ShotFixture f (300, 220);
    auto& knob = f.knob ({ 95, 90, 110, 110 });
    knob.popupOutlineColour = juce::Colour (0xffe28234);
    testutil::PeerMouse mouse (*f.editor);
    mouse.moveTo ({ 150, 145 });
    mouse.press ({ 150, 145 });
    ASSERT_NE (cmn::activeValuePopup(), nullptr);

    const auto shot = f.capture();
    ASSERT_TRUE (shot.isValid());
    testutil::saveScreenshot (shot, "controls-knob-bubble.png");
    mouse.release ({ 150, 145 });

    const auto bubble = cmn::activeValuePopup()->getBounds();
    EXPECT_GT (drawnPixels (shot, bubble.reduced (4)), bubble.getWidth() * bubble.getHeight() / 4);
}

TEST (ControlsScreenshots, SwitchesOffAndOnAndLamps)
{
    if (! testutil::hasXDisplay())
        GTEST_SKIP() << "no X display";

    ShotFixture f (420, 200);
    auto& bypass = f.processor.getTestParameter (ControlsTestProcessor::bypassId);
    auto& toggle = f.processor.getTestParameter (ControlsTestProcessor::toggleId);
    bypass.setValueNotifyingHost (0.0f);
    toggle.setValueNotifyingHost (1.0f);

    const juce::Rectangle<int> off { 30, 30, 70, 99 }, on { 130, 30, 70, 99 }, lampOff { 250, 60, 40, 41 }, lampOn { 330, 60, 40, 41 };
    f.editor->add (std::make_unique<cmn::ParamSwitch> (&f.processor, bypass, stripOf (rockerStrip, 99, 140)), off);
    f.editor->add (std::make_unique<cmn::ParamSwitch> (&f.processor, toggle, stripOf (rockerStrip, 99, 140)), on);
    f.editor->add (std::make_unique<cmn::ParamControlStatic> (&f.processor, stripOf (ledStrip, 40, 41)), lampOff).frameIndex = 0;
    f.editor->add (std::make_unique<cmn::ParamControlStatic> (&f.processor, stripOf (ledStrip, 40, 41)), lampOn).frameIndex = 1;
    testutil::runMessageLoopFor (50);

    const auto shot = f.capture();
    ASSERT_TRUE (shot.isValid());
    testutil::saveScreenshot (shot, "controls-switches-lamps.png");

    for (auto r : { off, on, lampOff, lampOn })
        EXPECT_GT (drawnPixels (shot, r), r.getWidth() * r.getHeight() / 4);
    EXPECT_NE (meanColour (shot, off).getARGB(), meanColour (shot, on).getARGB());
    EXPECT_GT (meanColour (shot, lampOn).getBrightness(), meanColour (shot, lampOff).getBrightness() + 0.05f);
}

TEST (ControlsScreenshots, OpenChoiceBox)
{
    if (! testutil::hasXDisplay())
        GTEST_SKIP() << "no X display";

    ShotFixture f (300, 200);
    const juce::Rectangle<int> boxArea { 40, 30, 160, 28 };
    auto& choice = f.editor->add (std::make_unique<cmn::ParamChoice> (&f.processor, f.processor.getTestParameter (ControlsTestProcessor::choiceId),
                                                                      nullptr),
                                  boxArea);
    choice.setOpaque (false); // no strip here: the base would paint blue, but the box covers it
    // A menu closes at once while the application is not the active one: give the window the
    // input focus first, as a window manager would.
    f.editor->getPeer()->grabFocus();
    testutil::runMessageLoopUntil ([] { return juce::Process::isForegroundProcess(); }, 2000);
    choice.comboBox->showPopup();
    ASSERT_TRUE (testutil::runMessageLoopUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; }));
    ASSERT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 1);

    // The list hangs below the box.
    const juce::Rectangle<int> below { 40, 64, 160, 60 };
    const auto boxAndList = [&] (const juce::Image& now) {
        return drawnPixels (now, boxArea) > boxArea.getWidth() * boxArea.getHeight() / 3
               && drawnPixels (now, below) > below.getWidth() * below.getHeight() / 3;
    };
    const auto shot = f.capture (boxAndList);
    ASSERT_TRUE (shot.isValid());
    testutil::saveScreenshot (shot, "controls-choice-open.png");

    EXPECT_GT (drawnPixels (shot, boxArea), boxArea.getWidth() * boxArea.getHeight() / 3);
    EXPECT_GT (drawnPixels (shot, below), below.getWidth() * below.getHeight() / 3);
    choice.comboBox->hidePopup();
    testutil::runMessageLoopFor (50);
}
} // namespace
