#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace shelltest
{
/** The processor parameter with this id, or null. */
inline juce::RangedAudioParameter* findParameter (juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            if (ranged->getParameterID() == id)
                return ranged;
    return nullptr;
}

/** A parameter of the product processor: the amp's output level, in dB (-18..18). */
inline constexpr const char* probeParameterId = "amp_level";
} // namespace shelltest
