#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

struct NvgRenderContext;

namespace cmn
{
/** A component drawn on the GPU by the render manager (RenderManager.h).

    The component registers itself with the manager; the manager calls these on its OpenGL render
    thread with the canvas's context current. The defaults do nothing. */
class IRenderer
{
public:
    virtual ~IRenderer() = default;

    /** Creates GPU resources: once before the first draw after the component became visible, or
        after a new GL context was created. [render thread] */
    virtual void initNvg (NvgRenderContext&) {}

    /** Draws one frame in the component's own coordinates; clip is the component's device area
        taken back into its coordinates. [render thread] */
    virtual void renderNvg (NvgRenderContext&, const juce::Rectangle<int>& clip) { juce::ignoreUnused (clip); }

    /** Frees GPU resources: the component stopped being visible or the context closes.
        [render thread] */
    virtual void releaseNvg (NvgRenderContext&) {}

    JUCE_DECLARE_WEAK_REFERENCEABLE (IRenderer)
};
} // namespace cmn
