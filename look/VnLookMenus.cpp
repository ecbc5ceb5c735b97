// The look's popup menus and combo boxes.
#include "look/VnLook.h"

#include "look/Shadows.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

namespace cmn
{
namespace
{
// These are ids handed to findColour, not colours, so changing a number makes the drawing below
// read a different entry.
constexpr int toolbarBackgroundId = 0;
constexpr int toolbarHoverId = 4;
constexpr int popupMenuOutlineId = 16;
constexpr int panelTextId = 32;
constexpr int popupMenuBackgroundId = 36;
constexpr int popupMenuBackgroundActiveId = 37;
constexpr int popupMenuTextId = 38;

// Scales the alpha the colour already has instead of replacing it, so a translucent colour stays
// proportionally fainter: alpha 200 with factor 0.5 gives 100. The cap at 255 keeps a factor above
// 1 from wrapping in the uint8 cast. The factor must not be negative.
juce::Colour withAlphaTimes (juce::Colour c, float factor)
{
    return c.withAlpha (static_cast<juce::uint8> (juce::jmin (255, juce::roundToInt (static_cast<float> (c.getAlpha()) * factor))));
}

// A component without the "Style" property gives an empty string, which drawComboBox and
// createComboBoxTextBox treat as an ordinary box.
juce::String styleOf (const juce::Component& c)
{
    return c.getProperties()["Style"].toString();
}

// Shared by drawComboBox and createComboBoxTextBox so that the hover painting and the
// click-through label apply to the same boxes. The match is exact, including case.
bool isSelectorStyle (const juce::String& style)
{
    return style == "InputSelector" || style == "PresetSelector";
}
} // namespace

void VnLook::drawPopupMenuBackgroundWithOptions (juce::Graphics& g, int width, int height, const juce::PopupMenu::Options&)
{
    juce::Path body;
    // The shadow's shape lies further in than the panel filled below. In a 200 by 100 window it
    // covers 180 by 80 from (10, 10), while the panel covers 190 by 88 from (5, 6). The panel must
    // be filled afterwards so that it hides the shadow's inner part and leaves only its edge in
    // the margin.
    body.addRoundedRectangle (10.0f, 10.0f, static_cast<float> (juce::jmax (0, width - 20)),
                              static_cast<float> (juce::jmax (0, height - 20)), 5.0f);
    StackShadow::draw (StackShadow::popupMenuKey, g, body, juce::Colour (0x99000000), 11, { 0, 1 });

    const juce::Rectangle<float> area (5.0f, 6.0f, static_cast<float> (width - 10), static_cast<float> (height - 12));
    const auto fillArea = area.withWidth (juce::jmax (0.0f, area.getWidth())).withHeight (juce::jmax (0.0f, area.getHeight()));
    g.setColour (findColour (popupMenuBackgroundId));
    g.fillRoundedRectangle (fillArea, 8.0f);
    g.setColour (findColour (popupMenuOutlineId));
    g.drawRoundedRectangle (fillArea, 8.0f, 1.0f);
}

void VnLook::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                                bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                                const juce::String& shortcutKeyText, const juce::Drawable* icon, const juce::Colour*)
{
    // The row is divided from both ends: left is the start of the free span and r its remaining
    // width. The icon, tick or plain gap takes from the left, the submenu arrow from the right,
    // and the text gets what remains.
    const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    if (isSeparator)
    {
        g.setColour (findColour (toolbarBackgroundId).contrasting (0.1f));
        // A one-pixel line centred vertically and inset by 15 on both sides. A row 2 high puts it
        // at y + 0.5.
        g.fillRect (juce::Rectangle<float> (static_cast<float> (x + 15), static_cast<float> (y) + static_cast<float> (juce::jmax (0, h) - 1) / 2.0f,
                                            static_cast<float> (juce::jmax (0, w - 30)), 1.0f));
        return;
    }

    // Leaves 7 pixels free on each side. For w = 200, r starts at 186; the padding of 5 then moves
    // left to x + 12 and cuts r to 176.
    int r = juce::jmax (0, w - 14);
    const int boxHeight = juce::jmax (0, h);

    const auto textColour = withAlphaTimes (findColour (juce::PopupMenu::textColourId), isActive ? 1.0f : 0.5f);

    // An inactive item gets no highlight even under the mouse. For w = 200 the highlight runs from
    // x + 11 to x + 189.
    if (isActive && isHighlighted)
    {
        g.setColour (findColour (popupMenuBackgroundActiveId));
        g.fillRoundedRectangle (juce::Rectangle<float> (static_cast<float> (x + 11), static_cast<float> (y),
                                                        static_cast<float> (juce::jmax (0, r - 8)), static_cast<float> (boxHeight)),
                                5.0f);
    }
    // Set after the highlight has used its own colour, because the tick, the arrow and the item
    // text are drawn with this one.
    g.setColour (textColour);

    const int padding = juce::jmin (5, w / 20);
    int left = x + 7 + padding;
    r = juce::jmax (0, r - 2 * padding);

    auto font = getPopupMenuFont();
    // The same 1.3 ratio as in getIdealPopupMenuItemSize. If the two differed, text would be
    // measured at one size and drawn at another. A row 22 high limits the font to about 16.9.
    const float limit = static_cast<float> (h) / 1.3f;
    if (font.getHeight() > limit)
        font.setHeight (limit);
    g.setFont (font);

    // Moves the left edge inwards by at most what is left, so r cannot fall below zero in a narrow
    // row. The result is the width actually granted, which may be less than the amount asked for.
    auto take = [&] (int amount)
    {
        const int taken = juce::jmin (r, amount);
        left += taken;
        r -= taken;
        return taken;
    };

    // An icon wins over a tick, so a ticked item with an icon shows only the icon. In a row 22
    // high the icon takes 17 pixels and a gap of 8, a tick takes 17, and a plain item takes 8.
    if (icon != nullptr)
    {
        const int iconLeft = left;
        const int iconWidth = take (juce::roundToInt (limit));
        auto iconArea = juce::Rectangle<float> (static_cast<float> (iconLeft), static_cast<float> (y), static_cast<float> (iconWidth),
                                                static_cast<float> (boxHeight));
        icon->drawWithin (g, iconArea, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
        take (juce::roundToInt (limit * 0.5f));
    }
    else if (isTicked)
    {
        const int tickLeft = left;
        const int t = take (juce::roundToInt (limit));
        const auto tick = getTickShape (1.0f);
        // The tick fills the middle three fifths of its slot: a slot of 17 leaves 3.4 on each side
        // and 10.2 for the tick. An empty area is skipped below because a path cannot be scaled to
        // fit it.
        const auto tickArea = juce::Rectangle<float> (static_cast<float> (tickLeft) + static_cast<float> (t) / 5.0f, static_cast<float> (y),
                                                      static_cast<float> (t) - 2.0f * static_cast<float> (t) / 5.0f, static_cast<float> (boxHeight));
        if (! tickArea.isEmpty())
            g.fillPath (tick, tick.getTransformToScaleToFit (tickArea, true));
    }
    else
    {
        take (8);
    }

    if (hasSubMenu)
    {
        // Sized from a fresh copy of the menu font, so the arrow does not shrink when the row
        // height reduced the text font above. An ascent of 12 gives a = 7.2, a strip of 10 and an
        // arrow 3.6 wide and 7.2 tall.
        const float a = 0.6f * getPopupMenuFont().getAscent();
        const int strip = juce::jmin (r, static_cast<int> (a) + 3);
        r -= strip;
        // r has already lost the strip, so left + r is the strip's left edge, where the arrow
        // starts.
        const float x0 = static_cast<float> (left + r);
        const float cy = static_cast<float> (y + h / 2);
        juce::Path arrow;
        arrow.startNewSubPath (x0, cy - a / 2.0f);
        arrow.lineTo (x0 + a / 2.0f, cy);
        arrow.lineTo (x0, cy + a / 2.0f);
        g.strokePath (arrow, juce::PathStrokeType (1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    // Keeps up to 3 pixels between the text and whatever follows it. The text stays on one line at
    // full width scale, so a long one is shortened and not squeezed.
    r -= juce::jmin (r, 3);
    g.drawFittedText (text, left, y, r, h, juce::Justification::centredLeft, 1, 1.0f);

    if (shortcutKeyText.isNotEmpty())
    {
        auto& fonts = getFonts();
        const auto measureFont = fonts.getFont (Fonts::interSemiBold, 10.5f);
        const auto capFont = fonts.getFont (Fonts::interSemiBold, 11.0f);
        // The key caps invert the menu's colours: the cap is filled with the text colour and its
        // character drawn in the background colour.
        const auto capColour = findColour (popupMenuTextId).withAlpha (static_cast<juce::uint8> (isActive ? 0xe6 : 0x59));
        const auto capTextColour = findColour (popupMenuBackgroundId);
        int rr = r;
        const int x1 = left - 4;
        // Runs from the last character to the first so that the caps line up against the right
        // edge while keeping their reading order. rr is the width still free to the left of the
        // caps already drawn.
        for (int i = shortcutKeyText.length(); --i >= 0;)
        {
            const auto character = juce::String::charToString (shortcutKeyText[i]);
            // A cap's slot is at least 16 wide, so narrow characters get equal caps. The cap
            // itself is 2 narrower than its slot, which forms the gap to its neighbour. Once rr is
            // used up, the slot width becomes 0.
            int b = juce::jmax (static_cast<int> (std::ceil (measureFont.getStringWidthFloat (character))), 12) + 4;
            b = juce::jmin (rr, b);
            const int xs = x1 + rr - b;
            const juce::Rectangle<float> cap (static_cast<float> (xs) + 2.5f, static_cast<float> (y) + 5.5f,
                                              static_cast<float> (juce::jmax (0, b - 2)), static_cast<float> (juce::jmax (0, h - 10)));
            g.setColour (capColour);
            g.fillRoundedRectangle (cap, 3.0f);
            g.setColour (capTextColour);
            g.setFont (capFont);
            g.drawText (character, cap, juce::Justification::centred, true);
            rr -= b;
        }
    }
}

void VnLook::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                        int& idealWidth, int& idealHeight)
{
    if (isSeparator)
    {
        idealWidth = 50;
        idealHeight = standardMenuItemHeight > 0 ? standardMenuItemHeight / 10 : 10;
        return;
    }

    // Only the text is measured, and the row height is added to its width as room for the tick and
    // margins. With a standard height of 22, text 80 wide gives 102 by 22. Without a standard
    // height the font decides: a font height of 20 gives a row of 26.
    auto font = getPopupMenuFont();
    if (standardMenuItemHeight > 0)
    {
        const float limit = static_cast<float> (standardMenuItemHeight) / 1.3f;
        if (font.getHeight() > limit)
            font.setHeight (limit);
        idealHeight = standardMenuItemHeight;
    }
    else
    {
        idealHeight = juce::roundToInt (font.getHeight() * 1.3f);
    }
    idealWidth = static_cast<int> (std::ceil (font.getStringWidthFloat (text))) + idealHeight;
}

int VnLook::getMenuWindowFlags()
{
    return juce::ComponentPeer::windowIsTemporary; // no native drop shadow: the look draws its own
}

void VnLook::preparePopupMenuWindow (juce::Component& menuWindow)
{
    // The body is rounded inside a shadow margin, so a menu window is never opaque. The
    // framework makes it opaque when it thinks the desktop cannot show semi-transparent windows
    // (no compositor): a menu inside the editor then showed garbage in its margin, and a desktop
    // menu shows its margin black instead of the shadow.
    menuWindow.setOpaque (false);
}

int VnLook::getPopupMenuBorderSize()
{
    // Larger than the 5 and 6 pixel margins in drawPopupMenuBackgroundWithOptions, so the rows
    // start inside the filled panel and not on its edge or shadow.
    return 12;
}

void VnLook::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    const auto style = styleOf (box);
    const auto w = static_cast<float> (width), h = static_cast<float> (height);

    // An "Inspector" box gets no background or outline, only the arrow.
    if (style != "Inspector")
    {
        juce::Colour background;
        // isMouseOver (false) ignores child components. It still holds over the text because
        // createComboBoxTextBox makes the label of these styles let the mouse through. An open
        // popup keeps the hover colour after the mouse has left.
        if (isSelectorStyle (style))
            background = (box.isMouseOver (false) || box.isPopupActive()) ? findColour (toolbarHoverId) : juce::Colour (0x00000000);
        else
            background = box.findColour (juce::ComboBox::backgroundColourId);

        g.setColour (background);
        g.fillRoundedRectangle (0.0f, 0.0f, w, h, 5.0f);
        g.setColour (box.findColour (juce::ComboBox::outlineColourId));
        // The half-pixel inset puts the one-pixel stroke on whole pixels and keeps it inside the
        // box.
        g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f), 5.0f, 1.0f);
    }

    // The arrow's vertical centre: a height of 30 gives 15. Horizontally it hangs on the right
    // edge, from 19 to 11 pixels before it, whatever the width.
    const int ay = (height - 18) / 2 + 9;
    juce::Path arrow;
    arrow.startNewSubPath (w - 19.0f, static_cast<float> (ay - 2));
    arrow.lineTo (w - 15.0f, static_cast<float> (ay + 2));
    arrow.lineTo (w - 11.0f, static_cast<float> (ay - 2));
    g.setColour (box.findColour (panelTextId).withAlpha (static_cast<juce::uint8> (box.isEnabled() ? 0xe6 : 0x33)));
    g.strokePath (arrow, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

juce::Font VnLook::getComboBoxFont (juce::ComboBox& box)
{
    // 85 percent of the box height within fixed limits: a height of 16 gives 13.6, 20 is capped at
    // 15 and 12 is raised to 13.5.
    const auto height = juce::jlimit (13.5f, 15.0f, 0.85f * static_cast<float> (box.getHeight()));
    return getFonts().getFont (Fonts::interRegular, height);
}

juce::Label* VnLook::createComboBoxTextBox (juce::ComboBox& box)
{
    // The caller takes ownership. The style is read only here, so a "Style" property set later has
    // no effect on a label that already exists.
    auto* label = new juce::Label (juce::String(), juce::String());
    if (isSelectorStyle (styleOf (box)))
        label->setInterceptsMouseClicks (false, false); // clicks reach the box itself
    return label;
}

juce::PopupMenu::Options VnLook::getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label&)
{
    // The height of 22 is what getIdealPopupMenuItemSize receives as its standard height. The menu
    // is at least as wide as the box and stays in one column. Each with call returns a changed
    // copy, so its result has to be kept.
    auto options = juce::PopupMenu::Options()
                       .withTargetComponent (&box)
                       .withItemThatMustBeVisible (box.getSelectedId())
                       .withInitiallySelectedItem (box.getSelectedId())
                       .withMinimumWidth (box.getWidth())
                       .withMaximumNumColumns (1)
                       .withStandardItemHeight (22);

    // Inside an editor the menu is a child of it, not a desktop window of its own.
    if (auto* editor = box.findParentComponentOfClass<juce::AudioProcessorEditor>())
        options = options.withParentComponent (editor);
    return options;
}
} // namespace cmn
