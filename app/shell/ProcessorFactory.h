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

    The shell only declares it. The definition comes from whichever library provides the
    product processor: when processor/ProductProcessorFactory.cpp exists, the build links the
    processor library for it; otherwise the shell's own interim pass-through processor
    (app/shell/interim) supplies it. */
std::unique_ptr<juce::AudioProcessor> createProductProcessor();
} // namespace cmn
