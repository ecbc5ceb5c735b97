#include "look/Themes.h"

#include "app/services/SettingsFile.h"
#include "look/themes/ThemeColours.h"

namespace cmn
{
juce::String& currentThemeName()
{
    static juce::String name ("Default");
    return name;
}

juce::ValueTree findThemeTree (const SettingsFile& settings, const juce::String& name)
{
    const auto colours = settings.getColoursTree();
    for (const auto& theme : colours)
        if (theme.hasProperty ("theme_name") && theme["theme_name"].toString() == name)
            return theme;
    return {};
}

juce::uint32 parseThemeColour (const juce::String& text)
{
    return static_cast<juce::uint32> (text.getHexValue32());
}

const std::vector<MappedFrameworkColour>& mappedFrameworkColours()
{
    // In the order they are set; later entries win where two set the same id.
    static const std::vector<MappedFrameworkColour> table {
        { juce::PopupMenu::highlightedBackgroundColourId, 33, false },
        { juce::DirectoryContentsDisplayComponent::highlightColourId, 33, false },
        { juce::TextButton::textColourOnId, 1, false },
        { juce::Slider::thumbColourId, 29, false },
        { juce::Slider::trackColourId, 28, false },
        { juce::ScrollBar::thumbColourId, 39, false },
        { juce::CaretComponent::caretColourId, 42, false },
        { juce::TextEditor::focusedOutlineColourId, 42, false },
        { juce::TextButton::buttonColourId, 0, false },
        { juce::TextButton::buttonOnColourId, 0, false },
        { juce::ComboBox::backgroundColourId, 0, false },
        { juce::ListBox::backgroundColourId, 0, false },
        { juce::TooltipWindow::backgroundColourId, 30, false },
        { juce::PopupMenu::backgroundColourId, 30, true },
        { juce::FileBrowserComponent::currentPathBoxBackgroundColourId, 30, false },
        { juce::FileBrowserComponent::filenameBoxBackgroundColourId, 30, false },
        { juce::ResizableWindow::backgroundColourId, 7, false },
        { juce::ScrollBar::backgroundColourId, 7, false },
        { juce::Slider::backgroundColourId, 7, false },
        { juce::TextEditor::backgroundColourId, 7, false },
        { juce::TooltipWindow::textColourId, 32, false },
        { juce::TextButton::textColourOffId, 32, false },
        { juce::ComboBox::textColourId, 32, false },
        { juce::ListBox::textColourId, 32, false },
        { juce::Label::textColourId, 32, false },
        { juce::Label::textWhenEditingColourId, 32, false },
        { juce::TextEditor::textColourId, 32, false },
        { juce::PropertyComponent::labelTextColourId, 32, false },
        { juce::PopupMenu::textColourId, 32, false },
        { juce::KeyMappingEditorComponent::textColourId, 32, false },
        { juce::DirectoryContentsDisplayComponent::textColourId, 32, false },
        { juce::Slider::textBoxTextColourId, 32, false },
        { juce::FileBrowserComponent::currentPathBoxTextColourId, 32, false },
        { juce::FileBrowserComponent::currentPathBoxArrowColourId, 32, false },
        { juce::FileBrowserComponent::filenameBoxTextColourId, 32, false },
        { juce::FileChooserDialogBox::titleTextColourId, 32, false },
        { juce::AlertWindow::textColourId, 32, false },
        { juce::DirectoryContentsDisplayComponent::highlightedTextColourId, 32, false },
        { juce::TooltipWindow::outlineColourId, 16, false },
        { juce::ComboBox::outlineColourId, 16, false },
        { juce::TextEditor::outlineColourId, 16, false },
        { juce::ListBox::outlineColourId, 16, false },
        { juce::Slider::textBoxOutlineColourId, -1, false },
        { juce::TreeView::backgroundColourId, -1, false },
        // The framework's property rows would otherwise keep its own dark scheme in every theme
        // (dark rows under dark theme text in Light): rows on the panel foreground, their text
        // and toggle areas like the theme's text editors.
        { juce::PropertyComponent::backgroundColourId, 31, false },
        { juce::TextPropertyComponent::backgroundColourId, 7, false },
        { juce::TextPropertyComponent::textColourId, 32, false },
        { juce::TextPropertyComponent::outlineColourId, 16, false },
        { juce::BooleanPropertyComponent::backgroundColourId, 7, false },
        { juce::BooleanPropertyComponent::outlineColourId, 16, false },
        // The toggle inside a boolean row: text and tick in the panel text, the box outline in
        // the scroll-bar thumb's mid grey, which shows on every theme's background.
        { juce::ToggleButton::textColourId, 32, false },
        { juce::ToggleButton::tickColourId, 32, false },
        { juce::ToggleButton::tickDisabledColourId, 39, false },
    };
    return table;
}

void setThemeColours (juce::LookAndFeel& look, const std::map<int, juce::uint32>& colours)
{
    for (const auto& [id, argb] : colours)
        look.setColour (id, juce::Colour (argb));

    for (const auto& mapped : mappedFrameworkColours())
    {
        juce::uint32 argb = 0;
        if (mapped.themeId >= 0)
        {
            const auto found = colours.find (mapped.themeId);
            argb = found != colours.end() ? found->second : 0u;
        }
        if (mapped.popupAlpha)
            argb = (argb & 0x00ffffffu) | 0xfc000000u;
        look.setColour (mapped.frameworkId, juce::Colour (argb));
    }
}

void applyThemeTree (juce::LookAndFeel& look, const juce::ValueTree& theme)
{
    if (! theme.isValid() || ! theme.hasProperty ("theme_name"))
        return;

    std::map<int, juce::uint32> colours;
    for (const auto& entry : themeColourDefinitions())
        colours[entry.colourId] = parseThemeColour (theme[entry.key].toString());

    setThemeColours (look, colours);
    currentThemeName() = theme["theme_name"].toString();
}

juce::String resolveThemeName (const SettingsFile& settings, const juce::String& requested)
{
    if (findThemeTree (settings, requested).isValid())
        return requested;

    const auto& fallbacks = defaultThemeNames();
    const auto fallback = fallbacks.isEmpty() ? juce::String() : fallbacks[0];
    if (findThemeTree (settings, fallback).isValid())
        return fallback;

    return builtInThemeNames()[0];
}
} // namespace cmn
