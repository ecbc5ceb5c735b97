/*
 * Lets a number shown as label text be changed digit by digit with the mouse, or by typing.
 * digitAt lays the text out again to find the digit at a position: mouseMove keeps it as
 * hoverDigit for the highlight, mouseDown as dragDigit for the step size. During a drag, each new
 * value is computed from the number parsed at the press and goes through setValue, which clamps,
 * formats and reports it. Typed text also goes through setValue, but without notification.
 * dragStart and dragEnd enclose a press and an editing session alike.
 */
#include "editor/DraggableNumber.h"

#include "editor/CachedFontStringWidth.h"
#include "look/Fonts.h"

#include <cmath>

namespace cmn
{
namespace
{
constexpr float numberFontHeight = 14.0f;
constexpr int maxGrabbedDecimals = 6;
constexpr int maxGhostDigits = 7;

juce::Rectangle<float> glyphBox (const juce::PositionedGlyph& glyph, const juce::Font& font)
{
    return { glyph.getLeft(), glyph.getBaselineY() - font.getAscent(), glyph.getRight() - glyph.getLeft(), font.getHeight() };
}
} // namespace

DraggableNumber::DraggableNumber (int modeToUse) : juce::Label ({}, {}), mode (modeToUse)
{
    setWantsKeyboardFocus (true);
    // The label listens to itself; this is how editorShown and editorHidden get called.
    addListener (this);
    setFont (getSharedFont (Fonts::interTabular, numberFontHeight));
    readColours();
}

DraggableNumber::~DraggableNumber()
{
    removeListener (this);
}

// paint uses these copies, so both change callbacks have to refresh them.
void DraggableNumber::readColours()
{
    highlightColour = findColour (juce::ComboBox::outlineColourId);
    textColour = findColour (juce::Label::textColourId);
}

void DraggableNumber::lookAndFeelChanged()
{
    juce::Label::lookAndFeelChanged();
    readColours();
}

void DraggableNumber::colourChanged()
{
    juce::Label::colourChanged();
    readColours();
}

juce::String DraggableNumber::formatValue (double v, int digit) const
{
    const int places = digit == -1 ? 8 : digit;
    auto s = juce::String (v, places);

    if (mode == integerMode)
        return s;

    // The point must be there before zeros are stripped, as it stops the loop: 100 becomes "100."
    // and not "1".
    if (! s.containsChar ('.'))
        s << '.';

    if (digit <= 0)
    {
        while (s.endsWithChar ('0'))
            s = s.dropLastCharacters (1);
    }
    return s;
}

void DraggableNumber::setValue (double v, bool notify)
{
    if (minimum != 0.0 || maximum != 0.0)
    {
        if (hasMinimum)
            v = juce::jmax (v, minimum);
        if (hasMaximum)
            v = juce::jmin (v, maximum);
    }

    setText (formatValue (v, dragDigit), notify ? juce::sendNotificationSync : juce::dontSendNotification);

    // Pixel moves within one step give the same v again, so the text is rewritten but
    // onValueChange is not called.
    if (notify && ! juce::approximatelyEqual (v, lastValue))
    {
        onValueChange ((float) v);
        lastValue = v;
    }
}

double DraggableNumber::dragValue (double startValue, int deltaYPixels, int n)
{
    const double step = std::pow (10.0, (double) -n);
    // The factor is the single-precision 0.7 (0.699999988...), the product taken in double: ten
    // pixels make just under 7 units, so a whole-pixel drag never lands on the next step exactly.
    const double offset = (double) deltaYPixels * (double) -0.7f;
    // Moving up makes deltaYPixels negative and so raises the value: from 1.25 with n = 2, three
    // pixels up add about 0.021, and 1.271 is then cut to 1.27.
    double v = startValue + offset * step;

    if (n > 0)
    {
        const double scale = std::pow (10.0, (double) n);
        // The floor is taken of the magnitude and the sign put back, so negative values also
        // shorten toward zero: -1.278 becomes -1.27.
        v = (v < 0 ? -1.0 : 1.0) * std::floor (std::abs (v) * scale) / scale;
        if (v == 0.0)
            v = 0.0;
    }
    else
    {
        // Stepping the integer part drops the decimals: 5.75 dragged up two pixels makes about
        // 7.15, then 7.
        v = std::trunc (v);
        if (v == 0.0)
            v = 0.0;
    }
    return v;
}

juce::int16 DraggableNumber::digitAt (int x, juce::Rectangle<float>* bounds) const
{
    if (bounds != nullptr)
        *bounds = {};

    const auto font = getFont();
    const auto labelText = getText();
    const float left = (float) getBorderSize().getLeft();

    if (mode == integerMode)
    {
        // The huge width keeps the fitted text from being squeezed or cut, so the glyph boxes keep
        // their natural positions.
        juce::GlyphArrangement glyphs;
        glyphs.addFittedText (font, labelText.upToFirstOccurrenceOf (".", false, false), left, 0.0f, 99999.0f,
                              (float) getHeight(), juce::Justification::left, 1, 0.0f);
        juce::Rectangle<float> all;
        for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
            all = i == 0 ? glyphBox (glyphs.getGlyph (i), font) : all.getUnion (glyphBox (glyphs.getGlyph (i), font));

        if ((float) x < all.getRight() && x < getWidth())
        {
            if (bounds != nullptr)
                *bounds = all;
            return 0;
        }
        return -1;
    }

    // Zeros are added so that decimals not yet shown can be grabbed: "1.5" is measured as
    // "1.500000".
    auto padded = labelText + "000000";
    const int point = padded.indexOfChar ('.');
    padded = point >= 0 ? padded.substring (0, point + 1 + maxGrabbedDecimals) : padded.substring (0, maxGrabbedDecimals);

    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (font, padded, left, 0.0f, 99999.0f, (float) getHeight(), juce::Justification::left, 1, 0.0f);

    juce::int16 result = -1;
    juce::Rectangle<float> integerBox;
    bool afterPoint = false;
    int decimal = 0;

    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
    {
        const auto& glyph = glyphs.getGlyph (i);
        const bool isPoint = glyph.getCharacter() == '.';
        const auto box = glyphBox (glyph, font);

        if (afterPoint)
            ++decimal;

        const bool reached = ! (glyph.getRight() < (float) x) && glyph.getRight() < (float) getWidth();

        if (! afterPoint && ! isPoint)
        {
            integerBox = integerBox.isEmpty() ? box : integerBox.getUnion (box);
            if (reached)
                result = (juce::int16) i; // tentative: the walk goes on
        }
        else if (isPoint && ! afterPoint)
        {
            afterPoint = true;
            // An x over the integer digits reaches the point too, since its right edge lies
            // further on; both therefore end here with 0 and the whole integer part's box.
            if (reached)
            {
                if (bounds != nullptr)
                    *bounds = integerBox;
                return 0;
            }
        }
        else if (reached)
        {
            if (bounds != nullptr)
                *bounds = box;
            return (juce::int16) decimal;
        }
    }

    if (result >= 0 && bounds != nullptr)
        *bounds = integerBox;
    return result;
}

void DraggableNumber::paint (juce::Graphics& g)
{
    if (hoverDigit >= 0)
    {
        const bool held = isMouseButtonDown();
        g.setColour (highlightColour.withAlpha ((juce::uint8) (held ? 0x80 : 0x4c)));
        g.fillRoundedRectangle (hoverBounds, 2.5f);
    }

    // The open editor shows the text itself, so drawing it here would double it.
    if (isBeingEdited())
        return;

    const auto area = juce::Rectangle<int> (5, 1, getWidth() - 10, getHeight() - 2);
    const auto text = getText();
    const int point = text.indexOfChar ('.');
    const int shown = point >= 0 ? text.length() - point - 1 : 0;
    const float tw = CachedFontStringWidth::getInstance().getStringWidth (getFont(), text);

    // Faint zeros fill the gap up to the hovered decimal: with "1.25" and hoverDigit 4, two are
    // drawn. A hoverDigit of 0 or -1 gives a negative count and none.
    const int ghostCount = juce::jmin (maxGhostDigits - shown, (int) hoverDigit - shown);
    const auto ghost = ghostCount > 0 ? juce::String::repeatedString ("0", ghostCount) : juce::String();

    g.setFont (getFont());
    g.setColour (textColour);
    g.drawText (text, area, juce::Justification::centredLeft, true);

    if (mode == decimalMode && ghost.isNotEmpty())
    {
        g.setColour (textColour.withAlpha ((juce::uint8) 0x66));
        g.drawText (ghost, juce::Rectangle<float> (5.0f + tw, 1.0f, juce::jmax (0.0f, (float) getWidth() - 10.0f - tw), (float) getHeight() - 2.0f),
                    juce::Justification::centredLeft, false);
    }
}

void DraggableNumber::mouseMove (const juce::MouseEvent& e)
{
    const auto digit = digitAt (e.x, &hoverBounds);
    if (digit != hoverDigit)
    {
        hoverDigit = digit;
        repaint();
    }
}

void DraggableNumber::mouseEnter (const juce::MouseEvent& e)
{
    if (! e.mouseWasDraggedSinceMouseDown())
        setMouseCursor (juce::MouseCursor::NormalCursor);
}

void DraggableNumber::mouseExit (const juce::MouseEvent& e)
{
    // A drag may run outside the label, so the hidden cursor and the highlight are kept until it
    // ends.
    if (! e.mouseWasDraggedSinceMouseDown())
    {
        setMouseCursor (juce::MouseCursor::NormalCursor);
        hoverDigit = -1;
        repaint();
    }
}

void DraggableNumber::mouseDown (const juce::MouseEvent& e)
{
    if (isBeingEdited())
        return;

    onInteraction (true);
    dragStartValue = getText().getDoubleValue();

    // dragDigit also sets how many decimals setValue writes, and keeps doing so after mouseUp
    // until the next press or edit. A press beyond the digits gives -1, which makes mouseDrag do
    // nothing.
    if (mode == integerMode)
        dragDigit = 0;
    else
        dragDigit = digitAt (e.getMouseDownX(), nullptr);

    dragStart();
}

void DraggableNumber::mouseDrag (const juce::MouseEvent& e)
{
    if (isBeingEdited() || dragDigit < 0)
        return;

    // Measured at the press position, because the text can change width while dragging. Only the
    // highlight follows such a shift; the step stays with dragDigit.
    const auto digit = digitAt (e.getMouseDownX(), &hoverBounds);
    if (digit != hoverDigit)
    {
        hoverDigit = digit;
        repaint();
    }

    setMouseCursor (juce::MouseCursor::NoCursor);
    auto source = e.source;
    source.enableUnboundedMouseMovement (true, true);

    // Shift refines decimals by one place; an integer row stays whole (its input admits no
    // fraction either).
    int n = dragDigit;
    if (mode == decimalMode && e.mods.isShiftDown())
        ++n;

    // The whole distance since the press is applied to the start value, so truncation does not add
    // up from event to event.
    setValue (dragValue (dragStartValue, e.y - e.getMouseDownY(), n), true);
}

void DraggableNumber::mouseUp (const juce::MouseEvent& e)
{
    if (isBeingEdited())
        return;

    // The press reported interaction as on; after release it lasts only while the label has the
    // keyboard focus.
    onInteraction (hasKeyboardFocus (false));
    repaint();
    setMouseCursor (juce::MouseCursor::NormalCursor);
    auto source = e.source;
    // Puts the pointer back where the press began, however far the unbounded drag went.
    source.setScreenPosition (localPointToGlobal (e.mouseDownPosition));
    source.enableUnboundedMouseMovement (false, false);
    dragEnd();

    // Label::mouseUp is not called, so a plain click opens the editor here. This comes after
    // dragEnd because editorShown calls dragStart for the editing session.
    if (! e.mouseWasDraggedSinceMouseDown() && isEditableOnSingleClick() && isEnabled()
        && contains (e.getPosition()) && ! e.mods.isPopupMenu())
        showEditor();
}

void DraggableNumber::focusGained (FocusChangeType cause)
{
    juce::Label::focusGained (cause);
    onInteraction (true);
}

void DraggableNumber::focusLost (FocusChangeType cause)
{
    juce::Label::focusLost (cause);
    onInteraction (false);
}

void DraggableNumber::editorShown (juce::Label*, juce::TextEditor& editor)
{
    onInteraction (true);
    dragStart();
    editor.setJustification (juce::Justification::centredLeft);
    // The label's own onEditorShow follows (the row sets the border and the allowed characters).
}

void DraggableNumber::editorHidden (juce::Label*, juce::TextEditor& editor)
{
    onInteraction (hasKeyboardFocus (false));
    setValue (editor.getText().getDoubleValue(), false);
    // Reset after the value is set, so the later pass in textWasEdited formats with 0 and, in
    // decimal mode, drops trailing zeros: a typed "2.50" ends as "2.5".
    dragDigit = 0;
    dragEnd();
}

void DraggableNumber::textWasEdited()
{
    // The framework takes the typed text after telling the listeners that the editor is going:
    // clamp and format it once more, so the typed text never stays as it was typed.
    setValue (getText().getDoubleValue(), false);
}
} // namespace cmn
