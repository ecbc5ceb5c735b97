/*
 * Builds the compact control panel: a background picture with an input and an output meter, two
 * volume sliders and a bypass button, placed by relative bounds. Sliders and bypass reach the
 * processor through attachments, while each meter polls its measurer on a timer and stops that
 * timer when its bars have come to rest. Bypass changes return through parameterChanged(), which
 * hands them to the message thread. Levels and slider positions share one scale, on which 1.0 is
 * +6 dB. In the standalone application, dragging the panel can also move the window.
 */
#include "editor/CompactPanels.h"

#include "app/services/AppAdapter.h"
#include "app/services/EmbeddedResources.h"
#include "app/services/MessageThreadWake.h"
#include "app/shell/NativeWindowSetting.h"
#include "app/shell/StndlPluginFrameWnd.h"
#include "controls/VolumeSlider.h"
#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"

#include <cmath>

namespace cmn
{
namespace
{
/** A compact-panel picture, decoded once through the framework's image cache (the embedded
    bytes never move, so their address is a safe cache key). */
juce::Image compactPicture (const char* name)
{
    // Only an entry whose stored size equals its final size is handed to the decoder; others give
    // a null image, which the meter, slider and button painting below check for.
    if (const auto* entry = findNamedResource (name); entry != nullptr && entry->storedSize == (std::int64_t) entry->finalSize)
        return juce::ImageCache::getFromMemory (entry->data, (int) entry->storedSize);
    return {};
}

bool isStandalone()
{
    return IAppAdapter::getInstance()->wrapperType.load() == IAppAdapter::wrapperTypeStandalone;
}

// Uses the natural logarithm, which makes it the inverse of exp (0.05 * (dB - 6)) in nextLevel().
// A value of 1.0 gives +6 dB and exp (-0.3), about 0.741, gives 0 dB. Zero and below have no
// logarithm and give -1000, which getTextFromValue() shows as "-inf".
double decibelsOf (double value) noexcept
{
    return value > 0.0 ? 20.0 * std::log (value) + 6.0 : -1000.0;
}
} // namespace

const juce::Rectangle<double> PluginControlPanelCompact::meterInBounds { 0.0536341, 0.213656, 0.0235589, 0.605727 };
const juce::Rectangle<double> PluginControlPanelCompact::volumeInBounds { 0.024812, 0.140496, 0.0214286, 0.755372 };
// Mirrors the input meter about the panel's centre: 1 - 0.0536341 - 0.0235589 = 0.922807.
const juce::Rectangle<double> PluginControlPanelCompact::meterOutBounds { 0.922807, 0.213656, 0.0235589, 0.605727 };
const juce::Rectangle<double> PluginControlPanelCompact::volumeOutBounds { 0.954135, 0.140496, 0.0214286, 0.755372 };
const juce::Rectangle<double> PluginControlPanelCompact::bypassBounds { 0.0466165, 0.844371, 0.0398496, 0.0927152 };

// Every child gets the full area, so the children lie on top of each other and their z-order
// decides which one is seen.
void CompactViewMainPanel::resized()
{
    for (auto* child : getChildren())
        child->setBounds (getLocalBounds());
}

//==============================================================================
PluginControlPanelCompact::PluginControlPanelCompact (PluginEditor* ownerEditor)
    : PluginControlPanel (ownerEditor, compactPicture ("art.compact.background"))
{
    setOpaque (true);
    auto& processor = editor->getProcessor();

    meterIn = std::make_unique<LevelMeter> (*this, processor.getInputMeasurer());
    addAndMakeVisible (*meterIn);
    volumeIn = std::make_unique<VolumeSlider> (*this, "in_level");
    addAndMakeVisible (*volumeIn);
    meterOut = std::make_unique<LevelMeter> (*this, processor.getOutputMeasurer());
    addAndMakeVisible (*meterOut);
    volumeOut = std::make_unique<VolumeSlider> (*this, "out_level");
    addAndMakeVisible (*volumeOut);
    bypassButton = std::make_unique<BypassButton> (*this);
    addAndMakeVisible (*bypassButton);

    volumeIn->addListener (this);
    volumeOut->addListener (this);
    processor.getParameterTree().addParameterListener ("bypass", this);
}

// Listeners come off first, because the sliders they are registered with are null after the
// resets. The controls hold references to this panel and so are destroyed while it is still whole.
PluginControlPanelCompact::~PluginControlPanelCompact()
{
    editor->getProcessor().getParameterTree().removeParameterListener ("bypass", this);
    volumeIn->removeListener (this);
    volumeOut->removeListener (this);
    bypassButton.reset();
    meterOut.reset();
    volumeOut.reset();
    meterIn.reset();
    volumeIn.reset();
}

// Parameters for which createParameterControl() returns null get no control. ownedControls is not
// cleared first, so this expects to run once per panel.
void PluginControlPanelCompact::initialiseControls()
{
    for (auto* parameter : editor->getProcessor().getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (auto* control = createParameterControl (ranged, juce::Colour (0xff81b1ff), 14))
            {
                ownedControls.add (control);
                addAndMakeVisible (control);
            }

    // Brings the bypass display up to date without waiting for a parameter change, then lays out
    // again because the new controls have no bounds yet.
    bypassStateChanged();
    resized();
}

void PluginControlPanelCompact::parameterChanged (const juce::String& parameterID, float)
{
    if (parameterID != "bypass")
        return;

    // The parameter may move on any thread; the repaint belongs on the message thread.
    juce::Component::SafePointer<PluginControlPanelCompact> safe (this);
    // The panel may be deleted while the call is still queued; safe is null then and nothing
    // happens.
    juce::MessageManager::callAsync ([safe]
    {
        if (safe != nullptr)
            safe->bypassStateChanged();
    });
}

// The five controls are used unchecked, so the panel must be sized only after its constructor has
// made them.
void PluginControlPanelCompact::resized()
{
    PluginControlPanel::resized();
    const int w = getWidth(), h = getHeight();
    meterIn->setBounds (placeRelative (meterInBounds, w, h));
    volumeIn->setBounds (placeRelative (volumeInBounds, w, h));
    meterOut->setBounds (placeRelative (meterOutBounds, w, h));
    volumeOut->setBounds (placeRelative (volumeOutBounds, w, h));
    bypassButton->setBounds (placeRelative (bypassBounds, w, h));
}

void PluginControlPanelCompact::paint (juce::Graphics& g)
{
    PluginControlPanel::paint (g);
    paintDecoration (g);
}

// A plain left press in the standalone frame window starts a window drag and does not reach the
// base class, unless the native window setting is on. Other presses, such as one with Ctrl held,
// clear the drag flag where it matters and go to the base.
void PluginControlPanelCompact::mouseDown (const juce::MouseEvent& e)
{
    if (isStandalone() && e.mods.isLeftButtonDown() && ! e.mods.isCtrlDown() && ! e.mods.isAltDown())
    {
        if (auto* window = findParentComponentOfClass<StndlPluginFrameWnd>())
        {
            draggingWindow = false;
            if (! isNativeWindowEnabled())
            {
                // Kept in the window's coordinates, as mouseDrag() hands the window and an event
                // relative to it to dragNativeWindow().
                dragOffset = e.getEventRelativeTo (window).getMouseDownPosition();
                draggingWindow = true;
                return;
            }
        }
    }
    else if (isStandalone() && findParentComponentOfClass<StndlPluginFrameWnd>() != nullptr)
    {
        draggingWindow = false;
    }

    PluginControlPanel::mouseDown (e);
}

void PluginControlPanelCompact::mouseDrag (const juce::MouseEvent& e)
{
    if (draggingWindow && isStandalone())
    {
        auto* window = findParentComponentOfClass<StndlPluginFrameWnd>();
        // Checked again on each move, since the setting or the full-screen state may have changed
        // since the press; the move then goes to the base class.
        if (window != nullptr && ! isNativeWindowEnabled() && ! window->isFullScreen())
        {
            dragNativeWindow (dragOffset, window, e.getEventRelativeTo (window));
            return;
        }
    }

    PluginControlPanel::mouseDrag (e);
}

void PluginControlPanelCompact::mouseUp (const juce::MouseEvent& e)
{
    draggingWindow = false;
    PluginControlPanel::mouseUp (e);
}

//==============================================================================
PluginControlPanelCompact::LevelMeter::LevelMeter (PluginControlPanelCompact& ownerPanel, LevelMeasurer::Ptr m)
    : owner (ownerPanel), measurer (std::move (m))
{
    overlayImage = compactPicture ("art.compact.meter-overlay");
    barImage = compactPicture ("art.compact.meter-bar");
    setInterceptsMouseClicks (false, false);
    setOpaque (true);
    // Undoes what tick() does when it goes to sleep: ends the sleeping state and restarts the
    // timer if it is stopped.
    wake = std::make_unique<MessageThreadWake> ([this] {
        stopSleeping();
        if (! isTimerRunning())
            startTimer (periodMs);
    });
    if (measurer != nullptr)
        measurer->addClient (this);
    startTimer (periodMs);
}

// wake goes last because sleepUntilNextBlock() was given a reference to it; by then the timer is
// stopped and the meter has left its measurer.
PluginControlPanelCompact::LevelMeter::~LevelMeter()
{
    stopTimer();
    if (measurer != nullptr)
        measurer->removeClient (this);
    bars.clear();
    wake.reset();
}

// Rises at once and falls by 3% per tick. A reading of +6 dB gives 1.0, 0 dB gives about 0.741,
// and -100 dB or less counts as silence. Falling from 1.0 takes about 152 ticks to get to 0.01,
// after which the level becomes exactly 0; without that step it would only creep towards zero and
// tick() could not rest.
float PluginControlPanelCompact::LevelMeter::nextLevel (float level, float readingDb) noexcept
{
    const float g = readingDb > -100.0f ? std::exp (0.05f * (readingDb - 6.0f)) : 0.0f;
    if (g > level)
        return g;
    return level <= 0.01f ? 0.0f : level * 0.97f;
}

// A g above 0.98 means a reading above roughly 5.6 dB and sets the mark to 1. It then fades by 3%
// per tick; the strip shows while it exceeds 0.5, so it lasts 22 further ticks (0.512) and goes on
// the 23rd (0.496).
float PluginControlPanelCompact::LevelMeter::nextClip (float clip, float readingDb) noexcept
{
    const float g = readingDb > -100.0f ? std::exp (0.05f * (readingDb - 6.0f)) : 0.0f;
    return g > 0.98f ? 1.0f : clip * 0.97f;
}

void PluginControlPanelCompact::LevelMeter::tick()
{
    int channels = 0;
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        channels = numChannels;
        // Noted before the peaks are read, so that sleepUntilNextBlock() can tell when another
        // block has come in during this tick.
        blocksSeen = blocksMeasured;
    }

    // Limits the bar count to 0 to maxBars, whatever channel count was reported.
    const int wanted = juce::jmax (0, juce::jmin (maxBars, channels));
    bool changed = false;
    while (bars.size() < wanted)
    {
        auto* bar = bars.add (new LevelBar (*this));
        addAndMakeVisible (bar);
        bar->toBack();
        changed = true;
    }
    while (bars.size() > wanted)
    {
        bars.removeLast();
        changed = true;
    }

    for (int k = 0; k < bars.size(); ++k)
    {
        auto* bar = bars[k];
        const float db = takePeakLevelDb (k);
        const float before = bar->level.load();
        const float after = nextLevel (before, db);
        const float clipBefore = bar->clip.load();
        const float clipAfter = nextClip (clipBefore, db);
        bar->level.store (after);
        bar->clip.store (clipAfter);
        // Only the bar's own area, and only when what it shows changed: the clip strip comes and
        // goes with the level unchanged too.
        if (juce::roundToInt (before * 100.0f) != juce::roundToInt (after * 100.0f)
            || (clipBefore > 0.5f) != (clipAfter > 0.5f))
            bar->repaint();
    }

    // The meter's own size has not changed, so JUCE would not call this; the bars still have to
    // share the width anew.
    if (changed)
        resized();

    // Nothing moves until a block comes, and the audio thread wakes the timer then: without
    // audio the meter costs nothing.
    bool rest = true;
    for (auto* bar : bars)
        rest = rest && bar->level.load() == 0.0f && bar->clip.load() <= 0.5f;
    // The timer stops only once sleepUntilNextBlock() has agreed. Without a measurer no block
    // could wake the meter, so it keeps ticking. With no bars at all, rest stays true and the
    // meter may sleep as well.
    if (isTimerRunning() && measurer != nullptr && wake->isValid() && rest && sleepUntilNextBlock (*wake, blocksSeen))
    {
        stopTimer();
    }
    else if (! isTimerRunning() && ! rest)
    {
        // A tick run by hand found a bar moving: let it fall back.
        stopSleeping();
        startTimer (periodMs);
    }
}

void PluginControlPanelCompact::LevelMeter::resized()
{
    const int n = bars.size();
    if (n == 0)
        return;

    const int w = getWidth(), h = getHeight();
    // Integer division leaves spare pixels at the right: width 31 with two bars gives slots of 15
    // and one unused column. Each bar is inset by 2 on both sides, so it is 11 wide here.
    const int bw = w / n;
    int x = 0, remaining = w;
    for (auto* bar : bars)
    {
        const int slot = juce::jmin (remaining, bw);
        bar->setBounds (x + 2, 1, juce::jmax (0, slot - 4), juce::jmax (0, h - 2));
        x += slot;
        remaining -= slot;
    }
}

void PluginControlPanelCompact::LevelMeter::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);
}

void PluginControlPanelCompact::LevelMeter::paintOverChildren (juce::Graphics& g)
{
    if (! overlayImage.isValid() || getWidth() <= 0 || getHeight() <= 0)
        return;
    // The scaled copy is kept until the size changes, as bar repaints bring this method round
    // often.
    if (! scaledOverlay.isValid() || scaledOverlay.getWidth() != getWidth() || scaledOverlay.getHeight() != getHeight())
        scaledOverlay = resizeImageHighQuality (overlayImage, getWidth(), getHeight());
    if (scaledOverlay.isValid())
        g.drawImageAt (scaledOverlay, 0, 0);
}

PluginControlPanelCompact::LevelMeter::LevelBar::LevelBar (LevelMeter& owner) : meter (owner)
{
    setInterceptsMouseClicks (false, false);
}

void PluginControlPanelCompact::LevelMeter::LevelBar::paint (juce::Graphics& g)
{
    const int w = getWidth(), H = getHeight();
    g.fillAll (meter.trackColour);

    // The level may exceed 1.0 for readings above +6 dB, hence the limit. At level 0.5 and height
    // 100, the lower 50 rows are lit.
    const int lit = juce::roundToInt (juce::jmin (level.load(), 1.0f) * (float) H);
    if (lit > 0 && meter.barImage.isValid())
    {
        juce::Graphics::ScopedSaveState state (g);
        // The picture is stretched over the whole bar and the clip uncovers its lower part, so its
        // colours stay at fixed heights as the level moves.
        g.reduceClipRegion (0, H - lit, w, lit);
        g.drawImage (meter.barImage, 0, 0, w, H, 0, 0, meter.barImage.getWidth(), meter.barImage.getHeight());
    }

    if (clip.load() > 0.5f)
    {
        g.setColour (juce::Colour (0xffff0000));
        g.fillRect (0, 0, w, juce::jmin (H, 4));
    }
}

//==============================================================================
PluginControlPanelCompact::VolumeSlider::VolumeSlider (PluginControlPanelCompact& ownerPanel, const juce::String& parameterId)
    : juce::Slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox), owner (ownerPanel)
{
    thumbImage = compactPicture ("art.compact.slider-thumb");
    setPopupDisplayEnabled (true, true, nullptr, 2000);
    setTextValueSuffix (" dB");
    setRange (0.0, 1.0);
    // Range and starting value are set before the attachment exists, so neither is passed on to
    // the parameter.
    setValue (zeroDbValue, juce::dontSendNotification);
    attachment.reset (owner.editor->getProcessor().createSliderAttachment (parameterId, *this));
}

PluginControlPanelCompact::VolumeSlider::~VolumeSlider()
{
    attachment.reset();
}

// Anything within 0.1 dB of zero reads "0 dB", which avoids a signed zero. The value 1.0 gives
// "+6.0 dB" and 0.5 gives "-7.9 dB"; values up to about 0.005 lie at or below -100 dB and give
// "-inf".
juce::String PluginControlPanelCompact::VolumeSlider::getTextFromValue (double value)
{
    const double db = decibelsOf (value);
    if (std::abs (db) < 0.1)
        return "0 dB";
    if (db <= -100.0)
        return "-inf";
    return (db > 0.0 ? "+" : "") + juce::String (db, 1) + " dB";
}

double PluginControlPanelCompact::VolumeSlider::snapValue (double attempted, DragMode)
{
    // The fader's own rule (tenths of a decibel with ties to even, then 0 dB within 0.15 dB):
    // both sliders show the same level, so a drag must land on the same value in either.
    const double snapped = LevelFader::VolumeSlider::snappedValue (attempted);
    // The fader's 0 dB constant is exchanged for this slider's own, so a snapped drag ends on
    // exactly the value a double-click sets.
    return snapped == LevelFader::zeroDbValue ? zeroDbValue : snapped;
}

void PluginControlPanelCompact::VolumeSlider::mouseDoubleClick (const juce::MouseEvent&)
{
    setValue (zeroDbValue, juce::sendNotificationAsync);
}

void PluginControlPanelCompact::VolumeSlider::resized()
{
    juce::Slider::resized();
    // The thumb fills the slider's width and keeps its proportions; paint() derives its height
    // from this factor.
    if (thumbImage.isValid())
        thumbScale = (float) getWidth() / (float) thumbImage.getWidth();
}

void PluginControlPanelCompact::VolumeSlider::paint (juce::Graphics& g)
{
    if (! thumbImage.isValid() || g.getClipBounds().isEmpty())
        return;

    const float h = (float) getHeight();
    const float m = (float) thumbImage.getHeight() * thumbScale;
    const float v = (float) juce::jlimit (0.0, 1.0, getValue());
    // The thumb stays fully inside: its centre runs from m / 2 at value 1 to h - m / 2 at value 0.
    // With h 200, m 20 and v 0.741 it is 10 + 180 * 0.259, about 56.6.
    const float centreY = m / 2.0f + juce::jmax (0.0f, h - m) * (1.0f - v);
    g.drawImage (thumbImage, juce::Rectangle<float> (0.0f, centreY - m / 2.0f, (float) getWidth(), m));
}

//==============================================================================
PluginControlPanelCompact::BypassButton::BypassButton (PluginControlPanelCompact& ownerPanel)
    : EveryClickCounts<juce::Button> ("bypass_btn"), owner (ownerPanel)
{
    setClickingTogglesState (true);
    // Its picture shows no keyboard focus: after a click, Return would flip the bypass unseen.
    setWantsKeyboardFocus (false);
    buttonImage = compactPicture ("art.compact.bypass");
    attachment.reset (owner.editor->getProcessor().createButtonAttachment ("bypass", *this));
}

PluginControlPanelCompact::BypassButton::~BypassButton()
{
    attachment.reset();
}

void PluginControlPanelCompact::BypassButton::paintButton (juce::Graphics& g, bool, bool)
{
    const int w = getWidth(), h = getHeight();
    const bool on = getToggleState();

    if (! buttonImage.isValid() || w <= 0 || h <= 0)
    {
        g.fillAll (juce::Colour (on ? 0xffff0000 : 0xff0000ff));
        return;
    }

    // The picture holds two states stacked, off above on. Scaled to twice the button's height,
    // each half matches the button, so at height 20 the on state is read from row 20.
    if (! scaledButtonImage.isValid() || scaledButtonImage.getWidth() != w || scaledButtonImage.getHeight() != 2 * h)
        scaledButtonImage = resizeImageHighQuality (buttonImage, w, 2 * h);

    if (scaledButtonImage.isValid())
        g.drawImage (scaledButtonImage, 0, 0, w, h, 0, on ? h : 0, w, h);
}
} // namespace cmn
