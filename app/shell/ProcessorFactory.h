#pragma once

#include <memory>

namespace juce
{
class AudioProcessor;
}

namespace cmn
{
/** Builds the product's processor; the standalone audio host calls it once, on the message
    thread, after it has set isStandaloneWrapper.

    The shell only declares it; the processor library defines it (the product processor). */
std::unique_ptr<juce::AudioProcessor> createProductProcessor();
} // namespace cmn
