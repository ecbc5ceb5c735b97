// The processor's one tie to the GUI.
#include "look/EditorLook.h"
#include "look/Fonts.h"
#include "processor/BrimtorProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
/** The editor until the product editor exists: a title strip (the window is dragged by it when
    it has no system title bar) above the framework's generic parameter editor, drawn with the
    application's look, theme and fonts. */
class ParameterListEditor : public juce::AudioProcessorEditor
{
public:
    explicit ParameterListEditor (juce::AudioProcessor& p)
        : AudioProcessorEditor (p), look (*this), parameterEditor (p)
    {
        setOpaque (true);
        addAndMakeVisible (parameterEditor);
        setSize (720, 640);

        look.applyInitialTheme();
        look.startListening();
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (findColour (canvasBackgroundId));
        auto strip = getLocalBounds().removeFromTop (titleStripHeight);
        g.setColour (findColour (toolbarBackgroundId));
        g.fillRect (strip);
        g.setColour (findColour (toolbarTextId));
        g.setFont (cmn::getSharedFont (cmn::Fonts::defaultFace, 16.0f));
        g.drawText (getAudioProcessor()->getName(), strip.withTrimmedLeft (14), juce::Justification::centredLeft);
    }

    void resized() override
    {
        parameterEditor.setBounds (getLocalBounds().withTrimmedTop (titleStripHeight));
    }

    static constexpr int titleStripHeight = 40;

private:
    // Theme colour ids ("Toolbar background", "Toolbar text", "Canvas background").
    static constexpr int toolbarBackgroundId = 0, toolbarTextId = 1, canvasBackgroundId = 7;

    // First member: the look is the framework's default before any child exists, and the
    // default is reset before the share is dropped, after every child has gone.
    cmn::EditorLook look;
    juce::GenericAudioProcessorEditor parameterEditor;
};
} // namespace

juce::AudioProcessorEditor* BrimtorProcessor::createEditorInstance()
{
    return new ParameterListEditor (*this);
}
