/*
 * Calls the look's drawing methods on transparent in-memory images and its sizing, font and layout
 * methods directly, then compares single pixels, alpha values and numbers with fixed expectations.
 * The metric tests use a bare look. The pixel tests build a ThemedLook first, so that expected
 * colours are read from the same look that does the painting. Components and properties are
 * changed step by step within a test, so a later check often depends on the state an earlier one
 * left behind.
 */
#include "look/Themes.h"
#include "look/VnLook.h"
#include "processor/DummyProcessor.h"
#include "tests/look/LookTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
constexpr int popupMenuBackgroundId = 36;
constexpr int popupMenuBackgroundActiveId = 37;
constexpr int canvasBackgroundId = 7;

// The image is cleared to transparent before painting, so a pixel the callback never touched has
// alpha 0. The tests rely on this to tell "nothing drawn" from "drawn in a dark colour".
juce::Image drawn (int w, int h, const std::function<void (juce::Graphics&)>& paint)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    paint (g);
    return image;
}

// Returns 0 to 255. The area is clipped to the image first, so an area wholly outside it, or an
// empty one, has no pixels to visit and gives 0.
int maxAlphaIn (const juce::Image& image, juce::Rectangle<int> area)
{
    int best = 0;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            best = juce::jmax (best, static_cast<int> (image.getPixelAt (x, y).getAlpha()));
    return best;
}

// Rectangles are given as x, y, width, height, so { 51, 0, 49, 10 } means columns 51 to 99. An
// area that misses the image counts as transparent, because maxAlphaIn then returns 0; check the
// numbers when changing an image size.
bool allTransparent (const juce::Image& image, juce::Rectangle<int> area)
{
    return maxAlphaIn (image, area) == 0;
}

// A look in one built-in theme, over a settings store of the test's own.
struct ThemedLook
{
    // Both members are already built when the body runs: the theme's tree is fetched from the
    // fixture's settings by name and then applied to the look. The index must lie between 0 and
    // numBuiltInThemes − 1.
    explicit ThemedLook (int themeIndex)
    {
        cmn::applyThemeTree (look, cmn::findThemeTree (*fixture.settings, cmn::builtInThemeNames()[themeIndex]));
    }
    juce::Colour colour (int id) const { return look.findColour (id); }

    // Declared before the look, so the settings are created first and destroyed last.
    looktest::SettingsFixture fixture;
    cmn::VnLook look;
};

// Gives the popup menu test an enclosing editor to find, with no content of its own.
struct StubEditor : juce::AudioProcessorEditor
{
    explicit StubEditor (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p) {}
};
} // namespace

//==============================================================================
TEST (LookMetrics, MenuItemSizesBordersAndWindowFlags)
{
    cmn::VnLook look;
    int w = 0, h = 0;

    // The second argument marks a separator and the third is the standard item height, where 0
    // means none is given. The results come back through w and h.
    look.getIdealPopupMenuItemSize ({}, true, 0, w, h);
    EXPECT_EQ (w, 50);
    EXPECT_EQ (h, 10) << "no standard height: 10";
    // Whole-number division: 22 / 10 gives 2.
    look.getIdealPopupMenuItemSize ({}, true, 22, w, h);
    EXPECT_EQ (h, 2) << "s / 10 in a combo box menu";

    const juce::String text ("Clean channel");
    // 22 / 1.3 is about 16.9, just under the menu font's own 17, so the limit applies here. The
    // width is the text's width rounded up plus the item height, 22.
    look.getIdealPopupMenuItemSize (text, false, 22, w, h);
    EXPECT_EQ (h, 22);
    EXPECT_EQ (w, static_cast<int> (std::ceil (juce::Font (22.0f / 1.3f).getStringWidthFloat (text))) + 22)
        << "the font is limited to s / 1.3";

    ASSERT_FLOAT_EQ (look.getPopupMenuFont().getHeight(), 17.0f);
    // With no standard height the order is reversed: the font keeps its 17 and the height follows
    // from it, 17 × 1.3 = 22.1, rounded to 22. That derived height is again what is added to the
    // text width.
    look.getIdealPopupMenuItemSize (text, false, 0, w, h);
    EXPECT_EQ (h, 22) << "round (17 × 1.3)";
    EXPECT_EQ (w, static_cast<int> (std::ceil (juce::Font (17.0f).getStringWidthFloat (text))) + 22);

    EXPECT_EQ (look.getPopupMenuBorderSize(), 12);
    EXPECT_EQ (look.getMenuWindowFlags(), 2);
    juce::Component content;
    content.setSize (40, 40);
    juce::CallOutBox callOut (content, { 0, 0, 10, 10 }, nullptr);
    EXPECT_EQ (look.getCallOutBoxBorderSize (callOut), 20);
}

TEST (LookMetrics, ComboBoxFontsTextBoxesAndMenuParents)
{
    cmn::VnLook look;
    juce::ComboBox box;
    struct Case { int height; float font; };
    // The expected sizes fit 0.85 × height held between 13.5 and 15: 20 gives 17 and is cut to 15,
    // 17 gives 14.45 unchanged, and 12 gives 10.2 and is raised to 13.5.
    for (const auto& c : { Case { 20, 15.0f }, Case { 17, 14.45f }, Case { 12, 13.5f } })
    {
        box.setSize (120, c.height);
        const auto font = look.getComboBoxFont (box);
        EXPECT_NEAR (font.getHeight(), c.font, 1.0e-4f) << c.height;
        EXPECT_EQ (font.getTypefacePtr(), look.getFonts().getTypeface (cmn::Fonts::interRegular));
    }

    for (const juce::String style : { "InputSelector", "PresetSelector", "Inspector", "" })
    {
        box.getProperties().set ("Style", style);
        // The look hands back a bare pointer that the caller owns, so it goes straight into a
        // unique_ptr.
        std::unique_ptr<juce::Label> label (look.createComboBoxTextBox (box));
        EXPECT_TRUE (label->getName().isEmpty() && label->getText().isEmpty());
        // Both flags start as true, so a false found afterwards must have come from the label. For
        // the two selector styles the label has to let clicks through to the combo box beneath it.
        bool self = true, children = true;
        label->getInterceptsMouseClicks (self, children);
        const bool passesClicks = style == "InputSelector" || style == "PresetSelector";
        EXPECT_EQ (self, ! passesClicks) << style;
        if (passesClicks)
        {
            EXPECT_FALSE (children) << style;
        }
    }

    // Outside an editor the menu is a desktop window; inside, a child of the editor.
    box.addItem ("one", 1);
    // Selecting the second item lets one id, 2, show up both as the item to scroll to and as the
    // initially selected one. The notification is suppressed because no listener is involved.
    box.addItem ("two", 2);
    box.setSelectedId (2, juce::dontSendNotification);
    juce::Label label;
    // The box is still 120 wide from the font loop above, which is where the expected minimum
    // width comes from.
    auto options = look.getOptionsForComboBoxPopupMenu (box, label);
    EXPECT_EQ (options.getParentComponent(), nullptr);
    EXPECT_EQ (options.getTargetComponent(), &box);
    EXPECT_EQ (options.getItemThatMustBeVisible(), 2);
    EXPECT_EQ (options.getInitiallySelectedItemId(), 2);
    EXPECT_EQ (options.getMinimumWidth(), 120);
    EXPECT_EQ (options.getMaximumNumColumns(), 1);
    EXPECT_EQ (options.getStandardItemHeight(), 22);

    cmn::DummyProcessor processor;
    {
        StubEditor editor (processor);
        // The panel sits between editor and box so that the look has to search upwards through the
        // ancestors; checking the direct parent alone would not find the editor.
        juce::Component panel;
        editor.addAndMakeVisible (panel);
        panel.addAndMakeVisible (box);
        options = look.getOptionsForComboBoxPopupMenu (box, label);
        EXPECT_EQ (options.getParentComponent(), &editor);
        // The box outlives the panel and the editor, so it is detached before they go. The
        // processor is then told that the editor is ending while the editor still exists.
        panel.removeChildComponent (&box);
        processor.editorBeingDeleted (&editor);
    }
}

TEST (LookMetrics, ScrollBarThumbsAndHoverLightening)
{
    cmn::VnLook look;
    juce::ScrollBar bar (true);
    bar.setColour (juce::ScrollBar::thumbColourId, juce::Colour (0xffa9b0ba)); // 169, 176, 186

    // A 2-pixel bar draws a thumb of width 0: nothing.
    auto image = drawn (2, 100, [&] (juce::Graphics& g) { look.drawScrollbar (g, bar, 0, 0, 2, 100, true, 10, 50, false, false); });
    EXPECT_TRUE (allTransparent (image, image.getBounds()));

    // The thumb starts at 10 and is 50 long, so it covers rows 10 to 59: (5, 30) lies inside it,
    // and the ten rows above it would show a track if one were drawn.
    image = drawn (10, 100, [&] (juce::Graphics& g) { look.drawScrollbar (g, bar, 0, 0, 10, 100, true, 10, 50, false, false); });
    EXPECT_EQ (image.getPixelAt (5, 30).getARGB(), 0xffa9b0bau);
    EXPECT_TRUE (allTransparent (image, { 0, 0, 10, 10 })) << "no track";

    // The same bar with the mouse-over flag set; the thumb colour moves a fifth of the way towards
    // white.
    image = drawn (10, 100, [&] (juce::Graphics& g) { look.drawScrollbar (g, bar, 0, 0, 10, 100, true, 10, 50, true, false); });
    // 255 − 0.8 × (255 − c), integer part: 169 → 186, 176 → 191, 186 → 199
    EXPECT_EQ (image.getPixelAt (5, 30).getARGB(), 0xffbabfc7u);

    juce::ScrollBar horizontal (false);
    horizontal.setColour (juce::ScrollBar::thumbColourId, juce::Colours::white);
    // Start 20 and length 30 cover columns 20 to 49. The right-hand check begins at 51, which
    // leaves column 50 out as the thumb's edge.
    image = drawn (100, 10, [&] (juce::Graphics& g) { look.drawScrollbar (g, horizontal, 0, 0, 100, 10, false, 20, 30, false, false); });
    EXPECT_EQ (image.getPixelAt (35, 5).getARGB(), 0xffffffffu);
    EXPECT_TRUE (allTransparent (image, { 0, 0, 20, 10 }));
    EXPECT_TRUE (allTransparent (image, { 51, 0, 49, 10 }));
}

TEST (LookMetrics, TextButtonFontsIndentsAndColours)
{
    cmn::VnLook look;
    juce::TextButton button ("Save");
    button.setSize (120, 30);

    auto font = look.getButtonTextFont (button);
    // 30 / 1.7 is about 17.65, in the framework's default typeface.
    EXPECT_NEAR (font.getHeight(), 30.0f / 1.7f, 1.0e-4f);
    EXPECT_EQ (font.getTypefaceName(), juce::Font().getTypefaceName());

    // The property changes face and size together: 19.5 is 0.65 × 30, larger than the plain
    // button's 17.65.
    button.getProperties().set ("bold_text", true);
    font = look.getButtonTextFont (button);
    EXPECT_FLOAT_EQ (font.getHeight(), 19.5f);
    EXPECT_EQ (font.getTypefacePtr(), look.getFonts().getTypeface (cmn::Fonts::interSemiBold));

    juce::TextButton icon ("(");
    icon.getProperties().set (cmn::VnLook::iconFaceProperty, true);
    EXPECT_EQ (look.getTextButtonFont (icon, 34).getTypefacePtr(), look.getFonts().getTypeface (cmn::Fonts::iconFont));
    // The icon face uses the plain button's divisor: 34 / 1.7 = 20.
    EXPECT_NEAR (look.getTextButtonFont (icon, 34).getHeight(), 20.0f, 1.0e-4f);
    EXPECT_FLOAT_EQ (look.getTextButtonFont (icon, 0).getHeight(), 0.1f) << "the framework's lower height limit";

    // Text colours: on/off by toggle state, halved when disabled.
    button.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff102030));
    button.setColour (juce::TextButton::textColourOnId, juce::Colour (0xff405060));
    // The text colour is opaque, so the strongest pixel inside a letter shows the alpha the look
    // applied: 255 when enabled, and half of that, 127.5 rounded to 128, when disabled.
    auto image = drawn (120, 30, [&] (juce::Graphics& g) { look.drawButtonText (g, button, false, false); });
    EXPECT_EQ (maxAlphaIn (image, image.getBounds()), 255);
    button.setEnabled (false);
    image = drawn (120, 30, [&] (juce::Graphics& g) { look.drawButtonText (g, button, false, false); });
    EXPECT_EQ (maxAlphaIn (image, image.getBounds()), 128);

    // Too narrow for its indents: no text.
    button.setEnabled (true);
    button.setSize (6, 30);
    image = drawn (6, 30, [&] (juce::Graphics& g) { look.drawButtonText (g, button, false, false); });
    EXPECT_TRUE (allTransparent (image, image.getBounds()));
}

TEST (LookMetrics, AlertTextTooltipPlacementAndPropertyRows)
{
    cmn::VnLook look;
    // The first argument moves the text 80 pixels to the right, from x 1 to x 81. The height is
    // 198 − 40 − 20 = 138.
    EXPECT_EQ (look.getAlertTextArea (true, 400, 200), juce::Rectangle<float> (81.0f, 30.0f, 398.0f, 198.0f - 40.0f - 20.0f));
    EXPECT_EQ (look.getAlertTextArea (false, 400, 200).getPosition(), juce::Point<float> (1.0f, 30.0f));

    // Content 83 × 10 → 100 × 20, window 112 × 32, right of / above the mouse by quadrant.
    const juce::Rectangle<int> parent (0, 0, 1000, 800);
    // Towards the right the window starts 18 past the mouse, 100 + 18 = 118. Towards the left, in
    // the next check, it starts its own width plus 6 before the mouse, 112 + 6, which happens to
    // be 118 as well.
    EXPECT_EQ (cmn::VnLook::placeTooltip (83.0f, 10.0f, { 100, 100 }, parent), juce::Rectangle<int> (118, 100, 112, 32));
    EXPECT_EQ (cmn::VnLook::placeTooltip (83.0f, 10.0f, { 900, 700 }, parent), juce::Rectangle<int> (900 - 118, 700 - 32, 112, 32));
    EXPECT_EQ (cmn::VnLook::placeTooltip (83.0f, 10.0f, { 995, 100 }, parent).getX(), 995 - 118);
    // −50 + 18 = −32 would lie left of the parent, so the window is moved to 0.
    EXPECT_EQ (cmn::VnLook::placeTooltip (83.0f, 10.0f, { -50, 10 }, parent).getX(), 0) << "kept inside the parent";
    EXPECT_EQ (cmn::VnLook::placeTooltip (2000.0f, 10.0f, { 10, 10 }, parent).getWidth(), 1000) << "shrunk to the parent";

    // At height 24 the mark is an 18 pixel square with 3 pixels around it, ending at 21; the text
    // starts 5 further on at 26 and stops 4 before the right edge, which leaves 270 of the 300.
    const auto header = cmn::VnLook::getSectionHeaderLayout (300, 24);
    EXPECT_EQ (header.mark, juce::Rectangle<float> (3.0f, 3.0f, 18.0f, 18.0f));
    EXPECT_EQ (header.textX, 26);
    EXPECT_EQ (header.textWidth, 300 - 26 - 4);
    EXPECT_FLOAT_EQ (header.fontHeight, 14.0f);
    EXPECT_EQ (cmn::VnLook::getSectionHeaderLayout (30, 24).textWidth, 0) << "under 5 pixels left: no room";

    // The indent is a tenth of the width but at most 10, the label takes half the width but at
    // most 300, and the last row stays free: 120 gives 10 and 60, 40 gives 4 and 20, and 1000 is
    // held to 300.
    EXPECT_EQ (cmn::VnLook::getPropertyLabelArea (120, 25), juce::Rectangle<int> (10, 0, 60, 24));
    EXPECT_EQ (cmn::VnLook::getPropertyLabelArea (40, 25), juce::Rectangle<int> (4, 0, 20, 24));
    EXPECT_EQ (cmn::VnLook::getPropertyLabelArea (1000, 25).getWidth(), 300);

    // The header's name is drawn in Inter Bold 14.
    juce::Image image (juce::Image::ARGB, 300, 24, true);
    // The context is created here instead of through drawn, because the font the look set last is
    // read back from it after the call.
    juce::Graphics g (image);
    look.drawPropertyPanelSectionHeader (g, "Audio", true, 300, 24);
    EXPECT_EQ (g.getCurrentFont().getTypefacePtr(), look.getFonts().getTypeface (cmn::Fonts::interBold));
    EXPECT_FLOAT_EQ (g.getCurrentFont().getHeight(), 14.0f);
    EXPECT_GT (maxAlphaIn (image, { 3, 3, 18, 18 }), 0) << "the mark";
    EXPECT_TRUE (allTransparent (image, { 0, 0, 3, 24 }));
}

TEST (LookMetrics, TooltipRunsAndCharacterTokens)
{
    cmn::VnLook look;

    // "(T) R": T and ":" in SemiBold, then R and a line break in the regular face; text before
    // "(" is dropped; lines without parentheses stay as they are, without a break.
    auto layout = look.layOutTooltipText ("lead (Gain) Drive of the amp");
    ASSERT_GE (layout.getNumLines(), 1);
    juce::String all;
    std::vector<juce::Font> fonts;
    // Gathers the runs of all lines into one list, so the check does not depend on where the text
    // wraps. Two faces cannot share a run, hence at least two fonts; the assertion also keeps
    // front and back from being read on an empty list.
    for (int l = 0; l < layout.getNumLines(); ++l)
        for (auto* run : layout.getLine (l).runs)
            fonts.push_back (run->font);
    ASSERT_GE (fonts.size(), 2u);
    EXPECT_EQ (fonts.front().getTypefacePtr(), look.getFonts().getTypeface (cmn::Fonts::interSemiBold));
    EXPECT_FLOAT_EQ (fonts.front().getHeight(), 14.0f);
    EXPECT_NE (fonts.back().getTypefacePtr(), look.getFonts().getTypeface (cmn::Fonts::interSemiBold));

    juce::TextLayout plain;
    {
        juce::AttributedString s;
        s.append ("Gain: Drive of the amp\n", juce::Font (14.0f));
        plain.createLayout (s, 1000.0f);
    }
    EXPECT_GT (layout.getHeight(), 0.0f);
    const auto twoLines = look.layOutTooltipText ("one\ntwo");
    // The joined word is the yardstick: equal widths show that neither a space nor a break took
    // the place of the line end.
    const auto oneLine = look.layOutTooltipText ("onetwo");
    EXPECT_EQ (twoLines.getNumLines(), 1) << "lines without parentheses run together";
    EXPECT_NEAR (twoLines.getWidth(), oneLine.getWidth(), 0.5f);
    EXPECT_EQ (look.layOutTooltipText ("(A) one\n(B) two").getNumLines(), 2) << "each (T) R line ends with a break";

    struct Case { const char* in; juce::String out; };
    // The run of hex digits after "#" is read as one character code, but the text loses only "#"
    // and two digits: "#4142" becomes U+4142 followed by the leftover "42". A code that is no
    // valid character, or a single digit as in "#4x", leaves the text as it was; a lone "#"
    // disappears, and so do trailing spaces.
    const Case cases[] {
        { "#41", "A" },
        { "#4142", juce::String::charToString (0x4142) + "42" },
        { "#4x", "#4x" },
        { "a # b", "a  b" },
        { "tip   ", "tip" },
        { "#d800", "#d800" },           // a surrogate: no character
        { "#110000", "#110000" },       // above U+10FFFF
        { "#0000041", "#0000041" },     // more than six digits
        { "#10ffff", juce::String::charToString (0x10ffff) + "ffff" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (cmn::VnLook::prepareTooltipText (c.in), c.out) << c.in;
    // U+DFFF is the upper end of the surrogate range, as U+D800 in the table is its lower end. The
    // check is that the result can still be converted to UTF-8.
    EXPECT_TRUE (cmn::VnLook::prepareTooltipText ("#dfff x").toUTF8().getAddress() != nullptr);
}

//==============================================================================
// Pixel probes in every built-in theme.
TEST (LookPixels, MenusComboBoxesEditorsLabelsAndSliders)
{
    for (int t = 0; t < cmn::numBuiltInThemes; ++t)
    {
        SCOPED_TRACE (cmn::builtInThemeNames()[t]);
        ThemedLook themed (t);
        auto& look = themed.look;

        // Menu body and highlight.
        auto image = drawn (200, 120, [&] (juce::Graphics& g) { look.drawPopupMenuBackgroundWithOptions (g, 200, 120, {}); });
        EXPECT_EQ (image.getPixelAt (100, 60), themed.colour (popupMenuBackgroundId)) << "the body in colour 36";
        EXPECT_GT (maxAlphaIn (image, { 0, 115, 200, 5 }), 0) << "the shadow in the margin";
        // Two borders of 12 need 24 pixels, so at 20 and at 8 no room is left for a body. The
        // calls merely have to return without failing.
        EXPECT_NO_FATAL_FAILURE (drawn (20, 20, [&] (juce::Graphics& g) { look.drawPopupMenuBackgroundWithOptions (g, 20, 20, {}); }));
        EXPECT_NO_FATAL_FAILURE (drawn (8, 8, [&] (juce::Graphics& g) { look.drawPopupMenuBackgroundWithOptions (g, 8, 8, {}); }));

        image = drawn (200, 22, [&] (juce::Graphics& g)
                       { look.drawPopupMenuItem (g, { 0, 0, 200, 22 }, false, true, true, false, false, "Item", {}, nullptr, nullptr); });
        // Column 150 is well to the right of the word "Item", so the fill is read and not a
        // letter.
        EXPECT_EQ (image.getPixelAt (150, 11), themed.colour (popupMenuBackgroundActiveId)) << "highlight colour 37";

        // An inactive highlighted item: no fill, half-alpha text, caps at 0x59.
        image = drawn (200, 22, [&] (juce::Graphics& g)
                       { look.drawPopupMenuItem (g, { 0, 0, 200, 22 }, false, false, true, false, false, "Item", "K", nullptr, nullptr); });
        // Columns 100 to 159 lie between the text on the left and the key cap on the right, so a
        // highlight fill would be the one thing to show up here.
        EXPECT_TRUE (allTransparent (image, { 100, 0, 60, 22 }));
        const int textAlpha = look.findColour (juce::PopupMenu::textColourId).getAlpha();
        // With an opaque text colour this expects 128, give or take one for rounding.
        EXPECT_NEAR (maxAlphaIn (image, { 15, 0, 60, 22 }), juce::roundToInt (textAlpha * 0.5f), 1);
        // The one-character cap: b = 16, drawn 14 wide from x1 + rr − 16 + 2.5.
        int capLeft = -1, capRight = -1;
        for (int x = 100; x < 200; ++x)
            if (image.getPixelAt (x, 11).getAlpha() > 0x30)
            {
                capLeft = capLeft < 0 ? x : capLeft;
                capRight = x;
            }
        EXPECT_NEAR (capRight - capLeft + 1, 14, 1);
        // Row 7 just inside the left edge shows the cap's own fill, away from the letter in its
        // middle.
        EXPECT_EQ (image.getPixelAt (capLeft + 1, 7).getAlpha(), 0x59);

        // Icon and tick: the icon shows, no tick.
        juce::DrawableRectangle icon;
        icon.setRectangle (juce::Parallelogram<float> (juce::Rectangle<float> (0, 0, 10, 10)));
        icon.setFill (juce::Colours::red);
        const auto withTick = drawn (200, 22, [&] (juce::Graphics& g)
                                     { look.drawPopupMenuItem (g, { 0, 0, 200, 22 }, false, true, false, true, false, {}, {}, &icon, nullptr); });
        const auto withoutTick = drawn (200, 22, [&] (juce::Graphics& g)
                                        { look.drawPopupMenuItem (g, { 0, 0, 200, 22 }, false, true, false, false, false, {}, {}, &icon, nullptr); });
        // Guards the comparison below: two blank images would be equal too. Once something is
        // known to be drawn, equality in every pixel means that the tick flag has no effect while
        // an icon is present.
        EXPECT_GT (maxAlphaIn (withTick, { 0, 0, 40, 22 }), 0);
        bool same = true;
        for (int y = 0; y < 22; ++y)
            for (int x = 0; x < 200; ++x)
                same = same && withTick.getPixelAt (x, y) == withoutTick.getPixelAt (x, y);
        EXPECT_TRUE (same);
        const auto tickOnly = drawn (200, 22, [&] (juce::Graphics& g)
                                     { look.drawPopupMenuItem (g, { 0, 0, 200, 22 }, false, true, false, true, false, {}, {}, nullptr, nullptr); });
        EXPECT_GT (maxAlphaIn (tickOnly, { 10, 0, 20, 22 }), 0) << "the tick alone";

        // Combo boxes: Inspector draws only the arrow; a disabled arrow has alpha 0x33.
        juce::ComboBox box;
        box.setLookAndFeel (&look);
        box.setSize (120, 24);
        box.getProperties().set ("Style", "Inspector");
        // The button rectangle is passed as zeros, yet the arrow is expected near the right edge,
        // so its place has to come from the width. 0xe6 is 230, about 0.9 × 255.
        image = drawn (120, 24, [&] (juce::Graphics& g) { look.drawComboBox (g, 120, 24, false, 0, 0, 0, 0, box); });
        EXPECT_TRUE (allTransparent (image, { 0, 0, 95, 24 }));
        EXPECT_EQ (maxAlphaIn (image, { 100, 5, 12, 14 }), 0xe6);
        box.getProperties().remove ("Style");
        image = drawn (120, 24, [&] (juce::Graphics& g) { look.drawComboBox (g, 120, 24, false, 0, 0, 0, 0, box); });
        EXPECT_EQ (image.getPixelAt (50, 12), box.findColour (juce::ComboBox::backgroundColourId)) << "combo fill";
        juce::Component parent;
        parent.addAndMakeVisible (box);
        // Disabling the parent also makes the box report itself as disabled, although its own flag
        // is unchanged, so the look has to ask for the effective state.
        parent.setEnabled (false);
        image = drawn (120, 24, [&] (juce::Graphics& g) { look.drawComboBox (g, 120, 24, false, 0, 0, 0, 0, box); });
        EXPECT_EQ (maxAlphaIn (image, { 100, 5, 12, 14 }) & 0xff, 0xff) << "fill underneath";
        // The opaque fill hides the arrow's alpha, so the style without a fill is set again to
        // measure it: 0x33 is 51, 0.2 × 255.
        box.getProperties().set ("Style", "Inspector");
        image = drawn (120, 24, [&] (juce::Graphics& g) { look.drawComboBox (g, 120, 24, false, 0, 0, 0, 0, box); });
        EXPECT_EQ (maxAlphaIn (image, { 100, 5, 12, 14 }), 0x33);
        // The box was created before the parent and outlives it, so it is taken out first.
        parent.removeChildComponent (&box);
        // The framework requires that no component still uses a look when that look is destroyed,
        // which happens at the end of each round.
        box.setLookAndFeel (nullptr);

        // Text editors: read-only keeps the normal outline, disabled has none, NoOutline none.
        juce::TextEditor editor;
        editor.setLookAndFeel (&look);
        editor.setSize (100, 30);
        // Two clearly different colours, green for normal and red for focused, so the probe can
        // tell which one the look picked.
        editor.setColour (juce::TextEditor::outlineColourId, juce::Colour (0xff00ff00));
        editor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xffff0000));
        editor.setReadOnly (true);
        image = drawn (100, 30, [&] (juce::Graphics& g) { look.drawTextEditorOutline (g, 100, 30, editor); });
        EXPECT_EQ (image.getPixelAt (50, 3).getARGB(), 0xff00ff00u);
        editor.setEnabled (false);
        image = drawn (100, 30, [&] (juce::Graphics& g) { look.drawTextEditorOutline (g, 100, 30, editor); });
        EXPECT_TRUE (allTransparent (image, image.getBounds()));
        // Enabled again, because a disabled editor has no outline anyway and would hide whether
        // the property works.
        editor.setEnabled (true);
        editor.getProperties().set ("NoOutline", true);
        image = drawn (100, 30, [&] (juce::Graphics& g) { look.drawTextEditorOutline (g, 100, 30, editor); });
        EXPECT_TRUE (allTransparent (image, image.getBounds()));
        editor.getProperties().set ("NoBackground", true);
        image = drawn (100, 30, [&] (juce::Graphics& g) { look.fillTextEditorBackground (g, 100, 30, editor); });
        EXPECT_TRUE (allTransparent (image, image.getBounds()));
        editor.setLookAndFeel (nullptr);

        // A label being edited keeps background and outline but draws no text.
        juce::Component holder;
        holder.setSize (200, 40);
        juce::Label label ({}, "MMMMMMMM");
        label.setLookAndFeel (&look);
        label.setColour (juce::Label::backgroundColourId, juce::Colour (0xff202020));
        label.setColour (juce::Label::textColourId, juce::Colours::white);
        label.setColour (juce::Label::outlineColourId, juce::Colour (0xff0000ff));
        label.setBounds (0, 0, 200, 40);
        holder.addAndMakeVisible (label);
        image = drawn (200, 40, [&] (juce::Graphics& g) { look.drawLabel (g, label); });
        EXPECT_GT (maxAlphaIn (image, image.getBounds()), 0);
        int lit = 0;
        // Counts bright pixels along the middle row: white text has brightness 1, the background
        // about 0.13. The outermost two columns at either end are skipped because the pure blue
        // outline has brightness 1 as well and would be counted as text.
        for (int x = 2; x < 198; ++x)
            lit += image.getPixelAt (x, 20).getBrightness() > 0.5f ? 1 : 0;
        EXPECT_GT (lit, 0) << "text shows while not editing";
        label.showEditor();
        ASSERT_TRUE (label.isBeingEdited());
        // drawLabel is called directly, so the open text editor, a child component, does not paint
        // into this image. Any letter found would be the label's own, which on screen would show
        // twice.
        image = drawn (200, 40, [&] (juce::Graphics& g) { look.drawLabel (g, label); });
        for (int x = 2; x < 198; ++x)
            ASSERT_EQ (image.getPixelAt (x, 20).getARGB(), 0xff202020u) << x;
        EXPECT_EQ (image.getPixelAt (0, 20).getARGB(), 0xff0000ffu) << "outline";
        label.hideEditor (true);
        label.setLookAndFeel (nullptr);

        // SliderObject: the thumb at x and at width − 4; no travel, no thumb.
        juce::Slider slider;
        slider.getProperties().set ("Style", "SliderObject");
        slider.setSize (100, 20);
        const auto thumb = look.findColour (juce::Slider::thumbColourId);
        image = drawn (100, 20, [&] (juce::Graphics& g)
                       { look.drawLinearSlider (g, 0, 0, 100, 20, 0.0f, 0.0f, 100.0f, juce::Slider::LinearHorizontal, slider); });
        // The two inner columns of the thumb are probed: 1 and 2 at the start, and 97 and 98 at
        // the end, where it begins at 100 − 4 = 96. Column 95, just before it, has to be free.
        EXPECT_EQ (image.getPixelAt (1, 10), thumb);
        EXPECT_EQ (image.getPixelAt (2, 10), thumb);
        image = drawn (100, 20, [&] (juce::Graphics& g)
                       { look.drawLinearSlider (g, 0, 0, 100, 20, 100.0f, 0.0f, 100.0f, juce::Slider::LinearHorizontal, slider); });
        EXPECT_EQ (image.getPixelAt (97, 10), thumb);
        EXPECT_EQ (image.getPixelAt (98, 10), thumb);
        EXPECT_NE (image.getPixelAt (95, 10), thumb);
        image = drawn (100, 20, [&] (juce::Graphics& g)
                       { look.drawLinearSlider (g, 100, 0, 100, 20, 50.0f, 0.0f, 100.0f, juce::Slider::LinearHorizontal, slider); });
        // The track starts at x 100 here, already past the last possible thumb position, 96, so
        // there is no distance to travel even though the value is half way.
        for (int x = 0; x < 100; ++x)
            ASSERT_NE (image.getPixelAt (x, 10), thumb) << "no travel: no thumb (" << x << ")";
    }
}

TEST (LookPixels, WindowsCornersAndTables)
{
    ThemedLook themed (0);
    auto& look = themed.look;

    // A file chooser is filled with "Canvas background", any other window not at all.
    juce::FileBrowserComponent browser (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                        juce::File::getSpecialLocation (juce::File::tempDirectory), nullptr, nullptr);
    // Red is handed to both windows as their own background colour, so a red pixel would reveal
    // that the look used it in place of the theme's.
    juce::FileChooserDialogBox chooser ("Open", {}, browser, false, juce::Colours::red);
    auto image = drawn (50, 50, [&] (juce::Graphics& g) { look.fillResizableWindowBackground (g, 50, 50, {}, chooser); });
    EXPECT_EQ (image.getPixelAt (25, 25), themed.colour (canvasBackgroundId));
    juce::DocumentWindow window ("main", juce::Colours::red, 0, false);
    image = drawn (50, 50, [&] (juce::Graphics& g) { look.fillResizableWindowBackground (g, 50, 50, {}, window); });
    EXPECT_TRUE (allTransparent (image, image.getBounds()));
    // Both frame methods paint into one image, since neither may leave a mark.
    image = drawn (50, 50, [&] (juce::Graphics& g)
                   {
                       look.drawResizableFrame (g, 50, 50, juce::BorderSize<int> (4));
                       look.drawResizableWindowBorder (g, 50, 50, juce::BorderSize<int> (4), window);
                   });
    EXPECT_TRUE (allTransparent (image, image.getBounds()));

    image = drawn (20, 20, [&] (juce::Graphics& g) { look.drawCornerResizer (g, 20, 20, true, false); });
    EXPECT_EQ (image.getPixelAt (18, 18).getAlpha(), 0xcc);
    // The tolerance is for the red value alone: the image stores colours multiplied by their
    // alpha, and converting back from alpha 0xcc can be off by one. The alpha itself is stored
    // exactly.
    EXPECT_NEAR (image.getPixelAt (18, 18).getRed(), 0xd3, 1);
    EXPECT_TRUE (allTransparent (image, { 0, 0, 8, 8 }));
    image = drawn (20, 20, [&] (juce::Graphics& g) { look.drawCornerResizer (g, 20, 20, false, false); });
    // Without the mouse over it the corner is weaker: 0x99 is 0.6 × 255, against 0.8 × 255 = 0xcc
    // with it.
    EXPECT_EQ (image.getPixelAt (18, 18).getAlpha(), 0x99);

    juce::TableHeaderComponent header;
    header.addColumn ("A", 1, 50);
    header.addColumn ("B", 2, 70);
    header.setSize (200, 24);
    image = drawn (200, 24, [&] (juce::Graphics& g) { look.drawTableHeaderBackground (g, header); });
    // The columns are 50 and 70 wide and end at 50 and 120, so the separators fall on their last
    // pixels, 49 and 119. The two checks that follow show that the space before the first line and
    // the top two rows stay empty.
    EXPECT_EQ (image.getPixelAt (49, 12), themed.colour (16));
    EXPECT_EQ (image.getPixelAt (119, 12), themed.colour (16));
    EXPECT_TRUE (allTransparent (image, { 0, 0, 49, 24 }));
    EXPECT_TRUE (allTransparent (image, { 0, 0, 200, 2 }));
    // A second context on the same image, kept so that the font can be read back after the column
    // is drawn.
    juce::Graphics probe (image);
    look.drawTableHeaderColumn (probe, header, "Name", 1, 50, 24, false, false, 0);
    EXPECT_EQ (probe.getCurrentFont().getTypefacePtr(), look.getFonts().getTypeface (cmn::Fonts::interSemiBold));
    EXPECT_FLOAT_EQ (probe.getCurrentFont().getHeight(), 14.0f);

    juce::TabbedButtonBar bar (juce::TabbedButtonBar::TabsAtTop);
    juce::TabBarButton tab ("tab", bar);
    EXPECT_FLOAT_EQ (look.getTabButtonFont (tab, 40.0f).getHeight(), 13.5f);
    juce::TreeView tree;
    EXPECT_EQ (look.getTreeViewIndentSize (tree), 36);
}

// The framework's property rows take the theme: a row on "Panel foreground", its text and toggle
// areas like the theme's text editors, the toggle's text in the panel text (the framework's own
// dark scheme would stay otherwise: dark rows under the Light theme's dark text).
TEST (LookPixels, FrameworkPropertyRowsFollowEachTheme)
{
    constexpr int panelForegroundId = 31;
    juce::Value text ("x"), flag (true);
    for (int t = 0; t < cmn::numBuiltInThemes; ++t)
    {
        SCOPED_TRACE (cmn::builtInThemeNames()[t]);
        ThemedLook themed (t);
        juce::TextPropertyComponent textRow (text, "Name", 40, false);
        juce::BooleanPropertyComponent toggleRow (flag, "Enabled", "On");
        // An initializer list needs a single element type, so both rows are cast to their common
        // base class and then go through the same checks.
        for (juce::PropertyComponent* row : { static_cast<juce::PropertyComponent*> (&textRow), static_cast<juce::PropertyComponent*> (&toggleRow) })
        {
            SCOPED_TRACE (row->getName());
            row->setLookAndFeel (&themed.look);
            row->setSize (300, 25);
            // The snapshot paints the row together with its child components, so the field on the
            // right is included.
            const auto image = row->createComponentSnapshot (row->getLocalBounds());
            // Column 2 lies left of the label, which starts at 10 in a row 300 wide, and so shows
            // the bare row. Column 290 is far inside the field and past its short text.
            EXPECT_EQ (image.getPixelAt (2, 12), themed.colour (panelForegroundId)) << "row";
            EXPECT_EQ (image.getPixelAt (290, 12), themed.colour (canvasBackgroundId)) << "field";
            if (row == &toggleRow)
            {
                // The tick and "On" in the panel text (the framework's white vanishes on Light).
                bool textSeen = false;
                // Looks for one pixel that matches the text colour exactly, since the softened
                // edges of letters are mixed with the background. Starting at column 100 keeps the
                // row's name on the left out of the search, and both loops stop at the first
                // match.
                for (int y = 0; y < 25 && ! textSeen; ++y)
                    for (int x = 100; x < 300 && ! textSeen; ++x)
                        textSeen = image.getPixelAt (x, y) == themed.colour (32);
                EXPECT_TRUE (textSeen) << "toggle text";
            }
            row->setLookAndFeel (nullptr);
        }
    }
}
