/*
 * Supplies the product processor: each call gives the caller a new InterimProcessor.
 */
#include "app/shell/ProcessorFactory.h"
#include "app/shell/interim/InterimProcessor.h"

namespace cmn
{
std::unique_ptr<juce::AudioProcessor> createProductProcessor()
{
    return std::make_unique<InterimProcessor>();
}
} // namespace cmn
