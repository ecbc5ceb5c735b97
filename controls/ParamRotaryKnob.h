#pragma once

#include "controls/ParamControlBase.h"
#include "look/VnLook.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace cmn
{
/** A knob bound to one continuous parameter: a rotary slider over the whole control, drawn as
    the strip frame ceil((frames - 1) x proportion); a range of exactly one step (two positions)
    flips between its ends on a click instead of dragging. While pressed, and popupHideDelayMs
    after release, a bubble above the knob shows the value text; clicking its text lets the user
    type a value. One bubble at most exists in the process (activeValuePopup). [message thread] */
class ParamRotaryKnob : public ParamControlBase,
                        public juce::Slider::Listener
{
public:
    /** The time from release (or from closing the bubble's editor) to the bubble closing. */
    static constexpr int defaultPopupHideDelayMs = 2000;

    class KnobSlider;
    class PopupDisplayComponent;

    ParamRotaryKnob (PluginProcessor* processor, juce::RangedAudioParameter& parameter, std::unique_ptr<ControlImageStrip> strip);
    ~ParamRotaryKnob() override;

    void paint (juce::Graphics&) override {}
    void resized() override;

    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override {}
    void sliderDragEnded (juce::Slider*) override {}

    /** True for a range of exactly one interval step (round ((end - start) / interval) = 1). */
    bool isTwoPosition() const;

    std::unique_ptr<KnobSlider> slider;
    juce::Colour textColour { 0x00ffffff }; // text box colour; 0x00ffffff = not set
    float textHeight = -1.0f;               // text box font height; not set when 0 or less
    juce::String valueSuffix;
    int popupHideDelayMs = defaultPopupHideDelayMs;
    juce::Colour popupOutlineColour { 0x00000000 }; // replaces the bubble's outline when opaque
    juce::Colour popupFillColour { 0x00000000 };    // replaces the bubble's fill when opaque
    juce::String paramId;
    juce::NormalisableRange<double> range;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    bool popupAbove = true;
    std::function<void (juce::Slider&, juce::Slider::SliderLayout&)> layoutAdjuster;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParamRotaryKnob)
};

//==============================================================================
/** The knob's slider: paints the strip frame of its value, flips a two-position knob on a
    click, and opens the value bubble on a press. */
class ParamRotaryKnob::KnobSlider : public juce::Slider
{
public:
    class KnobSliderLookAndFeel;

    explicit KnobSlider (ParamRotaryKnob& owner);
    ~KnobSlider() override;

    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** The alpha the frame is drawn with: 0xe6 while a mouse is over the knob (or pressing it),
        else 0xff. */
    juce::uint8 getFrameAlpha() const;

    ParamRotaryKnob& owner;

private:
    void toggleTwoPosition();
    void openPopup();

    std::unique_ptr<KnobSliderLookAndFeel> look;
    // True while a press was taken as a two-position click: its drag and release are not the
    // framework's (which never saw the press).
    bool pressWasToggle = false;
};

/** The knob slider's look: the label's own font, the knob's text box settings and layout. */
class ParamRotaryKnob::KnobSlider::KnobSliderLookAndFeel : public LookWithCurrentTheme
{
public:
    explicit KnobSliderLookAndFeel (ParamRotaryKnob& owner);

    juce::Font getLabelFont (juce::Label&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;

private:
    ParamRotaryKnob& owner;
};

//==============================================================================
/** The value bubble of a pressed knob: a label with the value text inside a speech bubble that
    points at the knob. A click anywhere on the drawn bubble (its text, rim or arrow) opens the
    label's editor to type a value; clicks beside the drawn shape go through to what is under it. */
class ParamRotaryKnob::PopupDisplayComponent : public juce::BubbleComponent,
                                               public juce::Timer
{
public:
    class PopupLookAndFeel;

    enum class Host
    {
        component, // a child of the knob's editor or parent
        desktop    // a temporary window of its own
    };

    PopupDisplayComponent (ParamRotaryKnob& knob, Host host, bool placeAbove);
    ~PopupDisplayComponent() override;

    void mouseUp (const juce::MouseEvent&) override;
    /** True on the drawn bubble: its body and its arrow. */
    bool hitTest (int x, int y) override;
    void resized() override;
    bool canModalEventBeSentToComponent (const juce::Component* target) override;
    void getContentSize (int& width, int& height) override;
    void paintContent (juce::Graphics&, int, int) override {}
    void timerCallback() override;

    /** Shows the knob's current value text and points at the knob again. */
    void updateFromKnob();

    /** The hide countdown: max (1, the knob's popupHideDelayMs). */
    void restartHideTimer();

    juce::Component::SafePointer<ParamRotaryKnob> knob;
    juce::Label valueLabel;
    juce::Font font;

private:
    void popupTextEntered();
    void popupEditorShown();

    std::unique_ptr<PopupLookAndFeel> look;
    bool placeAbove;
};

/** The bubble's look: a filled and outlined bubble path, no text editor outline. */
class ParamRotaryKnob::PopupDisplayComponent::PopupLookAndFeel : public LookWithCurrentTheme
{
public:
    void drawTextEditorOutline (juce::Graphics&, int, int, juce::TextEditor&) override {}
    void drawBubble (juce::Graphics&, juce::BubbleComponent&, const juce::Point<float>& tip,
                     const juce::Rectangle<float>& body) override;

    juce::Colour fillColour { 0xff17212b };
    juce::Colour outlineColour { 0xffe28234 };
};

/** The bubble on screen, or null. [message thread] */
ParamRotaryKnob::PopupDisplayComponent* activeValuePopup();

/** Closes and deletes the bubble on screen, whichever knob it belongs to. [message thread] */
void closeActiveValuePopup();
} // namespace cmn
