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
    startTimer (checkIntervalMs);
}

NoAudioDeviceNotice::~NoAudioDeviceNotice()
{
    stopTimer();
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
    setVisible (running.has_value() && ! *running);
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
