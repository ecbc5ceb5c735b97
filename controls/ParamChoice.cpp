#include "controls/ParamChoice.h"

#include "processor/PluginProcessor.h"

namespace cmn
{
ParamChoice::ChoiceComboBox::ChoiceComboBox (ParamChoice& o) : juce::ComboBox (o.paramId), owner (o)
{
    setOpaque (false);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // Like the panel's switches: the box shows no keyboard focus, so the arrow keys and Return
    // must find nothing to change here after a click.
    setWantsKeyboardFocus (false);
}

ParamChoice::ChoiceComboBox::~ChoiceComboBox() { setLookAndFeel (nullptr); }

ParamChoice::ParamChoice (PluginProcessor* p, juce::RangedAudioParameter& parameter, std::unique_ptr<ControlImageStrip> s)
    : ParamControlBase (p, std::move (s)),
      paramId (parameter.paramID)
{
    comboBox = std::make_unique<ChoiceComboBox> (*this);

    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&parameter))
        comboBox->addItemList (choice->choices, 1);

    if (processor != nullptr)
        attachment.reset (processor->createComboBoxAttachment (paramId, *comboBox));

    addAndMakeVisible (*comboBox, 0);
}

ParamChoice::~ParamChoice()
{
    attachment.reset();
    comboBox.reset();
}

void ParamChoice::resized() { comboBox->setBounds (getLocalBounds()); }

void ParamChoice::setTooltip (const juce::String& text)
{
    ParamControlBase::setTooltip (text);
    if (comboBox != nullptr)
        comboBox->setTooltip (text);
}
} // namespace cmn
