// The control panel base: its size from the picture, control placement, the seasonal
// decoration, the mouse, and the scaled background.
#include "editor/CompactPanels.h"
#include "editor/PluginPanels.h"
#include "tests/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

using editortest::EditorFixture;
using editortest::LayoutEditor;

namespace
{
// The least a panel needs to be built in a test. It creates no controls of its own, so a test adds
// just those it wants, and a request for the context menu is counted instead of opening one.
class PictureControlPanel : public cmn::PluginControlPanel
{
public:
    PictureControlPanel (cmn::PluginEditor* editor, juce::Image picture) : cmn::PluginControlPanel (editor, picture) {}
    void initialiseControls() override {}
    void showContextMenu() override { ++contextMenus; }
    int contextMenus = 0;
};

// Paints the panel as the editor does at a scale: transformed, into a 400 x 400 picture.
juce::Image paintScaled (juce::Component& panel, float scale)
{
    // The scale goes in twice. A component's own transform is applied by its parent while
    // painting, and there is no parent here, so the graphics context has to carry the same scale
    // for the panel to land at the right size.
    panel.setTransform (juce::AffineTransform::scale (scale));
    // Starts fully transparent and is big enough for a 200 x 100 panel at scale 2. Callers read
    // pixels in target coordinates: at scale 0.5 such a panel covers 100 x 50, so (50, 25) is its
    // middle.
    juce::Image target (juce::Image::ARGB, 400, 400, true);
    juce::Graphics g (target);
    g.addTransform (juce::AffineTransform::scale (scale));
    panel.paintEntireComponent (g, true);
    return target;
}

// Swallows the request to move the panel and counts it, so a drag leaves the panel's bounds alone
// and the number of forwarded drag events can be checked.
class MoveCountingEditor : public LayoutEditor
{
public:
    explicit MoveCountingEditor (cmn::PluginProcessor& p) : LayoutEditor (p, 1000, 500) {}
    void moveCtrlPanel (juce::Point<int>) override { ++moves; }
    int moves = 0;
};

// Replaces the clock shared by all panels for the length of a scope. The destructor installs the
// real time instead of the function it found, so these scopes must not be nested.
class ScopedDecorationDay
{
public:
    ScopedDecorationDay (int year, int month, int day)
    {
        // The date is captured by value because the function outlives the constructor's arguments.
        // juce::Time counts months from 0, so month 11 is December, while days count from 1.
        cmn::PluginControlPanel::decorationClock() = [=] { return juce::Time (year, month, day, 12, 0); };
    }
    ~ScopedDecorationDay()
    {
        cmn::PluginControlPanel::decorationClock() = [] { return juce::Time::getCurrentTime(); };
    }
};

// Positions are relative to c, which is both the event's component and its originator. The event
// counts as dragged only when pos differs from down, so a press passes the same point twice.
juce::MouseEvent mouseOn (juce::Component& c, juce::ModifierKeys mods, juce::Point<int> pos, juce::Point<int> down)
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos.toFloat(), mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &c, &c, juce::Time::getCurrentTime(), down.toFloat(),
                             juce::Time::getCurrentTime(), 1, pos != down);
}
} // namespace

TEST (ControlPanel, SizeIsHalfThePictureAndControlsArePlacedByTheirFractions)
{
    EditorFixture f;
    struct Row
    {
        int w, h, panelW, panelH;
    };
    // Halves go to the even neighbour: 1921 / 2 = 960.5 gives 960, while 1923 / 2 = 961.5 gives
    // 962, and likewise 312.5 gives 312 and 313.5 gives 314. An empty picture gives an empty
    // panel.
    for (const auto& row : { Row { 1920, 624, 960, 312 }, Row { 1921, 625, 960, 312 }, Row { 1923, 627, 962, 314 },
                             Row { 0, 0, 0, 0 } })
    {
        PictureControlPanel panel (nullptr, editortest::makePicture (row.w, row.h));
        EXPECT_EQ (panel.getWidth(), row.panelW) << row.w;
        EXPECT_EQ (panel.getHeight(), row.panelH) << row.h;
    }

    using P = cmn::PluginControlPanel;
    // 0.2 of 312 is 62.4, yet the height is 63: a partly covered pixel row still belongs to the
    // control. A control without a position gets an empty rectangle.
    EXPECT_EQ (P::placeRelative (juce::Rectangle<double> (0.25, 0.5, 0.1, 0.2), 960, 312), juce::Rectangle<int> (240, 156, 96, 63));
    EXPECT_EQ (P::placeRelative (std::nullopt, 960, 312), juce::Rectangle<int>());
    EXPECT_EQ (P::placeRelative (juce::Rectangle<double> (0.0, 0.0, 1.0, 1.0), 960, 312), juce::Rectangle<int> (0, 0, 960, 312));

    PictureControlPanel panel (nullptr, editortest::makePicture (1920, 624));
    auto* control = new cmn::ParamControlStatic (
        nullptr, std::make_unique<cmn::ControlImageStrip> (9103, juce::Rectangle<double> (0.25, 0.5, 0.1, 0.2), juce::Rectangle<int>()));
    panel.ownedControls.add (control);
    panel.addAndMakeVisible (control);
    // Called by hand because the panel's size does not change after the control is added, so JUCE
    // would not call it.
    panel.resized();
    EXPECT_EQ (control->getBounds(), juce::Rectangle<int> (240, 156, 96, 63));
}

TEST (ControlPanel, SeasonalDecorationByDate)
{
    struct Row
    {
        int month, day, id;
    };
    // Months count from 0, so the rows sit on both edges of two spans, 21 to 31 December and 21 to
    // 31 October, with the day before and the day after each giving 0, which stands for no
    // decoration.
    const Row rows[] = { { 11, 20, 0 }, { 11, 21, 64031 }, { 11, 31, 64031 }, { 9, 20, 0 }, { 9, 21, 64032 },
                         { 9, 31, 64032 }, { 10, 1, 0 }, { 0, 1, 0 } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.month + 1) + "/" + juce::String (row.day));
        EXPECT_EQ (cmn::PluginControlPanel::decorationImageFor (row.month, row.day), row.id);

        // Declared before the panel, so the chosen date is in force while the panel is built and
        // until it is destroyed.
        ScopedDecorationDay day (2026, row.month, row.day);
        PictureControlPanel panel (nullptr, editortest::makePicture (200, 100));
        EXPECT_EQ (panel.getDecorationImageId(), row.id);
        EXPECT_EQ (panel.getDecoration() != nullptr, row.id != 0);
    }
}

TEST (ControlPanel, CursorFollowsTheViewModeAndMouseHandling)
{
    EditorFixture f;
    auto& editor = f.open<MoveCountingEditor>();
    editor.setBounds (0, 0, 1024, 800);

    // The mode is set before each panel is built, and each cursor is read while that panel's mode
    // is still in force.
    f.processor.viewMode = 1;
    PictureControlPanel normal (&editor, editortest::makePicture (200, 100));
    EXPECT_EQ (normal.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
    f.processor.viewMode = 0;
    PictureControlPanel dragging (&editor, editortest::makePicture (200, 100));
    EXPECT_EQ (dragging.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::DraggingHandCursor));
    f.processor.viewMode = 1;

    editor.addAndMakeVisible (normal);
    const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    // A right press asks for the menu once. The drag that follows with the same button neither
    // asks again nor moves anything.
    normal.mouseDown (mouseOn (normal, right, { 10, 10 }, { 10, 10 }));
    normal.mouseDrag (mouseOn (normal, right, { 30, 10 }, { 10, 10 }));
    EXPECT_EQ (normal.contextMenus, 1);
    EXPECT_EQ (editor.moves, 0);

    const auto before = normal.getBounds();
    // Each left drag event is passed on to the editor, so two drags make two moves; press and
    // release add none. The panel never changes its own bounds, which is why they still match
    // afterwards.
    normal.mouseDown (mouseOn (normal, left, { 10, 10 }, { 10, 10 }));
    normal.mouseDrag (mouseOn (normal, left, { 20, 10 }, { 10, 10 }));
    normal.mouseDrag (mouseOn (normal, left, { 30, 10 }, { 10, 10 }));
    normal.mouseUp (mouseOn (normal, left, { 30, 10 }, { 10, 10 }));
    EXPECT_EQ (normal.contextMenus, 1);
    EXPECT_EQ (editor.moves, 2);
    EXPECT_EQ (normal.getBounds(), before);
    // The editor holds the panel as a child without owning it, so the panel is detached before it
    // goes out of scope.
    editor.removeChildComponent (&normal);
}

TEST (ControlPanel, TheShrunkBackgroundIsMadeOncePerSize)
{
    PictureControlPanel panel (nullptr, editortest::makePicture (400, 200, juce::Colours::green));
    ASSERT_EQ (panel.getWidth(), 200);

    auto paintAt = [&panel] (float scale) { return paintScaled (panel, scale); };

    paintAt (0.5f);
    paintAt (0.5f);
    EXPECT_EQ (panel.getScaledBackgroundBuilds(), 1);
    // The copy has the panel's width of 200, not the 100 pixels it covers on screen at half scale.
    // That lets one copy serve different scales.
    EXPECT_EQ (panel.getScaledBackground().getWidth(), 200);

    // A new panel size makes the copy stale. The first paint builds the second copy and the paint
    // at scale 1 reuses it, so the count stops at 2.
    panel.setSize (150, 75);
    paintAt (0.5f);
    paintAt (1.0f);
    EXPECT_EQ (panel.getScaledBackgroundBuilds(), 2);
    EXPECT_EQ (panel.getScaledBackground().getWidth(), 150);

    // Enlarged: the full picture is drawn, the shrunk copy is left as it was.
    auto image = paintAt (2.0f);
    EXPECT_EQ (panel.getScaledBackgroundBuilds(), 2);
    EXPECT_EQ (image.getPixelAt (100, 50), juce::Colours::green);
}

TEST (ControlPanel, AReloadablePictureIsHeldAtFullSizeOnlyWhileNeeded)
{
    const auto picture = editortest::makePicture (400, 200, juce::Colours::green);
    PictureControlPanel panel (nullptr, picture);
    int reloads = 0;
    // The test keeps its own handle to the picture, so an invalid image in the panel shows only
    // that the panel let go of it. The counter tells how often it had to ask for it again.
    panel.reloadBackground = [&] { ++reloads; return picture; };

    auto paintAt = [&panel] (float scale) { return paintScaled (panel, scale); };

    // Shrunk: once the copy exists the full-size picture is let go, and the copy is drawn.
    EXPECT_EQ (paintAt (0.5f).getPixelAt (50, 25), juce::Colours::green);
    EXPECT_FALSE (panel.getBackgroundImage().isValid());
    EXPECT_EQ (paintAt (0.5f).getPixelAt (50, 25), juce::Colours::green);
    EXPECT_EQ (reloads, 0);

    // Another size decodes it again once; enlarged, it is decoded and kept while drawn.
    panel.setSize (150, 75);
    // The new copy needs the full picture, hence the first reload, after which it is dropped
    // again. That is why the first enlarged paint below costs a second reload, while the next one
    // finds the picture still held.
    paintAt (0.5f);
    EXPECT_EQ (reloads, 1);
    EXPECT_EQ (paintAt (2.0f).getPixelAt (100, 50), juce::Colours::green);
    paintAt (2.0f);
    EXPECT_EQ (reloads, 2);
    EXPECT_TRUE (panel.getBackgroundImage().isValid());
}

TEST (ControlPanel, MissingPictureFillsTheDefaultColour)
{
    PictureControlPanel panel (nullptr, {});
    // Without a picture the panel starts at 0 x 0, so it needs a size before there is anything to
    // paint.
    panel.setSize (20, 10);
    auto image = panel.createComponentSnapshot (panel.getLocalBounds());
    EXPECT_EQ (image.getPixelAt (5, 5), juce::Colour (0xff17212b));
}

TEST (Loaders, EmbeddedImagesAndSvg)
{
    // Unknown ids, negative ones included, give an invalid image that callers can test for.
    EXPECT_FALSE (cmn::loadEmbeddedImage (-1).isValid());
    EXPECT_FALSE (cmn::loadEmbeddedImage (999).isValid());
    auto strip = cmn::loadEmbeddedImage (64013);
    ASSERT_TRUE (strip.isValid());
    EXPECT_EQ (strip.getWidth(), 134);

    // The root tag is in capitals on purpose: its case must not matter. sizeof counts the closing
    // zero, so 1 is taken off to pass just the text.
    const char svg[] = "<SVG xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><rect width=\"10\" height=\"10\"/></SVG>";
    EXPECT_NE (cmn::createDrawableFromSvg (svg, sizeof (svg) - 1), nullptr);
    const char notSvg[] = "<html><body/></html>";
    EXPECT_EQ (cmn::createDrawableFromSvg (notSvg, sizeof (notSvg) - 1), nullptr);
    // Null data gives no drawable even when the length claims 10 bytes.
    EXPECT_EQ (cmn::createDrawableFromSvg (nullptr, 10), nullptr);
    const char broken[] = "<svg><rect";
    EXPECT_EQ (cmn::createDrawableFromSvg (broken, sizeof (broken) - 1), nullptr);

    auto withImages = cmn::makeDrawableButton (64012, juce::Colours::red, juce::Colours::green, juce::Colours::blue,
                                               juce::Colours::grey, juce::Colours::white);
    EXPECT_NE (withImages->getNormalImage(), nullptr);
    // An id without an image still yields a button, only one with no normal image, so callers need
    // not check the button itself.
    auto without = cmn::makeDrawableButton (999, juce::Colours::red, juce::Colours::green, juce::Colours::blue,
                                            juce::Colours::grey, juce::Colours::white);
    EXPECT_EQ (without->getNormalImage(), nullptr);
}
