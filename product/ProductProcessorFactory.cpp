#include "app/shell/ProcessorFactory.h"

#include "editor/RackEditor.h"
#include "processor/BrimtorProcessor.h"
#include "product/BrimtorEditorFactory.h"

namespace cmn
{
std::unique_ptr<juce::AudioProcessor> createProductProcessor()
{
    auto processor = std::make_unique<BrimtorProcessor>();
    processor->editorFactory = [] (BrimtorProcessor& p) -> juce::AudioProcessorEditor* { return createBrimtorEditor (p); };
    return processor;
}
} // namespace cmn
