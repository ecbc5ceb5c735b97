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

    //==============================================================================
    // Drawing and metrics (look/VnLookControls.cpp, VnLookMenus.cpp, VnLookWindows.cpp).
    // Style properties read on components: "Style" (combo boxes: "Inspector", "InputSelector",
    // "PresetSelector"; sliders: "SliderObject"), "bold_text" (text buttons), "NoBackground" and
    // "NoOutline" (text editors), and iconFaceProperty (text buttons whose text is an icon glyph).
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool isScrollbarVertical,
                        int thumbStartPosition, int thumbSize, bool isMouseOver, bool isMouseDown) override;
    juce::Path getTickShape (float height) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea, juce::TextLayout&) override;
    void drawTreeviewPlusMinusBox (juce::Graphics&, const juce::Rectangle<float>& area, juce::Colour backgroundColour,
                                   bool isOpen, bool isMouseOver) override;
    int getTreeViewIndentSize (juce::TreeView&) override;
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawBubble (juce::Graphics&, juce::BubbleComponent&, const juce::Point<float>& tip,
                     const juce::Rectangle<float>& body) override;
    void drawLasso (juce::Graphics&, juce::Component&) override;

    void drawPopupMenuBackgroundWithOptions (juce::Graphics&, int width, int height, const juce::PopupMenu::Options&) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight, int& idealWidth,
                                    int& idealHeight) override;
    int getMenuWindowFlags() override;
    void preparePopupMenuWindow (juce::Component&) override;
    int getPopupMenuBorderSize() override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::Label* createComboBoxTextBox (juce::ComboBox&) override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox&, juce::Label&) override;

    void drawLabel (juce::Graphics&, juce::Label&) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, const juce::Slider::SliderStyle, juce::Slider&) override;

    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;
    void drawCornerResizer (juce::Graphics&, int w, int h, bool isMouseOver, bool isMouseDragging) override;
    void drawResizableFrame (juce::Graphics&, int w, int h, const juce::BorderSize<int>&) override;
    void fillResizableWindowBackground (juce::Graphics&, int w, int h, const juce::BorderSize<int>&,
                                        juce::ResizableWindow&) override;
    void drawResizableWindowBorder (juce::Graphics&, int w, int h, const juce::BorderSize<int>& border,
                                    juce::ResizableWindow&) override;
    juce::Button* createDocumentWindowButton (int buttonType) override;
    void positionDocumentWindowButtons (juce::DocumentWindow&, int titleBarX, int titleBarY, int titleBarW, int titleBarH,
                                        juce::Button* minimiseButton, juce::Button* maximiseButton,
                                        juce::Button* closeButton, bool positionTitleBarButtonsOnLeft) override;
    juce::Font getTabButtonFont (juce::TabBarButton&, float height) override;
    void drawTableHeaderBackground (juce::Graphics&, juce::TableHeaderComponent&) override;
    void drawTableHeaderColumn (juce::Graphics&, juce::TableHeaderComponent&, const juce::String& columnName, int columnId,
                                int width, int height, bool isMouseOver, bool isMouseDown, int columnFlags) override;
    void drawPropertyPanelSectionHeader (juce::Graphics&, const juce::String& name, bool isOpen, int width,
                                         int height) override;
    void drawPropertyComponentLabel (juce::Graphics&, int width, int height, juce::PropertyComponent&) override;
    void drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics&, const juce::Path&, juce::Image&) override;
    int getCallOutBoxBorderSize (const juce::CallOutBox&) override;

    /** A text button carrying this property (any value) draws its text in the icon font: the
        toolbar's icon buttons, whose text is one glyph. */
    static constexpr const char* iconFaceProperty = "icon_face";

    //==============================================================================
    // The geometry behind some of the drawing, for callers and tests.

    /** The font drawButtonText uses: Inter SemiBold at 0.65 × height with "bold_text", else
        getTextButtonFont. */
    juce::Font getButtonTextFont (juce::TextButton& button);

    /** Where drawAlertBox lays out the text of a window of this size: x 81 with an icon, 1
        without, y 30. */
    juce::Rectangle<float> getAlertTextArea (bool hasIcon, int windowWidth, int windowHeight);

    /** The tooltip window for a text that lays out layoutWidth × layoutHeight, the mouse at
        mouse (screen) and the parent area parentArea. */
    static juce::Rectangle<int> placeTooltip (float layoutWidth, float layoutHeight, juce::Point<int> mouse,
                                              juce::Rectangle<int> parentArea);

    /** A property panel section header of width × height: its open/close mark's square, where
        its name starts, how wide it may be and its font height (Inter Bold). */
    struct SectionHeaderLayout
    {
        juce::Rectangle<float> mark;
        int textX = 0, textWidth = 0;
        float fontHeight = 0.0f;
    };
    static SectionHeaderLayout getSectionHeaderLayout (int width, int height);

    /** The area of a property component's label on a component of this size. */
    static juce::Rectangle<int> getPropertyLabelArea (int componentWidth, int componentHeight);

    /** The tooltip's text after its "#" character tokens were replaced (what drawTooltip lays
        out), and the layout of a tip text as getTooltipBounds measures it. */
    static juce::String prepareTooltipText (const juce::String& text);
    juce::TextLayout layOutTooltipText (const juce::String& text) const;

    /** The buttons createDocumentWindowButton makes for this type: -1 the application's own close
        button; on Linux also the framework's close (4) and minimise (1), since a main window
        without the system's title bar has no other way to close or minimise. */
    static bool answersWindowButtonType (int buttonType) noexcept;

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

/** The round title-bar button of the look: a filled circle in the button's colour 4 ("Toolbar
    hover"), brighter while highlighted, and a glyph (a cross for close, a bar for minimise) in its
    TextButton::textColourOffId. [message thread] */
class AppDocumentWindowButton : public juce::Button
{
public:
    /** The close button: a cross in the unit square, name and text "close". */
    AppDocumentWindowButton();
    /** A button with another glyph (a shape in any box; it is scaled to fit). */
    AppDocumentWindowButton (const juce::String& name, const juce::Path& normalShape, const juce::Path& toggledShape);
    ~AppDocumentWindowButton() override;

    /** The minimise button: a bar, name and text "minimise". */
    static std::unique_ptr<AppDocumentWindowButton> makeMinimiseButton();

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    const juce::Path& getNormalShape() const noexcept { return normalShape; }

private:
    juce::Path normalShape, toggledShape;

    JUCE_DECLARE_NON_COPYABLE (AppDocumentWindowButton)
};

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
