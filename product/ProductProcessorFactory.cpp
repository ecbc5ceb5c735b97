/*
 * Builds the product's processor with its editor factory attached, and checks saved state by
 * parsing it, with no processor needed.
 */
#include "app/shell/ProcessorFactory.h"

#include "editor/RackEditor.h"
#include "processor/BrimtorProcessor.h"
#include "product/BrimtorEditorFactory.h"

#include <limits>

namespace cmn
{
std::unique_ptr<juce::AudioProcessor> createProductProcessor()
{
    auto processor = std::make_unique<BrimtorProcessor>();
    processor->editorFactory = [] (BrimtorProcessor& p) -> juce::AudioProcessorEditor* { return createBrimtorEditor (p); };
    return processor;
}

bool productProcessorReadsState (const void* data, size_t numBytes, juce::String* whyNot)
{
    // readStateXml takes an int length, so a larger size is refused before the cast below could
    // change its value.
    if (numBytes > (size_t) std::numeric_limits<int>::max())
    {
        if (whyNot != nullptr)
            *whyNot = "it is too large";
        return false;
    }
    return PluginProcessor::readStateXml (data, (int) numBytes, whyNot) != nullptr;
}
} // namespace cmn
