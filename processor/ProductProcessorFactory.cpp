/*
 * Builds the product's concrete processor and hands sole ownership to the caller.
 */
#include "app/shell/ProcessorFactory.h"

#include "processor/BrimtorProcessor.h"

namespace cmn
{
std::unique_ptr<juce::AudioProcessor> createProductProcessor()
{
    return std::make_unique<BrimtorProcessor>();
}
} // namespace cmn
