#pragma once

#include "app/shell/MainToolbarButton.h"
#include "editor/ISettingsDialogPanel.h"
#include "editor/PropertiesSearchPanel.h"
#include "look/VnLook.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

namespace cmn
{
class PluginEditor;

/** A page button of the settings dialog: icon glyph and page name; one of the dialog's page
    buttons is on at a time (a shared radio group). [message thread] */
class SettingsToolbarButton : public juce::TextButton
{
public:
    SettingsToolbarButton (const juce::String& iconText, const juce::String& labelText);
    ~SettingsToolbarButton() override;

    void paint (juce::Graphics& g) override;

    static constexpr int radioGroup = 1321016801;

    const juce::String iconText;
    const juce::String labelText;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsToolbarButton)
};

/** The settings dialog, shown as a full-window dialog's content: a 40-px header band with one
    button per page and a search button, and below it the page on show. The search button lays a
    search overlay over the whole dialog. There is one page, "Audio": the standalone audio page
    while the application adapter holds a device manager, the host page otherwise.

    Closing it (destroying it) remembers the page on show for the next dialog and writes the
    global settings file. The dialog takes no clicks on its own background. [message thread] */
class SettingsDialog : public juce::Component
{
public:
    /** Builds the dialog for editor (not owned; it must outlive the dialog), 690 x 500. */
    explicit SettingsDialog (PluginEditor* editor);
    /** The same for a processor without an editor (the host page needs only the processor). */
    SettingsDialog (juce::AudioProcessor& processor, PluginEditor* editor);
    ~SettingsDialog() override;

    /** Builds pages, page buttons and a fresh search overlay anew and shows the current page
        (clamped into the pages present). */
    void reloadPanels();

    void paint (juce::Graphics& g) override;
    void resized() override;

    int getCurrentPage() const noexcept { return currentPage; }
    int getNumPages() const noexcept { return pages.size(); }
    ISettingsDialogPanel* getPage (int index) const { return pages[index]; }
    SettingsToolbarButton* getPageButton (int index) const { return pageButtons[index]; }
    MainToolbarButton& getSearchButton() noexcept { return searchButton; }
    PropertiesSearchPanel* getSearchPanel() const noexcept { return searchPanel.get(); }

    /** Index of the page that was on show when the last dialog closed (0 at start). */
    static inline std::atomic<int> lastSettingsPage { 0 };

    static constexpr int dialogWidth = 690;
    static constexpr int dialogHeight = 500;
    static constexpr int headerHeight = 40;

private:
    void showPage (int index);
    void searchToggled();

    std::shared_ptr<VnLook> look;
    juce::AudioProcessor& processor;
    PluginEditor* editor;
    MainToolbarButton searchButton;
    std::unique_ptr<PropertiesSearchPanel> searchPanel;
    int currentPage = 0;
    juce::OwnedArray<ISettingsDialogPanel> pages;
    juce::OwnedArray<SettingsToolbarButton> pageButtons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsDialog)
};

/** The "Settings..." command: a SettingsDialog for editor in a full-window dialog titled with the
    product name, with the dismiss button, closing on an outside click, the editor dimmed at 0.5.
    Returns at once. [message thread] */
void openSettingsDialog (PluginEditor& editor);
} // namespace cmn
