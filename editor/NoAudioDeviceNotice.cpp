#include "editor/NoAudioDeviceNotice.h"

#include "app/services/AppAdapter.h"
#include "editor/PluginEditor.h"
#include "look/VnLook.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <cmath>

namespace cmn
{
namespace
{
constexpr int sidePadding = 8;
} // namespace

NoAudioDeviceNotice::NoAudioDeviceNotice (std::function<void()> openSettings, DeviceProbe deviceProbe)
    : juce::Button (noticeText), probe (std::move (deviceProbe))
{
    onClick = std::move (openSettings);
    setTooltip ("Choose an audio device in the settings");
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setWantsKeyboardFocus (false);
    refresh();
}

NoAudioDeviceNotice::~NoAudioDeviceNotice()
{
    stopTimer();
    listenTo (nullptr);
}

NoAudioDeviceNotice::DeviceProbe NoAudioDeviceNotice::standaloneDeviceProbe()
{
    return []() -> std::optional<bool> {
        auto* manager = IAppAdapter::getInstance()->standaloneDeviceManager;
        if (manager == nullptr)
            return std::nullopt;
        auto* device = manager->getCurrentAudioDevice();
        return device != nullptr && device->isOpen() && device->isPlaying();
    };
}

void NoAudioDeviceNotice::refresh()
{
    const auto running = probe != nullptr ? probe() : std::nullopt;
    const bool noDevice = running.has_value() && ! *running;
    setVisible (noDevice);

    // With no device running, one can only start through the manager, which then sends a change
    // message: listen instead of looking. A running device can stop unannounced: look.
    listenTo (noDevice ? IAppAdapter::getInstance()->standaloneDeviceManager : nullptr);
    const bool poll = listenedManager == nullptr;
    if (poll && ! isTimerRunning())
        startTimer (checkIntervalMs);
    else if (! poll)
        stopTimer();
}

void NoAudioDeviceNotice::listenTo (juce::AudioDeviceManager* manager)
{
    if (manager == listenedManager)
        return;

    // Only a manager that is still published is known to be alive (its owner clears the adapter's
    // pointer before deleting it, and tells its listeners, see changeListenerCallback).
    if (listenedManager != nullptr && listenedManager == IAppAdapter::getInstance()->standaloneDeviceManager)
        listenedManager->removeChangeListener (this);

    listenedManager = manager;
    if (listenedManager != nullptr)
        listenedManager->addChangeListener (this);
}

void NoAudioDeviceNotice::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // A manager that calls is alive: let go of it here when it is no longer the published one.
    if (source != nullptr && source == listenedManager
        && listenedManager != IAppAdapter::getInstance()->standaloneDeviceManager)
    {
        listenedManager->removeChangeListener (this);
        listenedManager = nullptr;
    }
    refresh();
}

juce::Font NoAudioDeviceNotice::noticeFont() const
{
    return getFontByWeight (0);
}

int NoAudioDeviceNotice::getIdealWidth() const
{
    return (int) std::ceil (noticeFont().getStringWidthFloat (getButtonText())) + 2 * sidePadding;
}

void NoAudioDeviceNotice::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto colourId = highlighted || down ? PluginEditor::toolbarActiveTextColourId : PluginEditor::toolbarTextColourId;
    const auto font = noticeFont();
    g.setColour (findColour (colourId));
    g.setFont (font);
    const auto area = getLocalBounds().reduced (sidePadding, 0);
    g.drawFittedText (getButtonText(), area, juce::Justification::centred, 1, 1.0f);

    // Underlined while the pointer is over it: it is a link to the settings.
    if (highlighted)
    {
        const float textWidth = juce::jmin ((float) area.getWidth(), font.getStringWidthFloat (getButtonText()));
        const float x = (float) area.getCentreX() - textWidth * 0.5f;
        const float y = (float) getHeight() * 0.5f + font.getAscent() * 0.5f + 1.0f;
        g.fillRect (x, y, textWidth, 1.0f);
    }
}
} // namespace cmn
