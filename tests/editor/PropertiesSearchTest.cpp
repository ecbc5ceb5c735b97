#include "editor/PropertiesSearchPanel.h"
#include "editor/PropertyRows.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
/** A row that cannot be copied. */
struct UncopyableRow : cmn::PropertiesPanelProperty
{
    explicit UncopyableRow (const juce::String& label) : cmn::PropertiesPanelProperty (label) {}
};

/** Two pages: an audio page and one whose rows partly cannot be copied. */
struct SearchFixture
{
    SearchFixture()
    {
        audio.addSection ("Audio Output", { new cmn::PropertiesPanel::BoolComponent ("Output Device", shared, { "Off", "On" }),
                                            new cmn::PropertiesPanel::BoolComponent ("Rate limit", false, { "Off", "On" }) });
        audio.addSection ("Device Configuration", { new cmn::PropertiesPanel::BoolComponent ("Sample rate", false, { "Off", "On" }),
                                                    new UncopyableRow ("Buffer size") });
        other.addSection ("Uncopyable", { new UncopyableRow ("Audio thing") });
        overlay.setSize (690, 500);
    }

    /** Results as "Title: a | b" per section, after the field's asynchronous change message. */
    juce::StringArray search (const juce::String& text)
    {
        overlay.getSearchEditor().setText (text, true);
        testutil::runMessageLoopFor (30);
        juce::StringArray lines;
        auto& results = overlay.getResultsPanel();
        for (int s = 0; s < results.getNumSections(); ++s)
        {
            juce::StringArray labels;
            for (int r = 0; r < results.getSection (s)->getNumRows(); ++r)
                labels.add (results.getSection (s)->getRow (r)->getName());
            lines.add (results.getSection (s)->getName() + ": " + labels.joinIntoString (" | "));
        }
        return lines;
    }

    juce::Value shared { juce::var (false) };
    cmn::PropertiesPanel audio, other;
    cmn::PropertiesSearchPanel overlay { { &audio, &other } };
};
} // namespace

TEST (PropertiesSearch, FindsRowsByLabelOrSectionTitleAsTyped)
{
    SearchFixture f;
    // Without results the page says so (it used to stay empty); nothing typed, nothing said.
    const struct { const char* query; juce::StringArray expected; const char* noMatch; } cases[] = {
        { "", {}, "" },
        { "AUDIO", { "Audio Output: Output Device | Rate limit" }, "" }, // the title brings every row; no copy, no section
        { "rate", { "Audio Output: Rate limit", "Device Configuration: Sample rate" }, "" },
        { " rate", { "Device Configuration: Sample rate" }, "" }, // the leading space counts
        { "size", {}, "No settings match \"size\"" },             // the only match cannot be copied
        { "theme", {}, "No settings match \"theme\"" },
        { "", {}, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.query);
        EXPECT_EQ (f.search (c.query), c.expected);
        EXPECT_EQ (f.overlay.getNoMatchText(), c.noMatch);
    }

    // The results panel's own empty message stays off: the overlay says it in the theme's text colour.
    EXPECT_EQ (f.overlay.getResultsPanel().messageWhenEmpty, "");
}

TEST (PropertiesSearch, ACopyActsOnTheSameValueAsItsRow)
{
    SearchFixture f;
    ASSERT_EQ (f.search ("output"), juce::StringArray ({ "Audio Output: Output Device | Rate limit" }));
    auto* copy = dynamic_cast<cmn::PropertiesPanel::BoolComponent*> (f.overlay.getResultsPanel().getSection (0)->getRow (0));
    ASSERT_NE (copy, nullptr);

    copy->getValue() = true;
    EXPECT_TRUE ((bool) f.shared.getValue());
    f.shared = false;
    EXPECT_FALSE ((bool) copy->getValue().getValue());
}

TEST (PropertiesSearch, FieldLayoutClearButtonAndEscape)
{
    SearchFixture f;
    auto& field = f.overlay.getSearchEditor();
    EXPECT_EQ (field.getBounds(), juce::Rectangle<int> (46, 5, 594, 30));
    EXPECT_EQ (f.overlay.getResultsPanel().getBounds(), juce::Rectangle<int> (0, 40, 690, 460));
    EXPECT_EQ (field.getClearButton().getBounds(), juce::Rectangle<int> (564, 0, 30, 30));

    ASSERT_EQ (f.search ("rate").size(), 2);
    field.getClearButton().triggerClick();
    testutil::runMessageLoopFor (30);
    EXPECT_EQ (field.getText(), "");
    EXPECT_EQ (f.overlay.getResultsPanel().getNumSections(), 0);

    // Escape is left to the enclosing components (the dialog closes on it).
    EXPECT_FALSE (field.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
}
