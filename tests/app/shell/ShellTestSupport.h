#pragma once

#include "app/shell/ProcessorFactory.h"
#include "app/shell/StateBase64.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <initializer_list>
#include <utility>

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

/** A saved processor state (base64, as the settings hold it) with the probe parameter at valueDb. */
inline juce::String stateWithProbeValue (float valueDb)
{
    auto processor = cmn::createProductProcessor();
    auto* p = findParameter (*processor, probeParameterId);
    p->setValueNotifyingHost (p->convertTo0to1 (valueDb));
    juce::MemoryBlock block;
    processor->getStateInformation (block);
    return cmn::stateBase64::encode (block.getData(), block.getSize());
}
/** A saved processor state (base64) with attributes of its "otherState" element (the view
    values: "wnd.x", "view_scale", ...) set to the texts given. */
inline juce::String stateWithViewValues (std::initializer_list<std::pair<const char*, const char*>> values)
{
    auto processor = cmn::createProductProcessor();
    juce::MemoryBlock block;
    processor->getStateInformation (block);
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    if (xml == nullptr || xml->getChildByName ("otherState") == nullptr)
        return {};
    for (const auto& [name, value] : values)
        xml->getChildByName ("otherState")->setAttribute (name, value);
    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (*xml, result);
    return cmn::stateBase64::encode (result.getData(), result.getSize());
}
} // namespace shelltest
