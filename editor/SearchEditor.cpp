/*
 * Draws a search field and its icon button by hand in place of the stock JUCE painting. In
 * SearchEditor, paint lays down the background and focus ring, and paintOverChildren adds the
 * placeholder last; the clear button is a child that empties the text and hands focus back to the
 * field. The toolbar colours come from findColour with small integer ids, which the look in use
 * has to define.
 */
#include "editor/SearchEditor.h"

#include "look/IconGlyphs.h"
#include "look/VnLook.h"

namespace cmn
{
namespace
{
constexpr int toolbarTextColourId = 1;
constexpr int toolbarActiveTextColourId = 2;
constexpr float fieldCorner = 5.0f;
constexpr float focusOutlineThickness = 2.0f;
constexpr float placeholderFontHeight = 13.0f;
constexpr int clearButtonWidth = 30;
constexpr int clearIconHeight = 12;
} // namespace

//==============================================================================
SmallIconButton::SmallIconButton (const juce::String& glyph, int iconHeightPixels)
    : juce::TextButton (glyph), iconHeight (iconHeightPixels)
{
}

SmallIconButton::~SmallIconButton() = default;

// The glyph's colour depends on the pointer, so entering must trigger a repaint, as leaving does
// below.
void SmallIconButton::mouseEnter (const juce::MouseEvent& e)
{
    juce::TextButton::mouseEnter (e);
    repaint();
}

void SmallIconButton::mouseExit (const juce::MouseEvent& e)
{
    juce::TextButton::mouseExit (e);
    repaint();
}

// The order of the tests is the priority: a disabled button stays grey even when toggled on, and a
// toggled one does not brighten under the pointer.
juce::Colour SmallIconButton::getGlyphColour() const
{
    if (! isEnabled()) // false when a parent is disabled too
        return juce::Colour (0xff808080);
    if (getToggleState())
        return findColour (toolbarActiveTextColourId);
    if (isMouseOver (false))
        return findColour (toolbarTextColourId).brighter (0.8f);
    return findColour (toolbarTextColourId);
}

void SmallIconButton::paint (juce::Graphics& g)
{
    drawIconGlyph (g, getButtonText(), getLocalBounds(), getGlyphColour(), iconHeight);
}

//==============================================================================
SearchEditor::SearchEditor() : clearButton (IconGlyphs::get().clearText, clearIconHeight)
{
    clearButton.setAlwaysOnTop (true);
    clearButton.onClick = [this] {
        // Passing true sends a text change, so whoever listens to the field learns that it is now
        // empty.
        setText ({}, true);
        grabKeyboardFocus();
    };
    addAndMakeVisible (clearButton);
}

SearchEditor::~SearchEditor() = default;

void SearchEditor::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    g.setColour (findColour (backgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, fieldCorner);

    if (hasKeyboardFocus (false))
    {
        g.setColour (findColour (toolbarActiveTextColourId));
        // The 2 pixel line is centred on a rectangle inset by 1, so it covers the outermost 2
        // pixels and is not cut off at the component's edge.
        g.drawRoundedRectangle (1.0f, 1.0f, juce::jmax (w - 2.0f, 0.0f), juce::jmax (h - 2.0f, 0.0f), fieldCorner,
                                focusOutlineThickness);
    }
}

void SearchEditor::paintOverChildren (juce::Graphics& g)
{
    // Replaces the framework's placeholder and outline: the placeholder shows, focused or not,
    // whenever the field is empty.
    const auto placeholder = getTextToShowWhenEmpty();
    if (placeholder.isEmpty() || ! isEmpty())
        return;

    const auto border = getBorder();
    g.setColour (findColour (juce::TextEditor::textColourId).withAlpha ((juce::uint8) 0x80));
    g.setFont (getFont().withHeight (placeholderFontHeight));
    g.drawText (placeholder,
                juce::Rectangle<int> (border.getLeft() + 4, border.getTop() + 2,
                                      getWidth() - border.getLeftAndRight(), getHeight() - border.getTopAndBottom()),
                juce::Justification::centredLeft, true);
}

bool SearchEditor::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        // Leave the field, and let the enclosing dialog see the key too (it closes on Escape).
        if (auto* parent = getParentComponent())
            parent->grabKeyboardFocus();
        return false;
    }
    return juce::TextEditor::keyPressed (key);
}

void SearchEditor::resized()
{
    juce::TextEditor::resized();
    // A field 200 wide gives the button x 170 to 200; one only 20 wide gives it the full width
    // rather than a negative x.
    const int w = juce::jmin (getWidth(), clearButtonWidth);
    clearButton.setBounds (getWidth() - w, 0, w, getHeight());
}
} // namespace cmn
