#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace cmn
{
/** A small bar showing an audio device level (cube-root scale), read every 66 ms while the meter
    is showing. The level comes from a source function: the larger of the two channel peaks of
    one direction, linear, 1.0 = full scale (the audio host measures them; tests fake them).
    [message thread] */
class DeviceManagerLevelMeter : public juce::Component,
                                private juce::Timer
{
public:
    using LevelSource = std::function<float()>;

    explicit DeviceManagerLevelMeter (LevelSource source);
    ~DeviceManagerLevelMeter() override;

    float getLevel() const noexcept { return level; }
    /** Width of the filled part for the shown level: width x cube root of the level. */
    static float filledWidth (float width, float level);

    void paint (juce::Graphics& g) override;

    /** One timer step (tests call it directly). */
    void timerCallback() override;

    static constexpr int periodMs = 66;
    static constexpr int activeColourId = 27; // "Level meter active"

private:
    LevelSource levelSource;
    float level = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceManagerLevelMeter)
};
} // namespace cmn
