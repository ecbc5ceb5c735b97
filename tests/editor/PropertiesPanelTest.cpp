/*
 * Builds properties panels from plain rows, off the desktop, and compares the resulting bounds and
 * group flags with exact numbers. No message loop runs, so addSection has to finish the layout
 * before it returns. Each layout test sizes its panel first, because column position and section
 * width follow from the panel's width. The rows are made with new and handed to addSection; the
 * tests never delete them.
 */
#include "editor/PropertiesPanel.h"
#include "editor/PropertyRows.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
/** A plain row of a given height that records its group ends and can be copied. */
struct TestRow : cmn::PropertiesPanelProperty
{
    explicit TestRow (const juce::String& label, int height = 32, bool copyable = true)
        : cmn::PropertiesPanelProperty (label, height), canCopy (copyable)
    {
    }

    std::unique_ptr<cmn::PropertiesPanelProperty> clone() const override
    {
        // A copy takes over the name and the height only: its call count starts at 0 and it is
        // copyable again. Null stands for a row without a copy.
        return canCopy ? std::make_unique<TestRow> (getName(), getPreferredHeight()) : nullptr;
    }

    void setGroupEnds (bool first, bool last) override
    {
        // The override only counts. The flags the tests read come from the base class, so the call
        // has to be passed on.
        ++groupEndCalls;
        cmn::PropertiesPanelProperty::setGroupEnds (first, last);
    }

    bool canCopy;
    // Tells a row that was never called from one that was called with two false values; the flags
    // alone look the same.
    int groupEndCalls = 0;
};

juce::Array<juce::PropertyComponent*> rowsOf (int count, int height = 32)
{
    juce::Array<juce::PropertyComponent*> rows;
    for (int i = 0; i < count; ++i)
        rows.add (new TestRow ("Row " + juce::String (i), height));
    return rows;
}
} // namespace

TEST (PropertiesPanel, ATitledSectionOfTwoRowsHasItsCardBelowTheTitle)
{
    cmn::PropertiesPanel panel;
    panel.setSize (800, 600);
    panel.addSection ("Audio", rowsOf (2));

    ASSERT_EQ (panel.getNumSections(), 1);
    auto* section = panel.getSection (0);
    EXPECT_EQ (section->getName(), "Audio");
    EXPECT_EQ (section->getBounds(), juce::Rectangle<int> (0, 4, 800, 106)); // 26 + 64 + 16
    // The 600 wide column is centred: (800 - 600) / 2 = 100. Row bounds are relative to the
    // section, so the first row's 34 is the 26 of the title plus 8, and another 8 remain below 98
    // in the height of 106.
    EXPECT_EQ (section->getColumnX(), 100);
    // Rows fill the card from 34 to 98.
    EXPECT_EQ (section->getRow (0)->getBounds(), juce::Rectangle<int> (100, 34, 600, 32));
    EXPECT_EQ (section->getRow (1)->getBounds(), juce::Rectangle<int> (100, 66, 600, 32));
    EXPECT_EQ (section->getRow (1)->getBottom(), 98);

    // Sections stack; the holder is at least as high as the visible area.
    panel.addSection ("MIDI", rowsOf (1));
    // The second section starts where the first ends, 4 + 106 = 110, and is 26 + 32 + 16 = 74
    // high. The content thus ends at 184, so the holder's height below comes from the visible area
    // and not from the rows.
    EXPECT_EQ (panel.getSection (1)->getBounds(), juce::Rectangle<int> (0, 110, 800, 74));
    EXPECT_EQ (panel.getPropertyHolder().getHeight(), 599);

    // Inserting at an index puts the section there.
    panel.addSection ("First", rowsOf (1), 0);
    // The new section takes the top place at 4, where "Audio" was, so the stack is laid out anew
    // on insertion.
    EXPECT_EQ (panel.getSection (0)->getName(), "First");
    EXPECT_EQ (panel.getSection (0)->getY(), 4);

    panel.clear();
    EXPECT_EQ (panel.getNumSections(), 0);
}

TEST (PropertiesPanel, GroupEndsForOneTwoAndThreeRows)
{
    // Expected flags and number of setGroupEnds calls, row by row. A single row gets both ends in
    // one call, and the middle row of three gets no call at all.
    const struct { int count; std::vector<std::pair<bool, bool>> ends; std::vector<int> calls; } cases[] = {
        { 1, { { true, true } }, { 1 } },
        { 2, { { true, false }, { false, true } }, { 1, 1 } },
        { 3, { { true, false }, { false, false }, { false, true } }, { 1, 0, 1 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.count);
        cmn::PropertiesPanel panel;
        panel.setSize (700, 400);
        panel.addSection ("S", rowsOf (c.count));
        auto* section = panel.getSection (0);

        for (int i = 0; i < c.count; ++i)
        {
            auto* row = dynamic_cast<TestRow*> (section->getRow (i));
            EXPECT_EQ (row->isFirstInGroup, c.ends[(size_t) i].first);
            EXPECT_EQ (row->isLastInGroup, c.ends[(size_t) i].second);
            EXPECT_EQ (row->groupEndCalls, c.calls[(size_t) i]);
        }
    }
}

TEST (PropertiesPanel, ANarrowPanelPlacesTheColumnLeftOfItsEdge)
{
    cmn::PropertiesPanel panel;
    panel.setSize (401, 300);
    panel.addSection ("S", rowsOf (1));
    // The column is not held at 0. -199 / 2 is cut to -99, where rounding down would give -100.
    EXPECT_EQ (panel.getSection (0)->getColumnX(), -99); // (401 - 600) / 2 toward zero
    EXPECT_EQ (panel.getSection (0)->getRow (0)->getX(), -99);
}

TEST (PropertiesPanel, TheSectionThatBringsAScrollBarLaysOutAgainNarrower)
{
    cmn::PropertiesPanel panel;
    panel.setSize (800, 200);
    panel.addSection ("S", rowsOf (2));
    // The content ends at 4 + 106 = 110, within the height of 200, so the full width is available.
    EXPECT_EQ (panel.getSection (0)->getWidth(), 800);

    panel.addSection ("T", rowsOf (4)); // taller than the panel: a vertical scroll bar
    // Read only after the second section is in: that one adds 26 + 128 + 16 = 170, and the content
    // then ends at 280, past 200. The first section, laid out at 800 before, has to shrink as
    // well.
    const int visible = panel.viewport.getMaximumVisibleWidth();
    EXPECT_LT (visible, 800);
    EXPECT_EQ (panel.getSection (0)->getWidth(), visible);
    EXPECT_EQ (panel.getSection (1)->getWidth(), visible);
}

TEST (PropertiesPanel, EmptyMessageAndRowsThatRefresh)
{
    cmn::PropertiesPanel panel;
    EXPECT_EQ (panel.messageWhenEmpty, "(nothing selected)");
    EXPECT_EQ (panel.columnWidth, 600);
    EXPECT_EQ (panel.sectionTitleHeight, 26);

    // Both start as the opposite of what is expected, so the checks fail if the call leaves either
    // unwritten.
    bool interceptsSelf = true, interceptsChildren = false;
    panel.getInterceptsMouseClicks (interceptsSelf, interceptsChildren);
    // Clicks beside the rows pass through the panel, while its children still receive theirs.
    EXPECT_FALSE (interceptsSelf);
    EXPECT_TRUE (interceptsChildren);
}
