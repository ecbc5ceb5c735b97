// Full-window dialogs, message boxes and the processor's dialog services over a stand-in editor.
#include "controls/FullClientDialog.h"
#include "app/services/AppAdapter.h"
#include "tests/controls/DialogTestSupport.h"

#include <gtest/gtest.h>

using namespace dialogtest;
using cmn::FullClientDialog;

namespace
{
juce::WeakReference<FullClientDialog> show (juce::Component& parent, juce::Component* content, bool dismiss = true,
                                            bool outside = false, float dim = 0.5f)
{
    return cmn::showFullClientDialog (&parent, "Test", content, dismiss, outside, dim);
}

/** The message box of an open dialog, or null. */
FullClientDialog::MessageBox* boxOf (FullClientDialog* dialog)
{
    return dialog != nullptr ? dynamic_cast<FullClientDialog::MessageBox*> (dialog->getContent()) : nullptr;
}
} // namespace

//==============================================================================
TEST (Dialogs, SmallContentIsCentredFramedAndLeavesTheEditorAlone)
{
    EditorFixture f;
    // With a ratio set, an unwanted resize would show up as a changed width or height in the
    // checks below.
    f.editor->aspectRatio = 1000.0 / 596.0;
    auto dialog = show (*f.editor, makeContent (300, 200));
    ASSERT_NE (dialog.get(), nullptr);
    auto& d = *dialog.get();

    EXPECT_EQ (d.getName(), "Test");
    EXPECT_EQ (d.getBounds(), juce::Rectangle<int> (0, 0, 1000, 596));
    // Centred in 1000x596: (1000 - 300) / 2 = 350 and (596 - 200) / 2 = 198.
    EXPECT_EQ (d.getContent()->getBounds(), juce::Rectangle<int> (350, 198, 300, 200));
    ASSERT_NE (d.getDismissButton(), nullptr);
    // The 28-pixel button lies inside the content's top-right corner: its left edge is 350 + 300 -
    // 28 = 622.
    EXPECT_EQ (d.getDismissButton()->getBounds(), juce::Rectangle<int> (622, 198, 28, 28));
    EXPECT_EQ (d.getDismissButton()->getTooltip(), "Dismiss");
    // The frame is the content grown by 20 on each side; the outline path below is the content
    // grown by 4.5, so 350 becomes 345.5 and 300 becomes 309.
    EXPECT_EQ (d.getFrame(), juce::Rectangle<int> (330, 178, 340, 240));
    EXPECT_EQ (d.getFramePath().getBounds(), juce::Rectangle<float> (345.5f, 193.5f, 309.0f, 209.0f));
    EXPECT_TRUE (d.isCurrentlyModal());

    EXPECT_EQ (f.editor->getBounds().getWidth(), 1000);
    EXPECT_EQ (f.editor->getBounds().getHeight(), 596);
    // The flag is not even rewritten with its old value, and a saved width of -1 means this dialog
    // has no size to give back.
    EXPECT_EQ (f.editor->flagWrites, 0);
    EXPECT_EQ (d.getSavedEditorWidth(), -1);

    ASSERT_TRUE (closeAndWait (dialog));
    EXPECT_EQ (openDialogs (*f.editor).size(), 0);
    EXPECT_EQ (f.editor->compactSizeUpdates, 0);
}

TEST (Dialogs, TallContentEnlargesTheEditorAtItsAspectRatioAndGivesTheSizeBack)
{
    EditorFixture f;
    f.editor->aspectRatio = 1000.0 / 596.0;
    auto dialog = show (*f.editor, makeContent (600, 700));

    // The content needs 700 + 50 = 750 in height, and the ratio then sets the width: 750 * 1000 /
    // 596 = 1258.4, cut to 1258. The 650 needed across already fits.
    EXPECT_EQ (f.editor->getWidth(), 1258);
    EXPECT_EQ (f.editor->getHeight(), 750);
    EXPECT_TRUE (f.editor->dialogShowing);
    EXPECT_EQ (dialog->getBounds(), juce::Rectangle<int> (0, 0, 1258, 750));

    ASSERT_TRUE (closeAndWait (dialog));
    EXPECT_EQ (f.editor->getWidth(), 1000);
    EXPECT_EQ (f.editor->getHeight(), 596);
    EXPECT_FALSE (f.editor->dialogShowing);
    // The compact size is updated once, when the old size comes back; a dialog that never enlarged
    // the editor leaves this count at 0.
    EXPECT_EQ (f.editor->compactSizeUpdates, 1);
}

TEST (Dialogs, EnlargementTable)
{
    struct Case
    {
        int cw, ch;
        double ratio;
        int expectW, expectH, contentX;
    };
    // In the first row the height needed is 350, so 596 stays and the ratio fixes the width at
    // 1000. Centring would put the content at (1000 - 1200) / 2 = -100, and the lower limit of 20
    // applies instead. In the last row 951 + 50 = 1001 is one pixel too wide, so the editor grows
    // by one.
    const Case cases[] = {
        { 1200, 300, 1000.0 / 596.0, 1000, 596, 20 }, // the ratio keeps the width; content overhangs
        { 1200, 300, 0.0, 1250, 596, 25 },            // no ratio: content + 50
        { 950, 546, 0.0, 1000, 596, 25 },             // exactly fits
        { 951, 200, 0.0, 1001, 596, 25 },
    };

    for (const auto& c : cases)
    {
        // A fresh editor for each row, so every case starts from 1000x596 with no size saved by an
        // earlier dialog.
        EditorFixture f;
        f.editor->aspectRatio = c.ratio;
        auto dialog = show (*f.editor, makeContent (c.cw, c.ch));
        SCOPED_TRACE (juce::String (c.cw) + "x" + juce::String (c.ch));
        EXPECT_EQ (f.editor->getWidth(), c.expectW);
        EXPECT_EQ (f.editor->getHeight(), c.expectH);
        EXPECT_EQ (dialog->getContent()->getX(), c.contentX);
        ASSERT_TRUE (closeAndWait (dialog));
        EXPECT_EQ (f.editor->getWidth(), 1000);
        EXPECT_EQ (f.editor->getHeight(), 596);
    }
}

TEST (Dialogs, DismissButtonOfATinyContentIsCentredOnIt)
{
    EditorFixture f;
    auto dialog = show (*f.editor, makeContent (20, 10));
    const auto c = dialog->getContent()->getBounds();
    // Content smaller than the 28-pixel button gets the button centred on it rather than in its
    // corner: 20 / 2 - 14 = -4 across and 10 / 2 - 14 = -9 down.
    EXPECT_EQ (dialog->getDismissButton()->getBounds(), juce::Rectangle<int> (c.getX() - 4, c.getY() - 9, 28, 28));
    closeAndWait (dialog);
}

TEST (Dialogs, ContentStaysInsideAndFollowsTheEditor)
{
    EditorFixture f;
    auto dialog = show (*f.editor, makeContent (300, 200));
    auto* content = dialog->getContent();

    content->setTopLeftPosition (5, -40);
    // A position set directly is corrected too, not just a drag. The limit of 20 leaves room for
    // the frame, which then starts at 0, and the dismiss button moves along to 20 + 300 - 28 =
    // 292.
    EXPECT_EQ (content->getPosition(), juce::Point<int> (20, 20));
    EXPECT_EQ (dialog->getDismissButton()->getBounds(), juce::Rectangle<int> (292, 20, 28, 28));
    EXPECT_EQ (dialog->getFrame(), juce::Rectangle<int> (0, 0, 340, 240));

    // Dragging it out of the dialog is stopped at the edge (and at 20 from the top-left).
    dialog->mouseDown (mouseEventAt (*dialog, { 100.0f, 100.0f }));
    // Both drags continue from the one mouse-down above, so the second also shows that hitting the
    // top-left limit does not stop the content from moving back.
    dialog->mouseDrag (mouseEventAt (*dialog, { -500.0f, -500.0f }));
    EXPECT_GE (content->getX(), 20);
    EXPECT_GE (content->getY(), 20);
    dialog->mouseDrag (mouseEventAt (*dialog, { 5000.0f, 5000.0f }));
    EXPECT_LE (content->getRight(), dialog->getWidth());
    EXPECT_LE (content->getBottom(), dialog->getHeight());
    dialog->mouseUp (mouseEventAt (*dialog, { 0.0f, 0.0f }));

    // A resized editor re-centres the content, discarding the drag.
    f.editor->setSize (800, 500);
    // The dialog covers the resized editor, and the content is centred afresh: (800 - 300) / 2 =
    // 250 and (500 - 200) / 2 = 150.
    EXPECT_EQ (dialog->getBounds(), juce::Rectangle<int> (0, 0, 800, 500));
    EXPECT_EQ (content->getPosition(), juce::Point<int> (250, 150));
    closeAndWait (dialog);
}

TEST (Dialogs, OutsideClickClosesOnlyAfterTheDelayAndOnlyWhenAllowed)
{
    EditorFixture f;
    auto settings = show (*f.editor, makeContent (300, 200), true, true);
    // Read after the dialog is open, so the waits below are measured from a moment no earlier than
    // its opening.
    const auto opened = juce::Time::getMillisecondCounter();
    auto outside = mouseEventAt (*settings, { 5.0f, 5.0f });

    testutil::runMessageLoopUntil ([&] { return juce::Time::getMillisecondCounter() - opened >= 1000; });
    settings->mouseDown (outside);
    // Escape is reported as handled even while it is too early to close, so the key does not
    // travel on to another component.
    EXPECT_TRUE (settings->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    testutil::runMessageLoopFor (50);
    ASSERT_NE (settings.get(), nullptr) << "closed before 2000 ms";
    EXPECT_FALSE (settings->isClosableFromOutside());

    // 100 ms beyond the 2000 ms delay, to keep the check off the exact boundary.
    testutil::runMessageLoopUntil ([&] { return juce::Time::getMillisecondCounter() - opened >= 2100; });
    EXPECT_TRUE (settings->isClosableFromOutside());
    // A click inside the frame never closes.
    settings->mouseDown (mouseEventAt (*settings, { 400.0f, 250.0f }));
    // The point (400, 250) lies in the content, which covers 350 to 650 across and 198 to 398
    // down. The release is sent as well, so the whole click is covered.
    settings->mouseUp (mouseEventAt (*settings, { 400.0f, 250.0f }));
    testutil::runMessageLoopFor (50);
    ASSERT_NE (settings.get(), nullptr);
    settings->mouseDown (outside);
    EXPECT_TRUE (testutil::runMessageLoopUntil ([&] { return settings.get() == nullptr; }, 2000));

    // A message box never closes from outside, whatever the time.
    FullClientDialog::outsideClickDelayMs = 0;
    // With the delay at 0 time can no longer be what keeps the box open. A click, Escape and a
    // blocked input attempt are each tried before the check.
    cmn::showMessageBox (f.editor, "Hello", nullptr, "Okay");
    auto box = juce::WeakReference<FullClientDialog> (openDialogs (*f.editor).getFirst());
    testutil::runMessageLoopFor (50);
    box->mouseDown (mouseEventAt (*box, { 5.0f, 5.0f }));
    box->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    box->inputAttemptWhenModal();
    testutil::runMessageLoopFor (50);
    EXPECT_NE (box.get(), nullptr);
    // The delay is shared by all dialogs; left at 0 it would let later tests close theirs at once.
    FullClientDialog::outsideClickDelayMs = 2000;
    closeAndWait (box);
}

TEST (Dialogs, ModalEventTargets)
{
    EditorFixture f;
    FullClientDialog::outsideClickDelayMs = 0;
    auto closable = show (*f.editor, makeContent (300, 200), true, true);
    testutil::runMessageLoopUntil ([&] { return closable->isClosableFromOutside(); });
    FullClientDialog::outsideClickDelayMs = 2000;

    // Neither component has a parent and they differ only in the IDraggableComponent base, so the
    // type alone decides which one may receive events past the modal dialog.
    struct Draggable : juce::Component, cmn::IDraggableComponent {} draggable;
    juce::Component plain;

    EXPECT_FALSE (closable->canModalEventBeSentToComponent (nullptr));
    EXPECT_TRUE (closable->canModalEventBeSentToComponent (f.editor));
    EXPECT_TRUE (closable->canModalEventBeSentToComponent (&draggable));
    EXPECT_FALSE (closable->canModalEventBeSentToComponent (&plain));

    auto box = show (*f.editor, makeContent (100, 100), true, false);
    // The editor is a permitted target only for a dialog that an outside click may close. A
    // draggable component stays reachable in both cases.
    EXPECT_FALSE (box->canModalEventBeSentToComponent (f.editor));
    EXPECT_TRUE (box->canModalEventBeSentToComponent (&draggable));
    // The newer dialog is closed first, so the older one is the topmost modal component again when
    // its turn comes.
    closeAndWait (box);
    closeAndWait (closable);
}

TEST (Dialogs, OnlyTheFirstDialogDimsTheEditor)
{
    // The veil alpha is the dim amount on a scale of 0 to 255: 0.25 gives 63.75, rounded to 64,
    // and 1.5 is held at 255.
    EXPECT_EQ (FullClientDialog::veilAlphaFor (0.25f), 64);
    EXPECT_EQ (FullClientDialog::veilAlphaFor (0.5f), 128);
    EXPECT_EQ (FullClientDialog::veilAlphaFor (0.0f), 0);
    EXPECT_EQ (FullClientDialog::veilAlphaFor (1.5f), 255);

    EditorFixture f;
    auto first = show (*f.editor, makeContent (300, 200), true, false, 0.5f);
    auto second = show (*f.editor, makeContent (200, 100), true, false, 0.5f);
    EXPECT_FLOAT_EQ (first->getDimAlpha(), 0.5f);
    // The second dialog also asks for 0.5 but gets 0, since two veils on top of each other would
    // darken the editor twice.
    EXPECT_FLOAT_EQ (second->getDimAlpha(), 0.0f);
    EXPECT_TRUE (second->isCurrentlyModal());

    ASSERT_TRUE (closeAndWait (second));
    ASSERT_NE (first.get(), nullptr);
    // The first dialog keeps its veil throughout and becomes the active modal component again once
    // the one above it is gone.
    EXPECT_FLOAT_EQ (first->getDimAlpha(), 0.5f);
    EXPECT_TRUE (first->isVisible());
    EXPECT_TRUE (first->isCurrentlyModal());

    // The veil over the editor's panel colour: black at 128 over it.
    const auto under = f.editor->findColour (30);
    // The sampled pixel is (1, 41) in the editor: below the 32-pixel toolbar, left of the panels
    // that start at 40, and outside the dialog's frame. Only the fill colour and the veil are
    // there, and black at alpha 128 leaves 127 / 255 of the colour.
    const auto shot = f.editor->createComponentSnapshot ({ 0, 40, 4, 4 }, true).getPixelAt (1, 1);
    EXPECT_NEAR (shot.getRed(), under.getRed() * 127 / 255, 2);
    EXPECT_NEAR (shot.getGreen(), under.getGreen() * 127 / 255, 2);
    closeAndWait (first);
}

TEST (Dialogs, SizeComesBackWhenDialogsCloseInAnyOrder)
{
    // The first dialog enlarges; the second, opened over the enlarged editor, saves nothing.
    // Closing the first hands its size to the second, which gives it back when it closes.
    EditorFixture f;
    // The editor has no aspect ratio here, so only the height grows: 700 + 50 = 750, while the
    // width stays 1000.
    auto big = show (*f.editor, makeContent (600, 700));
    auto small = show (*f.editor, makeContent (100, 100));
    EXPECT_EQ (small->getSavedEditorWidth(), -1);

    ASSERT_TRUE (closeAndWait (big));
    EXPECT_EQ (f.editor->getHeight(), 750);
    // The second dialog had saved nothing, so it takes over the size as it is. Without this
    // hand-over the editor would stay at 750 after the last dialog closed.
    EXPECT_EQ (small->getSavedEditorWidth(), 1000);
    EXPECT_EQ (small->getSavedEditorHeight(), 596);
    EXPECT_TRUE (f.editor->dialogShowing) << "still enlarged for the second dialog";

    ASSERT_TRUE (closeAndWait (small));
    EXPECT_EQ (f.editor->getWidth(), 1000);
    EXPECT_EQ (f.editor->getHeight(), 596);
    EXPECT_FALSE (f.editor->dialogShowing);
    // Closing the first dialog only passed the size on, so the single update belongs to the
    // second.
    EXPECT_EQ (f.editor->compactSizeUpdates, 1);

    // Both saved a size: each keeps the smaller, the editor's first size comes back.
    auto a = show (*f.editor, makeContent (600, 700));  // 1000x596 -> 1000x750
    auto b = show (*f.editor, makeContent (1200, 900)); // 1000x750 -> 1250x950
    EXPECT_EQ (f.editor->getWidth(), 1250);
    ASSERT_TRUE (closeAndWait (a));
    EXPECT_EQ (f.editor->getWidth(), 1250);
    // The second dialog saved 1000x750 and receives 1000x596. The smaller of each pair is kept:
    // 1000 across and min (750, 596) = 596 down.
    EXPECT_EQ (b->getSavedEditorWidth(), 1000);
    EXPECT_EQ (b->getSavedEditorHeight(), 596);
    ASSERT_TRUE (closeAndWait (b));
    EXPECT_EQ (f.editor->getBounds().getWidth(), 1000);
    EXPECT_EQ (f.editor->getBounds().getHeight(), 596);
}

TEST (Dialogs, NoContentOrNoParentShowsNothing)
{
    EditorFixture f;
    EXPECT_EQ (cmn::showFullClientDialog (f.editor, "x", nullptr, true, true, 0.5f).get(), nullptr);

    juce::WeakReference<juce::Component> content (makeContent (10, 10));
    // The content is handed over even when no dialog can be shown, so the caller must not delete
    // it again. The weak reference shows the deletion without owning anything.
    EXPECT_EQ (cmn::showFullClientDialog (nullptr, "x", content.get(), true, true, 0.5f).get(), nullptr);
    EXPECT_EQ (content.get(), nullptr) << "the content is deleted";

    CallbackProbe probe;
    cmn::showMessageBox (nullptr, "x", new ProbeCallback (probe), "Okay");
    cmn::askUserBox (nullptr, "x", new ProbeCallback (probe), "Yes");
    // The callbacks are deleted without being called: a box that could not be shown counts as no
    // answer, not as Cancel.
    EXPECT_TRUE (probe.deleted);
    EXPECT_EQ (probe.calls, 0);
}

TEST (Dialogs, EditorDestroyedWithADialogOpen)
{
    // The dialog outlives its editor until the modal manager deletes it; its destructor must not
    // touch the editor (its dialogShowing flag) any more.
    EditorFixture f;
    f.editor->aspectRatio = 1000.0 / 596.0;
    CallbackProbe probe;
    cmn::askUserBox (f.editor, "Quit?", new ProbeCallback (probe), "Yes");
    // This dialog needs more height than 596, so it has set the flag and saved a size; its
    // destructor therefore has something to undo on an editor that is gone.
    auto enlarging = show (*f.editor, makeContent (600, 700));
    juce::WeakReference<FullClientDialog> box (openDialogs (*f.editor).getFirst());
    ASSERT_NE (box.get(), nullptr);

    f.closeEditor();
    // Deleting the editor does not delete its dialogs on the spot; the loop has to run until both
    // have been removed.
    EXPECT_TRUE (testutil::runMessageLoopUntil ([&] { return enlarging.get() == nullptr && box.get() == nullptr; }));
    EXPECT_TRUE (probe.deleted);
    EXPECT_EQ (probe.calls, 0);
}

//==============================================================================
TEST (ShapeButtons, NamesAndShapes)
{
    cmn::AppShapeButton minimise (1), maximise (2), close (4), other (3);
    EXPECT_EQ (minimise.getName(), "minimise");
    EXPECT_EQ (maximise.getName(), "maximise");
    EXPECT_EQ (close.getName(), "close");
    EXPECT_EQ (close.getTooltip(), "close");
    EXPECT_EQ (other.getName(), "");
    // A type without a name, such as 3, also has no outline, so it draws no symbol.
    EXPECT_TRUE (other.shape.isEmpty());
    EXPECT_FLOAT_EQ (close.shapeAlpha, 1.0f);

    EXPECT_EQ (close.shape.getBounds(), close.toggledShape.getBounds());
    // The close symbol is a diagonal cross: its centre is filled, but the point straight above
    // lies between the arms. The maximise symbol has its arms at exactly such points.
    EXPECT_TRUE (close.shape.contains (0.5f, 0.5f));
    EXPECT_FALSE (close.shape.contains (0.5f, 0.1f));
    EXPECT_TRUE (maximise.shape.contains (0.5f, 0.1f));
    EXPECT_TRUE (maximise.shape.contains (0.1f, 0.5f));
    // Two window frames stroked 30 wide: the outer corner is ink, the middle of a frame is not.
    EXPECT_TRUE (maximise.toggledShape.contains (2.0f, 2.0f));
    EXPECT_FALSE (maximise.toggledShape.contains (22.0f, 22.0f));
    EXPECT_FALSE (maximise.toggledShape.contains (95.0f, 95.0f));
    EXPECT_TRUE (maximise.toggledShape.contains (35.0f, 35.0f));
    EXPECT_TRUE (maximise.toggledShape.contains (145.0f, 145.0f));

    cmn::DismissButton dismiss;
    EXPECT_EQ (dismiss.getName(), "close");
}

TEST (ShapeButtons, PaintsACircleAndTheCross)
{
    EditorFixture f;
    // Declared after the fixture, so it is destroyed first and leaves the editor's child list
    // while the editor still exists.
    cmn::DismissButton button;
    f.editor->addAndMakeVisible (button);
    button.setBounds (0, 40, 28, 28);
    const auto shot = button.createComponentSnapshot ({ 0, 0, 28, 28 }, false);
    const auto hover = f.editor->findColour (4);
    // Inside the circle, off the cross: the hover colour. The cross at the centre: the icon colour.
    EXPECT_EQ (shot.getPixelAt (8, 14).withAlpha (1.0f).toDisplayString (false), hover.toDisplayString (false));
    // (14, 14) is the centre, where the strokes meet; (8, 14) is 6 pixels to the left, between
    // them. The corner pixel (1, 1) is about 18 from the centre, beyond the largest circle that
    // fits in 28 pixels.
    EXPECT_NE (shot.getPixelAt (14, 14), shot.getPixelAt (8, 14));
    EXPECT_EQ (shot.getPixelAt (1, 1).getAlpha(), 0) << "outside the circle";
}

//==============================================================================
TEST (MessageBoxes, SizesAndLayout)
{
    EditorFixture f;
    FullClientDialog::MessageBox one ("Saved.", { { "Okay", 1 } }, "G");
    const auto t = (int) one.textLayout.getHeight();
    EXPECT_GT (t, 0);
    EXPECT_EQ (one.getWidth(), 270);
    // From the top: the button starts at 150 + t, is 28 high and has a margin of 16 below it,
    // which makes 194 + t. The text area ends at 84 + t + 60 = 144 + t, 6 above the button.
    EXPECT_EQ (one.getHeight(), 194 + t);
    ASSERT_EQ (one.buttons.size(), 1);
    EXPECT_EQ (one.buttons[0]->getBounds(), juce::Rectangle<int> (16, 150 + t, 238, 28));
    EXPECT_EQ (one.textArea, juce::Rectangle<float> (16.0f, 84.0f, 238.0f, (float) (t + 60)));
    EXPECT_EQ (one.buttons[0]->findColour (juce::ComboBox::outlineColourId), juce::Colours::transparentBlack);

    FullClientDialog::MessageBox two ("Delete it?", { { "Yes", 1 }, { "Cancel", 0 } }, "H");
    // A second button adds its 28 pixels and a gap of 6, so 194 becomes 228. The array begins with
    // the bottom button, so code using an index must not assume the order of the pairs.
    EXPECT_EQ (two.getHeight(), 228 + (int) two.textLayout.getHeight());
    const auto t2 = (int) two.textLayout.getHeight();
    ASSERT_EQ (two.buttons.size(), 2);
    EXPECT_EQ (two.buttons[0]->getButtonText(), "Cancel"); // last pair first
    EXPECT_EQ (two.buttons[0]->getBounds(), juce::Rectangle<int> (16, 184 + t2, 238, 28));
    EXPECT_EQ (two.buttons[1]->getButtonText(), "Yes");
    EXPECT_EQ (two.buttons[1]->getBounds(), juce::Rectangle<int> (16, 150 + t2, 238, 28));
    EXPECT_EQ (two.buttons[1]->result, 1);
    EXPECT_EQ (two.buttons[0]->result, 0);

    // A long text wraps into more lines, at most 238 wide.
    FullClientDialog::MessageBox longer (juce::String::repeatedString ("A rather long message that wraps ", 6), {}, "G");
    EXPECT_GT (longer.textLayout.getHeight(), 3.0f * one.textLayout.getHeight());
    EXPECT_LE (longer.textLayout.getWidth(), 238.0f);
    // Without buttons the height drops by one button and its gap: 194 - 34 = 160.
    EXPECT_EQ (longer.getHeight(), 160 + (int) longer.textLayout.getHeight());

    // Squeezed below 32: every band and button is empty.
    two.setSize (270, 20);
    EXPECT_EQ (two.buttons[0]->getHeight(), 0);
    EXPECT_EQ (two.buttons[1]->getHeight(), 0);
    EXPECT_EQ (two.textArea.getHeight(), 0.0f);
}

// A path or address has no space for the layout to wrap at: it is broken into lines that fit
// the box (it used to run out of the box on one line), and nothing is lost or added.
TEST (MessageBoxes, UnspacedTextIsBrokenIntoLinesThatFit)
{
    using Box = FullClientDialog::MessageBox;
    const struct { const char* text; int lines; } cases[] = {
        { "", 0 },
        { "/home/u/Presets", 1 },
        { "/home/guitarist/Documents/Velunor/Plugin_Presets/Velunor-Brimtor", 2 },
        { "https://www.maker.test/forums/", 1 },
        { "https://www.maker.test/a-very-long-page-name-with-no-slash-in-it-at-all-for-many-characters", 3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto broken = Box::breakIntoLines (c.text);
        // Taking the line breaks out again must give the original text, so no character is dropped
        // and no hyphen is added.
        EXPECT_EQ (broken.removeCharacters ("\n"), juce::String (c.text));
        const auto lines = juce::StringArray::fromLines (broken);
        EXPECT_EQ (lines.size(), c.lines) << broken;
        for (const auto& line : lines)
            EXPECT_LE (Box::textFont().getStringWidthFloat (line), Box::textWidth) << line;

        // The box lays it out in as many lines.
        Box box (broken, { { "OK", 1 } }, "G");
        // If the layout wrapped one of these lines again, the box would show more lines than
        // breakIntoLines() made.
        EXPECT_EQ (box.textLayout.getNumLines(), c.lines);
    }
}

TEST (MessageBoxes, AnswersReachTheCallbackOnce)
{
    EditorFixture f;
    struct Case
    {
        const char* press; // "Yes", "Cancel", "dismiss", "close"
        int calls;
        int result;
    };
    // Dismissing or closing the dialog gives no answer: the callback is not called and lastResult
    // keeps its starting value of -100. Cancel is a real answer and arrives as 0.
    for (const auto& c : { Case { "Yes", 1, 1 }, Case { "Cancel", 1, 0 }, Case { "dismiss", 0, -100 },
                           Case { "close", 0, -100 } })
    {
        SCOPED_TRACE (c.press);
        CallbackProbe probe;
        cmn::askUserBox (f.editor, "Go on?", new ProbeCallback (probe), "Yes");
        juce::WeakReference<FullClientDialog> dialog (openDialogs (*f.editor).getLast());
        auto* box = boxOf (dialog.get());
        ASSERT_NE (box, nullptr);
        EXPECT_FLOAT_EQ (dialog->getDimAlpha(), 0.5f);
        EXPECT_EQ (dialog->getName(), cmn::IAppAdapter::getInstance()->getProductName());
        EXPECT_EQ (box->glyph, "H");

        const juce::String press (c.press);
        if (press == "dismiss")
            dialog->getDismissButton()->triggerClick();
        else if (press == "close")
            dialog->postCommandMessage (cmn::closeDialogCommand);
        else
            for (auto* b : box->buttons)
                if (b->getButtonText() == press)
                    b->triggerClick();

        // The callback writes to the probe of this pass when it is deleted, so the dialog has to
        // be gone before the probe leaves scope.
        ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return dialog.get() == nullptr; }));
        EXPECT_EQ (probe.calls, c.calls);
        EXPECT_EQ (probe.lastResult, c.result);
        EXPECT_TRUE (probe.deleted);
    }

    CallbackProbe okay;
    cmn::showMessageBox (f.editor, "Done", new ProbeCallback (okay), "Okay");
    juce::WeakReference<FullClientDialog> dialog (openDialogs (*f.editor).getLast());
    ASSERT_EQ (boxOf (dialog.get())->buttons.size(), 1);
    EXPECT_EQ (boxOf (dialog.get())->glyph, "G");
    boxOf (dialog.get())->buttons[0]->triggerClick();
    boxOf (dialog.get())->buttons[0]->triggerClick(); // a second press before the close: told once
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return dialog.get() == nullptr; }));
    EXPECT_EQ (okay.calls, 1);
    EXPECT_EQ (okay.lastResult, 1);
}

TEST (MessageBoxes, BoxOutsideADialogDoesNothing)
{
    CallbackProbe probe;
    {
        FullClientDialog::MessageBox box ("x", { { "Okay", 1 } }, "G");
        box.setCallback (new ProbeCallback (probe));
        box.buttons[0]->triggerClick();
        testutil::runMessageLoopFor (30);
        EXPECT_EQ (probe.calls, 0);
        // Without a surrounding dialog a press neither answers nor uses up the callback. The box
        // still owns it and deletes it at the end of the scope.
        EXPECT_FALSE (probe.deleted);
    }
    EXPECT_TRUE (probe.deleted);
    EXPECT_EQ (probe.calls, 0);
}

TEST (MessageBoxes, LookShareIsReleasedCleanly)
{
    // No editor holds the look: the box's share is the only one and dies with the box.
    std::weak_ptr<cmn::VnLook> seen;
    {
        FullClientDialog::MessageBox box ("x", { { "Okay", 1 } }, "G");
        // A weak pointer watches the look without adding a share that would keep it alive.
        seen = box.look;
        EXPECT_EQ (&box.getLookAndFeel(), box.look.get());
        EXPECT_EQ (&box.buttons[0]->getLookAndFeel(), box.look.get());
    }
    EXPECT_TRUE (seen.expired());
}

//==============================================================================
TEST (DialogServices, QuestionAndErrorShowOverTheOpenEditorAfterAPump)
{
    EditorFixture f;
    CallbackProbe asked, told;
    f.processor->showAskUser ("Replace it?", new ProbeCallback (asked), "Replace");
    f.processor->showErrorMessage (juce::Result::fail ("Unable to write file"), new ProbeCallback (told));
    EXPECT_EQ (openDialogs (*f.editor).size(), 0) << "posted, not shown at once";

    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return openDialogs (*f.editor).size() == 2; }));
    // The requests are shown in the order they were posted, and openDialogs() lists the oldest
    // first, so the question is at 0.
    auto* question = boxOf (openDialogs (*f.editor)[0]);
    auto* error = boxOf (openDialogs (*f.editor)[1]);
    ASSERT_NE (question, nullptr);
    ASSERT_NE (error, nullptr);
    EXPECT_EQ (question->buttons.size(), 2);
    EXPECT_EQ (question->buttons[1]->getButtonText(), "Replace");
    EXPECT_EQ (error->buttons.size(), 1);
    EXPECT_EQ (error->buttons[0]->getButtonText(), "Okay");
    EXPECT_FLOAT_EQ (openDialogs (*f.editor)[1]->getDimAlpha(), 0.0f) << "the second one does not dim again";

    // The error box is the newer and active dialog, so it is answered first; the question below it
    // is still open and can be answered afterwards.
    error->buttons[0]->triggerClick();
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return told.deleted; }));
    EXPECT_EQ (told.lastResult, 1);
    question->buttons[0]->triggerClick(); // Cancel
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return asked.deleted; }));
    EXPECT_EQ (asked.lastResult, 0);
}

TEST (DialogServices, NothingShowsWithoutAnEditor)
{
    DialogTestProcessor processor;
    CallbackProbe asked, told, empty, ok;
    processor.showAskUser ("Replace it?", new ProbeCallback (asked), "Replace");
    processor.showErrorMessage (juce::Result::fail ("bad"), new ProbeCallback (told));
    processor.showAskUser ("", new ProbeCallback (empty), "Replace");
    processor.showErrorMessage (juce::Result::ok(), new ProbeCallback (ok));
    // An empty question and a successful result have nothing to show, so their callbacks are
    // deleted before any message has run. The other two wait for the posted call, which finds no
    // editor.
    EXPECT_TRUE (empty.deleted);
    EXPECT_TRUE (ok.deleted);
    EXPECT_TRUE (testutil::runMessageLoopUntil ([&] { return asked.deleted && told.deleted; }));
    EXPECT_EQ (asked.calls + told.calls + empty.calls + ok.calls, 0);

    auto content = std::unique_ptr<juce::Component> (makeContent (100, 100));
    // The content changes hands only when showDialog() succeeds. After false the unique_ptr is
    // still the owner, and deletes it.
    EXPECT_FALSE (processor.showDialog ("Title", content.get(), true, true));
    EXPECT_EQ (content->getParentComponent(), nullptr) << "the caller keeps the content";

    // An editor that closes before the posted call runs: nothing shows either.
    EditorFixture f;
    CallbackProbe late;
    f.processor->showAskUser ("Replace it?", new ProbeCallback (late), "Replace");
    // The editor is looked up when the posted call runs, not when the question is asked, so one
    // that has closed in between counts as no editor.
    f.closeEditor();
    EXPECT_TRUE (testutil::runMessageLoopUntil ([&] { return late.deleted; }));
    EXPECT_EQ (late.calls, 0);

    // And a processor gone by then.
    CallbackProbe gone;
    f.processor->showErrorMessage (juce::Result::fail ("bad"), new ProbeCallback (gone));
    // The posted call outlives the processor it came from; it must notice that and still delete
    // the callback.
    f.processor.reset();
    EXPECT_TRUE (testutil::runMessageLoopUntil ([&] { return gone.deleted; }));
    EXPECT_EQ (gone.calls, 0);
}

TEST (DialogServices, ShowDialogOverTheEditorDimsAQuarter)
{
    EditorFixture f;
    juce::WeakReference<juce::Component> content (makeContent (300, 200));
    // On success the dialog owns the content, so the test keeps only a weak reference and does not
    // delete it.
    EXPECT_TRUE (f.processor->showDialog ("Settings", content.get(), true, false));
    auto dialogs = openDialogs (*f.editor);
    ASSERT_EQ (dialogs.size(), 1);
    EXPECT_EQ (dialogs[0]->getName(), "Settings");
    EXPECT_EQ (dialogs[0]->getContent(), content.get());
    // A dialog shown through this service dims the editor by 0.25, half as much as the 0.5 of a
    // message box.
    EXPECT_FLOAT_EQ (dialogs[0]->getDimAlpha(), 0.25f);
    ASSERT_TRUE (closeAndWait (dialogs[0]));
    EXPECT_EQ (content.get(), nullptr) << "deleted with the dialog";
}
