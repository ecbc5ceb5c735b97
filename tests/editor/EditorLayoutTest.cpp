// The editor's layout around a scaled control panel: size limits, the bars, the compact-view
// size rule during resizes and the cases that keep the size (a dialog, a panel without size).
#include "editor/PluginSidePanel.h"
#include "editor/PluginStatusBar.h"
#include "editor/PluginToolbar.h"
#include "tests/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

using editortest::EditorFixture;
using editortest::LayoutEditor;

namespace
{
LayoutEditor& openLayoutEditor (EditorFixture& f, int width = 1000, int height = 500, int header = 32, bool withPanel = true)
{
    // Set before the editor opens, so that each layout starts from scale 1 whatever the processor
    // held.
    f.processor.viewScale = 1.0f;
    auto& editor = f.open<LayoutEditor> (width, height, header, withPanel);
    // The position survives the fitting, the size does not: with the default arguments the editor
    // ends up at 1000 x 596. The 96 pixels beyond the panel are toolbar, header and status bar, 32
    // each.
    editor.setBounds (100, 50, 1024, 800);
    editor.initialiseEditor();
    return editor;
}
} // namespace

TEST (EditorLayout, AThousandByFiveHundredPanelGivesTheBarsAndLimitsOfTheTable)
{
    for (const bool standalone : { true, false })
    {
        SCOPED_TRACE (standalone ? "standalone without title bar" : "not standalone");
        EditorFixture f;
        // In force before the editor opens, because the toolbar's place and the kind of resizer
        // depend on the wrapper type.
        editortest::ScopedWrapperType wrapper (standalone ? cmn::IAppAdapter::wrapperTypeStandalone : 0);
        auto& editor = openLayoutEditor (f);

        auto& c = editor.getEditorConstrainer();
        EXPECT_EQ (c.getMinimumWidth(), 900);
        // The maxima stand for scale 4: 4 x 1000 wide, and 4 x 500 plus the 96 pixels of bars,
        // which do not scale, high.
        EXPECT_EQ (c.getMaximumWidth(), 4000);
        EXPECT_EQ (c.getMinimumHeight(), 150);
        EXPECT_EQ (c.getMaximumHeight(), 2096);
        EXPECT_DOUBLE_EQ (c.getFixedAspectRatio(), 1000.0 / 596.0);

        EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (100, 50, 1000, 596));
        EXPECT_EQ (editor.getToolbar()->getBounds(),
                   standalone ? juce::Rectangle<int> (80, 0, 905, 32) : juce::Rectangle<int> (15, 0, 890, 32));
        EXPECT_EQ (editor.getStatusBar()->getBounds(), juce::Rectangle<int> (0, 564, 1000, 32));
        // Holds the 32 pixel header and the 500 pixel panel; that is why the panel itself starts
        // at 64.
        EXPECT_EQ (editor.getMainPanel()->getBounds(), juce::Rectangle<int> (0, 32, 1000, 532));

        auto* panel = editor.getCtrlPanel();
        ASSERT_NE (panel, nullptr);
        EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (0, 64, 1000, 500));
        EXPECT_EQ (panel->getBoundsInParent(), juce::Rectangle<int> (0, 64, 1000, 500));
        EXPECT_FLOAT_EQ (f.processor.viewScale, 1.0f);

        ASSERT_NE (editor.getResizer(), nullptr);
        if (standalone)
            EXPECT_NE (dynamic_cast<juce::ResizableBorderComponent*> (editor.getResizer()), nullptr);
        else
            EXPECT_EQ (editor.getResizer()->getBounds(), juce::Rectangle<int> (983, 579, 18, 18));
    }
}

TEST (EditorLayout, DraggingTheBottomEdgeKeepsTheShapeAndRecentresTheWindow)
{
    EditorFixture f;
    auto& editor = openLayoutEditor (f);
    const auto before = editor.getBounds();

    auto bounds = before.withHeight (700);
    // The four flags name the stretched edges in the order top, left, bottom, right. The limits
    // are far larger than the window, so no screen edge interferes.
    editor.getEditorConstrainer().checkBounds (bounds, before, { -10000, -10000, 20000, 20000 }, false, false, true, false);

    // Scale is (700 - 96) / 500 = 1.208. The fixed ratio of 1000 to 596 would give about 1174
    // instead, since it stretches the bars too. The extra 208 pixels are shared by both sides,
    // hence the shift of 104.
    EXPECT_EQ (bounds.getWidth(), 1208);
    EXPECT_EQ (bounds.getHeight(), 700);
    EXPECT_EQ (bounds.getX(), before.getX() - 104);
    EXPECT_EQ (bounds.getY(), before.getY());
    EXPECT_NEAR (f.processor.viewScale, 1.208f, 1e-5f);
}

TEST (EditorLayout, TheCompactRuleClampsEdgesAndCorners)
{
    EditorFixture f;
    auto& editor = openLayoutEditor (f);
    const auto before = editor.getBounds();
    const juce::Rectangle<int> screen (-10000, -10000, 20000, 20000);
    auto& c = editor.getEditorConstrainer();

    // Right edge: the height follows, the window is re-centred vertically.
    auto right = before.withWidth (1500);
    c.checkBounds (right, before, screen, false, false, false, true);
    // Scale 1.5 gives 750 + 96 = 846 pixels of height, and half of the growth goes above the old
    // top: y becomes -75.
    EXPECT_EQ (right, juce::Rectangle<int> (100, 50 + (596 - 846) / 2, 1500, 846));
    EXPECT_NEAR (f.processor.viewScale, 1.5f, 1e-6f);

    // Far beyond the maximum width: 4000 wide, scale 4.
    auto huge = before.withWidth (9000);
    c.checkBounds (huge, before, screen, false, false, false, true);
    EXPECT_EQ (huge.getWidth(), 4000);
    EXPECT_EQ (huge.getHeight(), 2096);

    // The bottom-left corner dragged out: the smaller scale wins, the right edge stays.
    auto corner = juce::Rectangle<int> (0, 50, 1100, 1000);
    c.checkBounds (corner, before, screen, false, true, true, false);
    EXPECT_EQ (corner.getWidth(), 1100);
    EXPECT_EQ (corner.getHeight(), 96 + 550);
    EXPECT_EQ (corner.getRight(), before.getRight());
}

TEST (EditorLayout, ATwentyPixelEditorGivesAllOfItToTheToolbar)
{
    EditorFixture f;
    // Opened without a control panel, so there is no shape to restore and the height of 20 stands.
    auto& editor = openLayoutEditor (f, 1000, 500, 32, false);
    editor.setSize (1000, 20);

    EXPECT_EQ (editor.getHeight(), 20);
    // The toolbar keeps its full 32 pixels and runs past the editor's edge; the other two start at
    // the bottom edge with height zero, never a negative one.
    EXPECT_EQ (editor.getToolbar()->getBounds(), juce::Rectangle<int> (15, 0, 890, 32));
    EXPECT_EQ (editor.getStatusBar()->getBounds(), juce::Rectangle<int> (0, 20, 1000, 0));
    EXPECT_EQ (editor.getMainPanel()->getBounds(), juce::Rectangle<int> (0, 20, 1000, 0));
}

TEST (EditorLayout, AVisibleRightPanelNarrowsTheMainPanelAndTheFit)
{
    EditorFixture f;
    auto& editor = openLayoutEditor (f);
    editor.getRightPanel()->setVisible (true);
    editor.dialogShowing = true; // keep the size while looking at the fit
    // Called by hand because the editor's size has not changed. The right panel takes 250 pixels,
    // leaving 750 for a panel 1000 wide, so the width limits the scale to 0.75.
    editor.resized();

    EXPECT_EQ (editor.getRightPanel()->getBounds(), juce::Rectangle<int> (750, 32, 250, 532));
    EXPECT_EQ (editor.getMainPanel()->getBounds(), juce::Rectangle<int> (0, 32, 750, 532));
    EXPECT_EQ (editor.getStatusBar()->getBounds(), juce::Rectangle<int> (0, 564, 1000, 32));
    EXPECT_NEAR (f.processor.viewScale, 0.75f, 1e-6f);
    // Placed in its own units at 64 / 0.75, shown through the scale.
    EXPECT_EQ (editor.getCtrlPanel()->getBounds(), juce::Rectangle<int> (0, 85, 1000, 500));
    EXPECT_EQ (editor.getCtrlPanel()->getTransform(), juce::AffineTransform::scale (0.75f));

    // The close cross hides it again.
    editor.getRightPanel()->getCloseButton().triggerClick();
    // triggerClick only posts the click, so messages must be dispatched before the panel can hide.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_FALSE (editor.getRightPanel()->isVisible());
}

TEST (EditorLayout, WhileADialogShowsTheEditorKeepsItsSize)
{
    EditorFixture f;
    auto& editor = openLayoutEditor (f);
    editor.dialogShowing = true;
    editor.setSize (1400, 1200);

    EXPECT_EQ (editor.getWidth(), 1400);
    EXPECT_EQ (editor.getHeight(), 1200);
    // The panel is still placed: the fit of 1400 x 1104 below the bars.
    EXPECT_NEAR (f.processor.viewScale, 1.4f, 1e-6f);

    // Given back: the editor takes the shape of the bars and the panel at that scale again.
    editor.dialogShowing = false;
    editor.updateCompactSize();
    // One pixel of tolerance allows for rounding between scale and whole pixels.
    EXPECT_NEAR (editor.getWidth(), 1400, 1);
    EXPECT_NEAR (editor.getHeight(), 96 + 700, 1);
}

TEST (EditorLayout, APanelWithoutSizeKeepsTheEditorSizeAndMakesNoResizer)
{
    EditorFixture f;
    auto& editor = openLayoutEditor (f, 0, 0);

    ASSERT_NE (editor.getCtrlPanel(), nullptr);
    EXPECT_EQ (editor.getCtrlPanel()->getWidth(), 0);
    EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (100, 50, 1024, 800));
    EXPECT_EQ (editor.getResizer(), nullptr);
    // With no panel size to derive limits from, a plain minimum of 800 x 600 applies.
    EXPECT_EQ (editor.getEditorConstrainer().getMinimumWidth(), 800);
    EXPECT_EQ (editor.getEditorConstrainer().getMinimumHeight(), 600);
    EXPECT_FLOAT_EQ (f.processor.viewScale, 1.0f);

    editor.setSize (1200, 900);
    EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (100, 50, 1200, 900));
    // Fitting a panel of zero width or height would divide by zero, so the scale must not have
    // turned into infinity or NaN.
    EXPECT_TRUE (std::isfinite (f.processor.viewScale));
}

TEST (EditorLayout, TheEditorSizeIsRecordedOnlyInViewModeZero)
{
    EditorFixture f;
    f.processor.viewMode = 1;
    // No real size is -1, so an unchanged -1 proves that nothing was recorded.
    f.processor.editorWidth = f.processor.editorHeight = -1;
    auto& editor = openLayoutEditor (f);
    EXPECT_EQ (f.processor.editorWidth, -1);

    f.processor.viewMode = 0;
    // Runs the layout again at the same size, now that the mode permits recording.
    editor.resized();
    EXPECT_EQ (f.processor.editorWidth, 1000);
    EXPECT_EQ (f.processor.editorHeight, 596);
}

TEST (EditorLayout, ViewScaleChangesBelowOneThousandthAreIgnored)
{
    EditorFixture f;
    auto settings = cmn::SettingsFile::getInstance();
    f.processor.viewScale = 1.0f;
    // Removed first, so that a property found later can only come from setViewScale.
    settings->tree.removeProperty ("view_scale", nullptr);

    f.processor.setViewScale (1.0005f);
    EXPECT_FLOAT_EQ (f.processor.viewScale, 1.0f);
    EXPECT_FALSE (settings->tree.hasProperty ("view_scale"));

    // Measured from the 1.0 still in force, as the ignored step left no trace: a difference of
    // 0.002 is above the threshold.
    f.processor.setViewScale (1.002f);
    EXPECT_FLOAT_EQ (f.processor.viewScale, 1.002f);
    EXPECT_NEAR ((double) settings->tree["view_scale"], 1.002, 1e-6);

    // Infinity minus infinity is NaN, which fails every less-than test, so a bare difference would
    // call two equal infinities unequal.
    EXPECT_TRUE (cmn::isViewScaleEqual (std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()));
    EXPECT_FALSE (cmn::isViewScaleEqual (std::numeric_limits<float>::infinity(), 1.0e30f));
}
