// The look's buttons, sliders, labels, text editors, scroll bars, tree marks, bubbles and lasso.
#include "look/VnLook.h"

#include "look/Shadows.h"

#include <cmath>

namespace cmn
{
namespace
{
// Colour ids passed to findColour below. An id not set on the component itself is looked up in its
// look, and one that is set nowhere comes out black.
constexpr int popupMenuOutlineId = 16;
constexpr int dialogBackgroundId = 23;
constexpr int panelTextId = 32;
constexpr int popupMenuBackgroundId = 36;

// Scales the alpha and leaves the colour channels alone: alpha 200 with factor 0.5 becomes 100.
// The cap at 255 keeps a factor above 1 from wrapping round in the cast to eight bits.
juce::Colour withAlphaTimes (juce::Colour c, float factor)
{
    return c.withAlpha (static_cast<juce::uint8> (juce::jmin (255, juce::roundToInt (static_cast<float> (c.getAlpha()) * factor))));
}
} // namespace

void VnLook::drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height,
                            bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver, bool)
{
    auto colour = bar.findColour (juce::ScrollBar::thumbColourId);
    if (isMouseOver)
    {
        // Moves a channel a fifth of the way to white: 0 becomes 51, 100 becomes 131 and 255
        // stays. The alpha is passed on unchanged.
        auto lighter = [] (juce::uint8 c) { return static_cast<juce::uint8> (255.0f - 0.8f * (255.0f - static_cast<float> (c))); };
        colour = juce::Colour (lighter (colour.getRed()), lighter (colour.getGreen()), lighter (colour.getBlue()), colour.getAlpha());
    }
    g.setColour (colour);

    // The thumb start is used as a coordinate of the component, without adding x or y. One pixel
    // stays free on each side, and the radius of half the thickness gives round ends: a bar 10
    // wide has a thumb 8 wide with radius 4. Thumbs shorter than 2 pixels collapse to length 0
    // instead of going negative.
    if (isScrollbarVertical)
        g.fillRoundedRectangle (static_cast<float> (x + 1), static_cast<float> (thumbStartPosition + 1),
                                static_cast<float> (juce::jmax (0, width - 2)), static_cast<float> (juce::jmax (0, thumbSize - 2)),
                                static_cast<float> (width - 2) / 2.0f);
    else
        g.fillRoundedRectangle (static_cast<float> (thumbStartPosition + 1), static_cast<float> (y + 1),
                                static_cast<float> (juce::jmax (0, thumbSize - 2)), static_cast<float> (juce::jmax (0, height - 2)),
                                static_cast<float> (height - 2) / 2.0f);
}

juce::Path VnLook::getTickShape (float height)
{
    juce::Path line;
    // The points are fractions of the height, so the tick scales with it: at height 20 it runs
    // from (8, 12) down to (9.5, 14) and up to (13, 9.5).
    line.startNewSubPath (0.4f * height, 0.6f * height);
    line.lineTo (0.475f * height, 0.7f * height);
    line.lineTo (0.65f * height, 0.475f * height);

    juce::Path outline;
    // The stroke is turned into an outline because callers get a shape to fill, not a line to
    // stroke. The last argument raises the accuracy of the curves, which matters when the small
    // path is enlarged.
    juce::PathStrokeType (height / 15.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
        .createStrokedPath (outline, line, {}, 5.0f);
    return outline;
}

juce::Font VnLook::getTextButtonFont (juce::TextButton& button, int buttonHeight)
{
    // A button 34 high gets a font height of 20. The lower limit keeps a button without height
    // from asking for a font of height 0.
    const auto height = juce::jlimit (0.1f, 10000.0f, static_cast<float> (buttonHeight) / 1.7f);
    if (button.getProperties().contains (iconFaceProperty))
        return getFonts().getFont (Fonts::iconFont, height);
    return juce::Font (height);
}

juce::Font VnLook::getButtonTextFont (juce::TextButton& button)
{
    const int h = button.getHeight();
    // Tested before the icon property is looked at, so a button carrying both draws in Inter
    // SemiBold. Only the property's presence counts, not its value.
    if (button.getProperties().contains ("bold_text"))
        return getFonts().getFont (Fonts::interSemiBold, 0.65f * static_cast<float> (h));
    return getTextButtonFont (button, h);
}

void VnLook::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const int w = button.getWidth(), h = button.getHeight();

    const auto font = getButtonTextFont (button);
    g.setFont (font);

    juce::Colour colour;
    // A button that does not toggle shows its "on" colour while the mouse is over it. Otherwise
    // the toggle state picks the colour, and a disabled button has its alpha halved. The mouse
    // state is asked from the button, as the two flags passed in are ignored.
    if (! button.getClickingTogglesState() && button.isMouseOver (false))
        colour = button.findColour (juce::TextButton::textColourOnId);
    else
        colour = withAlphaTimes (button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                                            : juce::TextButton::textColourOffId),
                                 button.isEnabled() ? 1.0f : 0.5f);
    g.setColour (colour);

    // For a button of 100 × 24 with font height 15: yIndent is 4, corner 12 and fontIndent 9, so
    // each free side is indented by 8 and the text gets 84 × 16. A side joined to a neighbour is
    // indented by 5, since the corner is divided by 4 there.
    const int yIndent = juce::jmin (4, juce::roundToInt (0.3f * static_cast<float> (h)));
    const int corner = juce::jmin (w, h) / 2;
    const int fontIndent = juce::roundToInt (font.getHeight() * 0.6f);
    const int leftIndent = juce::jmin (fontIndent, 2 + corner / (button.isConnectedOnLeft() ? 4 : 2));
    const int rightIndent = juce::jmin (fontIndent, 2 + corner / (button.isConnectedOnRight() ? 4 : 2));
    const int textWidth = w - leftIndent - rightIndent;

    if (textWidth > 0)
        g.drawFittedText (button.getButtonText(), leftIndent, yIndent, textWidth, h - 2 * yIndent, juce::Justification::centred, 1);
}

void VnLook::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                           juce::TextLayout& textLayout)
{
    const int w = alert.getWidth(), h = alert.getHeight();
    g.setColour (alert.findColour (popupMenuOutlineId));
    g.drawRoundedRectangle (0.0f, 0.0f, static_cast<float> (w), static_cast<float> (h), 8.0f, 1.0f);

    const int bw = juce::jmax (0, w - 2), bh = juce::jmax (0, h - 2);
    {
        // The clip that keeps the fill off the outline must end with this block, or it would also
        // cut the icon and the text drawn later.
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (1, 1, bw, bh);
        g.setColour (alert.findColour (dialogBackgroundId));
        g.fillRoundedRectangle (1.0f, 1.0f, static_cast<float> (bw), static_cast<float> (bh), 8.0f);
    }

    // The icon's size follows the window: 200 high gives 110 + 20 = 130, and 92 high gives 110.
    // With extra components or more than two buttons it is also held to the text height plus 50,
    // so text 40 high allows 90.
    int s = juce::jmin (bh, 110) + 20;
    if (alert.containsAnyExtraComponents() || alert.getNumButtons() > 2)
        s = juce::jmin (s, textArea.getHeight() + 50);

    const auto type = alert.getAlertType();
    if (type != juce::MessageBoxIconType::NoIcon)
    {
        // The integer division gives a negative offset: a size of 130 starts at -13, so the icon
        // hangs over the top left corner and the window's bounds cut it.
        const juce::Rectangle<float> box (static_cast<float> (s / -10), static_cast<float> (s / -10), static_cast<float> (s),
                                          static_cast<float> (s));
        juce::Path icon;
        juce::Colour colour;
        juce::String character;
        if (type == juce::MessageBoxIconType::WarningIcon)
        {
            juce::Path triangle;
            triangle.addTriangle (box.getCentreX(), box.getY(), box.getRight(), box.getBottom(), box.getX(), box.getBottom());
            icon = triangle.createPathWithRoundedCorners (5.0f);
            colour = juce::Colour (0x66ff2a00);
            character = "!";
        }
        else
        {
            icon.addEllipse (box);
            colour = juce::Colour (0x6600b0b9);
            character = type == juce::MessageBoxIconType::InfoIcon ? "i" : "?";
        }

        juce::GlyphArrangement glyphs;
        glyphs.addFittedText (juce::Font (0.9f * static_cast<float> (s), juce::Font::bold), character, box.getX(), box.getY(),
                              box.getWidth(), box.getHeight(), juce::Justification::centred, 1);
        // Adds the character's outline to the same path as the shape, which the winding rule set
        // next depends on.
        glyphs.createPath (icon);
        icon.setUsingNonZeroWinding (false); // the character is cut out of the shape

        g.setColour (colour);
        g.fillPath (icon);
    }

    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    textLayout.draw (g, getAlertTextArea (type != juce::MessageBoxIconType::NoIcon, w, h));
}

juce::Rectangle<float> VnLook::getAlertTextArea (bool hasIcon, int windowWidth, int windowHeight)
{
    // Two pixels are taken off for the border on both axes; the height also gives up one button
    // row and 20 more pixels.
    const int bw = juce::jmax (0, windowWidth - 2), bh = juce::jmax (0, windowHeight - 2);
    return { hasIcon ? 81.0f : 1.0f, 30.0f, static_cast<float> (bw), static_cast<float> (bh - getAlertWindowButtonHeight() - 20) };
}

void VnLook::drawTreeviewPlusMinusBox (juce::Graphics& g, const juce::Rectangle<float>& area, juce::Colour, bool isOpen,
                                       bool isMouseOver)
{
    juce::Path mark;
    // Three points in a unit square form the mark: the last one at (1, 0) makes it point down for
    // an open item, at (0, 1) to the right for a closed one.
    mark.startNewSubPath (0.0f, 0.0f);
    mark.lineTo (0.5f, 0.5f);
    mark.lineTo (isOpen ? 1.0f : 0.0f, isOpen ? 0.0f : 1.0f);

    // The mark takes half the shorter side, centred: an area of 20 × 16 gives a square of 8, set
    // in by 6 and 4.
    const float side = juce::jmin (area.getWidth(), area.getHeight()) / 2.0f;
    const juce::Rectangle<float> square (area.getX() + (area.getWidth() - side) / 2.0f, area.getY() + (area.getHeight() - side) / 2.0f,
                                         side, side);
    if (square.isEmpty())
        return;
    mark.applyTransform (mark.getTransformToScaleToFit (square, true));
    // Replaces the theme colour's own alpha. The cast selects the overload that takes 0 to 255
    // rather than the one that takes a fraction.
    g.setColour (findColour (panelTextId).withAlpha (static_cast<juce::uint8> (isMouseOver ? 0xb2 : 0xff)));
    g.strokePath (mark, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

int VnLook::getTreeViewIndentSize (juce::TreeView&)
{
    return 36;
}

void VnLook::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    if (editor.getProperties().contains ("NoBackground"))
        return;
    g.setColour (editor.findColour (juce::TextEditor::backgroundColourId));
    // The same rectangle and radius as in drawTextEditorOutline; change both together, or the fill
    // and the outline no longer meet.
    g.fillRoundedRectangle (2.0f, 3.0f, static_cast<float> (width - 4), static_cast<float> (height - 6), 5.0f);
}

void VnLook::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    if (editor.getProperties().contains ("NoOutline") || ! editor.isEnabled())
        return;
    // Focus held by a child of the editor counts too. A read-only editor keeps the normal outline
    // even when focused.
    const bool focused = editor.hasKeyboardFocus (true) && ! editor.isReadOnly();
    g.setColour (editor.findColour (focused ? juce::TextEditor::focusedOutlineColourId : juce::TextEditor::outlineColourId));
    g.drawRoundedRectangle (2.0f, 3.0f, static_cast<float> (width - 4), static_cast<float> (height - 6), 5.0f, 2.0f);
}

void VnLook::drawBubble (juce::Graphics& g, juce::BubbleComponent&, const juce::Point<float>& tip, const juce::Rectangle<float>& body)
{
    // The bubble's arrow is drawn towards a tip inside the maximum area. Giving the tip a size of
    // 1 × 1 keeps it inside the union even when it lies to the right of or below the body.
    const juce::Rectangle<float> tipBox (tip.x, tip.y, 1.0f, 1.0f);
    const auto maximumArea = body.isEmpty() ? tipBox : body.getUnion (tipBox);
    // Keeps the arrow in proportion on small bubbles: a body of 100 × 40 gives 8, the least of 15,
    // 20 and 8.
    const auto arrowBase = juce::jmin (15.0f, 0.2f * body.getWidth(), 0.2f * body.getHeight());

    juce::Path bubble;
    bubble.addBubble (body.reduced (0.5f), maximumArea, tip, 5.0f, arrowBase);

    // Drawn before the fill, which then covers the part of the shadow under the bubble.
    StackShadow::draw (StackShadow::bubbleKey, g, bubble, juce::Colour (0x70000000), 8, { 0, 0 });
    g.setColour (findColour (popupMenuBackgroundId));
    g.fillPath (bubble);
    g.setColour (findColour (popupMenuOutlineId));
    g.strokePath (bubble, juce::PathStrokeType (1.0f));
}

void VnLook::drawLasso (juce::Graphics& g, juce::Component& lasso)
{
    float k = 1.0f;
    if (auto* parent = lasso.getParentComponent())
    {
        // Takes the scale from the direct parent's transform alone: at double zoom the determinant
        // is 4 and k is 2, so the stroke of 0.375 appears 0.75 wide again.
        const auto t = parent->getTransform();
        if (! t.isIdentity())
            k = std::sqrt (std::abs (t.getDeterminant()));
    }
    // A transform that collapses the area has determinant 0; this floor keeps the division below
    // finite.
    k = juce::jmax (k, 1.1920929e-7f);

    const juce::Rectangle<float> area (1.0f, 1.0f, static_cast<float> (juce::jmax (0, lasso.getWidth() - 2)),
                                       static_cast<float> (juce::jmax (0, lasso.getHeight() - 2)));
    g.setColour (lasso.findColour (0x1000440));
    g.fillRect (area);
    g.setColour (lasso.findColour (0x1000441));
    juce::Path outline;
    outline.addRectangle (area);
    g.strokePath (outline, juce::PathStrokeType (0.75f / k, juce::PathStrokeType::mitered));
}

void VnLook::drawLabel (juce::Graphics& g, juce::Label& label)
{
    g.fillAll (label.findColour (juce::Label::backgroundColourId));

    if (! label.isBeingEdited())
    {
        const auto font = label.getFont();
        g.setFont (font);
        g.setColour (label.findColour (juce::Label::textColourId));
        const auto textArea = getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());
        // Counts the whole lines that fit: 40 pixels at font height 15 give 2. At least one is
        // asked for, even when the area is lower than the font.
        const int lines = juce::jmax (1, static_cast<int> (static_cast<float> (textArea.getHeight()) / font.getHeight()));
        g.drawFittedText (label.getText(), textArea, label.getJustificationType(), lines, label.getMinimumHorizontalScale());
        g.setColour (withAlphaTimes (label.findColour (juce::Label::outlineColourId), label.isEnabled() ? 1.0f : 0.5f));
    }
    else if (label.isEnabled())
    {
        g.setColour (label.findColour (juce::Label::outlineColourId));
    }
    // Being edited while disabled: no colour of its own, the outline keeps the one selected last.
    g.drawRect (label.getLocalBounds());
}

void VnLook::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                               float maxSliderPos, const juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // Just this exact value selects the flat drawing below; sliders without the property or with
    // another value get the framework's.
    if (slider.getProperties()["Style"].toString() != "SliderObject")
    {
        juce::LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }

    // Asked from the look and not from the slider, so a colour set on a single slider has no
    // effect here.
    g.setColour (findColour (juce::Slider::backgroundColourId));
    g.fillRect (juce::Rectangle<float> (1.0f, 1.0f, static_cast<float> (juce::jmax (0, slider.getWidth() - 2)),
                                        static_cast<float> (juce::jmax (0, slider.getHeight() - 2))));

    // Styles not listed here are laid out as vertical.
    const bool horizontal = style == juce::Slider::LinearHorizontal || style == juce::Slider::LinearBar
                            || style == juce::Slider::TwoValueHorizontal || style == juce::Slider::ThreeValueHorizontal;
    const auto fx = static_cast<float> (x), fy = static_cast<float> (y);
    const auto fw = static_cast<float> (width), fh = static_cast<float> (height);

    // A slider without travel would divide by zero: it shows no thumb.
    const float travel = horizontal ? fw - fx : fh - fy;
    // Also stops at a position that is infinite or not a number, before it can reach the thumb's
    // rectangle.
    if (! (travel > 0.0f) || ! std::isfinite (sliderPos))
        return;

    // The position is scaled to the travel less the thumb's 4 pixels, so the thumb stays inside at
    // both ends: with x 0 and width 100, position 0 puts it at 0, 50 at 48 and 100 at 96.
    juce::Rectangle<float> thumb;
    if (horizontal)
        thumb = { (fw - 4.0f - fx) * (sliderPos - fx) / travel + fx, fy, 4.0f, fh };
    else
        thumb = { fx, (fh - 4.0f - fy) * (sliderPos - fy) / travel + fy, fw, 4.0f };

    g.setColour (findColour (juce::Slider::thumbColourId));
    g.fillRoundedRectangle (thumb, 1.375f);
}
} // namespace cmn
