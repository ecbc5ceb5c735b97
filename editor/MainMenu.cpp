/*
 * Builds and paints the sliding main menu: a header with logo and text, and below it a list whose
 * model is the editor. The editor's refreshComponentForRow creates and reuses the row components,
 * which paint through its paintMainMenuRow and pass along their own hover flag. A click goes from
 * a row's mouseUp to the list's selectRow and on to the editor's selectedRowsChanged, which closes
 * the menu and posts the entry's action unless the entry is busy.
 */
#include "editor/MainMenu.h"

#include "app/services/AppAdapter.h"
#include "editor/PluginPanels.h"
#include "look/VnLook.h"

#include <cmath>

namespace cmn
{
PluginEditor::MainMenuHeader::MainMenuHeader (PluginEditor& owner) : editor (owner)
{
    logo = loadEmbeddedImage (editor.getLogoImageId());
}

juce::Colour PluginEditor::MainMenuHeader::contrastingTextColour (juce::Colour bg) noexcept
{
    const double r = bg.getFloatRed(), g = bg.getFloatGreen(), b = bg.getFloatBlue();
    // The weights add up to 1, so white gives 1 and black 0. Pure red gives sqrt(0.241), about
    // 0.49, and gets white text; pure green gives about 0.83 and gets black. Alpha plays no part.
    const double brightness = std::sqrt (0.241 * r * r + 0.691 * g * g + 0.068 * b * b);
    return brightness >= 0.5 ? juce::Colours::black : juce::Colours::white;
}

juce::String PluginEditor::MainMenuHeader::titleFor (const juce::String& maker, const juce::String& product)
{
    return product.containsIgnoreCase (maker) ? product : maker + " " + product;
}

juce::String PluginEditor::MainMenuHeader::versionLineFor (const juce::String& version, int wrapperType)
{
    auto line = "Version " + version;
    if (wrapperType != juce::AudioProcessor::wrapperType_Standalone)
        line << ", " << juce::AudioProcessor::getWrapperTypeDescription ((juce::AudioProcessor::WrapperType) wrapperType);
    return line;
}

void PluginEditor::MainMenuHeader::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const auto bg = findColour (PluginEditor::toolbarActiveTextColourId);
    g.fillAll (bg);
    const auto text = contrastingTextColour (bg);

    // Width of the logo's square; 0 without a logo, so the text then starts at the left edge.
    const int s = logo.isValid() ? juce::jmin (w, 64) : 0;
    if (logo.isValid())
    {
        // Resampled once, on the first paint, and kept.
        if (logo.getWidth() != 32 || logo.getHeight() != 32)
            logo = resizeImageHighQuality (logo, 32, 32);
        // Tested again because the image was just replaced by the resized one.
        if (logo.isValid())
            g.drawImage (logo, (s - 32) / 2, (h - 32) / 2, 32, 32, 0, 0, logo.getWidth(), logo.getHeight());
    }

    const int m = juce::jmax (h - 12, 0);
    const int th = juce::jmin (m, 24);
    auto adapter = IAppAdapter::getInstance();

    g.setColour (text);
    g.setFont (getFontByWeight (2));
    g.drawText (titleFor (makerName, adapter->getProductName()), s, 6, w - s, th, juce::Justification::centredLeft, true);

    g.setFont (getFontByWeight (0));
    g.drawText (versionLineFor (adapter->getVersionString(), adapter->wrapperType.load()), s, th + 6, w - s,
                juce::jmin (m - th, 24), juce::Justification::centredLeft, true);
}

//==============================================================================
PluginEditor::MainMenuContent::MainMenuContent (PluginEditor& owner) : editor (owner)
{
    setOpaque (true);
    setWantsKeyboardFocus (false);
    // The list has to exist before setSize(), which calls resized() at once, and that dereferences
    // it.
    list = std::make_unique<MainMenuList> (*this, editor);
    addAndMakeVisible (*list);
    setSize (PluginEditor::sideMenuWidth, 64);
}

// Defined here because deleting the list through its unique_ptr needs the complete MainMenuList
// type, which the class body only declares.
PluginEditor::MainMenuContent::~MainMenuContent() = default;

void PluginEditor::MainMenuContent::paint (juce::Graphics& g)
{
    g.fillAll (findColour (PluginEditor::toolbarBackgroundColourId));
}

void PluginEditor::MainMenuContent::resized()
{
    list->setBounds (getLocalBounds());
}

//==============================================================================
PluginEditor::MainMenuContent::MainMenuList::MainMenuList (MainMenuContent& owner, PluginEditor& editor)
    : juce::BouncingListBox ("mainMenu", &editor), content (owner)
{
    const int rowHeight = rowHeightFor (editor.getMenuFont());
    setRowHeight (rowHeight);
    getViewport()->setSingleStepSizes (20, rowHeight);
    setWantsKeyboardFocus (false);
    // Takes the first set of colours; later changes of the look arrive through the same method.
    lookAndFeelChanged();
}

int PluginEditor::MainMenuContent::MainMenuList::rowHeightFor (const juce::Font& font) noexcept
{
    // The height as a decimal with three places first: 1.1 x 14 in single precision lies just
    // above 15.4 and would round 38.5 up; the rows are 38 pixels high.
    const double height = std::round ((double) font.getHeight() * 1000.0) / 1000.0;
    return juce::jmax (1, (int) std::nearbyint (2.5 * height));
}

void PluginEditor::MainMenuContent::MainMenuList::lookAndFeelChanged()
{
    juce::ListBox::lookAndFeelChanged();
    // These are copies stored on the list itself, which win over the look's own list colours, so
    // they must be set anew whenever the look changes. Storing a changed colour also triggers
    // colourChanged().
    setColour (juce::ListBox::backgroundColourId, findColour (PluginEditor::toolbarBackgroundColourId));
    setColour (juce::ListBox::outlineColourId, findColour (PluginEditor::toolbarBackgroundColourId));
    setColour (juce::ListBox::textColourId, findColour (PluginEditor::toolbarTextColourId));
}

void PluginEditor::MainMenuContent::MainMenuList::paint (juce::Graphics& g)
{
    if (! initialised)
    {
        // Set before updateContent(), so that the first update cannot run twice.
        initialised = true;
        updateContent();
    }

    // The area under the rows shows the list's background colour (theme colour 0), like the
    // content around it.
    g.fillAll (findColour (juce::ListBox::backgroundColourId));
}

void PluginEditor::MainMenuContent::MainMenuList::colourChanged()
{
    // An opaque component promises to fill its whole area, so a background with any transparency
    // must clear the flag on both the list and its viewport.
    const bool opaque = findColour (juce::ListBox::backgroundColourId).isOpaque();
    setOpaque (opaque);
    getViewport()->setOpaque (opaque);
    repaint();
}

//==============================================================================
MainMenuRow::MainMenuRow (PluginEditor& ownerEditor) : editor (ownerEditor)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void MainMenuRow::update (int newRow, bool isSelected)
{
    // The list hands the same component different rows as it scrolls; only a real change costs a
    // repaint. The hover flag is left alone, as it follows the pointer and not the row.
    if (row != newRow || selected != isSelected)
    {
        row = newRow;
        selected = isSelected;
        repaint();
    }
}

void MainMenuRow::paint (juce::Graphics& g)
{
    editor.paintMainMenuRow (row, g, getWidth(), getHeight(), selected, hovered);
}

void MainMenuRow::setHovered (bool shouldBeHovered)
{
    if (hovered != shouldBeHovered)
    {
        hovered = shouldBeHovered;
        repaint();
    }
}

void MainMenuRow::mouseEnter (const juce::MouseEvent&) { setHovered (true); }
void MainMenuRow::mouseMove (const juce::MouseEvent&) { setHovered (true); }
void MainMenuRow::mouseExit (const juce::MouseEvent&) { setHovered (false); }

void MainMenuRow::mouseUp (const juce::MouseEvent& e)
{
    // A press that turned into a drag does not count as a click, and row is -1 until the first
    // update(). The editor deselects the row afterwards, so clicking the same entry again is once
    // more a change of selection.
    if (e.mouseWasClicked() && row >= 0)
        if (auto* list = findParentComponentOfClass<juce::ListBox>())
            list->selectRow (row);
}
} // namespace cmn
