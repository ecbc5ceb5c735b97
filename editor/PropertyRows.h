#pragma once

#include "editor/DraggableNumber.h"
#include "editor/PropertiesPanel.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>

namespace cmn
{
/** A numeric row: label on the left half, a DraggableNumber on the right half bound to value
    (the row, the number and the page share one value; the number writes its text into it).
    A bound of exactly 0 means none on that side. [message thread] */
template <typename T>
class PropertiesPanel::EditableComponent : public PropertiesPanelProperty
{
public:
    EditableComponent (const juce::String& label, juce::Value& valueToShare, double minimum = 0.0, double maximum = 0.0,
                       std::function<void (bool)> onInteraction = {})
        : PropertiesPanelProperty (label, 32),
          number (std::is_integral_v<T> ? DraggableNumber::integerMode : DraggableNumber::decimalMode)
    {
        value.referTo (valueToShare);
        number.setText (value.toString(), juce::dontSendNotification);
        number.getTextValue().referTo (value);
        number.setFont (number.getFont().withHeight (14.0f));
        number.setEditable (true, true, false);

        if (minimum != 0.0)
            number.setMinimum (minimum);
        if (maximum != 0.0)
            number.setMaximum (maximum);
        if (onInteraction)
            number.onInteraction = std::move (onInteraction);

        number.onEditorShow = [this] {
            if (auto* editor = number.getCurrentTextEditor())
            {
                editor->setBorder ({ 2, 1, 4, 1 });
                editor->setJustification (juce::Justification::centredLeft);
                editor->setInputRestrictions (0, std::is_integral_v<T> ? "0123456789-" : "0123456789.-");
            }
        };
        addAndMakeVisible (number);
    }

    std::unique_ptr<PropertiesPanelProperty> clone() const override
    {
        auto copy = value; // shares the source
        return std::make_unique<EditableComponent<T>> (getName(), copy);
    }

    void resized() override
    {
        const int nw = getWidth() / (2 - (fullWidth ? 1 : 0));
        const int w = juce::jmin (getWidth(), nw);
        number.setBounds (getWidth() - w, 0, w, getHeight());
    }

    DraggableNumber& getNumber() noexcept { return number; }
    juce::Value& getValue() noexcept { return value; }

private:
    DraggableNumber number;
    juce::Value value;
};

/** A combo box that also tells when the item already selected is picked again from its popup
    (the framework's box reports changes only): picking the device that shows is how a user asks
    for it to be opened again. */
class ReselectableComboBox : public juce::ComboBox
{
public:
    void showPopup() override;
    /** What a pick from the popup does: selects the item, or calls onChosenAgain when it is the
        one selected already. */
    void pickFromPopup (int itemId);

    std::function<void()> onChosenAgain;
};

/** A choice row: hands a newly chosen text (one that differs from the initial text) to callback;
    with Rechoice::callsBack also a text picked again from the popup, the initial one included. */
class CallbackComboProperty : public PropertiesPanelProperty
{
public:
    enum class Rechoice
    {
        ignored,
        callsBack
    };

    CallbackComboProperty (const juce::String& name, const juce::StringArray& items, const juce::String& initialText,
                           std::function<void (const juce::String&)> callback, Rechoice rechoice = Rechoice::ignored);
    ~CallbackComboProperty() override;

    void resized() override;
    std::unique_ptr<PropertiesPanelProperty> clone() const override;

    juce::ComboBox& getComboBox() noexcept { return comboBox; }
    ReselectableComboBox& getChoiceBox() noexcept { return comboBox; }

protected:
    std::function<void (const juce::String&)> callback;
    const juce::StringArray items;
    const juce::String initialText;
    const Rechoice rechoice;
    ReselectableComboBox comboBox;
};

/** The choice row with a "Test" button that plays the device manager's test sound. */
class CallbackComboPropertyWithTestButton : public CallbackComboProperty
{
public:
    CallbackComboPropertyWithTestButton (const juce::String& name, const juce::StringArray& items,
                                         const juce::String& initialText,
                                         std::function<void (const juce::String&)> callback,
                                         juce::AudioDeviceManager& deviceManager, Rechoice rechoice = Rechoice::ignored);
    ~CallbackComboPropertyWithTestButton() override;

    void resized() override;
    juce::TextButton& getTestButton() noexcept { return testButton; }

private:
    juce::TextButton testButton { "Test" };
};

/** An on/off row: the right half shows stateTexts[state] and flips the state when clicked. */
class PropertiesPanel::BoolComponent : public PropertiesPanelProperty,
                                       private juce::Value::Listener
{
public:
    BoolComponent (const juce::String& name, bool initialState, const juce::StringArray& stateTexts);
    BoolComponent (const juce::String& name, juce::Value& valueToShare, const juce::StringArray& stateTexts);
    ~BoolComponent() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool hitTest (int x, int y) override;
    void lookAndFeelChanged() override;
    void paint (juce::Graphics& g) override;
    std::unique_ptr<PropertiesPanelProperty> clone() const override;

    juce::Value& getValue() noexcept { return value; }

protected:
    void valueChanged (juce::Value& changed) override;
    /** Steps 2 and 4 of the painting: the value area's fill and the state text. */
    void paintState (juce::Graphics& g, juce::Colour textColour);

    juce::StringArray stateTexts;
    juce::Value value;

private:
    void startListening();
};

/** The channel on/off row of the audio settings ("Disabled" / "Enabled", 28 px high). */
class ChannelToggleProperty : public PropertiesPanel::BoolComponent
{
public:
    ChannelToggleProperty (const juce::String& name, bool initialState, std::function<void (bool)> onToggle);

    void paint (juce::Graphics& g) override;

    std::function<void (bool)> onToggle;

private:
    void valueChanged (juce::Value& changed) override;
};

/** A full-width row that only says something, in one line after an "i" icon. Its text is its
    name, so the search finds it. */
class NoteProperty : public PropertiesPanelProperty
{
public:
    explicit NoteProperty (const juce::String& text);

    void paint (juce::Graphics& g) override;
    std::unique_ptr<PropertiesPanelProperty> clone() const override;
};

/** A full-width row that runs action when a press on it is released. */
class PropertiesPanel::ActionComponent : public PropertiesPanelProperty
{
public:
    ActionComponent (std::function<void()> action, const juce::String& iconGlyph, const juce::String& text, bool curveTop,
                     bool curveBottom);

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics& g) override;
    std::unique_ptr<PropertiesPanelProperty> clone() const override;

    bool isHovered = false;

private:
    const bool curveTop, curveBottom;
    std::function<void()> action;
    const juce::String iconGlyph;
};
} // namespace cmn
