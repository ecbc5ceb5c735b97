/*
 * Draws a fader cap and converts between slider values and decibels. A drag passes through
 * snapValue to snappedValue, which rounds in decibels and converts back, while the popup gets its
 * text from textForValue; both rules are static and touch no slider state.
 */
#include "controls/VolumeSlider.h"

#include "app/services/EmbeddedResources.h"

namespace cmn
{
namespace
{
constexpr int popupHoverTimeoutMs = 2000;
constexpr double zeroSnapDb = 0.15;
constexpr double zeroTextDb = 0.1;
constexpr const char* faderCapResource = "gpu.fader-cap";

juce::Image loadFaderCap()
{
    // Equal sizes mean the bytes are used in place. ImageCache keys on their address, so the
    // temporary block below must bypass it: a later block could reuse that address.
    if (const auto* entry = findNamedResource (faderCapResource); entry != nullptr && entry->storedSize == entry->finalSize)
        return juce::ImageCache::getFromMemory (entry->data, static_cast<int> (entry->storedSize));
    juce::MemoryBlock bytes;
    if (! loadNamedResource (faderCapResource, bytes))
        return {};
    return juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize());
}

/** Nearest integer, ties to even. */
double roundHalfEven (double x)
{
    return std::nearbyint (x);   // the default rounding mode rounds ties to even
}
} // namespace

LevelFader::VolumeSlider::VolumeSlider() : thumbImage (loadFaderCap())
{
    setSliderStyle (juce::Slider::LinearHorizontal);
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    setOpaque (false);
    setPopupDisplayEnabled (true, true, nullptr, popupHoverTimeoutMs);
    setTextValueSuffix (" dB");
    setScrollWheelEnabled (true);
    // The range must precede the value, because setValue clamps to the current range.
    setNormalisableRange (LevelFader::getNormalisableRange<double>());
    setValue (LevelFader::zeroDbValue, juce::dontSendNotification);
}

juce::String LevelFader::VolumeSlider::textForValue (double value)
{
    const double db = LevelFader::valueToDb (value);
    // Without this, 0.06 dB would print as "+0.1 dB".
    if (std::abs (db) < zeroTextDb)
        return "0 dB";
    const auto text = juce::Decibels::toString (db, 1, -100.0, false, "-inf");
    return text == "-inf" ? text : text + " dB";
}

double LevelFader::VolumeSlider::snappedValue (double value)
{
    // Rounding comes before the zero test: 0.14 dB becomes 0.1 and snaps to 0 dB, while 0.17
    // becomes 0.2 and stays. Values of 0 or less skip the conversion and end as 0.
    const double db = value > 0.0 ? roundHalfEven (LevelFader::valueToDb (value) * 10.0) / 10.0 : -100.0;
    if (db >= -zeroSnapDb && db <= zeroSnapDb)
        return LevelFader::zeroDbValue;
    if (db <= -100.0)
        return 0.0;
    return LevelFader::dbToValue (db);
}

juce::String LevelFader::VolumeSlider::getTextFromValue (double value)
{
    return textForValue (value);
}

double LevelFader::VolumeSlider::snapValue (double attemptedValue, juce::Slider::DragMode)
{
    return snappedValue (attemptedValue);
}

void LevelFader::VolumeSlider::mouseDoubleClick (const juce::MouseEvent&)
{
    setValue (LevelFader::zeroDbValue, juce::sendNotificationAsync);
}

void LevelFader::VolumeSlider::paint (juce::Graphics& g)
{
    if (! thumbImage.isValid() || getHeight() <= 0 || g.getClipBounds().isEmpty())
        return;
    // The cap is centred here, so its width follows from the height to keep the thumb's
    // proportions.
    const float x = getPositionOfValue (getValue());
    const float h = static_cast<float> (getHeight());
    const float w = static_cast<float> (LevelFader::thumbWidth) * h / static_cast<float> (LevelFader::thumbHeight);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (thumbImage, juce::Rectangle<float> (x - w * 0.5f, 0.0f, w, h));
}
} // namespace cmn
