#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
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

/** Whether the product's processor would read a stored state (its setStateInformation ignores
    data it cannot read, without a word); when not, the reason goes to whyNot. Builds no
    processor. Any thread. Defined beside createProductProcessor. */
bool productProcessorReadsState (const void* data, size_t numBytes, juce::String* whyNot = nullptr);
} // namespace cmn
