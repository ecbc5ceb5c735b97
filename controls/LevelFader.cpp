/*
 * Runs the meters as a loop on the message thread: a timer tick calls updateLevels, which takes
 * the peaks from the inherited client record, moves the bars and stops the timer once they rest. A
 * new block or a bar's GPU change then signals wake, which restarts the timer through
 * startTimerAfterSleep. timerRunning has to mirror the timer wherever it is started or stopped.
 * Since bars reach wake from the render thread, it is made before them and destroyed after them.
 */
#include "controls/LevelFader.h"

#include "controls/LevelBar.h"
#include "controls/VolumeSlider.h"
#include "app/services/MessageThreadWake.h"
#include "render/RenderManager.h"
#include "render/RenderManagerOwner.h"

namespace cmn
{
namespace
{
// By the fader's own law a tick lowers a bar by 20 ln (0.97), about 0.6 dB; a full bar needs 152
// ticks, some 6 s, to sink below the floor.
constexpr float levelDecayPerTick = 0.97f;
// Turns the endless decay into an exact 0, which isAtRest needs before the timer may stop.
constexpr float levelFloor = 0.01f;
// About +5.6 dB in the fader's law: 20 ln (0.98) + 6.
constexpr float clipGain = 0.98f;
constexpr float barInsetY = 3.0f;
constexpr float gapPerBar = 0.25f;

RenderManager* renderManagerOf (juce::Component& editor)
{
    if (auto* owner = dynamic_cast<RenderManagerOwner*> (&editor))
        return owner->getRenderManager();
    return nullptr;
}
} // namespace

class LevelFader::UpdateTimer : public juce::Timer
{
public:
    explicit UpdateTimer (LevelFader& f) : fader (f) {}
    void timerCallback() override { fader.updateLevels(); }

private:
    LevelFader& fader;
};

LevelFader::LevelFader (juce::Component& editor) : renderManager (renderManagerOf (editor))
{
    clearClient();
    updateTimer = std::make_unique<UpdateTimer> (*this);
    wake = std::make_unique<MessageThreadWake> ([this] { startTimerAfterSleep(); });
    setOpaque (false);
    setInterceptsMouseClicks (false, true);

    slider = std::make_unique<VolumeSlider>();
    addAndMakeVisible (*slider);
}

LevelFader::~LevelFader()
{
    // No tick may run from here on, and no block may reach this record once it is removed from the
    // measurer.
    updateTimer.reset();
    if (levelMeasurer != nullptr)
        levelMeasurer->removeClient (this);
    // The bars wake the fader from the render thread until they are unregistered.
    deleteBars();
    wake.reset();
    slider.reset();
    levelMeasurer = nullptr;
}

LevelFader::LevelBar* LevelFader::getBar (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, getNumBars()) ? bars[static_cast<std::size_t> (index)].get() : nullptr;
}

void LevelFader::clearClient() noexcept
{
    LevelMeasurer::Client::clear();
}

void LevelFader::deleteBars()
{
    // Each bar unregisters in its destructor; from the end, as the timer removes them.
    while (! bars.empty())
        bars.pop_back();
}

void LevelFader::setLevelMeasurer (LevelMeasurer* measurer)
{
    if (timerRunning)
    {
        updateTimer->stopTimer();
        timerRunning = false;
    }
    if (levelMeasurer != nullptr)
        levelMeasurer->removeClient (this);

    // Cleared only after the old measurer has let go, so that none of its peaks can land in the
    // cleared record.
    clearClient();
    stopSleeping();
    levelMeasurer = measurer;

    if (levelMeasurer != nullptr)
    {
        levelMeasurer->addClient (this);
        updateTimer->startTimer (updateIntervalMs);
        timerRunning = true;
    }
    else
    {
        deleteBars();
    }
    resized();
}

void LevelFader::stopIfDisconnected()
{
    if (levelMeasurer == nullptr && timerRunning)
    {
        clearClient();
        updateTimer->stopTimer();
        timerRunning = false;
    }
}

void LevelFader::updateLevels()
{
    int channels = 0;
    {
        // blocksSeen is noted before the peaks are taken, so a block that arrives during this tick
        // still counts as new when the timer asks to sleep.
        const juce::SpinLock::ScopedLockType sl (lock);
        channels = numChannels;
        blocksSeen = blocksMeasured;
    }
    const int wanted = juce::jlimit (0, maxBars, channels);
    const int before = getNumBars();

    while (getNumBars() < wanted)
    {
        auto bar = std::make_unique<LevelBar> (*this);
        bar->setOpaque (true);
        bar->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (*bar);
        bar->toBack();
        bars.push_back (std::move (bar));
    }
    while (getNumBars() > wanted)
        bars.pop_back();

    for (int k = 0; k < getNumBars(); ++k)
    {
        const float peakDb = takePeakLevelDb (k);
        // The cleared level needs its own case: dbToValue (-100) is about 0.005, not 0, and would
        // keep the bar from resting.
        const float g = peakDb > LevelMeasurer::clearedLevelDb ? static_cast<float> (dbToValue (peakDb)) : 0.0f;
        auto& bar = *bars[static_cast<std::size_t> (k)];

        const float level = bar.getLevel();
        // Rises jump, falls glide: a bar at 0.8 with a peak of 0.5 goes to 0.776, then 0.753,
        // until a peak exceeds it.
        const float newLevel = g > level ? g : (level > levelFloor ? level * levelDecayPerTick : 0.0f);
        bar.setLevelAndClip (newLevel, g > clipGain ? 1.0f : bar.getClip() * levelDecayPerTick);
        bar.repaintIfGpuChanged();
    }

    if (getNumBars() != before)
        resized();

    // Nothing moves until a block comes: the audio thread wakes the timer then. Without audio
    // (no device, a stopped one) the meters cost nothing. A tick run by hand that finds a bar
    // moving starts the timer again, so that the bar falls back.
    const bool rest = barsRest();
    // sleepUntilNextBlock stands last, so it is asked only when the timer runs, the bars rest and
    // wake is valid.
    if (timerRunning && rest && wake->isValid() && sleepUntilNextBlock (*wake, blocksSeen))
    {
        updateTimer->stopTimer();
        timerRunning = false;
    }
    else if (! timerRunning && ! rest && levelMeasurer != nullptr)
    {
        startTimerAfterSleep();
    }
}

bool LevelFader::barsRest() const noexcept
{
    for (auto& bar : bars)
        if (! bar->isAtRest())
            return false;
    return true;
}

void LevelFader::startTimerAfterSleep()
{
    stopSleeping();
    // The measurer may have been disconnected between the signal and this call.
    if (levelMeasurer != nullptr && ! timerRunning)
    {
        updateTimer->startTimer (updateIntervalMs);
        timerRunning = true;
    }
}

void LevelFader::wakeUp() noexcept
{
    wake->signal();
}

void LevelFader::setBarColour (juce::Colour colour)
{
    if (barColour.exchange (colour.getARGB()) == colour.getARGB())
        return;
    for (auto& bar : bars)
        bar->pictureChanged();
}

juce::Rectangle<float> LevelFader::getFaderArea()
{
    return getLocalBounds().toFloat();
}

void LevelFader::resized()
{
    const auto area = getFaderArea();
    slider->setBounds (area.toNearestIntEdges());

    // Half a thumb stays free at each end: a height of 37 gives a thumb 31.5 wide, so the bars
    // start 15.75 in.
    const float thumb = static_cast<float> (slider->getHeight()) * static_cast<float> (thumbWidth) / static_cast<float> (thumbHeight);
    auto barArea = area;
    barArea.setX (area.getX() + thumb * 0.5f);
    barArea.setWidth (juce::jmax (0.0f, area.getWidth() - thumb));
    barArea.setY (area.getY() + barInsetY);
    barArea.setHeight (juce::jmax (0.0f, area.getHeight() - 2.0f * barInsetY));

    const int n = getNumBars();
    if (n == 0)
        return;
    // n bars and n + 1 gaps of a quarter bar fill the height: for two bars in 44 pixels, 44 / 2.75
    // = 16 and gaps of 4.
    const float thickness = barArea.getHeight() / ((1.0f + static_cast<float> (n)) * gapPerBar + static_cast<float> (n));
    const float gap = gapPerBar * thickness;

    auto rest = barArea;
    for (auto& bar : bars)
    {
        rest.removeFromTop (gap);
        bar->setBounds (rest.removeFromTop (thickness).toNearestIntEdges());
    }
}
} // namespace cmn
