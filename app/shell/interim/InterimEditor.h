#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace cmn
{
class InterimProcessor;

/** Stand-in editor of the interim processor: a title strip (the window is dragged by it when it
    has no system title bar) above the framework's generic parameter editor. */
class InterimEditor : public juce::AudioProcessorEditor
{
public:
    explicit InterimEditor (InterimProcessor& processor);
    ~InterimEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    static constexpr int titleStripHeight = 40;
    static constexpr int defaultWidth = 640;
    static constexpr int defaultHeight = 360;

private:
    juce::GenericAudioProcessorEditor parameterEditor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InterimEditor)
};
} // namespace cmn
