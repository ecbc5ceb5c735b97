#pragma once

#include "controls/LevelFader.h"

namespace cmn
{
/** The status bar's level fader: a LevelFader with its name ("INP", "OUT") drawn at the left in
    Inter Bold, right-aligned in a column of 1.25 times the name's width. The name is drawn only
    when the colour's alpha is not zero (only its alpha is used). [message thread] */
class HorzLevelFader : public LevelFader
{
public:
    HorzLevelFader (juce::Component& editor, const juce::String& name, juce::Colour colour);

    void paint (juce::Graphics&) override;
    juce::Rectangle<float> getFaderArea() override;

    /** The width of the name column for this fader's width. */
    int getNameWidth() const;
    const juce::String& getFaderName() const noexcept { return name; }

private:
    juce::Component* popupParent = nullptr;
    juce::String name;
    juce::Colour nameColour;
};
} // namespace cmn
