// The switch and the choice box: frames of the state, one gesture a click, items and tooltips.
#include "controls/ParamChoice.h"
#include "controls/ParamSwitch.h"
#include "tests/common/TestSupport.h"
#include "tests/controls/support/ControlsTestProcessor.h"
#include "tests/controls/support/SyntheticStrips.h"

#include <gtest/gtest.h>

namespace
{
using testutil::ControlsTestProcessor;

std::unique_ptr<cmn::ControlImageStrip> stripOf (int id)
{
    return std::make_unique<cmn::ControlImageStrip> (id, juce::Rectangle<double> (0, 0, 0.1, 0.1), juce::Rectangle<int> (0, 0, 30, 20));
}

juce::Colour centreOf (cmn::ParamSwitch& s, bool highlighted = false)
{
    juce::Image canvas (juce::Image::ARGB, s.getWidth(), s.getHeight(), true);
    juce::Graphics g (canvas);
    s.button->paintButton (g, highlighted, false);
    return canvas.getPixelAt (s.getWidth() / 2, s.getHeight() / 2);
}

float normalisedOf (ControlsTestProcessor& p, const char* id) { return p.getTestParameter (id).getValue(); }

TEST (ParamSwitch, ShowsFrameZeroOffAndOneOnAndAClickFlipsItAsOneGesture)
{
    testutil::ScopedStripSource strips;
    strips.add (9960, testutil::makeStripPng (30, 20, 2, testutil::StripLayout::stacked));
    strips.add (9961, testutil::makeStripPng (30, 20, 3, testutil::StripLayout::stacked));
    ControlsTestProcessor processor;

    for (int id : { 9960, 9961 }) // a three-frame strip still uses frames 0 and 1 only
    {
        SCOPED_TRACE (id);
        auto& bypass = processor.getTestParameter (ControlsTestProcessor::bypassId);
        bypass.setValueNotifyingHost (0.0f);
        cmn::ParamSwitch sw (&processor, bypass, stripOf (id));
        sw.setBounds (0, 0, 60, 40);
        EXPECT_EQ (sw.button->getBounds(), sw.getLocalBounds());
        EXPECT_EQ (sw.button->getName(), "bypass");
        EXPECT_EQ (centreOf (sw), testutil::stripFrameColour (0));

        processor.resetCounts();
        sw.button->triggerClick();
        testutil::runMessageLoopUntil ([&] { return normalisedOf (processor, ControlsTestProcessor::bypassId) == 1.0f; }, 2000);
        EXPECT_EQ (normalisedOf (processor, ControlsTestProcessor::bypassId), 1.0f);
        EXPECT_EQ (centreOf (sw), testutil::stripFrameColour (1));
        const auto counts = processor.getCounts (ControlsTestProcessor::bypassId);
        EXPECT_EQ (counts.gestureBegins, 1);
        EXPECT_EQ (counts.gestureEnds, 1);
        EXPECT_EQ (counts.valueChanges, 1);

        // The parameter moves the switch too (a preset load or undo).
        bypass.setValueNotifyingHost (0.0f);
        testutil::runMessageLoopUntil ([&] { return ! sw.button->getToggleState(); }, 2000);
        EXPECT_EQ (centreOf (sw), testutil::stripFrameColour (0));

        // Under the pointer: alpha 0xe6.
        EXPECT_NEAR (centreOf (sw, true).getAlpha(), 0xe6, 1);
    }
}

TEST (ParamSwitch, WithoutAPictureItIsInvisibleButClickable)
{
    testutil::ScopedStripSource strips;
    ControlsTestProcessor processor;
    cmn::ParamSwitch sw (&processor, processor.getTestParameter (ControlsTestProcessor::bypassId), stripOf (9962));
    sw.setBounds (0, 0, 20, 20);
    EXPECT_EQ (centreOf (sw).getAlpha(), 0);
    sw.button->triggerClick();
    EXPECT_TRUE (testutil::runMessageLoopUntil ([&] { return normalisedOf (processor, ControlsTestProcessor::bypassId) == 1.0f; }, 2000));
}

// On a busy machine the message thread takes a click's press and release late, after the pointer
// has moved on: the events say the switch was pressed and released on it, the pointer is now
// elsewhere. Two such clicks in a row, the second held while the switch's own timer from the
// first (which it flashed, as no frame had shown it pressed) refreshes its state: both count.
TEST (ParamSwitch, EveryClickCountsWhenThePointerMovedOnBeforeItWasTaken)
{
    testutil::ScopedStripSource strips;
    strips.add (9963, testutil::makeStripPng (30, 20, 2, testutil::StripLayout::stacked));
    ControlsTestProcessor processor;
    auto& bypass = processor.getTestParameter (ControlsTestProcessor::bypassId);
    bypass.setValueNotifyingHost (0.0f);
    cmn::ParamSwitch sw (&processor, bypass, stripOf (9963));
    sw.setBounds (20, 20, 60, 40);
    sw.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    sw.setVisible (true);
    auto* peer = sw.getPeer();
    ASSERT_NE (peer, nullptr);
    testutil::runMessageLoopFor (100);

    // The pointer itself is far from the switch.
    juce::Desktop::setMousePosition ({ 1500, 1000 });
    ASSERT_FALSE (sw.getScreenBounds().contains (juce::Desktop::getMousePosition()));

    const auto on = sw.getLocalBounds().getCentre().toFloat();
    auto event = [&] (bool down, juce::Point<float> at)
    {
        juce::ModifierKeys::currentModifiers = down ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys::currentModifiers,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                juce::Time::currentTimeMillis());
    };

    processor.resetCounts();
    event (true, on); // the first click, taken in one go
    event (false, on);
    event (true, on); // the second one's press; a frame comes, then the switch's timer
    {
        juce::Image canvas (juce::Image::ARGB, sw.getWidth(), sw.getHeight(), true);
        juce::Graphics g (canvas);
        sw.button->paintEntireComponent (g, false);
    }
    testutil::runMessageLoopFor (300);
    event (false, on);
    testutil::runMessageLoopFor (50);

    EXPECT_EQ (processor.getCounts (ControlsTestProcessor::bypassId).valueChanges, 2) << "a click did not count";
    EXPECT_EQ (normalisedOf (processor, ControlsTestProcessor::bypassId), 0.0f) << "two clicks did not leave the switch as it was";
    EXPECT_FALSE (sw.button->getToggleState());

    // Dragged off the switch and released there, a press still clicks nothing.
    processor.resetCounts();
    const auto off = on + juce::Point<float> (200.0f, 200.0f);
    event (true, on);
    event (true, off);
    event (false, off);
    testutil::runMessageLoopFor (50);
    EXPECT_EQ (processor.getCounts (ControlsTestProcessor::bypassId).valueChanges, 0) << "a release off the switch clicked it";
}

TEST (ParamChoice, ListsTheChoicesAsItemsOneToThreeAndMapsTheIndex)
{
    ControlsTestProcessor processor;
    auto& parameter = processor.getTestParameter (ControlsTestProcessor::choiceId);
    cmn::ParamChoice choice (&processor, parameter, nullptr);
    choice.setBounds (0, 0, 120, 24);

    auto& box = *choice.comboBox;
    EXPECT_EQ (box.getBounds(), choice.getLocalBounds());
    EXPECT_EQ (box.getName(), ControlsTestProcessor::choiceId);
    ASSERT_EQ (box.getNumItems(), 3);
    const char* texts[] = { "One", "Two", "Three" };
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (box.getItemId (i), i + 1);
        EXPECT_EQ (box.getItemText (i), texts[i]);
    }
    EXPECT_EQ (box.getSelectedId(), 1);

    processor.resetCounts();
    box.setSelectedId (2); // what picking the second item does
    testutil::runMessageLoopFor (30);
    auto* asChoice = dynamic_cast<juce::AudioParameterChoice*> (&parameter);
    EXPECT_EQ (asChoice->getIndex(), 1);
    EXPECT_EQ (processor.getCounts (ControlsTestProcessor::choiceId).gestureBegins, 1);
    EXPECT_EQ (processor.getCounts (ControlsTestProcessor::choiceId).gestureEnds, 1);

    parameter.setValueNotifyingHost (parameter.convertTo0to1 (2.0f));
    EXPECT_TRUE (testutil::runMessageLoopUntil ([&] { return box.getSelectedId() == 3; }, 2000));
}

TEST (ParamChoice, AParameterThatIsNoChoiceGivesAnEmptyList)
{
    ControlsTestProcessor processor;
    cmn::ParamChoice choice (&processor, processor.getTestParameter (ControlsTestProcessor::continuousId), nullptr);
    EXPECT_EQ (choice.comboBox->getNumItems(), 0);
}

TEST (ParamSwitchAndChoice, TheTooltipIsOnTheWidgetThePointerRestsOn)
{
    ControlsTestProcessor processor;
    cmn::ParamSwitch sw (&processor, processor.getTestParameter (ControlsTestProcessor::bypassId), nullptr);
    cmn::ParamChoice choice (&processor, processor.getTestParameter (ControlsTestProcessor::choiceId), nullptr);
    sw.setTooltip ("Bypass");
    choice.setTooltip ("Input mode");

    // The tooltip window asks the component under the pointer: the widget, which covers the control.
    EXPECT_EQ (sw.getTooltip(), "Bypass");
    EXPECT_EQ (sw.button->getTooltip(), "Bypass");
    EXPECT_EQ (choice.getTooltip(), "Input mode");
    EXPECT_EQ (choice.comboBox->getTooltip(), "Input mode");
}

TEST (ParamControls, UnknownParameterIdsLeaveWorkingUnboundWidgets)
{
    ControlsTestProcessor processor;
    juce::AudioParameterBool stray ({ "no_such_id", 1 }, "Stray", false);
    juce::AudioParameterChoice strayChoice ({ "no_such_choice", 1 }, "Stray", { "a", "b" }, 0);
    cmn::ParamSwitch sw (&processor, stray, nullptr);
    cmn::ParamChoice choice (&processor, strayChoice, nullptr);

    sw.button->triggerClick();
    testutil::runMessageLoopFor (20);
    EXPECT_TRUE (sw.button->getToggleState());
    choice.comboBox->setSelectedId (2);
    EXPECT_EQ (choice.comboBox->getSelectedId(), 2);
}
} // namespace
