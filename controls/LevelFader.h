#pragma once

#include "processor/LevelMeasurer.h"
#include "render/IRenderer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

namespace cmn
{
class MessageThreadWake;
class RenderManager;

/** A horizontal level fader: a slider whose thumb is the fader-cap picture, lying over one meter
    bar per measured channel (at most two) that shows the peak level of a LevelMeasurer.

    The bars are drawn by the editor's render manager on the GPU (LevelBar), or, while the render
    manager is off, by ordinary painting; the fader and the bars' frames are ordinary painting. A
    40 ms timer takes the peaks the audio thread left in this object's measurer record and stores
    the bar levels atomically; a bar whose level or shown clip mark changed asks for a GPU frame
    or repaints its own area, and nothing is drawn while the levels rest. The timer allocates
    only when the number of bars changes. Once every bar rests (level 0, no clip mark) and no
    block came since the last tick, the timer stops until the audio thread measures the next
    block or a bar moves between the GPU and plain painting (isAsleep()).

    The slider's value law: dB = 20 ln (v) + 6, v = exp ((dB - 6) / 20); 0 dB is
    zeroDbValue = 0.740818202495575 and v = 1 is +6 dB.

    The render manager is taken from the editor passed to the constructor when it implements
    RenderManagerOwner; without one the bars keep their plain fill. Threading: [message thread],
    except that the render manager calls the bars on its render thread. */
class LevelFader : public juce::Component,
                   public LevelMeasurer::Client,
                   public IRenderer
{
public:
    class VolumeSlider;
    class LevelBar;

    static constexpr int maxBars = 2;
    static constexpr int updateIntervalMs = 40;
    /** The bars' background and frame colour until setBarColour. */
    static constexpr juce::uint32 defaultBarColour = 0xff000000;
    /** exp (-0.3) in single precision: the value of 0 dB. */
    static constexpr double zeroDbValue = 0.740818202495575;
    static constexpr int thumbWidth = 63, thumbHeight = 74;

    explicit LevelFader (juce::Component& editor);
    ~LevelFader() override;

    /** 0..1 whose three functions only clamp. */
    template <typename ValueType>
    static juce::NormalisableRange<ValueType> getNormalisableRange()
    {
        auto clampToRange = [] (ValueType start, ValueType end, ValueType v) { return juce::jlimit (start, end, v); };
        return juce::NormalisableRange<ValueType> (ValueType (0), ValueType (1), clampToRange, clampToRange, clampToRange);
    }

    static double valueToDb (double value) { return value > 0.0 ? 20.0 * std::log (value) + 6.0 : -100.0; }
    static double dbToValue (double db) { return std::exp ((db - 6.0) * 0.05); }

    /** Connects the measurer (null disconnects it and deletes the bars) and lays out again. */
    void setLevelMeasurer (LevelMeasurer* measurer);
    LevelMeasurer* getLevelMeasurer() const noexcept { return levelMeasurer.get(); }

    /** The bars' background and frame colour (the status bar sets it from its theme). */
    void setBarColour (juce::Colour colour);
    juce::Colour getBarColour() const noexcept { return juce::Colour (barColour.load()); }

    VolumeSlider& getSlider() noexcept { return *slider; }
    int getNumBars() const noexcept { return static_cast<int> (bars.size()); }
    LevelBar* getBar (int index) const noexcept;
    bool isTimerRunning() const noexcept { return timerRunning; }
    /** True while a measurer is connected but the timer waits for the next block. */
    bool isAsleep() const noexcept { return levelMeasurer != nullptr && ! timerRunning; }

    /** Starts the timer again if it sleeps (a bar's GPU state changed). [any thread] */
    void wakeUp() noexcept;
    RenderManager* getRenderManager() const noexcept { return renderManager; }

    /** One tick of the 40 ms timer: bars follow the channel count, levels follow the peaks;
        the timer stops when they rest and no block came. */
    void updateLevels();

    /** The area of the slider and the bars: the whole bounds here. */
    virtual juce::Rectangle<float> getFaderArea();

    void resized() override;

protected:
    /** Clears the measurer record (every slot to -100 dB) and stops the timer when no measurer is
        connected but the timer still runs. */
    void stopIfDisconnected();

private:
    class UpdateTimer;

    void clearClient() noexcept;
    void deleteBars();
    void startTimerAfterSleep();
    bool barsRest() const noexcept;

    RenderManager* renderManager = nullptr;
    LevelMeasurer::Ptr levelMeasurer;
    std::atomic<juce::uint32> barColour { defaultBarColour };   // read by the render thread
    std::unique_ptr<VolumeSlider> slider;
    bool timerRunning = false;
    std::unique_ptr<UpdateTimer> updateTimer;
    std::unique_ptr<MessageThreadWake> wake;
    juce::uint32 blocksSeen = 0;
    std::vector<std::unique_ptr<LevelBar>> bars;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelFader)
};
} // namespace cmn
