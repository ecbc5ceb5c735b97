#include "app/shell/MainToolbarButton.h"

#include "app/shell/StndlPluginFrameWnd.h"

namespace cmn
{
namespace
{
constexpr float glyphHeightDivisor = 2.7f;
constexpr float disabledAlphaFactor = 0.5f;
constexpr float cornerSize = 5.0f;

// The shared look answers getTextButtonFont with the icon face for a text button carrying this
// property (cmn::VnLook::iconFaceProperty; the shell does not link the look).
constexpr const char* iconFaceProperty = "icon_face";
} // namespace

MainToolbarButton::MainToolbarButton() : MainToolbarButton (juce::String()) {}

MainToolbarButton::MainToolbarButton (const juce::String& glyph)
    : juce::TextButton (glyph)
{
    getProperties().set (iconFaceProperty, true);
    // The icon shows no keyboard focus: after a click, Return would press it again unseen.
    setWantsKeyboardFocus (false);
}

MainToolbarButton::~MainToolbarButton() = default;

void MainToolbarButton::setWindowMovableByBackground (bool shouldBeMovable)
{
    auto* top = getTopLevelComponent();

    if (top != nullptr && top->isOnDesktop())
        if (auto* window = dynamic_cast<StndlPluginFrameWnd*> (top))
            window->setMovableByBackground (shouldBeMovable);
}

void MainToolbarButton::mouseEnter (const juce::MouseEvent& e)
{
    setWindowMovableByBackground (false);
    juce::TextButton::mouseEnter (e);
}

void MainToolbarButton::mouseExit (const juce::MouseEvent& e)
{
    setWindowMovableByBackground (true);
    juce::TextButton::mouseExit (e);
}

juce::String MainToolbarButton::getTooltip()
{
    const auto tip = juce::TextButton::getTooltip();

    if (tip.isNotEmpty())
        return tip;
    if (undoTooltip)
        return "Undo";
    if (redoTooltip)
        return "Redo";
    return {};
}

juce::Colour MainToolbarButton::themeColour (int themeColourId) const
{
    if (isColourSpecified (themeColourId) || getLookAndFeel().isColourSpecified (themeColourId))
        return findColour (themeColourId);

    // Until a themed look is installed: the default theme's toolbar colours.
    switch (themeColourId)
    {
        case toolbarActiveTextColourId: return juce::Colour (0xff4fa3ff);
        case toolbarHoverColourId:      return juce::Colour (0x26ffffff);
        default:                        return juce::Colour (0xffd0d0d0);
    }
}

void MainToolbarButton::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    const bool highlighted = isOver() || isDown() || getToggleState();

    g.setColour (highlighted ? themeColour (toolbarHoverColourId) : juce::Colours::transparentBlack);
    g.fillRoundedRectangle (juce::Rectangle<float> (3.0f, 4.0f, (float) juce::jmax (0, w - 6), (float) juce::jmax (0, h - 8)),
                            cornerSize);

    auto textColour = themeColour (getToggleState() ? toolbarActiveTextColourId : toolbarTextColourId);
    const float alphaFactor = isEnabled() ? 1.0f : disabledAlphaFactor;   // isEnabled covers the parents
    textColour = textColour.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt (textColour.getAlpha() * alphaFactor)));

    // The shared look answers text-button fonts with the icon face for these buttons.
    const float glyphHeight = (float) h * textScale / glyphHeightDivisor;
    g.setFont (getLookAndFeel().getTextButtonFont (*this, h).withHeight (glyphHeight));
    g.setColour (textColour);
    g.drawText (getButtonText(), juce::Rectangle<int> (3, 4, juce::jmax (0, w - 6), juce::jmax (0, h - 10)),
                juce::Justification::centred, true);
}
} // namespace cmn
