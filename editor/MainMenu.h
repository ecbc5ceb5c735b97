#pragma once

#include "controls/BouncingViewport.h"
#include "editor/PluginEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace cmn
{
/** The main menu's header: the product logo (32 x 32 in a 64-pixel square), the title and the
    version line on the theme's "Toolbar active text" colour, text in its contrasting colour. */
class PluginEditor::MainMenuHeader : public juce::Component
{
public:
    explicit MainMenuHeader (PluginEditor& editor);

    void paint (juce::Graphics& g) override;
    void resized() override {}

    /** Black for a colour whose perceived brightness is at least 0.5, white otherwise. */
    static juce::Colour contrastingTextColour (juce::Colour background) noexcept;
    /** The title: productName when it contains makerName (any case), else both. */
    static juce::String titleFor (const juce::String& makerName, const juce::String& productName);
    /** "Version <v>", then ", " and the wrapper's description unless it is the standalone one. */
    static juce::String versionLineFor (const juce::String& version, int wrapperType);

    static constexpr const char* makerName = "Velunor";

    const juce::Image& getLogo() const noexcept { return logo; }

private:
    PluginEditor& editor;
    juce::Image logo;
};

/** The main menu's content below the header: the list of entries. */
class PluginEditor::MainMenuContent : public juce::Component
{
public:
    explicit MainMenuContent (PluginEditor& editor);
    ~MainMenuContent() override;

    class MainMenuList;

    void paint (juce::Graphics& g) override;
    void resized() override;

    MainMenuList& getList() noexcept { return *list; }

private:
    std::unique_ptr<MainMenuList> list;
    PluginEditor& editor;
};

/** The list of the main menu: rows painted by the editor's list model, with a hover flag kept
    by the rows themselves; elastic at both ends like every list of the program, and never
    scrolled by dragging. */
class PluginEditor::MainMenuContent::MainMenuList : public juce::BouncingListBox
{
public:
    MainMenuList (MainMenuContent& content, PluginEditor& editor);

    void lookAndFeelChanged() override;
    void paint (juce::Graphics& g) override;
    void colourChanged() override;

    /** max(1, 2.5 x the font height rounded to the nearest integer, ties to even). */
    static int rowHeightFor (const juce::Font& font) noexcept;

private:
    MainMenuContent& content;
    bool initialised = false;
};

/** One row of the main menu: keeps the hover flag, paints through the editor's row painter and
    hands clicks to the list. */
class MainMenuRow : public juce::Component
{
public:
    explicit MainMenuRow (PluginEditor& editor);

    void update (int row, bool selected);
    bool isHovered() const noexcept { return hovered; }
    int getRow() const noexcept { return row; }

    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

private:
    void setHovered (bool shouldBeHovered);

    PluginEditor& editor;
    int row = -1;
    bool selected = false, hovered = false;
};
} // namespace cmn
