/*
 * Creates the product's editor and hands the caller one that is already sized and initialised.
 */
#include "product/BrimtorEditorFactory.h"

#include "processor/BrimtorProcessor.h"
#include "product/BrimtorEditor.h"

namespace cmn
{
RackEditor* createBrimtorEditor (BrimtorProcessor& processor)
{
    auto* editor = new BrimtorEditor (processor);
    sizeAndInitialiseEditor (editor);
    return editor;
}
} // namespace cmn
