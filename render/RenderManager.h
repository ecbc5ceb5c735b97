#pragma once

#include "render/IRenderer.h"
#include "render/NvgRenderContext.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <vector>

struct VectorCanvas;

namespace cmn
{
/** One registered renderer. The geometry fields are the message thread's published copy: the
    render thread never reads the component itself. */
struct RendererEntry
{
    juce::Component* component = nullptr;   // null while being removed
    IRenderer* renderer = nullptr;
    int state = 0;                          // 0 = no GPU resources, 1 = initNvg ran
    bool visible = false;
    juce::Rectangle<int> boundsInTop;       // the component's local bounds in top-component coordinates
    juce::AffineTransform transform;        // the component's own transform
    bool hasTransform = false;
};

/** A renderer to draw in this pass, with the geometry copied under the locks. */
struct RenderDrawItem
{
    IRenderer* renderer = nullptr;
    juce::Rectangle<int> boundsInTop;
    juce::AffineTransform transform;
    bool hasTransform = false;
};

/** What one pass does: renderers to create (initNvg), to draw and to release (releaseNvg). The
    vectors keep their capacity from pass to pass. */
struct RenderPassPlan
{
    std::vector<IRenderer*> create;
    std::vector<RenderDrawItem> draw;
    std::vector<IRenderer*> release;
};

/** Plans one pass over the entries and moves each entry's state to its visibility (every state
    becomes 0 when closing). Pure: no GL, no locks. */
void planRenderPass (juce::Array<RendererEntry>& entries, bool closing, RenderPassPlan& plan);

/** The device-pixel rectangle of a component area (top-component coordinates) at a rendering
    scale: edges floored/ceiled outwards, clamped to the 32-bit range. */
juce::Rectangle<int> deviceRectangle (juce::Rectangle<int> boundsInTop, float scale);

/** Draws registered components on the OpenGL render thread through the vector canvas.

    Owns the framework's OpenGL context (RGBA8, depth 16, stencil 8, OpenGL 3.2 core, component
    painting on), attaches it to the editor (or its top-level window) while the editor shows, and
    each frame clears the framebuffer and lets each visible renderer draw inside its own
    component's area.

    Frames are drawn only when something changed: a 60 Hz pacing timer asks for one when a
    renderer called requestFrame (its picture changed), when a renderer waits to be created or
    released, or when a renderer's place or visibility changed; the framework asks for one itself
    whenever a component repaints (a resize, a theme change). While nothing changes no frame is
    drawn at all: every frame composites the whole component image, which a software rasterizer
    pays for on the processor.

    The manager turns itself off, detaching the context again, when the context is not a usable
    3.2 core context or the canvas cannot be created (one line goes to standard error), and,
    silently, when the context's renderer is a software rasterizer (llvmpipe and the like: the
    components' plain painting costs far less there) unless the policy is GpuPolicy::on. With
    GpuPolicy::off it never attaches. Off, components keep their plain paint. With the automatic
    policy the renderer is first asked of a child process (GlRendererProbe), so that a software
    rasterizer is known, and the manager off, before any driver loads into this process.

    Threading: everything public is [message thread]. listLock guards the entry array, renderLock
    the entries' states, flags and geometry; a pass takes listLock then renderLock. Unregistering
    blocks the message thread for one non-drawing pass on the render thread (plus 20 ms). */
class RenderManager : private juce::ComponentListener,
                      private juce::OpenGLRenderer,
                      private juce::Timer,
                      private juce::AsyncUpdater
{
public:
    /** Makes a canvas with the render thread's context current; null means failure. */
    using CanvasFactory = VectorCanvas* (*)();

    enum class AttachTarget
    {
        editor,
        topLevelWindow   // the standalone application: the editor's outermost parent
    };

    /** Whether to draw on the GPU: automatic (unless the context's renderer is a software
        rasterizer), on (also on a software rasterizer) or off (never attach). */
    enum class GpuPolicy
    {
        automatic,
        on,
        off
    };

    /** The policy the environment variable BRIMTOR_GPU asks for: "on" or "off" (any case);
        anything else, or no variable, is automatic. */
    static GpuPolicy gpuPolicyFromEnvironment();

    /** True for the GL_RENDERER string of a rasterizer that runs on the processor (Mesa's
        llvmpipe, softpipe and swrast, and other "software" renderers). */
    static bool isSoftwareRasterizer (const juce::String& rendererName);

    /** factory: null for the OpenGL 3.2 canvas with edge anti-aliasing (tests pass others). */
    explicit RenderManager (CanvasFactory factory = nullptr, GpuPolicy policy = GpuPolicy::automatic);
    ~RenderManager() override;

    /** Attaches the GL context to the editor (or its top-level window); every entry becomes
        visible when its component lies inside. Does nothing after the manager has turned off. */
    void attachTo (juce::Component& editor, AttachTarget target = AttachTarget::editor);

    /** Detaches the GL context; every entry becomes invisible (released on the render thread). */
    void detach();

    /** Registers a component that is also an IRenderer; twice or a non-renderer does nothing. */
    void registerNvgRenderer (juce::Component& component);

    /** Removes a component's entry after its renderer has released its GPU resources (waits for
        one pass on the render thread). Null or unknown components are ignored. */
    void unregisterNvgRenderer (juce::Component* component);

    /** Asks for a frame at the next pacing tick: a renderer's picture changed. [any thread] */
    void requestFrame() noexcept { frameWanted = true; }

    bool hasEntry (juce::Component* component) const;
    int getNumEntries() const;

    juce::Component* getTopComponent() const noexcept { return topComponent; }
    juce::OpenGLContext& getContext() noexcept { return glContext; }

    /** True once the manager is off: forced off, no usable context, a software rasterizer
        (automatic policy), or no canvas. */
    bool hasFailed() const noexcept { return failed.load(); }

    GpuPolicy getGpuPolicy() const noexcept { return gpuPolicy; }

    /** The GL_RENDERER string of the last context created; empty before. */
    juce::String getRendererName() const;

    /** True while the render thread has a canvas. */
    bool isCanvasReady() const noexcept { return canvasReady.load(); }

    /** Frames rendered so far (renderOpenGL calls), for pacing checks. */
    juce::int64 getFrameCount() const noexcept { return frameCount.load(); }

    /** Pacing ticks so far, and how many of them asked for a frame. [message thread] */
    juce::int64 getPacingTicks() const noexcept { return pacingTicks; }
    juce::int64 getFramesAskedFor() const noexcept { return framesAskedFor; }

    /** The clear colour: opaque dark grey. */
    static constexpr juce::uint32 backgroundColour = 0xff555555;
    static constexpr int framesPerSecond = 60;

private:
    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;

    void componentVisibilityChanged (juce::Component&) override;
    void componentParentHierarchyChanged (juce::Component&) override;
    void componentMovedOrResized (juce::Component&, bool, bool) override;
    void componentBeingDeleted (juce::Component&) override;

    void timerCallback() override;
    void handleAsyncUpdate() override;

    void renderRenderers (bool closing, bool draw);
    void removeEntry (juce::Component& component, bool sleepBeforeRemoval);
    /** Copies a component's visibility and geometry into its entry; true when they changed. */
    bool publish (RendererEntry& entry) const;
    /** publish for every entry; true when a frame is due for them (a change, or an entry that
        waits to be created or released). */
    bool publishAll();
    void turnOff (const char* reason, bool quietly);
    /** Acts on the renderer probe's outcome once it is in: off, or attach the context. */
    void settleProbe();

    CanvasFactory canvasFactory;
    const GpuPolicy gpuPolicy;
    VectorCanvas* canvas = nullptr;
    juce::OpenGLContext glContext;
    std::atomic<bool> glContextReady { false };
    std::atomic<bool> canvasReady { false };
    std::atomic<bool> failed { false };
    std::atomic<const char*> failureReason { nullptr };
    std::atomic<bool> quietFailure { false };
    std::atomic<bool> frameWanted { false };
    std::atomic<juce::int64> frameCount { 0 };
    juce::int64 pacingTicks = 0, framesAskedFor = 0;
    mutable juce::SpinLock rendererNameLock;
    juce::String rendererName;
    juce::Component* topComponent = nullptr;
    juce::uint32 attachedAtMs = 0;
    bool waitingForProbe = false;   // automatic policy, before the probe has answered
    juce::CriticalSection renderLock, listLock;
    juce::Array<RendererEntry> entries;
    RenderPassPlan plan;   // render thread only

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RenderManager)
};
} // namespace cmn
