/*
 * Shows the settings pages, their toolbar and a search view laid over them. The work centres on
 * reloadPanels, which deletes and rebuilds the pages, the page buttons and the search panel
 * together, both at construction and when the search is left. Page i belongs to button i, and
 * currentPage indexes both lists; it is taken from lastSettingsPage when the dialog opens and
 * written back when it closes. Which audio page is built depends on whether the app adapter has a
 * standalone device manager.
 */
#include "editor/SettingsDialog.h"

#include "app/services/AppAdapter.h"
#include "app/services/DevicePeakLevels.h"
#include "app/services/SettingsFile.h"
#include "controls/FullClientDialog.h"
#include "editor/DAWAudioSettingsPanel.h"
#include "editor/PluginEditor.h"
#include "editor/StandaloneAudioSettingsPanel.h"
#include "look/Fonts.h"
#include "look/IconGlyphs.h"
#include "processor/PluginProcessor.h"

namespace cmn
{
namespace
{
constexpr int toolbarTextColourId = 1;
constexpr int toolbarHoverColourId = 4;
constexpr float pageButtonCorner = 5.0f;
constexpr float pageButtonFontHeight = 13.5f;
constexpr float dialogDimAlpha = 0.5f;
constexpr int firstPageButtonX = 44;
constexpr int pageButtonMargin = 96; // search button on the left, the dismiss cross on the right
} // namespace

//==============================================================================
SettingsToolbarButton::SettingsToolbarButton (const juce::String& icon, const juce::String& label)
    : juce::TextButton (label), iconText (icon), labelText (label)
{
    // Together with the radio group set in reloadPanels, a click turns this button on and the
    // others in the group off.
    setClickingTogglesState (true);
}

SettingsToolbarButton::~SettingsToolbarButton() = default;

void SettingsToolbarButton::paint (juce::Graphics& g)
{
    const juce::Rectangle<int> r (2, 4, juce::jmax (getWidth() - 4, 0), juce::jmax (getHeight() - 8, 0));
    const bool on = getToggleState();

    if (isMouseOver (false) || on)
    {
        auto hover = findColour (toolbarHoverColourId);
        g.setColour (on ? hover.darker (0.025f) : hover);
        g.fillRoundedRectangle (r.toFloat(), pageButtonCorner);
    }

    const auto textColour = findColour (toolbarTextColourId);
    juce::AttributedString text;
    text.setJustification (juce::Justification::centred);
    text.setWordWrap (juce::AttributedString::byWord);
    text.append (iconText, getSharedFont (Fonts::iconFont, pageButtonFontHeight), textColour);
    text.append ("  " + labelText, getSharedFont (Fonts::interBold, pageButtonFontHeight), textColour);
    text.draw (g, r.toFloat());
}

//==============================================================================
SettingsDialog::SettingsDialog (PluginEditor* editorToUse)
    : SettingsDialog (editorToUse->getProcessor(), editorToUse)
{
}

SettingsDialog::SettingsDialog (juce::AudioProcessor& processorToUse, PluginEditor* editorToUse)
    : look (getSharedLook()), processor (processorToUse), editor (editorToUse),
      searchButton (IconGlyphs::get().search)
{
    setLookAndFeel (look.get());
    // Clicks on the dialog's own surface pass through to what lies behind it, while its children
    // still receive theirs.
    setInterceptsMouseClicks (false, true);

    searchButton.setClickingTogglesState (true);
    searchButton.onClick = [this] { searchToggled(); };
    addAndMakeVisible (searchButton);

    currentPage = lastSettingsPage.load();
    reloadPanels();
    setSize (dialogWidth, dialogHeight);
}

SettingsDialog::~SettingsDialog()
{
    lastSettingsPage = currentPage;

    // Settings the pages changed are written when the dialog closes, whether or not anything did.
    if (auto settings = SettingsFile::getInstance())
        settings->save();

    // The children go before the look is detached, and the look is detached before the member
    // holding it is released. JUCE requires that no component still uses a look when it is
    // destroyed.
    pageButtons.clear();
    pages.clear();
    searchPanel.reset();
    setLookAndFeel (nullptr);
}

void SettingsDialog::reloadPanels()
{
    for (int i = pageButtons.size(); --i >= 0;)
        pageButtons.remove (i);
    for (int i = pages.size(); --i >= 0;)
        pages.remove (i);

    const auto adapter = IAppAdapter::getInstance();
    if (auto* deviceManager = adapter->standaloneDeviceManager)
    {
        // The audio host's per-channel peaks when it measures them, else the device manager's own.
        AudioLevelSources sources;
        // The lambdas keep only a raw pointer, so the levels object must outlive the page that
        // calls them.
        if (auto* levels = adapter->standaloneDeviceLevels)
            sources = { [levels] { return levels->input.getLevel(); }, [levels] { return levels->output.getLevel(); } };
        pages.add (new StandaloneAudioSettingsPanel (*deviceManager, std::move (sources)));
    }
    else
        pages.add (new DAWAudioSettingsPanel (processor));

    const auto& glyphs = IconGlyphs::get();
    auto* button = pageButtons.add (new SettingsToolbarButton (glyphs.audio, "Audio"));
    button->setRadioGroupId (SettingsToolbarButton::radioGroup);
    button->onClick = [this] { showPage (0); };
    addAndMakeVisible (button);

    juce::Array<PropertiesPanel*> panels;
    for (auto* page : pages)
    {
        addChildComponent (page);
        if (auto* panel = page->getPropertiesPanel())
            panels.add (panel);
    }

    searchPanel = std::make_unique<PropertiesSearchPanel> (panels);
    addChildComponent (searchPanel.get());
    // The search panel covers the whole dialog, so the button has to be raised above it, or the
    // search could not be left.
    searchButton.toFront (false);

    // With a single button, a remembered page 3 becomes 0.
    currentPage = juce::jlimit (0, juce::jmax (0, pageButtons.size() - 1), currentPage);
    // Without a notification onClick does not run, so the page itself has to be made visible
    // separately.
    pageButtons[currentPage]->setToggleState (true, juce::dontSendNotification);
    pages[currentPage]->setVisible (true);
    resized();
}

void SettingsDialog::showPage (int index)
{
    if (auto* shown = pages[currentPage])
        shown->setVisible (false);
    if (auto* page = pages[index])
        page->setVisible (true);
    currentPage = index;
    repaint();
}

void SettingsDialog::searchToggled()
{
    if (searchButton.getToggleState())
    {
        // Made visible first, because JUCE gives keyboard focus only to a component that is
        // showing.
        searchPanel->setVisible (true);
        searchPanel->getSearchEditor().grabKeyboardFocus();
        return;
    }

    // Leaving the search rebuilds the pages, so they show what the copies changed.
    reloadPanels();
    searchPanel->setVisible (false);
    searchPanel->getSearchEditor().setText ({}, true);
}

void SettingsDialog::paint (juce::Graphics& g)
{
    paintSettingsDialogBackground (g, *this, headerHeight);
}

void SettingsDialog::resized()
{
    const int w = getWidth();
    const int h = getHeight();

    searchButton.setBounds (4, 1, 38, 38);
    if (searchPanel != nullptr)
        searchPanel->setBounds (0, 0, w, h);

    if (! pageButtons.isEmpty())
    {
        // At a width of 600 a single button gets 504 pixels, from x = 44 to 548. Five buttons get
        // 504 / 5 = 100 each, and the 4 pixels lost in the division stay empty on the right.
        const int b = (w - pageButtonMargin) / pageButtons.size();
        for (int i = 0; i < pageButtons.size(); ++i)
            pageButtons[i]->setBounds (firstPageButtonX + i * b, 1, b, 38);
    }

    // In the constructor this first runs before setSize, at height 0, where the clamp gives a page
    // height of 0 instead of a negative one.
    for (auto* page : pages)
        page->setBounds (0, headerHeight, w, juce::jmax (h - headerHeight, 0));
}

//==============================================================================
void openSettingsDialog (PluginEditor& editor)
{
    showFullClientDialog (&editor, IAppAdapter::getInstance()->getProductName(), new SettingsDialog (&editor), true, true,
                          dialogDimAlpha);
}
} // namespace cmn
