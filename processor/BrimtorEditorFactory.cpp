// The processor's one tie to the GUI.
#include "processor/BrimtorProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
/** The editor until the product editor exists: a title strip (the window is dragged by it when
    it has no system title bar) above the framework's generic parameter editor. */
class ParameterListEditor : public juce::AudioProcessorEditor
{
public:
    explicit ParameterListEditor (juce::AudioProcessor& p)
        : AudioProcessorEditor (p), parameterEditor (p)
    {
        setOpaque (true);
        addAndMakeVisible (parameterEditor);
        setSize (720, 640);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (0xff202226));
        g.setColour (juce::Colour (0xffd8d8d8));
        g.setFont (16.0f);
        g.drawText (getAudioProcessor()->getName(),
                    getLocalBounds().removeFromTop (titleStripHeight).withTrimmedLeft (14),
                    juce::Justification::centredLeft);
    }

    void resized() override
    {
        parameterEditor.setBounds (getLocalBounds().withTrimmedTop (titleStripHeight));
    }

private:
    static constexpr int titleStripHeight = 40;
    juce::GenericAudioProcessorEditor parameterEditor;
};
} // namespace

juce::AudioProcessorEditor* BrimtorProcessor::createEditorInstance()
{
    return new ParameterListEditor (*this);
}
