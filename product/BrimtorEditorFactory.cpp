#include "product/BrimtorEditorFactory.h"

#include "editor/RackEditor.h"
#include "processor/BrimtorProcessor.h"

namespace cmn
{
namespace
{
/** The rack editor until the product's panels exist: the four pages with their pictures, whose
    builders place no controls yet. */
class RackEditorWithoutUnits : public RackEditor
{
public:
    explicit RackEditorWithoutUnits (BrimtorProcessor& p)
        : RackEditor (p, fullRackPageImageId, ampPageImageId, cabPageImageId, stompsPageImageId)
    {
    }

    void createPanels (RackCtrlPanel&) override {}
    void createAmpPanel (RackCtrlPanel&) override {}
    void createCabPanel (RackCtrlPanel&) override {}
    void createEffectsPanel (RackCtrlPanel&) override {}
};
} // namespace

RackEditor* createBrimtorEditor (BrimtorProcessor& processor)
{
    auto* editor = new RackEditorWithoutUnits (processor);
    sizeAndInitialiseEditor (editor);
    return editor;
}
} // namespace cmn
