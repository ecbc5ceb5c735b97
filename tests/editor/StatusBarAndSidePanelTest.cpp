// The status bar's layout and bindings, and the main-menu side panel: its bounds, keys, swipe,
// header and rows.
#include "editor/MainMenu.h"
#include "editor/PluginSidePanel.h"
#include "editor/PluginStatusBar.h"
#include "editor/PluginToolbar.h"
#include "look/Fonts.h"
#include "look/VnLook.h"
#include "tests/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using editortest::EditorFixture;
using editortest::LayoutEditor;

namespace
{
// Opens the editor most tests here start from, sized before it is initialised. The message loop
// then runs so that work posted during the start is done before a test reads bounds or states. The
// reference holds only until the fixture closes its editor.
LayoutEditor& openEditor (EditorFixture& f)
{
    auto& editor = f.open<LayoutEditor> (1000, 500);
    editor.setBounds (0, 0, 1024, 800);
    editor.initialiseEditor();
    editortest::runMessageLoop (30);
    return editor;
}

// Builds a left-button drag event by hand, so a handler can be called directly without a real
// pointer. Both positions are in the component's own coordinates, and the separate down position
// lets a test say that the drag began somewhere else.
juce::MouseEvent mouseEventOn (juce::Component& component, juce::Point<int> position, juce::Point<int> downPosition)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    return juce::MouseEvent (source, position.toFloat(), juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &component, &component, juce::Time::getCurrentTime(),
                             downPosition.toFloat(), juce::Time::getCurrentTime(), 1, true);
}
} // namespace

TEST (StatusBar, LayoutAtThirtyTwoPixels)
{
    EditorFixture f;
    auto& bar = *openEditor (f).getStatusBar();
    // The expected widths are measured with the same font the bar is checked against, so the test
    // holds whatever font metrics the platform gives.
    const int textWidth = (int) std::ceil (cmn::getFontByWeight (0).getStringWidthFloat ("Bypass:"));
    const int boxWidth = 2 * (int) std::ceil (cmn::getFontByWeight (0).getStringWidthFloat ("Stereo"));

    bar.setSize (1000, 32);
    // From the left: a 16 pixel margin, the switch at three text widths, the 192 pixel input
    // fader, a gap of 16 and the box. The output fader is placed from the right edge instead: 1000
    // - 192 = 808.
    EXPECT_EQ (bar.getBypassSwitch().getBounds(), juce::Rectangle<int> (16, 0, 3 * textWidth, 32));
    EXPECT_EQ (bar.getInputFader().getBounds(), juce::Rectangle<int> (16 + 3 * textWidth, 0, 192, 32));
    EXPECT_EQ (bar.getInputModeBox().getBounds(), juce::Rectangle<int> (16 + 3 * textWidth + 192 + 16, 0, boxWidth, 32));
    EXPECT_EQ (bar.getOutputFader().getBounds(), juce::Rectangle<int> (808, 0, 192, 32));

    // Narrower than its parts: later items get what is left, the output fader last.
    bar.setSize (16 + 3 * textWidth + 100, 32);
    // Margin and switch take 16 + 3 * textWidth, so exactly 100 pixels remain. The input fader is
    // cut from 192 to 100 and nothing is left for the box or the output fader.
    EXPECT_EQ (bar.getInputFader().getWidth(), 100);
    EXPECT_EQ (bar.getInputModeBox().getWidth(), 0);
    EXPECT_EQ (bar.getOutputFader().getWidth(), 0);
    // Even at zero width the output fader stays anchored to the bar's right edge.
    EXPECT_EQ (bar.getOutputFader().getRight(), bar.getWidth());
}

TEST (StatusBar, BypassSwitchShowsTheLowerFrameWhileOnAndTheBoxFollowsTheInputMode)
{
    EditorFixture f;
    auto& bar = *openEditor (f).getStatusBar();
    auto& bypass = bar.getBypassSwitch();
    ASSERT_TRUE (bypass.switchImage.isValid());
    EXPECT_EQ (bypass.switchImage.getWidth(), 134);
    EXPECT_EQ (bypass.switchImage.getHeight(), 128);
    // The 134 x 128 image holds two frames of 64 rows stacked vertically, so the on state reads
    // from y = 64.
    EXPECT_EQ (bypass.sourceFrame (false), juce::Rectangle<int> (0, 0, 134, 64));
    EXPECT_EQ (bypass.sourceFrame (true), juce::Rectangle<int> (0, 64, 134, 64));
    EXPECT_EQ (cmn::PluginStatusBar::StatusBarSwitch::frameArea (150, 32, 40.2f), juce::Rectangle<int> (53, 4, 60, 26));

    auto& tree = f.processor.getParameterTree();
    auto* bypassParameter = tree.getParameter ("bypass");
    // The binding is checked both ways: first the parameter moves the button, then a click on the
    // button, now on, brings the parameter back to 0.
    bypassParameter->setValueNotifyingHost (1.0f);
    editortest::runMessageLoop (50);
    EXPECT_TRUE (bypass.getToggleState());
    // triggerClick only posts the click, so the loop has to run before the parameter is read.
    bypass.triggerClick();
    editortest::runMessageLoop (50);
    EXPECT_FLOAT_EQ (tree.getRawParameterValue ("bypass")->load(), 0.0f);

    auto& box = bar.getInputModeBox();
    EXPECT_EQ (box.getTooltip(), "Input mode");
    // Item ids start at 1 while the parameter counts from 0: id 4 stores 3, and the value 1 set
    // below shows the second item, "Left".
    box.setSelectedId (4, juce::sendNotificationSync);
    editortest::runMessageLoop (50);
    EXPECT_FLOAT_EQ (tree.getRawParameterValue ("in_mode")->load(), 3.0f);
    EXPECT_EQ (box.getText(), "Mono");

    auto* mode = tree.getParameter ("in_mode");
    // setValueNotifyingHost takes a normalised value, hence the conversion of the plain value 1
    // first.
    mode->setValueNotifyingHost (mode->convertTo0to1 (1.0f));
    editortest::runMessageLoop (50);
    EXPECT_EQ (box.getText(), "Left");
}

//==============================================================================
TEST (SidePanel, FollowsItsParentOpenAndClosedAndDarkensTheEditorAtOnce)
{
    EditorFixture f;
    auto& editor = openEditor (f);
    auto& panel = *editor.getSidePanel();

    EXPECT_FALSE (panel.isPanelShown());
    // A closed panel is parked one full width to the left, its right edge at x = 0, and keeps the
    // editor's height.
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (-250, 0, 250, editor.getHeight()));
    EXPECT_EQ (panel.getHeader()->getBounds(), juce::Rectangle<int> (0, 0, 250, 64));
    // The button sits 6 pixels from the top and from the right: 250 - 6 - 26 = 218.
    EXPECT_EQ (panel.getDismissButton()->getBounds(), juce::Rectangle<int> (218, 6, 26, 26));
    EXPECT_EQ (panel.getContent()->getBounds(), juce::Rectangle<int> (0, 64, 250, editor.getHeight() - 64));

    editor.getToolbar()->getMainMenuButton().triggerClick();
    // Long enough for the posted click, but the panel's final position is checked only after the
    // longer run below. The dismiss area must cover the whole editor already now.
    editortest::runMessageLoop (20);
    EXPECT_TRUE (panel.isPanelShown());
    ASSERT_NE (panel.getDismissArea(), nullptr);
    EXPECT_EQ (panel.getDismissArea()->getBounds(), editor.getLocalBounds());

    editortest::runMessageLoop (400);
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (0, 0, 250, editor.getHeight()));
    EXPECT_TRUE (panel.isVisible());

    editor.dialogShowing = true; // keep the size the test sets
    editor.setSize (1100, 700);
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (0, 0, 250, 700));

    // Without animation showOrHide takes effect at once, so no message loop is needed before the
    // bounds are read.
    panel.animated = false;
    panel.showOrHide (false);
    editor.setSize (1000, 650);
    // Resizing while closed changes only the height; it must neither slide the panel into view nor
    // bring the dismiss area back.
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (-250, 0, 250, 650));
    EXPECT_EQ (panel.getDismissArea()->getBounds(), juce::Rectangle<int>());
}

TEST (SidePanel, ClosingDuringTheSlideInLeavesNoDarkening)
{
    EditorFixture f;
    auto& editor = openEditor (f);
    auto& panel = *editor.getSidePanel();
    // Without the slide there would be no halfway point to close at, and the test would prove
    // nothing.
    ASSERT_TRUE (panel.animated);

    panel.showOrHide (true);
    ASSERT_NE (panel.getDismissArea(), nullptr);
    EXPECT_EQ (panel.getDismissArea()->getBounds(), editor.getLocalBounds());
    editortest::runMessageLoop (40); // part of the way in
    panel.showOrHide (false);
    // Runs well past the close, so anything left over from the interrupted opening would show up
    // as a moved panel or a dismiss area with a size.
    editortest::runMessageLoop (600);

    EXPECT_FALSE (panel.isPanelShown());
    EXPECT_EQ (panel.getX(), -250);
    EXPECT_TRUE (panel.getDismissArea()->getBounds().isEmpty());
}

TEST (SidePanel, EscapeClosesOnALaterTurnAndTravelsOn)
{
    EditorFixture f;
    auto& editor = openEditor (f);
    auto& panel = *editor.getSidePanel();
    panel.animated = false;
    panel.showOrHide (true);

    // Returning false lets the key travel on to other handlers. The panel is still shown right
    // after the call because the close is posted and needs the loop to run.
    EXPECT_FALSE (panel.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_TRUE (panel.isPanelShown());
    editortest::runMessageLoop (30);
    EXPECT_FALSE (panel.isPanelShown());

    panel.showOrHide (true);
    // A KeyPress compares its modifiers too, so Shift+Escape is a different key and leaves the
    // panel open.
    EXPECT_FALSE (panel.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    editortest::runMessageLoop (30);
    EXPECT_TRUE (panel.isPanelShown());
}

TEST (SidePanel, ASwipeOfHalfItsWidthClosesIt)
{
    // Half of the 250 pixel width is 125: a swipe of 124 springs back to x = 0, one of 125 closes
    // to -250.
    for (const int distance : { 124, 125 })
    {
        SCOPED_TRACE (distance);
        // Each distance gets its own editor, so the second swipe does not start from what the
        // first one left.
        EditorFixture f;
        auto& editor = openEditor (f);
        auto& panel = *editor.getSidePanel();
        panel.animated = false;
        panel.showOrHide (true);

        // A drag that began outside the panel (on the editor) and enters it starts the swipe.
        panel.mouseDrag (mouseEventOn (editor, { 240, 300 }, { 400, 300 }));
        // The panel's right edge follows the pointer: for 124 the pointer is at x = 126 and the
        // panel at -124, ending at 126.
        panel.mouseDrag (mouseEventOn (editor, { 250 - distance, 300 }, { 400, 300 }));
        EXPECT_EQ (panel.getX(), -distance);
        panel.mouseUp (mouseEventOn (editor, { 250 - distance, 300 }, { 400, 300 }));

        EXPECT_EQ (panel.isPanelShown(), distance < 125);
        EXPECT_EQ (panel.getX(), distance < 125 ? 0 : -250);
    }
}

TEST (SidePanel, ChoosingARowClosesThePanelFirstAndRunsTheActionLater)
{
    EditorFixture f;
    auto& editor = openEditor (f);
    auto& panel = *editor.getSidePanel();
    panel.animated = false;

    auto& entries = editor.getMainMenuEntries();
    juce::StringArray texts;
    for (auto& e : entries)
        texts.add (e.text);
    // Not the standalone wrapper and no application: neither "Settings..." nor "Quit".
    EXPECT_EQ (texts, juce::StringArray ({ "Check for latest update...", "About..." }));

    int runs = 0;
    // Replaces the "About..." action with a counter. The entries are held by reference, so the
    // change reaches the list that the rows run from.
    entries[1].action = [&runs] { ++runs; };
    panel.showOrHide (true);

    auto* content = dynamic_cast<cmn::PluginEditor::MainMenuContent*> (panel.getContent());
    ASSERT_NE (content, nullptr);
    EXPECT_EQ (content->getList().getRowHeight(), 38);

    // The rows sit in the elastic list, which dragging never scrolls.
    juce::ListBox& list = content->getList();
    EXPECT_NE (dynamic_cast<juce::BouncingListBox*> (&list), nullptr);
    EXPECT_EQ (list.getViewport()->getScrollOnDragMode(), juce::Viewport::ScrollOnDragMode::never);

    // Selecting the row stands for a click on it. The panel closes inside this call, while the
    // action waits for the message loop.
    content->getList().selectRow (1);
    EXPECT_FALSE (panel.isPanelShown());
    EXPECT_EQ (runs, 0);
    // The selection is cleared because a list box does not report a row that is already selected;
    // otherwise the same entry could not be chosen twice running, as happens below.
    EXPECT_EQ (content->getList().getNumSelectedRows(), 0);
    editortest::runMessageLoop (30);
    EXPECT_EQ (runs, 1);

    // A row chosen for an editor that is gone before the action runs: nothing.
    content->getList().selectRow (1);
    // Closes the editor while the action is still pending. The panel, entries and content were
    // reached through it and must not be used after this.
    f.closeEditor();
    editortest::runMessageLoop (30);
    EXPECT_EQ (runs, 1);
}

TEST (MainMenuHeader, TitleVersionLineAndContrast)
{
    using Header = cmn::PluginEditor::MainMenuHeader;
    // The second text already starts with the first, so it stands alone; otherwise the two are
    // joined with a space.
    EXPECT_EQ (Header::titleFor ("Velunor", "Velunor-Brimtor"), "Velunor-Brimtor");
    EXPECT_EQ (Header::titleFor ("Velunor", "Brimtor"), "Velunor Brimtor");
    EXPECT_EQ (Header::versionLineFor ("1.0.0", juce::AudioProcessor::wrapperType_Standalone), "Version 1.0.0");
    // The standalone wrapper adds nothing to the version, while wrapper type 2 appends its format
    // name.
    EXPECT_EQ (Header::versionLineFor ("1.0.0", 2), "Version 1.0.0, VST3");

    struct Row
    {
        juce::uint32 background;
        juce::Colour text;
    };
    // Pure red at 0.49 still gets white text and pure green at 0.83 gets black, so the switch lies
    // between those brightnesses.
    const Row rows[] = { { 0xffffffff, juce::Colours::black }, { 0xff000000, juce::Colours::white },
                         { 0xff00ff00, juce::Colours::black },   // sqrt (0.691) = 0.83
                         { 0xffff0000, juce::Colours::white },   // sqrt (0.241) = 0.49
                         { 0xff0000ff, juce::Colours::white },
                         { 0xff6ab2f2, juce::Colours::black } };
    for (const auto& row : rows)
        EXPECT_EQ (Header::contrastingTextColour (juce::Colour (row.background)), row.text) << juce::String::toHexString ((int) row.background);

    EditorFixture f;
    auto& editor = openEditor (f);
    auto* header = dynamic_cast<Header*> (editor.getSidePanel()->getHeader());
    ASSERT_NE (header, nullptr);
    // The snapshot paints the header off screen. It has to come before the logo checks, since
    // painting is what prepares the logo.
    auto image = header->createComponentSnapshot (header->getLocalBounds());
    // This point near the bottom right shows the plain background, which is filled with the
    // toolbar's active text colour.
    EXPECT_EQ (image.getPixelAt (200, 60), header->findColour (cmn::PluginEditor::toolbarActiveTextColourId));
    ASSERT_TRUE (header->getLogo().isValid());
    EXPECT_EQ (header->getLogo().getWidth(), 32); // resampled once, on the first paint
}
