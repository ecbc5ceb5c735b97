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

/** A parameter every product processor has: the input level, in dB. */
inline constexpr const char* probeParameterId = "in_level";
} // namespace shelltest
