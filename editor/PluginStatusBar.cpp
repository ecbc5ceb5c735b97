/*
 * Puts together the bottom strip, binds its widgets to the processor's parameters and lays them
 * out. The constructor creates each widget before the attachment that links it to a parameter, and
 * the destructor undoes this in an order that keeps every attachment's widget alive. Layout fills
 * one shrinking free span from the left, takes the output fader from its right end and centres the
 * notice in the remainder. The bypass switch measures and paints its text with the same font as
 * the layout, so the widths agree.
 */
#include "editor/PluginStatusBar.h"

#include "editor/PluginEditor.h"
#include "editor/NoAudioDeviceNotice.h"
#include "controls/VolumeSlider.h"
#include "editor/PluginPanels.h"
#include "look/Fonts.h"
#include "processor/PluginProcessor.h"

#include <cmath>

namespace cmn
{
namespace
{
juce::Font defaultSharedFont()
{
    return getFontByWeight (0);
}
} // namespace

PluginStatusBar::PluginStatusBar (PluginEditor* owner) : editor (owner)
{
    // The editor is dereferenced at once, so it must not be null.
    auto& processor = editor->getProcessor();

    inputFader = std::make_unique<HorzLevelFader> (*editor, "INP", juce::Colour (0xff3e82a6));
    inputFader->setLevelMeasurer (processor.getInputMeasurer().get());
    addAndMakeVisible (*inputFader);

    outputFader = std::make_unique<HorzLevelFader> (*editor, "OUT", juce::Colour (0xffffcc02));
    outputFader->setLevelMeasurer (processor.getOutputMeasurer().get());
    addAndMakeVisible (*outputFader);

    faderAttachments.emplace_back (processor.createSliderAttachment ("in_level", inputFader->getSlider()));
    faderAttachments.emplace_back (processor.createSliderAttachment ("out_level", outputFader->getSlider()));

    // Neither the switch nor the box shows a keyboard focus: after a click, Return must not
    // flip the bypass or open the list unseen.
    bypassSwitch = std::make_unique<BypassSwitch>();
    bypassSwitch->setWantsKeyboardFocus (false);
    addAndMakeVisible (*bypassSwitch);
    bypassAttachment.reset (processor.createButtonAttachment ("bypass", *bypassSwitch));

    inputModeBox = std::make_unique<juce::ComboBox>();
    // The items go in before the attachment is made, because the attachment works out the selected
    // index from the parameter value and the number of items. Ids start at 1, since a combo box
    // uses 0 for "nothing selected".
    inputModeBox->addItemList ({ "Stereo", "Left", "Right", "Mono" }, 1);
    inputModeBox->setTooltip ("Input mode");
    inputModeBox->setWantsKeyboardFocus (false);
    addAndMakeVisible (*inputModeBox);
    inputModeAttachment.reset (processor.createComboBoxAttachment ("in_mode", *inputModeBox));

    // The callback holds a safe pointer, so a call after the editor is gone does nothing.
    const juce::Component::SafePointer<PluginEditor> owningEditor (editor);
    noDeviceNotice = std::make_unique<NoAudioDeviceNotice> ([owningEditor] {
        if (auto* e = owningEditor.getComponent())
            e->showSettingsDialog();
    });
    addChildComponent (*noDeviceNotice);
    noDeviceNotice->refresh();

    // An opaque component must cover its whole area itself, which paint() does with its fill.
    setOpaque (true);
    // Called by hand to give the new faders their first track colour.
    lookAndFeelChanged();
}

PluginStatusBar::~PluginStatusBar()
{
    // An attachment listens to its widget and unregisters when destroyed, so each one is released
    // while that widget still exists.
    noDeviceNotice.reset();
    inputModeAttachment.reset();
    inputModeBox.reset();
    bypassAttachment.reset();
    while (! faderAttachments.empty())
        faderAttachments.pop_back();
    bypassSwitch.reset();
    outputFader.reset();
    inputFader.reset();
}

// Defined here because the header's class body sees both switch classes only as forward
// declarations, and the conversion to the base needs their definitions.
PluginStatusBar::StatusBarSwitch& PluginStatusBar::getBypassSwitch() noexcept
{
    return *bypassSwitch;
}

void PluginStatusBar::lookAndFeelChanged()
{
    // A shade off the bar behind them, so that the meters' track shows in every theme: lighter
    // on a dark bar (black would vanish into it), darker on a light one (where a tenth brighter
    // is within a step or two of the background).
    const auto background = findColour (PluginEditor::toolbarBackgroundColourId);
    const auto track = background.getPerceivedBrightness() < 0.5f ? background.brighter (0.1f) : background.darker (0.1f);
    for (auto* fader : { inputFader.get(), outputFader.get() })
        if (fader != nullptr)
            fader->setBarColour (track);
}

void PluginStatusBar::paint (juce::Graphics& g)
{
    g.fillAll (findColour (PluginEditor::toolbarBackgroundColourId));
    g.setColour (findColour (PluginEditor::outlineColourId));
    g.fillRect (0, 0, getWidth(), juce::jmin (getHeight(), 1));
}

void PluginStatusBar::resized()
{
    // x is the left edge of the free span and r its width. Each block clips its width to r, so
    // nothing becomes negative in a narrow bar. With W = 1000, H = 24 and a bypass text 45 wide,
    // the switch gets x = 12 and width 135, and the input fader then starts at 147 with width 144.
    const int W = getWidth(), H = getHeight();
    int x = 0, r = W;
    const auto font = defaultSharedFont();

    if (bypassSwitch != nullptr)
    {
        x = juce::jmin (W, H / 2);
        r = W - x;
        const int w = juce::jmin (r, 3 * (int) std::ceil (font.getStringWidthFloat (bypassSwitch->getButtonText())));
        bypassSwitch->setBounds (x, 0, w, H);
        x += w;
        r -= w;
    }

    if (inputFader != nullptr)
    {
        const int w = juce::jmin (r, 6 * H);
        inputFader->setBounds (x, 0, w, H);
        x += w;
        r -= w;
    }

    if (inputModeBox != nullptr)
    {
        const int gap = juce::jmin (r, H / 2);
        x += gap;
        const int w = juce::jmin (r - gap, 2 * (int) std::ceil (font.getStringWidthFloat (inputModeBox->getItemText (0))));
        inputModeBox->setBounds (x, 0, w, H);
        x += w;
        r -= gap + w;
    }

    if (outputFader != nullptr)
    {
        const int w = juce::jmin (r, 6 * H);
        outputFader->setBounds (x + r - w, 0, w, H);
        r -= w;
    }

    // Centred in what is left between the input mode and the output fader.
    if (noDeviceNotice != nullptr)
    {
        // The gap is kept on both sides. With r = 10 and H = 24 it is 10, and 10 - 20 would be
        // negative, hence the lower limit of zero.
        const int gap = juce::jmin (r, H / 2);
        const int w = juce::jmax (0, juce::jmin (r - 2 * gap, noDeviceNotice->getIdealWidth()));
        noDeviceNotice->setBounds (x + (r - w) / 2, 0, w, H);
    }
}

//==============================================================================
juce::Rectangle<int> PluginStatusBar::StatusBarSwitch::sourceFrame (bool on) const noexcept
{
    // A picture of 60 x 40 gives two frames of 60 x 20, the "on" frame starting at y = 20.
    const int fw = switchImage.getWidth(), fh = switchImage.getHeight() / 2;
    return { 0, on ? fh : 0, fw, fh };
}

juce::Rectangle<int> PluginStatusBar::StatusBarSwitch::frameArea (int width, int height, float textWidth) noexcept
{
    // The text gets a quarter more than its width, and the frame at most twice the height. A 135 x
    // 24 switch with text 45 wide gives tw = 56 and a = 48, so the frame is at (58, 4) and
    // measures 44 x 18. Too little room gives an empty rectangle, which paintButton() skips.
    const int tw = juce::roundToInt (std::ceil (textWidth) * 1.25);
    const int a = juce::jmin (width - tw, 2 * height);
    return { tw + 2, 4, juce::jmax (a - 4, 0), juce::jmax (height - 6, 0) };
}

void PluginStatusBar::StatusBarSwitch::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    if (! switchImage.isValid())
    {
        juce::ToggleButton::paintButton (g, highlighted, down);
        return;
    }

    const int W = getWidth(), H = getHeight();
    const auto font = defaultSharedFont();
    const float w = font.getStringWidthFloat (getButtonText());

    // The alpha is about 75 %. For a disabled switch setOpacity() replaces it with 50 % instead of
    // multiplying the two, and the picture is drawn with the same opacity as the text.
    g.setColour (findColour (PluginEditor::toolbarTextColourId).withAlpha ((juce::uint8) 0xbf));
    if (! isEnabled())
        g.setOpacity (0.5f);

    g.setFont (font);
    g.drawFittedText (getButtonText(), 2, 0, W < 5 ? 0 : W - 4, H, juce::Justification::centredLeft, 10, 0.0f);

    const auto source = sourceFrame (getToggleState());
    const auto area = frameArea (W, H, w);
    if (! source.isEmpty() && ! area.isEmpty())
        g.drawImage (switchImage, area.getX(), area.getY(), area.getWidth(), area.getHeight(), source.getX(),
                     source.getY(), source.getWidth(), source.getHeight());

    g.setOpacity (1.0f);
}

PluginStatusBar::BypassSwitch::BypassSwitch() : StatusBarSwitch ("Bypass:")
{
    switchImage = loadEmbeddedImage (64013);
}
} // namespace cmn
