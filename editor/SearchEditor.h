#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace cmn
{
/** A text button whose text is one icon-font glyph, drawn at iconHeight: grey when it or a parent
    is disabled, "Toolbar active text" when toggled on, "Toolbar text" (brightened while the
    pointer is over it) otherwise. [message thread] */
class SmallIconButton : public juce::TextButton
{
public:
    SmallIconButton (const juce::String& glyph, int iconHeightPixels);
    ~SmallIconButton() override;

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    /** The glyph's colour for the button's present state. */
    juce::Colour getGlyphColour() const;

    int iconHeight;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SmallIconButton)
};

/** The search field of the settings search: a rounded field in "Toolbar hover" with a focus
    outline, its own placeholder drawing and a clear button at its right end. Escape is handed on
    to the enclosing components (a full-window dialog closes on it). [message thread] */
class SearchEditor : public juce::TextEditor
{
public:
    SearchEditor();
    ~SearchEditor() override;

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

    SmallIconButton& getClearButton() noexcept { return clearButton; }

    int backgroundColourId = 4; // "Toolbar hover"

private:
    SmallIconButton clearButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SearchEditor)
};
} // namespace cmn
