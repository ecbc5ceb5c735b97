/*
 * Joins a toggle button to a parameter and a two-frame picture. A click flips the button's toggle
 * state, the attachment carries that state to and from the parameter, and painting picks the frame
 * from it, so the control keeps no second copy of the state.
 */
#include "controls/ParamSwitch.h"

#include "processor/PluginProcessor.h"

namespace cmn
{
namespace
{
constexpr juce::uint8 hoverAlpha = 0xe6;
}

ParamSwitch::SwitchButton::SwitchButton (ParamSwitch& o) : EveryClickCounts<juce::Button> (o.paramId), owner (o)
{
    setClickingTogglesState (true);
    setOpaque (false);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // The picture has no way to show a keyboard focus, so a click must not leave one behind:
    // Return would flip the switch unseen.
    setWantsKeyboardFocus (false);
}

ParamSwitch::SwitchButton::~SwitchButton() { setLookAndFeel (nullptr); }

void ParamSwitch::SwitchButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    if (! owner.hasUsableStrip())
        return;

    g.setColour (juce::Colours::silver.withAlpha (highlighted ? hoverAlpha : (juce::uint8) 0xff));
    owner.strip->drawFrame (g, getToggleState() ? 1 : 0, getLocalBounds().toFloat());
}

ParamSwitch::ParamSwitch (PluginProcessor* p, juce::RangedAudioParameter& parameter, std::unique_ptr<ControlImageStrip> s)
    : ParamControlBase (p, std::move (s)),
      paramId (parameter.paramID)
{
    // The button's constructor reads paramId, which the initialiser list has already filled. With
    // a null processor no attachment is made and the button toggles unbound.
    button = std::make_unique<SwitchButton> (*this);
    if (processor != nullptr)
        attachment.reset (processor->createButtonAttachment (paramId, *button));
    addAndMakeVisible (*button, 0);
}

ParamSwitch::~ParamSwitch()
{
    // The attachment refers to the button and unregisters from it when destroyed, so it must go
    // first.
    attachment.reset();
    button.reset();
}

void ParamSwitch::resized() { button->setBounds (getLocalBounds()); }

void ParamSwitch::setTooltip (const juce::String& text)
{
    ParamControlBase::setTooltip (text);
    if (button != nullptr)
        button->setTooltip (text);
}
} // namespace cmn
