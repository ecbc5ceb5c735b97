#pragma once

#include "editor/PropertiesPanel.h"
#include "editor/SearchEditor.h"

namespace cmn
{
/** The settings dialog's search overlay: for the text typed into its field it shows, grouped by
    section title, copies of every row of the source panels whose label or section title holds
    that text (case-insensitive, as typed). The copies act on the same values as the rows they
    copy. A typed text that matches nothing is said so on the page. The source panels must
    outlive the overlay. [message thread] */
class PropertiesSearchPanel : public juce::Component
{
public:
    explicit PropertiesSearchPanel (const juce::Array<PropertiesPanel*>& sourcePanels);
    ~PropertiesSearchPanel() override;

    /** Rebuilds the results for the field's present text (runs on every text change). */
    void runSearch();

    void paint (juce::Graphics& g) override;
    void resized() override;

    SearchEditor& getSearchEditor() noexcept { return searchEditor; }
    PropertiesPanel& getResultsPanel() noexcept { return resultsPanel; }
    /** What the page says while a typed text matches no row ("No settings match ..."); empty
        while there are results or nothing is typed. */
    const juce::String& getNoMatchText() const noexcept { return noMatchText; }
    /** Where that text is drawn, in the overlay's coordinates. */
    juce::Rectangle<int> noMatchArea() const;

private:
    SearchEditor searchEditor;
    PropertiesPanel resultsPanel;
    const juce::Array<PropertiesPanel*> sourcePanels;
    juce::String noMatchText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PropertiesSearchPanel)
};

/** The dialog's own background, shared by the settings dialog and its search overlay: a rounded
    card in "Panel background", a header band of headerHeight in "Toolbar background" rounded on
    its top corners, and a hairline under the band in "Outline". */
void paintSettingsDialogBackground (juce::Graphics& g, const juce::Component& component, int headerHeight);
} // namespace cmn
