#pragma once

#include "processor/BrimtorProcessor.h"
#include "processor/RackProcessor.h"
#include "product/BrimtorEditor.h"
#include "tests/editor/EditorTestSupport.h"

namespace editortest
{
/** A product editor showing a page (0 Full rack, 1 Amp, 2 Cab, 3 Stomps) at 100 % and the
    page's default size, initialised as the factory does; the message loop then runs 50 ms. */
inline BrimtorEditor& openProductOnPage (EditorFixture& f, int page)
{
    auto& rack = dynamic_cast<cmn::RackProcessor&> (f.processor);
    rack.editorShowMode = page;
    f.processor.viewScale = 1.0f;
    f.processor.editorWidth = f.processor.editorHeight = -1;
    f.closeEditor();
    auto* editor = new BrimtorEditor (rack);
    f.editor.reset (editor);
    cmn::sizeAndInitialiseEditor (editor);
    runMessageLoop (50);
    return *editor;
}

/** The editor the application's factory makes, for the fixture's processor, at 100 % and its
    default size; the message loop then runs for settleMilliseconds. Null when the fixture's
    processor is not the product's. */
inline cmn::PluginEditor* openProductEditor (EditorFixture& f, int settleMilliseconds = 0)
{
    auto* product = dynamic_cast<BrimtorProcessor*> (&f.processor);
    if (product == nullptr)
        return nullptr;
    f.processor.viewScale = 1.0f;
    f.processor.editorWidth = f.processor.editorHeight = -1;
    dynamic_cast<cmn::RackProcessor&> (f.processor).editorShowMode = 0;
    auto* editor = dynamic_cast<cmn::PluginEditor*> (product->createEditorIfNeeded());
    f.editor.reset (editor);
    if (settleMilliseconds > 0)
        runMessageLoop (settleMilliseconds);
    return editor;
}
} // namespace editortest
