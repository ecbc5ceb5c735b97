/*
 * Couples a slider to a parameter, draws it as a frame of a film strip and shows its value in a
 * text box or, where there is none, in a bubble that can be typed into. popupOnScreen owns at most
 * one bubble; a press on a knob closes it before openPopup puts a new one there. Value changes
 * travel from the slider through sliderValueChanged to the bubble, and typed text goes back
 * through popupTextEntered. The bubble closes by its own timer, by the next press or in a knob's
 * destructor.
 */
#include "controls/ParamRotaryKnob.h"

#include "look/Fonts.h"
#include "processor/PluginProcessor.h"

#include <cmath>

namespace cmn
{
namespace
{
// The one owner of the bubble, shared by all knobs in the process; a parent component only shows
// it.
std::unique_ptr<ParamRotaryKnob::PopupDisplayComponent>& popupOnScreen()
{
    static std::unique_ptr<ParamRotaryKnob::PopupDisplayComponent> popup;
    return popup;
}

constexpr juce::uint8 hoverAlpha = 0xe6; // round (0.9 x 255), halves to even
constexpr float defaultFontHeight = 14.0f;
constexpr double decimalsOffRangeEnd = 11.0;
// The framework bubble's own defaults, named because the bubble's hit test rebuilds the shape
// the framework places: the body sits this far inside the bubble's bounds on every side, and
// the arrow's tip this far out from the body.
constexpr int bubbleDistance = 15;
constexpr int bubbleArrowLength = 10;
constexpr float bubbleOutlineWidth = 1.0f;

/** The drawn bubble: a body reduced by half a pixel, with its arrow out to tip. */
juce::Path bubbleShape (juce::Point<float> tip, juce::Rectangle<float> body)
{
    juce::Path path;
    // The area passed as the limit joins body and tip, as the arrow must stay within it. Corners
    // and arrow base shrink with the body: 60 x 28 gives a radius of 5.6 and a base of 12.
    path.addBubble (body.reduced (0.5f), body.getUnion (juce::Rectangle<float> (tip.x, tip.y, 1.0f, 1.0f)), tip,
                    juce::jmin (15.0f, body.getWidth() * 0.2f, body.getHeight() * 0.2f), juce::jmin (15.0f, body.getWidth() * 0.2f));
    return path;
}

juce::Slider::TextEntryBoxPosition textBoxPositionFor (const ControlImageStrip* strip)
{
    // A knob without a strip has no text box and uses the bubble. Otherwise the larger offset of
    // imageArea decides: x = -20, y = 0 gives a box to the right, x = 0, y = -12 one below, and a
    // tie goes below.
    if (strip == nullptr)
        return juce::Slider::NoTextBox;

    const auto& area = strip->imageArea;
    return std::abs (area.getY()) >= std::abs (area.getX()) ? juce::Slider::TextBoxBelow : juce::Slider::TextBoxRight;
}
} // namespace

// Borrowed: the pointer is dead after closeActiveValuePopup or openPopup, so ask again instead of
// keeping it.
ParamRotaryKnob::PopupDisplayComponent* activeValuePopup() { return popupOnScreen().get(); }

void closeActiveValuePopup()
{
    // Moved out first: the popup's destructor may run code that asks for the popup on screen.
    auto closing = std::move (popupOnScreen());
    closing.reset();
}

//==============================================================================
ParamRotaryKnob::ParamRotaryKnob (PluginProcessor* p, juce::RangedAudioParameter& parameter, std::unique_ptr<ControlImageStrip> s)
    : ParamControlBase (p, std::move (s)),
      paramId (parameter.paramID)
{
    const auto textBox = textBoxPositionFor (strip.get());
    slider = std::make_unique<KnobSlider> (*this);
    slider->setTextBoxStyle (textBox, false, slider->getTextBoxWidth(), slider->getTextBoxHeight());

    const auto& r = parameter.getNormalisableRange();
    // Only the numbers of the parameter's range are copied to double, not conversion functions it
    // may carry. isTwoPosition and toggleTwoPosition work on this copy.
    range = juce::NormalisableRange<double> (r.start, r.end, r.interval, r.skew, r.symmetricSkew);
    slider->setNormalisableRange (range);

    // A range ending at 11 or more shows whole numbers. nearbyint rounds halves to even, so 10.5
    // keeps its decimals and 10.6 loses them.
    if (std::nearbyint (range.end) >= decimalsOffRangeEnd)
        slider->setNumDecimalPlacesToDisplay (0);

    slider->setDoubleClickReturnValue (false, range.convertFrom0to1 (parameter.getDefaultValue()), juce::ModifierKeys::altModifier);
    slider->setValue (range.convertFrom0to1 (parameter.getValue()), juce::dontSendNotification);

    if (valueSuffix.isNotEmpty())
        slider->setTextValueSuffix (valueSuffix);

    slider->setPopupDisplayEnabled (false, false, nullptr, 2000);

    if (processor != nullptr)
        attachment.reset (processor->createSliderAttachment (paramId, *slider));

    addAndMakeVisible (*slider, 0);
    // Listening starts last, so setting up the range, value and attachment calls nothing here.
    slider->addListener (this);
}

ParamRotaryKnob::~ParamRotaryKnob()
{
    // The bubble, which may belong to another knob, goes first since it reads its knob's slider.
    // The attachment refers to the slider and so must go before it.
    closeActiveValuePopup();
    slider->removeListener (this);
    layoutAdjuster = nullptr;
    attachment.reset();
    slider.reset();
}

void ParamRotaryKnob::resized() { slider->setBounds (getLocalBounds()); }

bool ParamRotaryKnob::isTwoPosition() const
{
    // True for exactly one step: 0 to 1 by 1 gives 1, by 0.5 gives 2. An interval of 0 means
    // continuous and is tested first to avoid the division.
    return range.interval != 0.0 && juce::roundToInt ((range.end - range.start) / range.interval) == 1;
}

void ParamRotaryKnob::sliderValueChanged (juce::Slider* changed)
{
    auto* popup = activeValuePopup();
    if (changed == slider.get() && popup != nullptr && popup->knob == this)
        popup->updateFromKnob();
}

//==============================================================================
ParamRotaryKnob::KnobSlider::KnobSlider (ParamRotaryKnob& o)
    : juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox),
      owner (o),
      look (std::make_unique<KnobSliderLookAndFeel> (o))
{
    setLookAndFeel (look.get());
    setOpaque (false);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

// look is destroyed before the Slider base, which must not be left pointing at it.
ParamRotaryKnob::KnobSlider::~KnobSlider() { setLookAndFeel (nullptr); }

void ParamRotaryKnob::KnobSlider::mouseExit (const juce::MouseEvent& e) { juce::Slider::mouseExit (e); }

void ParamRotaryKnob::KnobSlider::mouseDown (const juce::MouseEvent& e)
{
    closeActiveValuePopup();

    // The second press of a double click is left to the framework. When set, the flag tells
    // mouseDrag and mouseUp that the base slider did not see this press.
    pressWasToggle = isEnabled() && e.getNumberOfClicks() <= 1 && owner.isTwoPosition();
    if (pressWasToggle)
    {
        // The toggle runs after this mouse event has returned; by then the slider may be gone,
        // which the weak pointer shows.
        juce::Component::SafePointer<KnobSlider> weak (this);
        juce::MessageManager::callAsync ([weak]
                                         {
                                             if (auto* s = weak.getComponent())
                                                 s->toggleTwoPosition();
                                         });
    }
    else
    {
        juce::Slider::mouseDown (e);
    }

    if (getTextBoxPosition() != juce::Slider::NoTextBox)
        return;

    openPopup();

    // The bubble stays up as long as the button is held; mouseUp starts its countdown.
    if (auto* popup = activeValuePopup())
        popup->stopTimer();
}

void ParamRotaryKnob::KnobSlider::mouseDrag (const juce::MouseEvent& e)
{
    // A two-position knob is clicked, never dragged.
    if (! pressWasToggle)
        juce::Slider::mouseDrag (e);
}

void ParamRotaryKnob::KnobSlider::mouseUp (const juce::MouseEvent& e)
{
    if (! pressWasToggle)
        juce::Slider::mouseUp (e);
    pressWasToggle = false;

    if (auto* popup = activeValuePopup())
        popup->restartHideTimer();
}

void ParamRotaryKnob::KnobSlider::toggleTwoPosition()
{
    // Wraps the change in a drag start and end, so the attachment reports one complete gesture.
    // The synchronous notification keeps the change inside it.
    const ScopedDragNotification gesture (*this);
    const auto& r = owner.range;
    setValue (getValue() == r.start ? r.end : r.start, juce::sendNotificationSync);
}

juce::uint8 ParamRotaryKnob::KnobSlider::getFrameAlpha() const
{
    return isMouseOver (true) && isEnabled() ? hoverAlpha : (juce::uint8) 0xff;
}

void ParamRotaryKnob::KnobSlider::paint (juce::Graphics& g)
{
    if (! owner.hasUsableStrip())
    {
        juce::Slider::paint (g);
        return;
    }

    // Only the alpha of this colour matters: images are drawn with the context's current opacity.
    g.setColour (juce::Colours::silver.withAlpha (getFrameAlpha()));
    const auto proportion = (float) valueToProportionOfLength (getValue());
    // Rounding up keeps frame 0 for the exact minimum: with 31 frames, 0.01 gives 0.3 and so frame
    // 1, 0.5 gives frame 15.
    const auto frame = (int) std::ceil ((float) (owner.strip->getNumFrames() - 1) * proportion);
    owner.strip->drawFrame (g, frame, getLocalBounds().toFloat());
}

void ParamRotaryKnob::KnobSlider::openPopup()
{
    // The editor is the first choice, then the direct parent; a knob without either gets a desktop
    // window.
    juce::Component* host = owner.findParentComponentOfClass<juce::AudioProcessorEditor>();
    if (host == nullptr)
        host = owner.getParentComponent();

    using Host = PopupDisplayComponent::Host;
    auto popup = std::make_unique<PopupDisplayComponent> (owner, host != nullptr ? Host::component : Host::desktop, owner.popupAbove);

    // Only fully opaque colours count as set; at any other alpha the bubble's look uses its own.
    if (owner.popupOutlineColour.getAlpha() == 0xff)
        popup->setColour (juce::BubbleComponent::outlineColourId, owner.popupOutlineColour);
    if (owner.popupFillColour.getAlpha() == 0xff)
        popup->setColour (juce::BubbleComponent::backgroundColourId, owner.popupFillColour);

    auto* shown = popup.get();
    popupOnScreen() = std::move (popup);

    if (host != nullptr)
        host->addChildComponent (shown);
    else
        shown->addToDesktop (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresKeyPresses
                             | juce::ComponentPeer::windowIgnoresMouseClicks);

    // Text and place are set while the bubble is hidden, so it does not flash up empty or
    // elsewhere.
    shown->updateFromKnob();
    shown->setVisible (true);
}

//==============================================================================
ParamRotaryKnob::KnobSlider::KnobSliderLookAndFeel::KnobSliderLookAndFeel (ParamRotaryKnob& o) : owner (o) {}

juce::Font ParamRotaryKnob::KnobSlider::KnobSliderLookAndFeel::getLabelFont (juce::Label& label) { return label.getFont(); }

juce::Label* ParamRotaryKnob::KnobSlider::KnobSliderLookAndFeel::createSliderTextBox (juce::Slider& s)
{
    auto* label = LookWithCurrentTheme::createSliderTextBox (s);
    auto font = getSharedFont (Fonts::defaultFace, defaultFontHeight);
    if (owner.textHeight > 0.0f)
        font.setHeight (owner.textHeight);
    label->setFont (font);
    label->setBorderSize (juce::BorderSize<int> (0));
    label->setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    label->setColour (juce::Label::outlineWhenEditingColourId, juce::Colour (0xff484848));
    if (owner.textColour != juce::Colour (0x00ffffff))
        label->setColour (juce::Label::textColourId, owner.textColour);
    label->setMouseCursor (juce::MouseCursor::PointingHandCursor);
    return label;
}

juce::Slider::SliderLayout ParamRotaryKnob::KnobSlider::KnobSliderLookAndFeel::getSliderLayout (juce::Slider& s)
{
    juce::Slider::SliderLayout layout;
    const auto w = s.getWidth();
    const auto h = s.getHeight();
    const auto position = s.getTextBoxPosition();

    if (position == juce::Slider::NoTextBox)
    {
        layout.sliderBounds = { 0, 0, w, h };
        return layout;
    }

    const bool beside = position == juce::Slider::TextBoxLeft || position == juce::Slider::TextBoxRight;
    // The text box leaves 30 pixels of width or 15 of height to the knob, then its width shrinks
    // to 3/4, and beside the knob to 3/4 again. For w = 120, h = 40 and an 80 x 20 box: min (90,
    // 80) = 80, then 60, then 45.
    auto bw = beside ? w - 30 : w;
    auto bh = beside ? h : h - 15;
    bw = juce::jmax (0, juce::jmin (bw, s.getTextBoxWidth()));
    bh = juce::jmax (0, juce::jmin (bh, s.getTextBoxHeight()));
    bw = juce::roundToInt (0.75 * bw);
    if (beside)
        bw = juce::roundToInt (0.75 * bw);

    layout.textBoxBounds = { 0, 0, bw, bh };

    switch (position)
    {
        case juce::Slider::TextBoxLeft:
            layout.sliderBounds = { juce::jmin (w, bw), 0, w - juce::jmin (w, bw), h };
            break;
        case juce::Slider::TextBoxRight:
            // With the numbers above the box lands at x = 120 - 45 - 35 / 2 = 58, y = 10, over the
            // slider, which keeps the full width.
            layout.sliderBounds = { 0, 0, w, h };
            // Centred in the space right of a square of side h.
            layout.textBoxBounds.setPosition (w - bw - (w - h - bw) / 2, (h - bh) / 2);
            break;
        case juce::Slider::TextBoxAbove:
            layout.sliderBounds = { 0, 0, w, h };
            break;
        case juce::Slider::TextBoxBelow:
            // Here the slider gives up the box's height: 60 x 75 with an 80 x 20 box leaves 55 and
            // puts a 45 wide box at x = 7.
            layout.sliderBounds = { 0, 0, w, h - juce::jmin (h, bh) };
            layout.textBoxBounds.setPosition ((w - bw) / 2, h - bh);
            break;
        case juce::Slider::NoTextBox:
        default:
            break;
    }

    // The owner's hook has the last word, but a knob without a text box returned earlier and is
    // not offered to it.
    if (owner.layoutAdjuster)
        owner.layoutAdjuster (s, layout);

    return layout;
}

//==============================================================================
ParamRotaryKnob::PopupDisplayComponent::PopupDisplayComponent (ParamRotaryKnob& k, Host host, bool above)
    : knob (&k),
      font (getSharedFont (Fonts::interBold, defaultFontHeight)),
      look (std::make_unique<PopupLookAndFeel>()),
      placeAbove (above)
{
    // A desktop window lies outside the editor's scaling, so the bubble takes on the knob's scale
    // itself.
    if (host == Host::desktop)
        setTransform (juce::AffineTransform::scale (juce::Component::getApproximateScaleFactorForComponent (&k)));

    setAlwaysOnTop (true);
    setAllowedPlacement (placeAbove ? juce::BubbleComponent::above : juce::BubbleComponent::below);
    // The bubble itself takes clicks (on its drawn shape, see hitTest): a click on its rim or
    // arrow that fell through would reach the knob or panel beneath, close the bubble and leave
    // the typing to whatever had the keyboard focus.
    setInterceptsMouseClicks (true, true);
    setLookAndFeel (look.get());

    valueLabel.setBorderSize (juce::BorderSize<int> (0));
    valueLabel.setFont (font);
    // One click opens the editor, and losing the focus applies what was typed instead of
    // discarding it.
    valueLabel.setEditable (true, false, false);
    valueLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (valueLabel);
    valueLabel.onTextChange = [this] { popupTextEntered(); };
    valueLabel.onEditorShow = [this] { popupEditorShown(); };
    valueLabel.onEditorHide = [this] { restartHideTimer(); };
}

ParamRotaryKnob::PopupDisplayComponent::~PopupDisplayComponent()
{
    stopTimer();
    // The callbacks capture this, so they are cut before the label is taken apart.
    valueLabel.onTextChange = nullptr;
    valueLabel.onEditorShow = nullptr;
    valueLabel.onEditorHide = nullptr;
    setLookAndFeel (nullptr);
}

void ParamRotaryKnob::PopupDisplayComponent::updateFromKnob()
{
    // knob turns null when the knob is deleted, and its slider is null late in the knob's
    // destructor.
    if (knob == nullptr || knob->slider == nullptr)
        return;

    auto& s = *knob->slider;
    valueLabel.setText (s.getTextFromValue (s.getValue()), juce::dontSendNotification);
    // Placing also works out the size from getContentSize; the repaint covers the case that the
    // bounds stay the same.
    setPosition (knob.getComponent(), bubbleDistance, bubbleArrowLength);
    repaint();
}

void ParamRotaryKnob::PopupDisplayComponent::restartHideTimer()
{
    startTimer (juce::jmax (1, knob != nullptr ? knob->popupHideDelayMs : ParamRotaryKnob::defaultPopupHideDelayMs));
}

void ParamRotaryKnob::PopupDisplayComponent::mouseUp (const juce::MouseEvent&)
{
    stopTimer();
    valueLabel.showEditor();
}

bool ParamRotaryKnob::PopupDisplayComponent::hitTest (int x, int y)
{
    // The shape the framework drew: the body is the content area, the arrow's tip in the middle
    // of the bubble's width (above or below, as placed).
    int cw = 0, ch = 0;
    getContentSize (cw, ch);
    const juce::Rectangle<int> body (bubbleDistance, bubbleDistance, cw, ch);
    // With a 28 high body placed above the knob, the body ends at 43 and the tip lies at 53 of 58;
    // placed below, the tip is at 5.
    const juce::Point<int> tip (getWidth() / 2, placeAbove ? body.getBottom() + bubbleArrowLength : body.getY() - bubbleArrowLength);
    const auto shape = bubbleShape (tip.toFloat(), body.toFloat());
    juce::Path outline; // the stroke reaches half its width outside the shape
    juce::PathStrokeType (bubbleOutlineWidth).createStrokedPath (outline, shape);
    const juce::Point<float> centre ((float) x + 0.5f, (float) y + 0.5f);
    return shape.contains (centre) || outline.contains (centre);
}

void ParamRotaryKnob::PopupDisplayComponent::resized()
{
    int cw = 0, ch = 0;
    getContentSize (cw, ch);
    valueLabel.setBounds ((getWidth() - cw) / 2 + 4, (getHeight() - ch) / 2 + 4, juce::jmax (0, cw - 8), juce::jmax (0, ch - 8));
    valueLabel.toFront (false);
}

bool ParamRotaryKnob::PopupDisplayComponent::canModalEventBeSentToComponent (const juce::Component* target)
{
    return dynamic_cast<const juce::Label*> (target) != nullptr;
}

void ParamRotaryKnob::PopupDisplayComponent::getContentSize (int& width, int& height)
{
    // Measured from a fixed sample, not the current value, so the bubble keeps its width while the
    // knob turns.
    const auto suffix = knob != nullptr && knob->slider != nullptr ? knob->slider->getTextValueSuffix() : juce::String();
    // The suffix counts twice: once in the sample text, once on its own.
    width = (int) std::ceil (font.getStringWidthFloat ("20000" + suffix)) + 40;
    if (suffix.isNotEmpty())
        width += (int) std::ceil (font.getStringWidthFloat (suffix));
    height = (int) (2.0f * font.getHeight());
}

void ParamRotaryKnob::PopupDisplayComponent::timerCallback()
{
    stopTimer();
    closeActiveValuePopup(); // deletes this
}

void ParamRotaryKnob::PopupDisplayComponent::popupTextEntered()
{
    if (knob == nullptr || knob->slider == nullptr)
        return;

    // Text without a digit is no number: the parameter's conversion would read it as 0 and turn
    // the knob down. A number the conversion cannot make finite sets nothing either.
    auto& s = *knob->slider;
    const auto typed = valueLabel.getText();
    if (typed.containsAnyOf ("0123456789"))
    {
        const double value = s.getValueFromText (typed);
        // The slider takes the value at once and only its listeners hear later, so updateFromKnob
        // below already shows the new one.
        if (std::isfinite (value))
            s.setValue (value, juce::sendNotificationAsync);
    }

    // The bubble shows the knob's value as always, not what was typed: the number as the knob
    // took it (held to its range, on its step), or the old value when nothing changed.
    updateFromKnob();
}

void ParamRotaryKnob::PopupDisplayComponent::popupEditorShown()
{
    stopTimer();
    // Each opening creates a new editor, so it is styled every time.
    if (auto* editor = valueLabel.getCurrentTextEditor())
    {
        editor->setJustification (juce::Justification::centred);
        editor->applyFontToAllText (font);
        editor->setBorder (juce::BorderSize<int> (0));
        editor->setIndents (2, 0);
    }
}

void ParamRotaryKnob::PopupDisplayComponent::PopupLookAndFeel::drawBubble (juce::Graphics& g, juce::BubbleComponent& bubble,
                                                                           const juce::Point<float>& tip,
                                                                           const juce::Rectangle<float>& body)
{
    // Colours set on the bubble (the knob's popup colours) win over the look's own.
    const auto fill = bubble.isColourSpecified (juce::BubbleComponent::backgroundColourId)
                          ? bubble.findColour (juce::BubbleComponent::backgroundColourId) : fillColour;
    const auto outline = bubble.isColourSpecified (juce::BubbleComponent::outlineColourId)
                             ? bubble.findColour (juce::BubbleComponent::outlineColourId) : outlineColour;

    // The same shape that hitTest rebuilds, so what is drawn and what takes clicks agree.
    const auto path = bubbleShape (tip, body);
    g.setColour (fill);
    g.fillPath (path);
    g.setColour (outline);
    g.strokePath (path, juce::PathStrokeType (bubbleOutlineWidth));
}
} // namespace cmn
