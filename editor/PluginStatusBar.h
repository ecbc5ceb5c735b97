#pragma once

#include "controls/EveryClickCounts.h"
#include "controls/HorzLevelFader.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace cmn
{
class PluginEditor;
class NoAudioDeviceNotice;

/** The bar along the bottom of the editor: the bypass switch ("bypass"), the input level fader
    "INP" ("in_level"), the input-mode box ("in_mode") and, flush right, the output level fader
    "OUT" ("out_level"); between them, in the standalone, the "No audio device" notice while no
    device runs. Every attachment goes before its widget. [message thread] */
class PluginStatusBar : public juce::Component
{
public:
    explicit PluginStatusBar (PluginEditor* editor);
    ~PluginStatusBar() override;

    class StatusBarSwitch;
    class BypassSwitch;

    void lookAndFeelChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    HorzLevelFader& getInputFader() noexcept { return *inputFader; }
    HorzLevelFader& getOutputFader() noexcept { return *outputFader; }
    StatusBarSwitch& getBypassSwitch() noexcept;
    juce::ComboBox& getInputModeBox() noexcept { return *inputModeBox; }
    NoAudioDeviceNotice& getNoDeviceNotice() noexcept { return *noDeviceNotice; }

private:
    PluginEditor* editor;
    std::unique_ptr<HorzLevelFader> inputFader, outputFader;
    std::unique_ptr<BypassSwitch> bypassSwitch;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>> faderAttachments;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> bypassAttachment;
    std::unique_ptr<juce::ComboBox> inputModeBox;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> inputModeAttachment;
    std::unique_ptr<NoAudioDeviceNotice> noDeviceNotice;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginStatusBar)
};

/** A toggle drawn as its text, then one frame of a two-frame picture (off above, on below). */
class PluginStatusBar::StatusBarSwitch : public EveryClickCounts<juce::ToggleButton>
{
public:
    using EveryClickCounts<juce::ToggleButton>::EveryClickCounts;

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    /** The frame's source rectangle in the picture for a toggle state. */
    juce::Rectangle<int> sourceFrame (bool on) const noexcept;
    /** Where the frame is drawn in a switch of this size whose text is textWidth wide. */
    static juce::Rectangle<int> frameArea (int width, int height, float textWidth) noexcept;

    juce::Image switchImage;
};

/** "Bypass:" with framework image 64013. */
class PluginStatusBar::BypassSwitch : public StatusBarSwitch
{
public:
    BypassSwitch();
};
} // namespace cmn
