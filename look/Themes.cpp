/*
 * Keeps the stored theme colours complete and loads a chosen theme into a LookAndFeel.
 * repairThemeSettings fills gaps in a settings tree from the compiled colour table;
 * installThemeSettingsRepair registers it with SettingsFile, and findThemeTree does so before it
 * reads. A name can go through resolveThemeName and findThemeTree to applyThemeTree, which parses
 * the entries, hands them to setThemeColours and records the name. The current name and the
 * default name list are shared, mutable state.
 */
#include "look/Themes.h"

#include "app/services/SettingsFile.h"
#include "look/themes/ThemeColours.h"

#include <atomic>

namespace cmn
{
// Hands out a reference to one shared string without a lock. It reads "Default" until
// applyThemeTree, or another holder of the reference, writes to it.
juce::String& currentThemeName()
{
    static juce::String name ("Default");
    return name;
}

namespace
{
const juce::Identifier coloursType { "Colours" };
const juce::Identifier activeThemesType { "ActiveThemes" };
const juce::Identifier themeType { "Theme" };
const juce::Identifier themeNameId { "theme_name" };

// Builds a fresh tree with one Theme child per built-in theme. The same column picks the name and
// the colour, so the name list and the columns of defaultArgb must keep the same order.
juce::ValueTree makeBuiltInColours()
{
    juce::ValueTree colours (coloursType);
    const auto& names = builtInThemeNames();
    for (int column = 0; column < numBuiltInThemes; ++column)
    {
        juce::ValueTree theme (themeType);
        theme.setProperty (themeNameId, names[column], nullptr);
        for (const auto& entry : themeColourDefinitions())
            theme.setProperty (entry.key, juce::String (entry.defaultArgb[column]), nullptr);
        colours.appendChild (theme, nullptr);
    }
    return colours;
}

// Exact, case-sensitive match; the first of two equal names wins, and no match gives an invalid
// tree. The result is a handle to the stored node, so writing to it changes the tree that was
// searched.
juce::ValueTree findTheme (const juce::ValueTree& colours, const juce::String& name)
{
    for (const auto& theme : colours)
        if (theme[themeNameId].toString() == name)
            return theme;
    return {};
}
} // namespace

// Works on the given tree in place: it copies the active names into the default list, adds missing
// built-in themes, then fills unset colours. Themes with other names keep their entries as they
// are.
void repairThemeSettings (juce::ValueTree& settingsTree)
{
    const auto active = settingsTree.getChildWithName (activeThemesType);
    if (active.isValid())
    {
        auto& fallbackNames = defaultThemeNames();
        for (int i = 0; i < 2; ++i)
        {
            const auto name = active[i == 0 ? "first" : "second"].toString();
            // Overwrites an existing entry or appends one, so the list ends up with at least two
            // names whatever its length before.
            if (i < fallbackNames.size())
                fallbackNames.set (i, name);
            else
                fallbackNames.add (name);
        }
    }

    auto colours = settingsTree.getChildWithName (coloursType);
    // A tree without a Colours child is left without one; an empty Colours child gets the complete
    // built-in set below.
    if (! colours.isValid())
        return;

    const auto builtIns = makeBuiltInColours();
    if (colours.getNumChildren() == 0)
    {
        colours.copyPropertiesAndChildrenFrom (builtIns, nullptr);
        return;
    }

    // A copy is needed because a tree node can have just one parent, and the original still
    // belongs to builtIns, which is being iterated.
    for (const auto& builtIn : builtIns)
        if (! findTheme (colours, builtIn[themeNameId].toString()).isValid())
            colours.appendChild (builtIn.createCopy(), nullptr);

    // The loop variable is a handle, not a deep copy, so setProperty below writes into the
    // settings.
    for (auto theme : colours)
    {
        const auto builtIn = findTheme (builtIns, theme[themeNameId].toString());
        if (! builtIn.isValid())
            continue;

        // "00000000" counts as unset: a built-in theme never legitimately holds a fully
        // transparent colour.
        for (const auto& entry : themeColourDefinitions())
        {
            const juce::Identifier key (entry.key);
            const auto text = theme[key].toString();
            // Text that is present but no colour, such as "zzzz", is not replaced here;
            // applyThemeTree handles it when the theme is loaded.
            if (! theme.hasProperty (key) || text.isEmpty() || text == "00000000")
                theme.setProperty (key, builtIn[key], nullptr);
        }
    }
}

void installThemeSettingsRepair()
{
    static std::atomic<bool> installed { false };
    // The exchange returns the old value, so the registration runs for the first caller alone,
    // even if several threads arrive together.
    if (! installed.exchange (true))
        SettingsFile::setThemeRepair (repairThemeSettings);
}

// Returns a handle to the first theme with this exact name, or an invalid tree, which callers test
// with isValid.
juce::ValueTree findThemeTree (const SettingsFile& settings, const juce::String& name)
{
    installThemeSettingsRepair();
    const auto colours = settings.getColoursTree();
    // The hasProperty test matters for an empty name: a missing property also reads as empty text,
    // so a nameless theme would match it.
    for (const auto& theme : colours)
        if (theme.hasProperty ("theme_name") && theme["theme_name"].toString() == name)
            return theme;
    return {};
}

// Does no checking: characters that are not hex digits are skipped, and beyond eight digits the
// last eight count. Six digits give alpha 0, so "102030" becomes 0x00102030.
juce::uint32 parseThemeColour (const juce::String& text)
{
    return static_cast<juce::uint32> (text.getHexValue32());
}

// Accepts an optional "#" or "0x" prefix, so "#ff102030" and "0xff102030" both give 0xff102030.
// Trimming comes first so that the prefix stands at the start.
std::optional<juce::uint32> readThemeColour (const juce::String& text)
{
    auto digits = text.trim();
    if (digits.startsWithChar ('#'))
        digits = digits.substring (1);
    else if (digits.startsWithIgnoreCase ("0x"))
        digits = digits.substring (2);

    // The check must precede the parser, which skips foreign characters and would read "-1" as 1
    // and "nan" as 0xa. The second test rejects text with no digit left, such as a lone "#".
    if (! digits.containsOnly ("0123456789abcdefABCDEF \t") || ! digits.containsAnyOf ("0123456789abcdefABCDEF"))
        return std::nullopt;
    return parseThemeColour (digits);
}

// Rows pair a framework colour id with the theme colour id that feeds it; the flag asks for the
// popup alpha. A theme id of -1 has no source and yields transparent black. The order is part of
// the meaning, so insert new rows with care.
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

// Sets the theme's own ids first and the mapped framework ids second, so a mapped row wins if both
// name the same id.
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
            // A theme id absent from the map gives transparent black; applyThemeTree avoids this
            // for the ids in themeColourDefinitions by filling an entry for each.
            argb = found != colours.end() ? found->second : 0u;
        }
        // Replaces the alpha and keeps the colour: 0xff202020 becomes 0xfc202020, so the popup
        // background is very slightly see-through.
        if (mapped.popupAlpha)
            argb = (argb & 0x00ffffffu) | 0xfc000000u;
        look.setColour (mapped.frameworkId, juce::Colour (argb));
    }
}

void applyThemeTree (juce::LookAndFeel& look, const juce::ValueTree& theme)
{
    // An unusable tree changes nothing: the look keeps its colours and currentThemeName its value.
    if (! theme.isValid() || ! theme.hasProperty ("theme_name"))
        return;

    // An entry that is missing or is no colour at all ("-1", "nan", "zzzzzzzz") takes the
    // built-in value instead of transparent black, which would make text invisible: a built-in
    // theme its own column (its own light or dark ground), any other theme the Default one's.
    const auto name = theme["theme_name"].toString();
    // indexOf gives -1 for a name that is not built in, which the clamp turns into column 0; the
    // second built-in name gives column 1.
    const int fallbackColumn = juce::jmax (0, builtInThemeNames().indexOf (name));

    std::map<int, juce::uint32> colours;
    for (const auto& entry : themeColourDefinitions())
    {
        const auto read = readThemeColour (theme[entry.key].toString());
        // "00000000" is a readable colour and is kept here; only text that readThemeColour rejects
        // falls back to the table.
        colours[entry.colourId] = read.has_value() ? *read : parseThemeColour (entry.defaultArgb[fallbackColumn]);
    }

    setThemeColours (look, colours);
    currentThemeName() = theme["theme_name"].toString();
}

// Tries the requested name, then the first default name, and returns the first one the settings
// hold. The last resort is the first built-in name, returned without a lookup, so a caller must
// still check the tree it finds for it.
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
