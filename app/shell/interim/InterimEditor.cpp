/*
 * Draws the processor's name in a strip along the top and leaves the rest of the window to the
 * generic parameter editor.
 */
#include "app/shell/interim/InterimEditor.h"

#include "app/shell/interim/InterimProcessor.h"

namespace cmn
{
InterimEditor::InterimEditor (InterimProcessor& p)
    : AudioProcessorEditor (p), parameterEditor (p)
{
    setOpaque (true);
    addAndMakeVisible (parameterEditor);
    // Changing the size calls resized(), which gives parameterEditor its bounds.
    setSize (defaultWidth, defaultHeight);
}

InterimEditor::~InterimEditor() = default;

void InterimEditor::paint (juce::Graphics& g)
{
    // An opaque component must paint its whole area, hence the full fill.
    g.fillAll (juce::Colour (0xff202226));
    g.setColour (juce::Colour (0xffd8d8d8));
    g.setFont (16.0f);
    g.drawText (getAudioProcessor()->getName(), getLocalBounds().removeFromTop (titleStripHeight).withTrimmedLeft (14),
                juce::Justification::centredLeft);
}

void InterimEditor::resized()
{
    parameterEditor.setBounds (getLocalBounds().withTrimmedTop (titleStripHeight));
}
} // namespace cmn
