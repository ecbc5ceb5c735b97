#pragma once

#include "controls/EveryClickCounts.h"
#include "editor/PluginPanels.h"
#include "processor/LevelMeasurer.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

namespace cmn
{
class MessageThreadWake;

/** The default main panel of an editor without panels of its own: every child covers it. */
class CompactViewMainPanel : public PluginPanel
{
public:
    using PluginPanel::PluginPanel;
    void resized() override;
};

/** The default control panel: input and output meters and volume sliders and a bypass button
    on a picture of its own. The status bar is hidden while it is installed. In the standalone
    window without the system's title bar it drags the window. [message thread] */
class PluginControlPanelCompact : public PluginControlPanel,
                                  public juce::Slider::Listener,
                                  public juce::AudioProcessorValueTreeState::Listener
{
public:
    explicit PluginControlPanelCompact (PluginEditor* editor);
    ~PluginControlPanelCompact() override;

    class LevelMeter;
    class VolumeSlider;
    class BypassButton;

    void initialiseControls() override;
    void showContextMenu() override {}
    bool isStatusBarVisible() override { return false; }
    int getHeaderHeight() override { return 0; }

    void sliderValueChanged (juce::Slider*) override { repaint(); }
    void sliderDragStarted (juce::Slider*) override {}
    void sliderDragEnded (juce::Slider*) override {}
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    virtual void bypassStateChanged() { repaint(); }
    /** A control for one parameter; none here. */
    virtual ParamControlBase* createParameterControl (juce::RangedAudioParameter*, juce::Colour, int) { return nullptr; }

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    LevelMeter& getMeterIn() noexcept { return *meterIn; }
    LevelMeter& getMeterOut() noexcept { return *meterOut; }
    VolumeSlider& getVolumeIn() noexcept { return *volumeIn; }
    VolumeSlider& getVolumeOut() noexcept { return *volumeOut; }
    BypassButton& getBypassButton() noexcept { return *bypassButton; }

    /** The relative bounds of the five children (x, y, width, height as fractions). */
    static const juce::Rectangle<double> meterInBounds, volumeInBounds, meterOutBounds, volumeOutBounds, bypassBounds;

private:
    std::unique_ptr<VolumeSlider> volumeIn;
    std::unique_ptr<LevelMeter> meterIn;
    std::unique_ptr<VolumeSlider> volumeOut;
    std::unique_ptr<LevelMeter> meterOut;
    std::unique_ptr<BypassButton> bypassButton;
    juce::Point<int> dragOffset;
    bool draggingWindow = false;
};

/** A vertical meter of up to two bars fed by a level measurer, read every 40 ms while anything
    moves: once the bars rest and no block came since the last reading, the timer stops until the
    audio thread measures the next block. */
class PluginControlPanelCompact::LevelMeter : public juce::Component,
                                              public LevelMeasurer::Client,
                                              private juce::Timer
{
public:
    LevelMeter (PluginControlPanelCompact& owner, LevelMeasurer::Ptr measurer);
    ~LevelMeter() override;

    class LevelBar;

    void resized() override;
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;

    /** One timer tick (public for tests). */
    void tick();
    /** True while the timer waits for the next block. */
    bool isAsleep() const noexcept { return ! isTimerRunning(); }

    int getNumBars() const noexcept { return bars.size(); }
    LevelBar* getBar (int index) const noexcept { return bars[index]; }

    /** New bar level for a reading: g = e^(0.05 (dB - 6)) when above -100 dB; the level follows
        g up, else decays by 0.97 until it is 0.01 or less. */
    static float nextLevel (float level, float readingDb) noexcept;
    static float nextClip (float clip, float readingDb) noexcept;

    const juce::Colour backgroundColour { 0xff171717 };
    const juce::Colour trackColour { 0xff1c2126 };
    static constexpr int maxBars = 2;
    static constexpr int periodMs = 40;

private:
    void timerCallback() override { tick(); }

    PluginControlPanelCompact& owner;
    LevelMeasurer::Ptr measurer;
    juce::Image overlayImage, scaledOverlay, barImage;
    juce::OwnedArray<LevelBar> bars;
    std::unique_ptr<MessageThreadWake> wake;
    juce::uint32 blocksSeen = 0;
};

class PluginControlPanelCompact::LevelMeter::LevelBar : public juce::Component
{
public:
    explicit LevelBar (LevelMeter& meter);
    void paint (juce::Graphics& g) override;

    std::atomic<float> level { 0.0f }, clip { 0.0f };

private:
    LevelMeter& meter;
};

/** A vertical volume slider drawn as its thumb picture, with the level fader's dB texts. */
class PluginControlPanelCompact::VolumeSlider : public juce::Slider
{
public:
    VolumeSlider (PluginControlPanelCompact& owner, const juce::String& parameterId);
    ~VolumeSlider() override;

    void resized() override;
    void paint (juce::Graphics& g) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    juce::String getTextFromValue (double value) override;
    double snapValue (double attemptedValue, DragMode dragMode) override;

    static constexpr double zeroDbValue = 0.7408182;

private:
    PluginControlPanelCompact& owner;
    float thumbScale = 1.0f;
    juce::Image thumbImage;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
};

/** The bypass toggle drawn as the upper (off) or lower (on) half of its picture. */
class PluginControlPanelCompact::BypassButton : public EveryClickCounts<juce::Button>
{
public:
    explicit BypassButton (PluginControlPanelCompact& owner);
    ~BypassButton() override;

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    PluginControlPanelCompact& owner;
    juce::Image buttonImage, scaledButtonImage;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> attachment;
};
} // namespace cmn
