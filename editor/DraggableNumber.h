#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace cmn
{
/** An editable number: press on a digit and drag up or down to step that digit (the integer
    part steps by ones, the k-th decimal by 10^-k, with Shift one place finer), or click it and
    type. The number's text is the label's text. [message thread] */
class DraggableNumber : public juce::Label,
                        private juce::Label::Listener
{
public:
    enum Mode
    {
        decimalMode = 0,
        integerMode = 1
    };

    explicit DraggableNumber (int mode);
    ~DraggableNumber() override;

    /** Clamps to the bounds that are set (when either is non-zero), shows formatValue (v,
        dragDigit), and with notify tells the label listeners and, when v differs from the last
        value handed on, onValueChange. */
    void setValue (double v, bool notify);

    /** v with digit decimals (8 for -1; 0 = general format of up to 6 significant digits);
        decimal mode adds a point when there is none and, for digit <= 0, drops trailing zeros. */
    juce::String formatValue (double v, int digit) const;

    /** The digit position under x: 0 = the integer part (and the point), k = the k-th decimal
        (up to 6, beyond those shown), -1 = none. bounds (may be null) receives its box. */
    juce::int16 digitAt (int x, juce::Rectangle<float>* bounds) const;

    /** The value a drag gives: start + deltaY x -0.7f (widened to double) x 10^-n, truncated
        toward zero to n decimals (never a negative zero). */
    static double dragValue (double startValue, int deltaYPixels, int n);

    void setMinimum (double v) { minimum = v; hasMinimum = true; }
    void setMaximum (double v) { maximum = v; hasMaximum = true; }
    int getMode() const noexcept { return mode; }
    juce::int16 getDragDigit() const noexcept { return dragDigit; }
    juce::int16 getHoverDigit() const noexcept { return hoverDigit; }

    std::function<void (float)> onValueChange = [] (float) {};
    std::function<void()> dragStart = [] {};
    std::function<void()> dragEnd = [] {};
    std::function<void (bool)> onInteraction = [] (bool) {};

    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void focusGained (FocusChangeType cause) override;
    void focusLost (FocusChangeType cause) override;
    void lookAndFeelChanged() override;
    void colourChanged() override;
    void textWasEdited() override;

private:
    void labelTextChanged (juce::Label*) override {}
    void editorShown (juce::Label*, juce::TextEditor& editor) override;
    void editorHidden (juce::Label*, juce::TextEditor& editor) override;
    void readColours();

    juce::int16 dragDigit = 0;
    juce::int16 hoverDigit = -1;
    double dragStartValue = 0.0;
    juce::Rectangle<float> hoverBounds;
    double lastValue = 0.0;
    double minimum = 0.0, maximum = 0.0;
    const int mode;
    bool hasMinimum = false, hasMaximum = false;
    juce::Colour highlightColour, textColour;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DraggableNumber)
};
} // namespace cmn
