// The shared test processor: one parameter of each kind, bound through its attachment factories.
#include "tests/controls/support/ControlsTestProcessor.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
using testutil::ControlsTestProcessor;

// Checks the shared processor from both ends: the parameters looked up by id have the expected
// type, range and choices, and a button bound through createButtonAttachment() drives its
// parameter. The attachment is declared after the button, so it is destroyed first, while the
// button it listens to still exists.
TEST (ControlsTestProcessor, HoldsOneParameterOfEachKindAndBindsToThem)
{
    ControlsTestProcessor processor;

    const auto& toggle = processor.getTestParameter (ControlsTestProcessor::toggleId).getNormalisableRange();
    EXPECT_EQ (toggle.start, 0.0f);
    EXPECT_EQ (toggle.end, 1.0f);
    EXPECT_EQ (toggle.interval, 1.0f);
    auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&processor.getTestParameter (ControlsTestProcessor::choiceId));
    ASSERT_NE (choice, nullptr);
    EXPECT_EQ (choice->choices, juce::StringArray ({ "One", "Two", "Three" }));
    EXPECT_EQ (processor.getTestParameter (ControlsTestProcessor::continuousId).getNormalisableRange().end, 20.0f);
    EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (&processor.getTestParameter (ControlsTestProcessor::bypassId)), nullptr);

    juce::ToggleButton button;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> attachment (
        processor.createButtonAttachment (ControlsTestProcessor::bypassId, button));
    button.triggerClick();
    // triggerClick() only posts the click, so the message loop has to run before the parameter
    // moves from 0 to 1.
    testutil::runMessageLoopUntil ([&] { return processor.getTestParameter (ControlsTestProcessor::bypassId).getValue() > 0.5f; });
    EXPECT_EQ (processor.getTestParameter (ControlsTestProcessor::bypassId).getValue(), 1.0f);
    const auto counts = processor.getCounts (ControlsTestProcessor::bypassId);
    // One click is one complete edit for a host: a gesture begin, a single value change and a
    // gesture end.
    EXPECT_EQ (counts.gestureBegins, 1);
    EXPECT_EQ (counts.gestureEnds, 1);
    EXPECT_EQ (counts.valueChanges, 1);

    EXPECT_EQ (processor.createEditor(), nullptr);
}
} // namespace
