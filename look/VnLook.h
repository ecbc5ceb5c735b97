#pragma once

#include "look/Fonts.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace cmn
{
/** The application's look. Holds a share of the process's Fonts for its whole life; the theme
    colours arrive only through applyThemeTree. The drawing overrides live with the look's
    drawing code. */
class VnLook : public juce::LookAndFeel_V4
{
public:
    VnLook();
    ~VnLook() override;

    /** The shared typefaces (never null while the look lives). */
    Fonts& getFonts() const noexcept { return *fonts; }

private:
    std::shared_ptr<Fonts> fonts;

    JUCE_DECLARE_NON_COPYABLE (VnLook)
};

/** A look that takes on the theme applied last (currentThemeName) and the "default_font"
    setting when it is built; base of every component-specific look. [message thread] */
class LookWithCurrentTheme : public VnLook
{
public:
    LookWithCurrentTheme();
    ~LookWithCurrentTheme() override;
};

/** A share of the one shared look, built when no share is alive. Any thread: a spin lock makes
    two callers racing for the first instance get the same one. */
std::shared_ptr<VnLook> getSharedLook();

/** Drops a share obtained from getSharedLook (share is null afterwards); dropping the last one
    deletes the look. */
void releaseSharedLook (std::shared_ptr<VnLook>& share);

/** The shared look while some owner holds it (the editor does for its whole life), else null:
    never a pointer to a look that is gone, and never a look built only to be dropped. */
VnLook* getDefaultLook();

/** Marks a component as a dialog that deleteDialogs tears down with its editor. */
class Dialog : public juce::Component
{
public:
    using juce::Component::Component;
};

/** Removes and deletes every Dialog among the descendants of component (searching below
    components that are not dialogs), walking a copy of each child list. */
void deleteDialogs (juce::Component& component);

/** The icon font's glyph, centred in area, at heightPixels, or at area's height / 1.2 when
    heightPixels is negative. */
void drawIconGlyph (juce::Graphics& g, const juce::String& glyph, juce::Rectangle<int> area, juce::Colour colour,
                    int heightPixels);

/** The default face at height 14, centred, with an ellipsis when it does not fit. */
void drawCentredText (juce::Graphics& g, const juce::String& text, juce::Colour colour, juce::Rectangle<float> area);
void drawCentredText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Colour colour);

/** The default face at height 15 with the given justification, with an ellipsis when it does
    not fit. */
void drawRegularText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, juce::Colour colour,
                      juce::Justification justification);
/** A font on a shared face by weight index: 0 the default face, 1 Inter Bold, 2 Inter SemiBold;
    any other index (or an empty slot) the framework's default font. Default height (14) until the
    caller sets one. */
juce::Font getFontByWeight (int weightIndex);

/** The default face at fontHeight, drawn with the framework's fitted text in area, at most
    maximumLines lines, never squeezed horizontally. */
void drawFittedRegularText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, juce::Colour colour,
                            int maximumLines, float fontHeight, juce::Justification justification);

/** getFontByWeight (weightIndex) at fontHeight, in the rectangle (x, y, width, height), with an
    ellipsis when the text does not fit. */
void drawWeightedText (juce::Graphics& g, const juce::String& text, int x, int y, int width, int height, float fontHeight,
                       juce::Colour colour, int weightIndex, juce::Justification justification);
} // namespace cmn
