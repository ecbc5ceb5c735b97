/*
 * Drives single settings rows without a dialog around them. The row tests build a row, give it
 * bounds and then feed it combo selections or hand-made mouse events by calling its handlers
 * directly. They check what reaches the row's callback or value, also when the change comes
 * through a row made with clone(). Clicks and some notifications arrive through the message loop,
 * so the tests run that loop before looking at the outcome. The last test treats the level meter
 * in the same way and calls timerCallback() by hand.
 */
#include "editor/DeviceManagerLevelMeter.h"
#include "editor/PropertyRows.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
// The component is both the event's target and its origin, and press and release share one
// position, so a handler sees a plain click without a drag. The position is relative to the
// component but not limited to its bounds.
juce::MouseEvent clickAt (juce::Component& c, int x, int y)
{
    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> p ((float) x, (float) y);
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, juce::ModifierKeys(),
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, p, now, 1, false);
}

// Finds the item by its shown text, so a test need not know the ids. The notification is
// synchronous: listeners have run when this returns. A text that is not in the list leaves the box
// as it was.
void choose (juce::ComboBox& box, const juce::String& text)
{
    for (int i = 0; i < box.getNumItems(); ++i)
        if (box.getItemText (i) == text)
            box.setSelectedId (box.getItemId (i), juce::sendNotificationSync);
}
} // namespace

TEST (PropertyRows, AChoiceRowTellsOnlyTextsOtherThanItsInitialOne)
{
    const juce::StringArray rates { "44100", "48000", "96000" };
    juce::StringArray told;
    cmn::CallbackComboProperty row ("Sample Rate", rates, "48000", [&] (const juce::String& t) { told.add (t); });
    row.setBounds (0, 0, 600, 32);
    // The combo box gets the right half of the row: 600 / 2 = 300.
    EXPECT_EQ (row.getComboBox().getBounds(), juce::Rectangle<int> (300, 0, 300, 32));
    EXPECT_EQ (row.getComboBox().getProperties()["Style"].toString(), "Inspector");

    testutil::runMessageLoopFor (50); // the notification after construction
    EXPECT_TRUE (told.isEmpty());

    // Texts are compared with the initial one, not with the last one chosen: "44100" is told,
    // while the step back to "48000" stays silent although it is a change.
    choose (row.getComboBox(), "44100");
    choose (row.getComboBox(), "48000");
    EXPECT_EQ (told, juce::StringArray ("44100"));

    // An initial text that is not an item: shown with nothing selected; every item is news.
    juce::StringArray toldOther;
    cmn::CallbackComboProperty other ("Buffer", rates, "22050", [&] (const juce::String& t) { toldOther.add (t); });
    testutil::runMessageLoopFor (50);
    EXPECT_EQ (other.getComboBox().getText(), "22050");
    EXPECT_EQ (other.getComboBox().getSelectedId(), 0);
    choose (other.getComboBox(), "48000");
    EXPECT_EQ (toldOther, juce::StringArray ("48000"));
}

TEST (PropertyRows, TheTestButtonRowSharesTheValueAreaAndItsCopyHasNoButton)
{
    juce::AudioDeviceManager deviceManager;
    cmn::CallbackComboPropertyWithTestButton row ("Output Device", { "A", "B" }, "A", [] (const juce::String&) {},
                                                  deviceManager);
    row.setBounds (0, 0, 600, 32);
    // The value area of 300 is split: 230 for the box, which ends at 530, then a gap of 8, the
    // button from 538 to 592 and 8 left over. The button is centred in height: (32 - 22) / 2 = 5.
    EXPECT_EQ (row.getComboBox().getBounds(), juce::Rectangle<int> (300, 0, 230, 32));
    EXPECT_EQ (row.getTestButton().getBounds(), juce::Rectangle<int> (538, 5, 54, 22));
    EXPECT_EQ (row.getTestButton().getButtonText(), "Test");
    row.getTestButton().triggerClick(); // no device open: nothing happens
    testutil::runMessageLoopFor (20);

    auto copy = row.clone();
    EXPECT_NE (dynamic_cast<cmn::CallbackComboProperty*> (copy.get()), nullptr);
    EXPECT_EQ (dynamic_cast<cmn::CallbackComboPropertyWithTestButton*> (copy.get()), nullptr);
    EXPECT_EQ (copy->getName(), "Output Device");
}

TEST (PropertyRows, AnOnOffRowFlipsOnlyFromItsRightHalf)
{
    cmn::PropertiesPanel::BoolComponent row ("Show all rates", false, { "Off", "On" });
    row.setBounds (0, 0, 600, 32);

    // The halves meet at x = 300, so 100 is on the name's side and 450 on the value's side.
    EXPECT_FALSE (row.hitTest (100, 10));
    EXPECT_TRUE (row.hitTest (450, 10));
    row.mouseUp (clickAt (row, 450, 10));
    EXPECT_TRUE ((bool) row.getValue().getValue());

    // The copy shares the state.
    auto copy = row.clone();
    auto* copied = dynamic_cast<cmn::PropertiesPanel::BoolComponent*> (copy.get());
    ASSERT_NE (copied, nullptr);
    copied->setBounds (0, 0, 600, 32);
    // The first click left the state on, so a click on the copy turns it off, and the original row
    // has to show that.
    copied->mouseUp (clickAt (*copied, 450, 10));
    EXPECT_FALSE ((bool) row.getValue().getValue());

    // Disabled: clicks pass through.
    juce::Component parent;
    parent.addAndMakeVisible (row);
    // Only the parent is disabled. juce::Component::isEnabled() also takes the parents into
    // account, so the row counts as disabled too.
    parent.setEnabled (false);
    EXPECT_FALSE (row.hitTest (450, 10));
    parent.removeChildComponent (&row);
}

TEST (PropertyRows, AChannelRowTellsItsToggleAlsoWhenACopyChangesIt)
{
    std::vector<bool> toggles;
    cmn::ChannelToggleProperty row ("Input 1", false, [&] (bool on) { toggles.push_back (on); });
    EXPECT_EQ (row.getPreferredHeight(), 28);
    row.setBounds (0, 0, 600, 28);

    row.mouseUp (clickAt (row, 450, 10));
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return toggles.size() == 1; }, 2000));
    EXPECT_TRUE (toggles[0]);

    auto copy = row.clone();
    EXPECT_EQ (dynamic_cast<cmn::ChannelToggleProperty*> (copy.get()), nullptr); // a plain on/off row
    copy->setBounds (0, 0, 600, 28);
    // The state is on from the first click, so this one must reach the original's callback as off.
    copy->mouseUp (clickAt (*copy, 450, 10));
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return toggles.size() == 2; }, 2000));
    EXPECT_FALSE (toggles[1]);
}

TEST (PropertyRows, AnActionRowRunsOnRelease)
{
    int runs = 0;
    cmn::PropertiesPanel::ActionComponent row ([&] { ++runs; }, "+", "Show more channels", true, false);
    EXPECT_TRUE (row.fullWidth);
    row.setBounds (0, 0, 600, 32);
    row.mouseEnter (clickAt (row, 10, 10));
    EXPECT_TRUE (row.isHovered);
    // The point lies outside the 600 x 32 row, yet the action runs: the place of the release does
    // not matter.
    row.mouseUp (clickAt (row, 700, 90)); // released after dragging off it
    EXPECT_EQ (runs, 1);

    auto copy = row.clone();
    copy->mouseUp (clickAt (*copy, 10, 10));
    EXPECT_EQ (runs, 2);
    EXPECT_EQ (copy->getName(), "Show more channels");
}

TEST (PropertyRows, TheLevelMeterShowsTheCubeRootOfTheLevelWhileShowing)
{
    float level = 0.125f;
    cmn::DeviceManagerLevelMeter meter ([&] { return level; });
    // The cube root of 0.125 is 0.5, which is 100 of 200 pixels.
    EXPECT_FLOAT_EQ (cmn::DeviceManagerLevelMeter::filledWidth (200.0f, 0.125f), 100.0f);
    EXPECT_EQ (cmn::DeviceManagerLevelMeter::filledWidth (200.0f, 0.0f), 0.0f);

    meter.timerCallback(); // not showing: stays 0
    EXPECT_EQ (meter.getLevel(), 0.0f);

    meter.setBounds (0, 0, 200, 8);
    // A JUCE component counts as showing only when it is visible and has a window, so both calls
    // are needed before the tick.
    meter.addToDesktop (0);
    meter.setVisible (true);
    meter.timerCallback();
    EXPECT_EQ (meter.getLevel(), 0.125f);

    level = 0.1255f; // within 0.002: kept
    meter.timerCallback();
    EXPECT_EQ (meter.getLevel(), 0.125f);
    level = 0.0f; // silence always shows
    meter.timerCallback();
    EXPECT_EQ (meter.getLevel(), 0.0f);
    meter.removeFromDesktop();
}
