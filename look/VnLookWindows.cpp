// The look's tooltips, windows, window buttons, tables, property panels and call-out boxes.
#include "look/VnLook.h"

#include "app/services/SettingsFile.h"
#include "look/Shadows.h"

#include <cmath>

namespace cmn
{
namespace
{
// Apart from canvasBackgroundId, these ids are declared again for the menus and combo boxes, so a
// changed id has to be changed in both places.
constexpr int toolbarHoverId = 4;
constexpr int canvasBackgroundId = 7;
constexpr int popupMenuOutlineId = 16;
constexpr int panelTextId = 32;
constexpr int popupMenuBackgroundId = 36;
constexpr int popupMenuTextId = 38;

// Scales the existing alpha: an opaque label colour with factor 0.6 gets alpha 153.
juce::Colour withAlphaTimes (juce::Colour c, float factor)
{
    return c.withAlpha (static_cast<juce::uint8> (juce::jmin (255, juce::roundToInt (static_cast<float> (c.getAlpha()) * factor))));
}

// The tooltip's text as runs: "(T) R" gives "T:" in SemiBold, then R and a line break in the
// default font; any other line stays as it is, without a break.
juce::TextLayout layOutTooltip (const VnLook& look, const juce::String& text)
{
    juce::AttributedString runs;
    runs.setJustification (juce::Justification::centredLeft);
    runs.setWordWrap (juce::AttributedString::byWord);
    const auto colour = look.findColour (popupMenuTextId);
    const auto boldFont = look.getFonts().getFont (Fonts::interSemiBold, 14.0f);
    const juce::Font plainFont (14.0f);

    const auto lines = juce::StringArray::fromLines (text);
    for (const auto& line : lines)
    {
        // The closing bracket is searched for only after the opening one, so a stray ")" before it
        // does not count. "(Gain) Level" has open = 0 and close = 5 and gives "Gain:" in bold,
        // then " Level" with its leading space. A line lacking either bracket takes the plain
        // branch.
        const int open = line.indexOfChar ('(');
        const int close = open >= 0 ? line.indexOfChar (open + 1, ')') : -1;
        if (open >= 0 && close >= 0)
        {
            runs.append (line.substring (open + 1, close) + ":", boldFont, colour);
            runs.append (line.substring (close + 1) + "\n", plainFont, colour);
        }
        else
        {
            runs.append (line, plainFont, colour);
        }
    }

    juce::TextLayout layout;
    // Lines wrap at 1000 pixels. placeTooltip then works from the size the layout really takes up,
    // so a short text still gets a small tooltip.
    layout.createLayout (runs, 1000.0f);
    return layout;
}

// A "#" token of hexadecimal digits becomes that character followed by the token from its fourth
// character on. A value that is no Unicode scalar value (surrogates, above U+10FFFF, more than
// six digits) leaves the token unchanged; a lone "#" vanishes.
juce::String replaceCharacterTokens (const juce::String& text)
{
    juce::StringArray tokens;
    // Only spaces separate tokens and quotes have no special role. A line break stays inside its
    // token, so a "#" token directly joined to one fails the digit test and is kept. Runs of
    // spaces give empty tokens and therefore survive the join.
    tokens.addTokens (text, " ", {});
    if (text.isEmpty())
        tokens.clear();

    for (auto& token : tokens)
    {
        if (! token.startsWithChar ('#'))
            continue;
        const auto digits = token.substring (1);
        // An empty string passes this test, which is how a lone "#" reaches the next branch.
        if (! digits.containsOnly ("0123456789abcdefABCDEF"))
            continue;
        if (digits.isEmpty())
        {
            token = {};
            continue;
        }
        // Checked before parsing, so the value always fits in 32 bits and cannot wrap into the
        // valid range.
        if (digits.length() > 6)
            continue;
        const auto code = static_cast<juce::uint32> (digits.getHexValue32());
        // Zero is refused as well, because a null character would end the string.
        if (code == 0 || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff)
            continue;
        // For "#41" the digits give 0x41, so the token becomes "A" and nothing is left to append.
        token = juce::String::charToString (static_cast<juce::juce_wchar> (code)) + token.substring (3);
    }
    return tokens.joinIntoString (" ").trimEnd();
}
} // namespace

//==============================================================================
juce::Rectangle<int> VnLook::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                               juce::Rectangle<int> parentArea)
{
    // Measures tipText exactly as passed. drawTooltip replaces "#" tokens before its own layout,
    // so the size fits the drawing when no such tokens are left in the text.
    const auto layout = layOutTooltip (*this, tipText);
    return placeTooltip (layout.getWidth(), layout.getHeight(), screenPos, parentArea);
}

juce::Rectangle<int> VnLook::placeTooltip (float layoutWidth, float layoutHeight, juce::Point<int> mouse,
                                           juce::Rectangle<int> parentArea)
{
    // The content, plus a margin of 6 on every side for the shadow.
    const int cw = static_cast<int> (layoutWidth + 17.0f);
    const int ch = static_cast<int> (layoutHeight + 10.0f);
    // The tooltip opens towards the middle of the parent. In an 800 by 600 area with cw = 100 and
    // ch = 30, the mouse at (100, 100) gives (118, 100), while (700, 500) gives (582, 458).
    const int x = mouse.x > parentArea.getCentreX() ? mouse.x - cw - 18 : mouse.x + 18;
    const int y = mouse.y > parentArea.getCentreY() ? mouse.y - ch - 12 : mouse.y;
    // The added 12 is the shadow margin that drawTooltip subtracts again, so both must change
    // together. The result is finally moved, and if need be shrunk, to lie within the parent.
    return juce::Rectangle<int> (x, y, cw + 12, ch + 12).constrainedWithin (parentArea);
}

void VnLook::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const float bw = static_cast<float> (juce::jmax (0, width - 12)), bh = static_cast<float> (juce::jmax (0, height - 12));

    juce::Path shadowShape;
    // Lies 2 pixels inside the body on every side. The body is filled over it afterwards, leaving
    // only the part that spreads beyond the edge.
    shadowShape.addRoundedRectangle (8.0f, 8.0f, juce::jmax (0.0f, bw - 4.0f), juce::jmax (0.0f, bh - 4.0f), 5.0f);
    StackShadow::draw (StackShadow::tooltipKey, g, shadowShape, juce::Colour (0x70000000), 8, { 0, 0 });

    g.setColour (findColour (popupMenuBackgroundId));
    g.fillRoundedRectangle (6.0f, 6.0f, bw, bh, 5.0f);
    g.setColour (findColour (popupMenuOutlineId));
    g.drawRoundedRectangle (6.5f, 6.5f, juce::jmax (0.0f, bw - 1.0f), juce::jmax (0.0f, bh - 1.0f), 5.0f, 1.0f);

    const auto layout = layOutTooltip (*this, replaceCharacterTokens (text));
    // The text starts 9 pixels inside the body, whose left edge is at 6. The area spans the body's
    // full height, and the layout's centredLeft justification centres the text in it.
    layout.draw (g, juce::Rectangle<float> (15.0f, 6.0f, static_cast<float> (width - 30), static_cast<float> (height - 12)));
}

juce::String VnLook::prepareTooltipText (const juce::String& text)
{
    return replaceCharacterTokens (text);
}

juce::TextLayout VnLook::layOutTooltipText (const juce::String& text) const
{
    // Lays the text out as passed, without replacing "#" tokens as drawTooltip does.
    return layOutTooltip (*this, text);
}

void VnLook::drawCornerResizer (juce::Graphics& g, int w, int h, bool isMouseOver, bool)
{
    juce::Path triangle;
    // Fills the lower right half of the area, below the diagonal from bottom left to top right.
    triangle.addTriangle (0.0f, static_cast<float> (h), static_cast<float> (w), static_cast<float> (h), static_cast<float> (w), 0.0f);
    g.setColour (juce::Colour (0xffd3d3d3).withAlpha (static_cast<juce::uint8> (isMouseOver ? 0xcc : 0x99)));
    g.fillPath (triangle);
}

// The empty body means that no frame is painted, whatever border is passed.
void VnLook::drawResizableFrame (juce::Graphics&, int, int, const juce::BorderSize<int>&)
{
}

void VnLook::fillResizableWindowBackground (juce::Graphics& g, int w, int h, const juce::BorderSize<int>&,
                                            juce::ResizableWindow& window)
{
    // Only file choosers: every other window's content paints itself.
    if (dynamic_cast<juce::FileChooserDialogBox*> (&window) != nullptr)
    {
        g.setColour (findColour (canvasBackgroundId));
        g.fillRect (0, 0, w, h);
    }
}

void VnLook::drawResizableWindowBorder (juce::Graphics&, int, int, const juce::BorderSize<int>&, juce::ResizableWindow&)
{
}

//==============================================================================
bool VnLook::answersWindowButtonType (int buttonType) noexcept
{
    // Accepted on every platform, and createDocumentWindowButton answers it with the cross button.
    // The window's own button types are accepted on Linux only, and the maximise button is not
    // among them.
    if (buttonType == -1)
        return true;
#if JUCE_LINUX
    return buttonType == juce::DocumentWindow::closeButton || buttonType == juce::DocumentWindow::minimiseButton;
#else
    return false;
#endif
}

juce::Button* VnLook::createDocumentWindowButton (int buttonType)
{
    // A null result means the window has no such button, and positionDocumentWindowButtons skips
    // it. Otherwise the caller takes ownership of the raw pointer, which is why the minimise
    // button is released from its unique_ptr.
    if (! answersWindowButtonType (buttonType))
        return nullptr;
    if (buttonType == juce::DocumentWindow::minimiseButton)
        return AppDocumentWindowButton::makeMinimiseButton().release();
    return new AppDocumentWindowButton();
}

void VnLook::positionDocumentWindowButtons (juce::DocumentWindow&, int titleBarX, int titleBarY, int, int titleBarH,
                                            juce::Button* minimiseButton, juce::Button* maximiseButton,
                                            juce::Button* closeButton, bool)
{
    auto settings = SettingsFile::getInstance();
    // Without this load, an early call would read the fallback false instead of the stored
    // "native_window" value.
    if (! settings->isLoaded())
        settings->load();
    // With a native title bar the buttons keep the bounds they have.
    if (static_cast<bool> (settings->tree.getProperty ("native_window", false)))
        return;

    int x = titleBarX + 10;
    const int y = titleBarY + 3;
    // A title bar 24 high gives h = 20, w = 24 and step = 22. Neighbouring bounds overlap by 2
    // pixels, but paintButton insets its circle by 4 on each side, so the circles stay 6 apart.
    const int h = titleBarH - 4;
    const int w = static_cast<int> (1.2 * h);
    const int step = juce::roundToInt (1.1 * h);

    // The order from left to right, whatever side the window asks for. x advances only past a
    // button that exists, so a missing one leaves no gap.
    for (auto* button : { closeButton, minimiseButton, maximiseButton })
    {
        if (button == nullptr)
            continue;
        button->setBounds (x, y, w, h);
        x += step;
    }
}

//==============================================================================
AppDocumentWindowButton::AppDocumentWindowButton()
    : juce::Button ("close")
{
    juce::Path cross;
    // Drawn in a unit square, since paintButton scales the shape to the button. The thickness of
    // 0.2 is relative to that square.
    cross.addLineSegment ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.2f);
    cross.addLineSegment ({ 1.0f, 0.0f, 0.0f, 1.0f }, 0.2f);
    normalShape = cross;
    toggledShape = cross;
    setButtonText ("close");
}

AppDocumentWindowButton::AppDocumentWindowButton (const juce::String& name, const juce::Path& normal, const juce::Path& toggled)
    : juce::Button (name),
      normalShape (normal),
      toggledShape (toggled)
{
    setButtonText (name);
}

AppDocumentWindowButton::~AppDocumentWindowButton() = default;

std::unique_ptr<AppDocumentWindowButton> AppDocumentWindowButton::makeMinimiseButton()
{
    // A bar as wide as the close button's cross, in the same unit square (so it sits where the
    // cross's centre would).
    juce::Path bar;
    bar.addRectangle (0.0f, 0.38f, 1.0f, 0.24f);
    bar.addRectangle (0.0f, 0.0f, 0.0f, 1.0f); // an empty box edge: keeps the unit square's height
    return std::make_unique<AppDocumentWindowButton> ("minimise", bar, bar);
}

void AppDocumentWindowButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const int w = getWidth(), h = getHeight();

    auto circle = findColour (toolbarHoverId);
    if (shouldDrawButtonAsHighlighted)
        circle = circle.contrasting (0.04f);
    if (! isEnabled())
        circle = circle.withAlpha (static_cast<juce::uint8> (0x40));
    g.setColour (circle);
    // The diameter depends on the width alone and the circle is centred vertically. A button of 24
    // by 20 gets a circle of 16 at (4, 2).
    g.fillEllipse (4.0f, static_cast<float> ((h - w + 8) / 2), static_cast<float> (w - 8), static_cast<float> (w - 8));

    auto glyph = findColour (juce::TextButton::textColourOffId);
    if (! isEnabled() || shouldDrawButtonAsDown)
        glyph = glyph.withAlpha (static_cast<juce::uint8> (0x99));
    g.setColour (glyph);

    // An empty toggled shape falls back to the normal one, so a toggled button does not lose its
    // glyph.
    const auto& shape = getToggleState() && ! toggledShape.isEmpty() ? toggledShape : normalShape;
    const auto side = static_cast<float> (h);
    // A centred square with 35 percent of the height cut from each side, leaving 30 percent: 6 by
    // 6 pixels for a height of 20.
    const auto target = juce::Rectangle<float> (static_cast<float> ((w - h) / 2), 0.0f, side, side).reduced (0.35f * side);
    // Scaling to fit divides by the shape's size, so an empty shape or target is skipped. The
    // transform keeps the proportions.
    if (! target.isEmpty() && ! shape.isEmpty())
        g.fillPath (shape, shape.getTransformToScaleToFit (target, true));
}

//==============================================================================
juce::Font VnLook::getTabButtonFont (juce::TabBarButton&, float)
{
    // The height passed in is ignored, so the tab text does not grow with the tab bar.
    return getFonts().getFont (Fonts::defaultFace, 13.5f);
}

void VnLook::drawTableHeaderBackground (juce::Graphics& g, juce::TableHeaderComponent& header)
{
    g.setColour (findColour (popupMenuOutlineId));
    const int height = header.getHeight();
    int x = 0;
    // Both calls pass true to count visible columns only; mixing the two kinds of index would pick
    // wrong columns. Each divider is the last pixel of its column: widths of 80 and 50 put lines
    // at 79 and 129. A column of zero width gets none.
    for (int i = 0; i < header.getNumColumns (true); ++i)
    {
        const int width = header.getColumnWidth (header.getColumnIdOfIndex (i, true));
        g.fillRect (x + width - juce::jmin (width, 1), 2, juce::jmin (width, 1), juce::jmax (0, height - 4));
        x += width;
    }
}

void VnLook::drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent&, const juce::String& columnName, int, int width,
                                    int height, bool, bool, int)
{
    g.setColour (findColour (panelTextId));
    g.setFont (getFonts().getFont (Fonts::interSemiBold, juce::Font().getHeight()));
    // The mouse and sort state passed in is ignored, so a column title looks the same in every
    // state.
    g.drawFittedText (columnName, 4, 0, juce::jmax (0, width - 8), juce::jmax (0, height), juce::Justification::centred, 1);
}

void VnLook::drawPropertyPanelSectionHeader (juce::Graphics& g, const juce::String& name, bool isOpen, int width, int height)
{
    const auto layout = getSectionHeaderLayout (width, height);
    drawTreeviewPlusMinusBox (g, layout.mark, findColour (juce::PropertyComponent::backgroundColourId), isOpen, false);
    drawWeightedText (g, name, layout.textX, 0, layout.textWidth, height, layout.fontHeight,
                      findColour (juce::PropertyComponent::labelTextColourId), 1, juce::Justification::centredLeft);
}

VnLook::SectionHeaderLayout VnLook::getSectionHeaderLayout (int width, int height)
{
    SectionHeaderLayout layout;
    // The mark takes three quarters of the height and is centred in it. For 200 by 24 it is 18 by
    // 18 at (3, 3), the text starts at 26 with a width of 170, and the font height is 14.
    const float b = 0.75f * static_cast<float> (height);
    const float indent = (static_cast<float> (height) - b) / 2.0f;
    layout.mark = { indent, indent, b, b };
    layout.textX = static_cast<int> (2.0f * indent + b + 2.0f);
    // With fewer than 5 pixels left the text gets no width at all. Otherwise 4 stay free on the
    // right.
    layout.textWidth = width - layout.textX < 5 ? 0 : juce::jmax (0, width - layout.textX - 4);
    layout.fontHeight = static_cast<float> (juce::roundToInt (0.6f * static_cast<float> (height)));
    return layout;
}

juce::Rectangle<int> VnLook::getPropertyLabelArea (int cw, int ch)
{
    // Both the indent and the width are capped: a component 300 wide gives x = 10 and width 150,
    // one 800 wide gives 10 and 300. The bottom pixel row stays free.
    return { juce::jmin (cw / 10, 10), 0, juce::jmin (cw / 2, 300), ch - 1 };
}

void VnLook::drawPropertyComponentLabel (juce::Graphics& g, int, int height, juce::PropertyComponent& component)
{
    // The area comes from the component's own size, but the font follows the height passed in, up
    // to 24, so it never exceeds 15.6.
    const int cw = component.getWidth(), ch = component.getHeight();
    const auto colour = withAlphaTimes (component.findColour (juce::PropertyComponent::labelTextColourId),
                                        component.isEnabled() ? 1.0f : 0.6f);
    drawFittedRegularText (g, component.getName(), getPropertyLabelArea (cw, ch), colour, 1,
                           static_cast<float> (juce::jmin (height, 24)) * 0.65f, juce::Justification::centredLeft);
}

void VnLook::drawCallOutBoxBackground (juce::CallOutBox& box, juce::Graphics& g, const juce::Path& path, juce::Image& cachedImage)
{
    // The shadow is rendered once and reused while the image is not null, so the caller has to
    // clear the image when the path or size changes. A box without area creates none, as an image
    // needs a size.
    if (cachedImage.isNull() && box.getWidth() > 0 && box.getHeight() > 0)
    {
        cachedImage = juce::Image (juce::Image::ARGB, box.getWidth(), box.getHeight(), true);
        juce::Graphics shadowGraphics (cachedImage);
        StackShadow::draw (StackShadow::callOutBoxKey, shadowGraphics, path, juce::Colour (0x4c000000), 8, { 0, 1 });
    }

    // The image is drawn with the opacity of the current colour, so an opaque one is set first.
    g.setColour (juce::Colours::black);
    g.drawImageAt (cachedImage, 0, 0);
    g.setColour (box.findColour (popupMenuBackgroundId));
    g.fillPath (path);
    g.setColour (box.findColour (popupMenuOutlineId));
    g.strokePath (path, juce::PathStrokeType (1.0f));
}

int VnLook::getCallOutBoxBorderSize (const juce::CallOutBox&)
{
    return 20;
}
} // namespace cmn
