// The rotary knob: frames from the value, the two-position click, reset, the value bubble.
#include "controls/ParamRotaryKnob.h"
#include "tests/common/TestSupport.h"
#include "tests/controls/support/ControlsTestProcessor.h"
#include "tests/controls/support/MouseEvents.h"
#include "tests/controls/support/SyntheticStrips.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using testutil::ControlsTestProcessor;
using Knob = cmn::ParamRotaryKnob;

constexpr int knobStripId = 9950;
// 77 frames make 76 steps, which puts the middle of the range exactly on frame 38.
constexpr int knobFrames = 77;

/** A host component with one knob or more over a 77-frame synthetic strip, text boxes off as the
    product's panels have them. */
struct KnobFixture
{
    // The strip is registered before a knob can ask for its id.
    KnobFixture() { strips.add (knobStripId, testutil::makeStripPng (20, 20, knobFrames, testutil::StripLayout::stacked)); }

    // The active bubble is shared by the whole program, not held by the fixture. Without closing
    // it here, one left open by a test would outlive its host and show up in the next test.
    ~KnobFixture()
    {
        knobs.clear();
        cmn::closeActiveValuePopup();
    }

    // The returned reference stays valid when more knobs are added, because the vector moves the
    // owning pointers and not the knobs. It ends when the knob is erased.
    Knob& addKnob (const juce::String& paramId, bool withStrip = true, juce::Rectangle<int> imageArea = { 0, 0, 20, 20 })
    {
        auto strip = withStrip ? std::make_unique<cmn::ControlImageStrip> (knobStripId, juce::Rectangle<double> (0, 0, 0.1, 0.1), imageArea)
                               : nullptr;
        knobs.push_back (std::make_unique<Knob> (&processor, processor.getTestParameter (paramId), std::move (strip)));
        auto& knob = *knobs.back();
        // Must follow construction, since the knob's constructor picks a text box from the image
        // area, and a knob with a text box shows no bubble.
        knob.slider->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        // The new knob is already in the vector, hence the - 1: knobs stand at x = 40, 140, 240
        // and so on, each 60 x 60 with its centre at (30, 30), the point where press and release
        // click.
        knob.setBounds (40 + 100 * ((int) knobs.size() - 1), 100, 60, 60);
        host.addAndMakeVisible (knob);
        return knob;
    }

    // Converts the stored 0 to 1 figure to the parameter's own range, so that a continuous
    // parameter at its top end reads 20 and not 1.
    float valueOf (const char* id) { return processor.getTestParameter (id).convertFrom0to1 (processor.getTestParameter (id).getValue()); }

    // Calls the slider's handler directly, without a window or a real pointer. Nothing here makes
    // the slider count as hovered; the hover test needs PeerMouse for that.
    static void press (Knob& knob, int clicks = 1)
    {
        knob.slider->mouseDown (testutil::mouseEventAt (*knob.slider, { 30.0f, 30.0f }, clicks));
    }

    static void release (Knob& knob, int clicks = 1)
    {
        knob.slider->mouseUp (testutil::mouseEventAt (*knob.slider, { 30.0f, 30.0f }, clicks));
    }

    // Each frame of the synthetic strip has its own colour, so the centre pixel tells which frame
    // was drawn. The canvas starts clear, so the pixel's alpha also shows how strongly it was
    // drawn.
    static juce::Colour centreColour (Knob& knob)
    {
        juce::Image canvas (juce::Image::ARGB, knob.getWidth(), knob.getHeight(), true);
        juce::Graphics g (canvas);
        knob.paintEntireComponent (g, false);
        return canvas.getPixelAt (knob.getWidth() / 2, knob.getHeight() / 2);
    }

    // Members are destroyed from the last to the first, so the knobs go before the host, the
    // processor and the strips they use. Keep this order.
    testutil::ScopedStripSource strips;
    ControlsTestProcessor processor;
    juce::Component host;
    std::vector<std::unique_ptr<Knob>> knobs;
};

// Looks only at direct children, which is enough because the bubble is added to the knob's parent.
int popupsIn (juce::Component& host)
{
    int n = 0;
    for (auto* c : host.getChildren())
        n += dynamic_cast<Knob::PopupDisplayComponent*> (c) != nullptr ? 1 : 0;
    return n;
}

TEST (ParamRotaryKnob, FrameFollowsTheProportionRoundedUp)
{
    KnobFixture f;
    f.host.setBounds (0, 0, 400, 300);
    auto& knob = f.addKnob (ControlsTestProcessor::continuousId);
    ASSERT_EQ (knob.strip->getNumFrames(), knobFrames);

    // The frame is the proportion times 76, rounded up: 0.001 gives 0.076 and so frame 1, 0.5
    // gives exactly 38, and a tenth of a step more gives 38.1 and so frame 39. Only the very
    // bottom of the range shows frame 0.
    const struct
    {
        double proportion;
        int frame;
    } cases[] = { { 0.0, 0 }, { 0.001, 1 }, { 0.5, 38 }, { 0.5 + 0.1 / 76.0, 39 }, { 1.0, 76 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.proportion);
        // The continuous parameter runs from 0 to 20, so a proportion of 0.5 is the value 10. The
        // synchronous notification means the knob can be painted at once.
        knob.slider->setValue (20.0 * c.proportion, juce::sendNotificationSync);
        EXPECT_EQ (KnobFixture::centreColour (knob), testutil::stripFrameColour (c.frame));
    }
}

TEST (ParamRotaryKnob, TwoPositionKnobTogglesOnceAClickAndNeverDrags)
{
    KnobFixture f;
    auto& knob = f.addKnob (ControlsTestProcessor::toggleId);
    ASSERT_TRUE (knob.isTwoPosition());

    // Starting from 0, three clicks give 1, 0, 1. The counts are reset before each click, so they
    // belong to that click alone.
    for (float expected : { 1.0f, 0.0f, 1.0f })
    {
        SCOPED_TRACE (expected);
        f.processor.resetCounts();
        KnobFixture::press (knob);
        // A drag far up and right would turn an ordinary knob to its end.
        knob.slider->mouseDrag (testutil::mouseEventAt (*knob.slider, { 300.0f, -300.0f }));
        KnobFixture::release (knob);
        testutil::runMessageLoopUntil ([&] { return f.valueOf (ControlsTestProcessor::toggleId) == expected; }, 2000);
        // Runs on a little after the expected value has arrived, so that a second change queued
        // behind the first would still be counted below.
        testutil::runMessageLoopFor (30);

        EXPECT_EQ (f.valueOf (ControlsTestProcessor::toggleId), expected);
        const auto counts = f.processor.getCounts (ControlsTestProcessor::toggleId);
        // Exactly one begin, one end and one change make the click a single edit for the host; the
        // drag between press and release must add nothing.
        EXPECT_EQ (counts.gestureBegins, 1);
        EXPECT_EQ (counts.gestureEnds, 1);
        EXPECT_EQ (counts.valueChanges, 1);
    }

    // The continuous knob is not a two-position one and drags.
    auto& level = f.addKnob (ControlsTestProcessor::continuousId);
    EXPECT_FALSE (level.isTwoPosition());
    KnobFixture::press (level);
    // 330 pixels upwards from the press point at y = 30 is far enough to reach the upper end,
    // where the value is held at 20.
    level.slider->mouseDrag (testutil::mouseEventAt (*level.slider, { 30.0f, -300.0f }));
    KnobFixture::release (level);
    EXPECT_EQ (f.valueOf (ControlsTestProcessor::continuousId), 20.0f);
}

TEST (ParamRotaryKnob, DoubleClickResetsToTheDefault)
{
    KnobFixture f;
    auto& level = f.addKnob (ControlsTestProcessor::continuousId);
    level.slider->setValue (12.0, juce::sendNotificationSync);
    ASSERT_EQ (f.valueOf (ControlsTestProcessor::continuousId), 12.0f);

    // Replays the order in which a real double click arrives: a full single click, then a press
    // and release with a click count of 2, then the double-click call. The loop runs in between so
    // that queued work from the first click is done before the second.
    auto doubleClick = [] (Knob& knob)
    {
        KnobFixture::press (knob, 1);
        KnobFixture::release (knob, 1);
        testutil::runMessageLoopFor (20);
        KnobFixture::press (knob, 2);
        KnobFixture::release (knob, 2);
        knob.slider->mouseDoubleClick (testutil::mouseEventAt (*knob.slider, { 30.0f, 30.0f }, 2));
        testutil::runMessageLoopFor (20);
    };

    doubleClick (level);
    // 5 is the parameter's default. Starting from 12 makes the reset visible.
    EXPECT_EQ (f.valueOf (ControlsTestProcessor::continuousId), 5.0f);

    // Two positions: the first click of the pair toggles, the double click resets to 0.
    auto& toggle = f.addKnob (ControlsTestProcessor::toggleId);
    f.processor.resetCounts();
    doubleClick (toggle);
    EXPECT_EQ (f.valueOf (ControlsTestProcessor::toggleId), 0.0f);
    // The two changes are 0 to 1 by the first click and 1 back to 0. The end value alone would
    // look the same if nothing had happened.
    EXPECT_EQ (f.processor.getCounts (ControlsTestProcessor::toggleId).valueChanges, 2);
}

TEST (ParamRotaryKnob, PressShowsTheValueBubbleAboveTheKnobUntilTheDelayAfterRelease)
{
    KnobFixture f;
    f.host.setBounds (0, 0, 400, 300);
    auto& knob = f.addKnob (ControlsTestProcessor::continuousId);
    // Shortens the default wait of 2000 ms. It has to be set before the release, which starts the
    // countdown.
    knob.popupHideDelayMs = 60;

    KnobFixture::press (knob);
    auto* popup = cmn::activeValuePopup();
    ASSERT_NE (popup, nullptr);
    EXPECT_EQ (popup->knob.getComponent(), &knob);
    // The bubble is a child of the knob's parent, not of the knob, so it can extend beyond the
    // knob's bounds.
    EXPECT_EQ (popup->getParentComponent(), &f.host);
    EXPECT_TRUE (popup->isVisible());
    EXPECT_EQ (popup->valueLabel.getText(), "5.0 dB");
    // Compares the bubble's centre and not its bottom edge, because its bounds reach over the
    // knob's top edge.
    EXPECT_LT (popup->getBounds().getCentreY(), knob.getY()); // above, its arrow pointing down at the knob
    EXPECT_FALSE (popup->isTimerRunning()); // held while the mouse is down

    // Turning the knob while the bubble is up updates it.
    knob.slider->setValue (7.5, juce::sendNotificationSync);
    // Read without running the message loop: the text must follow a value change synchronously.
    EXPECT_EQ (popup->valueLabel.getText(), "7.5 dB");

    KnobFixture::release (knob);
    EXPECT_TRUE (popup->isTimerRunning());
    // From here on the popup pointer must not be used, as the bubble may be gone. The checks ask
    // activeValuePopup and the host's children instead.
    EXPECT_TRUE (testutil::runMessageLoopUntil ([] { return cmn::activeValuePopup() == nullptr; }, 2000));
    EXPECT_EQ (popupsIn (f.host), 0);
}

TEST (ParamRotaryKnob, BubbleCloses2000MsAfterReleaseByDefault)
{
    KnobFixture f;
    auto& knob = f.addKnob (ControlsTestProcessor::continuousId);
    ASSERT_EQ (knob.popupHideDelayMs, 2000);

    KnobFixture::press (knob);
    KnobFixture::release (knob);
    // Checks the delay from both sides: still open after about 1000 ms, closed within another
    // 3000. The wide margins keep a slow machine from failing the test.
    testutil::runMessageLoopFor (1000);
    EXPECT_NE (cmn::activeValuePopup(), nullptr);
    EXPECT_TRUE (testutil::runMessageLoopUntil ([] { return cmn::activeValuePopup() == nullptr; }, 3000));
}

TEST (ParamRotaryKnob, AnotherKnobsPressReplacesTheBubbleAndItKeepsItsOwnValue)
{
    KnobFixture f;
    auto& a = f.addKnob (ControlsTestProcessor::continuousId);
    auto& b = f.addKnob (ControlsTestProcessor::toggleId);

    KnobFixture::press (a);
    KnobFixture::release (a);
    ASSERT_NE (cmn::activeValuePopup(), nullptr);
    // A copy of the text, taken while A's bubble still stands after the release, to compare with
    // once B has moved.
    const auto textOfA = cmn::activeValuePopup()->valueLabel.getText();

    // A preset load moves B: A's bubble keeps A's value.
    b.slider->setValue (1.0, juce::sendNotificationSync);
    EXPECT_EQ (cmn::activeValuePopup()->valueLabel.getText(), textOfA);

    KnobFixture::press (b);
    ASSERT_NE (cmn::activeValuePopup(), nullptr);
    // The press on B must both retarget the bubble and remove A's: the count of 1 below would be 2
    // if the old one stayed in the host.
    EXPECT_EQ (cmn::activeValuePopup()->knob.getComponent(), &b);
    EXPECT_EQ (popupsIn (f.host), 1);
    KnobFixture::release (b);

    // Destroying any knob closes the bubble.
    f.knobs.erase (f.knobs.begin());
    EXPECT_EQ (cmn::activeValuePopup(), nullptr);
    EXPECT_EQ (popupsIn (f.host), 0);
}

// A number typed into the bubble sets the value, held to the range; text that is no number sets
// nothing (the parameter's conversion would read it as 0). After Return the bubble shows the
// knob's value as always, also when the text changed nothing, never the typed text.
TEST (ParamRotaryKnob, TypingInTheBubbleSetsTheValueAndItShowsTheKnobsValue)
{
    struct Row
    {
        float start;
        const char* typed;
        float value;
        const char* shown;
    };
    // Start values matter. "abc" from 5 shows that the text is not read as 0, and from 0 that the
    // typed text is not left standing. "1e9" from 20 is held to 20, so the value does not change,
    // yet the text must. "-7" is held to 0, and " 8 dB" is accepted with its space and unit.
    const Row rows[] = {
        { 0.0f, "abc", 0.0f, "0.0 dB" },   { 20.0f, "1e9", 20.0f, "20.0 dB" }, { 5.0f, "abc", 5.0f, "5.0 dB" },
        { 5.0f, "nan", 5.0f, "5.0 dB" },   { 5.0f, "inf", 5.0f, "5.0 dB" },    { 5.0f, "", 5.0f, "5.0 dB" },
        { 5.0f, "-7", 0.0f, "0.0 dB" },    { 5.0f, "12.5", 12.5f, "12.5 dB" }, { 5.0f, " 8 dB", 8.0f, "8.0 dB" },
        { 5.0f, "5", 5.0f, "5.0 dB" },
    };

    KnobFixture f;
    auto& knob = f.addKnob (ControlsTestProcessor::continuousId);
    auto& parameter = f.processor.getTestParameter (ControlsTestProcessor::continuousId);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.start) + " then \"" + row.typed + "\"");
        knob.slider->setValue (row.start, juce::sendNotificationSync);
        // Lets pending updates from setting the start value finish before the row's own steps
        // begin.
        testutil::runMessageLoopFor (20);
        ASSERT_EQ (f.valueOf (ControlsTestProcessor::continuousId), row.start);

        // A full click, not just a press: the release starts the countdown, so the timer check
        // below shows that opening the editor halts it.
        KnobFixture::press (knob);
        KnobFixture::release (knob);
        auto* popup = cmn::activeValuePopup();
        ASSERT_NE (popup, nullptr);
        popup->valueLabel.showEditor();
        auto* editor = popup->valueLabel.getCurrentTextEditor();
        ASSERT_NE (editor, nullptr);
        EXPECT_FALSE (popup->isTimerRunning()); // the countdown waits for the editor
        editor->setText (row.typed, false);
        editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)); // handled on a later turn
        // The same bubble must survive the edit, because its label is read again below. When the
        // editor closes, the countdown starts anew.
        ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return popup->valueLabel.getCurrentTextEditor() == nullptr; }, 2000));
        EXPECT_TRUE (popup->isTimerRunning());
        testutil::runMessageLoopFor (20);

        EXPECT_EQ (popup->valueLabel.getText(), row.shown);
        EXPECT_EQ (f.valueOf (ControlsTestProcessor::continuousId), row.value);
        // Checks the stored 0 to 1 figure itself, which must not become NaN or infinite from text
        // such as "nan" or "inf".
        EXPECT_TRUE (std::isfinite (parameter.getValue()));
        // Each row begins with no bubble, so its press opens a new one and nothing carries over
        // from the row before.
        cmn::closeActiveValuePopup();
    }
}

// Every pixel the bubble paints fully takes the click (the bubble or its text), so a click on its
// rim or arrow opens its editor; every pixel it leaves clear lets the click through to the knob
// or host under it.
TEST (ParamRotaryKnob, TheBubbleTakesClicksExactlyWhereItIsDrawn)
{
    KnobFixture f;
    f.host.setBounds (0, 0, 400, 300);
    f.host.setVisible (true); // hit tests find only visible components
    auto& knob = f.addKnob (ControlsTestProcessor::continuousId);
    KnobFixture::press (knob);
    KnobFixture::release (knob);
    auto* popup = cmn::activeValuePopup();
    ASSERT_NE (popup, nullptr);
    // The bubble's bounds reach over the knob's top edge.
    ASSERT_TRUE (popup->getBounds().intersects (knob.getBounds()));

    // Starts transparent, so after painting the alpha of each pixel says whether the bubble drew
    // there. Calling paint directly leaves out child components such as the label.
    juce::Image drawn (juce::Image::ARGB, popup->getWidth(), popup->getHeight(), true);
    {
        juce::Graphics g (drawn);
        popup->paint (g);
    }

    // Both kinds of pixel are counted and must be plentiful. Otherwise an empty or fully filled
    // picture could pass without testing one of the two directions.
    int opaque = 0, clear = 0;
    std::vector<juce::String> wrong;
    for (int y = 0; y < drawn.getHeight(); ++y)
        for (int x = 0; x < drawn.getWidth(); ++x)
        {
            const auto alpha = drawn.getPixelAt (x, y).getAlpha();
            if (alpha != 0 && alpha != 0xff)
                continue; // the outline's smoothed edge
            // The host expects its own coordinates, so the bubble's position is added: with the
            // bubble at (50, 40), its pixel (3, 2) is asked for at (53, 42). A hit on the label
            // counts as the bubble, since the label lies inside it.
            auto* hit = f.host.getComponentAt (popup->getPosition() + juce::Point<int> (x, y));
            const bool onBubble = hit == popup || hit == &popup->valueLabel;
            (alpha == 0xff ? opaque : clear)++;
            // A mismatch in either direction is recorded, but at most five are kept so that the
            // failure message stays readable.
            if (onBubble != (alpha == 0xff) && wrong.size() < 5)
                wrong.push_back (juce::String (x) + "," + juce::String (y) + (onBubble ? " clear but taken" : " drawn but passed"));
        }
    EXPECT_GT (opaque, 1000);
    EXPECT_GT (clear, 1000);
    EXPECT_TRUE (wrong.empty()) << juce::StringArray (wrong.data(), (int) wrong.size()).joinIntoString ("; ");

    // What the bubble takes outside its text opens the text for typing.
    popup->mouseUp (testutil::mouseEventAt (*popup, { 20.0f, 20.0f }));
    EXPECT_NE (popup->valueLabel.getCurrentTextEditor(), nullptr);
}

TEST (ParamRotaryKnob, DecimalPlacesAreZeroFromARangeEndOf11)
{
    // Parameters outside the test tree: the knob's attachment binds nothing, so no text
    // conversion hides the slider's own decimal places.
    ControlsTestProcessor processor;
    // The parameters are declared before the knobs that refer to them, and so outlive them.
    juce::AudioParameterFloat to20 ({ "not_bound_20", 1 }, "A", { 0.0f, 20.0f }, 1.0f);
    juce::AudioParameterFloat to10point5 ({ "not_bound_105", 1 }, "B", { 0.0f, 10.5f }, 1.0f);
    juce::AudioParameterFloat to11 ({ "not_bound_11", 1 }, "C", { 0.0f, 11.0f }, 1.0f);

    Knob a (&processor, to20, nullptr);
    Knob b (&processor, to10point5, nullptr);
    Knob c (&processor, to11, nullptr);
    // A range end of 20 or 11 gives whole numbers, and 10.5 still gives decimals, so the switch
    // lies above 10.5 and not above 11. With no decimals 3.25 reads "3"; the 10.5 knob must keep
    // at least two to give 3.25 back.
    EXPECT_EQ (a.slider->getNumDecimalPlacesToDisplay(), 0);
    EXPECT_EQ (a.slider->getTextFromValue (3.25), "3");
    EXPECT_GT (b.slider->getNumDecimalPlacesToDisplay(), 0);
    EXPECT_EQ (b.slider->getTextFromValue (3.25).getDoubleValue(), 3.25);
    EXPECT_EQ (c.slider->getNumDecimalPlacesToDisplay(), 0);

    // Unbound but working: the slider moves and nothing breaks.
    a.slider->setValue (7.0);
    EXPECT_EQ (a.slider->getValue(), 7.0);
}

TEST (ParamRotaryKnob, TextBoxSideFollowsTheImageAreaAndSuppressesTheBubble)
{
    KnobFixture f;
    // The position of the image area picks the side: at the origin or moved down only, the text
    // box goes below; moved right by 8 and down by 2, it goes to the right.
    const struct
    {
        juce::Rectangle<int> imageArea;
        juce::Slider::TextEntryBoxPosition expected;
    } cases[] = { { { 0, 0, 20, 20 }, juce::Slider::TextBoxBelow }, { { 0, 8, 20, 20 }, juce::Slider::TextBoxBelow },
                  { { 8, 2, 20, 20 }, juce::Slider::TextBoxRight } };

    for (const auto& c : cases)
    {
        // Built directly, because addKnob would switch off the text box that is being tested here.
        cmn::ParamRotaryKnob knob (&f.processor, f.processor.getTestParameter (ControlsTestProcessor::continuousId),
                                   std::make_unique<cmn::ControlImageStrip> (knobStripId, juce::Rectangle<double>(), c.imageArea));
        EXPECT_EQ (knob.slider->getTextBoxPosition(), c.expected);
        f.host.addAndMakeVisible (knob);
        KnobFixture::press (knob);
        // With a text box the value is already in view, so the press opens no bubble.
        EXPECT_EQ (cmn::activeValuePopup(), nullptr);
        KnobFixture::release (knob);
    }

    // No strip: no text box, so a press shows the bubble.
    auto& plain = f.addKnob (ControlsTestProcessor::continuousId, false);
    EXPECT_EQ (plain.slider->getTextBoxPosition(), juce::Slider::NoTextBox);
    KnobFixture::press (plain);
    EXPECT_NE (cmn::activeValuePopup(), nullptr);
    KnobFixture::release (plain);
}

TEST (ParamRotaryKnob, KeepsItsTooltip)
{
    KnobFixture f;
    auto& knob = f.addKnob (ControlsTestProcessor::continuousId);
    knob.setTooltip ("Gain");
    EXPECT_EQ (knob.getTooltip(), "Gain");
    // The tooltip stays on the knob and is not copied to the slider inside it.
    EXPECT_EQ (knob.slider->getTooltip(), "");
}

TEST (ParamRotaryKnob, HoverDrawsTheFrameAtAlphaE6)
{
    KnobFixture f;
    f.host.setBounds (100, 100, 300, 250);
    // Hovering needs a real window: PeerMouse is given the host, so the host has to be on the
    // desktop and showing before the pointer is moved.
    f.host.addToDesktop (0);
    f.host.setVisible (true);
    auto& knob = f.addKnob (ControlsTestProcessor::continuousId);
    testutil::runMessageLoopUntil ([&] { return f.host.isShowing() && f.host.getPeer() != nullptr; });

    testutil::PeerMouse mouse (f.host);
    mouse.moveTo (knob.getBounds().getCentre());
    EXPECT_TRUE (testutil::runMessageLoopUntil ([&] { return knob.slider->isMouseOver (true); }, 2000));
    // 0xe6 is 230 of 255, about 90 percent. Since the canvas behind starts clear, the painted
    // pixel's alpha shows the same figure, give or take 1.
    EXPECT_EQ (knob.slider->getFrameAlpha(), 0xe6);
    EXPECT_NEAR (KnobFixture::centreColour (knob).getAlpha(), 0xe6, 1); // the renderer's own rounding

    mouse.leave();
    EXPECT_TRUE (testutil::runMessageLoopUntil ([&] { return ! knob.slider->isMouseOver (true); }, 2000));
    // Once the pointer has left, the frame is drawn at full strength again, so the dimming is tied
    // to hovering and does not stick.
    EXPECT_EQ (KnobFixture::centreColour (knob).getAlpha(), 0xff);
    f.host.removeFromDesktop();
}
} // namespace
