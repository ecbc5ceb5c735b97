/*
 * Filters the rows of other panels by a typed text and shows copies of the hits in a results panel
 * of its own. An edit of the field runs the search, which empties the results, walks the source
 * panels' current sections and hands the copies to the results panel, which then owns them. The
 * search also sets the no-match text that paint() draws; the source rows are only read.
 */
#include "editor/PropertiesSearchPanel.h"

#include "look/Fonts.h"

namespace cmn
{
namespace
{
constexpr int headerHeight = 40;
constexpr float dialogCorner = 12.0f;
constexpr int panelBackgroundColourId = 30;
constexpr int toolbarBackgroundColourId = 0;
constexpr int outlineColourId = 5;
constexpr int panelTextColourId = 32;
constexpr float noMatchFontHeight = 15.0f;
} // namespace

void paintSettingsDialogBackground (juce::Graphics& g, const juce::Component& component, int bandHeight)
{
    const int w = component.getWidth();
    const int h = component.getHeight();

    g.setColour (component.findColour (panelBackgroundColourId));
    g.fillRoundedRectangle (1.0f, 1.0f, (float) juce::jmax (w - 2, 0), (float) juce::jmax (h - 2, 0), dialogCorner);

    juce::Path band;
    // Capped at the component's height, so a 30 px high component asked for a 40 px band gets a 30
    // px one. The bottom corners stay square to meet the hairline.
    band.addRoundedRectangle (0.0f, 0.0f, (float) w, (float) juce::jmin (h, bandHeight), dialogCorner, dialogCorner,
                              true, true, false, false);
    g.setColour (component.findColour (toolbarBackgroundColourId));
    g.fillPath (band);

    if (w > 0)
    {
        g.setColour (component.findColour (outlineColourId));
        g.fillRect (0, bandHeight, w, 1);
    }
}

PropertiesSearchPanel::PropertiesSearchPanel (const juce::Array<PropertiesPanel*>& panels) : sourcePanels (panels)
{
    addAndMakeVisible (resultsPanel);
    resultsPanel.messageWhenEmpty = {}; // the overlay says "No settings match" itself, in the theme's text colour

    addAndMakeVisible (searchEditor);
    searchEditor.setTextToShowWhenEmpty ("Type to search for settings", juce::Colours::transparentBlack);
    searchEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    searchEditor.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    searchEditor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    searchEditor.setJustification (juce::Justification::centredLeft);
    searchEditor.setBorder ({ 0, 3, 5, 1 });
    searchEditor.onTextChange = [this] { runSearch(); };
}

PropertiesSearchPanel::~PropertiesSearchPanel()
{
    // Members go in reverse order, so the results panel is destroyed before the field; a text
    // change reported after that must not reach runSearch().
    searchEditor.onTextChange = nullptr;
}

void PropertiesSearchPanel::runSearch()
{
    resultsPanel.clear();
    if (noMatchText.isNotEmpty())
    {
        noMatchText.clear();
        repaint();
    }

    const auto typed = searchEditor.getText();
    const auto query = typed.toLowerCase(); // as typed: a leading space counts
    // An empty text is contained in every name, so going on would list every row that can be
    // copied.
    if (query.isEmpty())
        return;

    for (auto* source : sourcePanels)
    {
        if (source == nullptr)
            continue;

        for (int s = 0; s < source->getNumSections(); ++s)
        {
            auto* section = source->getSection (s);
            // A matching title brings in all its rows: with rows "Device" and "Buffer" under
            // "Audio", typing "aud" takes both and "buf" the second alone.
            const bool titleMatches = section->getName().toLowerCase().contains (query);
            juce::Array<juce::PropertyComponent*> copies;

            for (int r = 0; r < section->getNumRows(); ++r)
            {
                auto* row = section->getRow (r);
                if (! titleMatches && ! row->getName().toLowerCase().contains (query))
                    continue;

                // Rows of other classes and rows whose clone() gives null are left out, even if
                // their label matches. release() is needed because the new section deletes its
                // rows itself.
                if (auto* property = dynamic_cast<PropertiesPanelProperty*> (row))
                    if (auto copy = property->clone())
                        copies.add (copy.release());
            }

            if (! copies.isEmpty())
                resultsPanel.addSection (section->getName(), copies, -1, 0);
        }
    }

    // An empty page would look as if the search had not run.
    if (resultsPanel.getNumSections() == 0)
    {
        noMatchText = "No settings match \"" + typed + "\"";
        repaint();
    }
}

void PropertiesSearchPanel::paint (juce::Graphics& g)
{
    paintSettingsDialogBackground (g, *this, headerHeight);

    // Under the results panel, which draws nothing while it holds no section.
    if (noMatchText.isNotEmpty())
    {
        g.setColour (findColour (panelTextColourId).withMultipliedAlpha (0.75f));
        g.setFont (getSharedFont (Fonts::defaultFace, noMatchFontHeight));
        g.drawFittedText (noMatchText, noMatchArea(), juce::Justification::centred, 1);
    }
}

juce::Rectangle<int> PropertiesSearchPanel::noMatchArea() const
{
    return { 20, headerHeight + 20, juce::jmax (getWidth() - 40, 0), 30 };
}

void PropertiesSearchPanel::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    // In a tall enough overlay the field is 42 - 12 = 30 high from y = 5, so it ends at 35, inside
    // the 40 px header; 46 px stay free on the left and 50 on the right.
    searchEditor.setBounds (46, 5, juce::jmax (w - 96, 0), juce::jmax (juce::jmin (h, 42) - 12, 0));
    resultsPanel.setBounds (0, headerHeight, w, juce::jmax (h - headerHeight, 0));
}
} // namespace cmn
