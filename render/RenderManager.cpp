#include "render/RenderManager.h"

#include "render/GlRendererProbe.h"
#include "render/VectorCanvas.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

using namespace juce::gl;

namespace cmn
{
namespace
{
constexpr int unregisterSettleMs = 20;
/** A context that has not come up this long after attaching counts as failed. */
constexpr juce::uint32 contextStartTimeoutMs = 5000;

int clampToInt (double v)
{
    constexpr double lo = static_cast<double> (std::numeric_limits<int>::min());
    constexpr double hi = static_cast<double> (std::numeric_limits<int>::max());
    return static_cast<int> (juce::jlimit (lo, hi, v));
}

VectorCanvas* makeGlCanvas()
{
    return canvasCreate (canvas::antiAlias);
}

/** True for an OpenGL 3.2 (or later) core-profile context. */
bool isUsableCoreContext()
{
    GLint major = 0, minor = 0, profile = 0;
    glGetIntegerv (GL_MAJOR_VERSION, &major);
    glGetIntegerv (GL_MINOR_VERSION, &minor);
    glGetIntegerv (GL_CONTEXT_PROFILE_MASK, &profile);
    while (glGetError() != GL_NO_ERROR) {}
    const bool recentEnough = major > 3 || (major == 3 && minor >= 2);
    return recentEnough && (profile & GL_CONTEXT_CORE_PROFILE_BIT) != 0;
}

juce::String currentRendererName()
{
    const auto* name = reinterpret_cast<const char*> (glGetString (GL_RENDERER));
    while (glGetError() != GL_NO_ERROR) {}
    return name != nullptr ? juce::String (name) : juce::String();
}

constexpr const char* softwareRasterizerReason = "the OpenGL renderer is a software rasterizer";
constexpr const char* noNativeWindowReason = "the window is on no X display";

// A process that could not connect to an X server still makes windows, but their peers have no
// native window, and the framework's OpenGL code then hands a null display to GLX, which
// crashes in the GLX library. Such a window is never drawn anyway.
bool isOnNoDisplay (const juce::Component& top)
{
    const auto* peer = top.getPeer();
    return peer != nullptr && peer->getNativeHandle() == nullptr;
}
} // namespace

//==============================================================================
void planRenderPass (juce::Array<RendererEntry>& entries, bool closing, RenderPassPlan& plan)
{
    plan.create.clear();
    plan.draw.clear();
    plan.release.clear();

    for (auto& e : entries)
    {
        if (e.component == nullptr)
            continue;
        const bool v = closing ? false : e.visible;
        if (e.state == 1 && v)
            plan.draw.push_back ({ e.renderer, e.boundsInTop, e.transform, e.hasTransform });
        else if (e.state == 0 && v)
            plan.create.push_back (e.renderer);
        else if (e.state == 1 && ! v)
            plan.release.push_back (e.renderer);
        e.state = v ? 1 : 0;
    }
}

juce::Rectangle<int> deviceRectangle (juce::Rectangle<int> a, float scale)
{
    const double s = scale;
    const int x0 = clampToInt (std::floor (a.getX() * s));
    const int y0 = clampToInt (std::floor (a.getY() * s));
    const int x1 = clampToInt (std::ceil (a.getRight() * s));
    const int y1 = clampToInt (std::ceil (a.getBottom() * s));
    return { x0, y0, juce::jmax (0, x1 - x0), juce::jmax (0, y1 - y0) };
}

//==============================================================================
RenderManager::GpuPolicy RenderManager::gpuPolicyFromEnvironment()
{
    const juce::String value (std::getenv ("BRIMTOR_GPU"));
    if (value.equalsIgnoreCase ("on"))
        return GpuPolicy::on;
    if (value.equalsIgnoreCase ("off"))
        return GpuPolicy::off;
    return GpuPolicy::automatic;
}

bool RenderManager::isSoftwareRasterizer (const juce::String& rendererName)
{
    for (const char* word : { "llvmpipe", "softpipe", "swrast", "software", "swiftshader" })
        if (rendererName.containsIgnoreCase (word))
            return true;
    return false;
}

RenderManager::RenderManager (CanvasFactory factory, GpuPolicy policy)
    : canvasFactory (factory != nullptr ? factory : makeGlCanvas), gpuPolicy (policy)
{
    glContext.setPixelFormat (juce::OpenGLPixelFormat (8, 8, 16, 8));
    glContext.setOpenGLVersionRequired (juce::OpenGLContext::openGL3_2);
    glContext.setComponentPaintingEnabled (true);
    // Frames only when something changed (timerCallback); the framework would otherwise render
    // flat out off macOS.
    glContext.setContinuousRepainting (false);
    if (gpuPolicy == GpuPolicy::off)
        failed = true;
}

juce::String RenderManager::getRendererName() const
{
    const juce::SpinLock::ScopedLockType sl (rendererNameLock);
    return rendererName;
}

RenderManager::~RenderManager()
{
    cancelPendingUpdate();
    stopTimer();
    detach();
    const juce::ScopedLock sl (listLock);
    entries.clear();
}

void RenderManager::attachTo (juce::Component& editor, AttachTarget target)
{
    if (failed.load())
        return;

    juce::Component* top = &editor;
    if (target == AttachTarget::topLevelWindow)
        top = editor.getTopLevelComponent();

    if (topComponent != nullptr && topComponent != top)
        detach();
    if (topComponent == top)
        return;

    topComponent = top;
    glContext.setRenderer (this);
    if (glContext.isAttached())
        glContext.detach();
    attachedAtMs = juce::Time::getMillisecondCounter();

    // Automatic: a child process tries the context first (once per process), so that a software
    // rasterizer, which turns the manager off anyway, never loads into this process.
    waitingForProbe = gpuPolicy == GpuPolicy::automatic;
    if (isOnNoDisplay (*top))
    {
        turnOff (noNativeWindowReason, false);
        return;
    }
    if (waitingForProbe)
        GlRendererProbe::instance().start();
    else
        glContext.attachTo (*top);

    {
        const juce::ScopedLock sl (listLock);
        for (auto& e : entries)
        {
            if (e.component == nullptr)
                continue;
            {
                const juce::ScopedLock rl (renderLock);
                publish (e);
            }
            e.component->addComponentListener (this);
        }
    }
    startTimerHz (framesPerSecond);

    if (waitingForProbe)
        settleProbe();
}

void RenderManager::settleProbe()
{
    const auto outcome = GlRendererProbe::instance().poll (contextStartTimeoutMs);
    if (! outcome.has_value() || topComponent == nullptr)
        return;

    waitingForProbe = false;

    if (outcome->kind == GlProbeOutcome::Kind::noContext)
    {
        turnOff ("no OpenGL context came up", false);
        return;
    }

    if (outcome->kind == GlProbeOutcome::Kind::renderer && isSoftwareRasterizer (outcome->rendererName))
    {
        {
            const juce::SpinLock::ScopedLockType sl (rendererNameLock);
            rendererName = outcome->rendererName;
        }
        turnOff (softwareRasterizerReason, true);
        return;
    }

    // A real driver, or no answer from the child: this process makes its own context, and
    // newOpenGLContextCreated checks it as before.
    if (isOnNoDisplay (*topComponent))
    {
        turnOff (noNativeWindowReason, false);
        return;
    }
    glContext.attachTo (*topComponent);
    attachedAtMs = juce::Time::getMillisecondCounter();
}

void RenderManager::detach()
{
    waitingForProbe = false;
    if (topComponent == nullptr)
        return;

    stopTimer();
    {
        const juce::ScopedLock sl (listLock);
        for (auto& e : entries)
        {
            {
                const juce::ScopedLock rl (renderLock);
                e.visible = false;
            }
            if (e.component != nullptr)
                e.component->removeComponentListener (this);
        }
    }

    glContext.detach();
    topComponent = nullptr;
    glContext.setRenderer (nullptr);
}

void RenderManager::registerNvgRenderer (juce::Component& component)
{
    auto* renderer = dynamic_cast<IRenderer*> (&component);
    if (renderer == nullptr)
        return;

    {
        const juce::ScopedLock sl (listLock);
        for (auto& e : entries)
            if (e.component == &component)
                return;

        RendererEntry entry;
        entry.component = &component;
        entry.renderer = renderer;
        entry.state = 0;
        entry.visible = true;
        {
            const juce::ScopedLock rl (renderLock);
            entries.add (entry);
            publish (entries.getReference (entries.size() - 1));
        }
    }

    if (topComponent != nullptr)
        component.addComponentListener (this);
}

void RenderManager::unregisterNvgRenderer (juce::Component* component)
{
    if (component == nullptr || ! hasEntry (component))
        return;
    removeEntry (*component, true);
}

bool RenderManager::hasEntry (juce::Component* component) const
{
    const juce::ScopedLock sl (listLock);
    for (auto& e : entries)
        if (e.component == component && component != nullptr)
            return true;
    return false;
}

int RenderManager::getNumEntries() const
{
    const juce::ScopedLock sl (listLock);
    return entries.size();
}

void RenderManager::removeEntry (juce::Component& component, bool sleepBeforeRemoval)
{
    {
        const juce::ScopedLock sl (listLock);
        const juce::ScopedLock rl (renderLock);
        for (auto& e : entries)
            if (e.component == &component)
                e.visible = false;
    }
    component.removeComponentListener (this);

    // One non-drawing pass on the render thread gives the renderer its releaseNvg; no lock of
    // ours is held while waiting for it.
    if (glContextReady.load() && glContext.isAttached())
        glContext.executeOnGLThread ([this] (juce::OpenGLContext&) { renderRenderers (false, false); }, true);

    if (sleepBeforeRemoval)
        juce::Thread::sleep (unregisterSettleMs);

    const juce::ScopedLock sl (listLock);
    for (int i = entries.size(); --i >= 0;)
    {
        if (entries.getReference (i).component == &component)
        {
            {
                const juce::ScopedLock rl (renderLock);
                entries.getReference (i).component = nullptr;
            }
            entries.remove (i);
        }
    }
}

//==============================================================================
bool RenderManager::publish (RendererEntry& e) const
{
    auto* c = e.component;
    if (c == nullptr)
        return false;
    const bool inside = topComponent != nullptr && topComponent->isParentOf (c);
    const bool visible = inside && c->isVisible();
    const auto bounds = inside ? topComponent->getLocalArea (c, c->getLocalBounds()) : juce::Rectangle<int>();
    const bool hasTransform = c->isTransformed();
    const auto transform = c->getTransform();

    const bool changed = visible != e.visible || bounds != e.boundsInTop || hasTransform != e.hasTransform
                         || transform != e.transform;
    e.visible = visible;
    e.boundsInTop = bounds;
    e.hasTransform = hasTransform;
    e.transform = transform;
    return changed;
}

bool RenderManager::publishAll()
{
    const juce::ScopedLock sl (listLock);
    const juce::ScopedLock rl (renderLock);
    bool frameDue = false;
    for (auto& e : entries)
    {
        frameDue = publish (e) || frameDue;
        // Waiting to be created (drawn from the pass after) or to be released.
        frameDue = frameDue || (e.component != nullptr && e.state != (e.visible ? 1 : 0));
    }
    return frameDue;
}

// A change published here is no longer a change at the next pacing tick: ask for its frame now.
void RenderManager::componentVisibilityChanged (juce::Component&)
{
    if (publishAll())
        frameWanted = true;
}

void RenderManager::componentParentHierarchyChanged (juce::Component&)
{
    if (publishAll())
        frameWanted = true;
}

void RenderManager::componentMovedOrResized (juce::Component&, bool, bool)
{
    if (publishAll())
        frameWanted = true;
}

void RenderManager::componentBeingDeleted (juce::Component& component)
{
    if (hasEntry (&component))
        removeEntry (component, false);
}

void RenderManager::timerCallback()
{
    if (topComponent == nullptr)
        return;

    if (waitingForProbe)
    {
        settleProbe();
        return;
    }

    if (! glContextReady.load() && ! failed.load()
        && juce::Time::getMillisecondCounter() - attachedAtMs > contextStartTimeoutMs)
    {
        turnOff ("no OpenGL context came up", false);
        return;
    }

    ++pacingTicks;
    // Ancestors move without telling the entries' listeners: publish every tick. A frame is
    // drawn only when something changed; the framework asks for one itself whenever a component
    // repaints.
    const bool entriesWantFrame = publishAll();
    if (frameWanted.exchange (false) || entriesWantFrame)
    {
        ++framesAskedFor;
        glContext.triggerRepaint();
    }
}

void RenderManager::turnOff (const char* reason, bool quietly)
{
    if (! failed.exchange (true) && ! quietly)
        std::fprintf (stderr, "GPU meters are off: %s; the level bars are drawn plain\n", reason);
    detach();
}

void RenderManager::handleAsyncUpdate()
{
    if (const char* reason = failureReason.load())
        turnOff (reason, quietFailure.load());
}

//==============================================================================
void RenderManager::newOpenGLContextCreated()
{
    // The framework makes the new context current on its render thread and leaves it so until
    // that thread renders a frame, which it only does once a repaint is asked for. If the
    // context is detached before then (a failure below turns the manager off at once), the
    // message thread's glXDestroyContext finds it still current on the render thread, and Mesa
    // keeps it, and everything it holds, for ever. Every later use activates it again.
    const juce::ScopeGuard releaseContext { [] { juce::OpenGLContext::deactivateCurrentContext(); } };

    glContextReady = true;

    if (! isUsableCoreContext())
    {
        failureReason = "the OpenGL context is not a 3.2 core context";
        triggerAsyncUpdate();
        return;
    }

    const auto name = currentRendererName();
    {
        const juce::SpinLock::ScopedLockType sl (rendererNameLock);
        rendererName = name;
    }
    // The framework's plain painting of a few small meter areas costs far less on the processor
    // than compositing the whole editor image through a software rasterizer.
    if (gpuPolicy == GpuPolicy::automatic && isSoftwareRasterizer (name))
    {
        quietFailure = true;
        failureReason = softwareRasterizerReason;
        triggerAsyncUpdate();
        return;
    }

    canvas = canvasFactory();
    if (canvas == nullptr)
    {
        failureReason = "the vector canvas could not be created";
        triggerAsyncUpdate();
        return;
    }

    canvasReady = true;
    renderRenderers (false, false);
    frameWanted = true;
}

void RenderManager::renderOpenGL()
{
    ++frameCount;
    if (canvas == nullptr)
        return;

    // The framework has just set the viewport to the attached component's device area.
    GLint viewport[4] {};
    glGetIntegerv (GL_VIEWPORT, viewport);
    const auto scale = static_cast<float> (glContext.getRenderingScale());

    canvasBeginFrame (canvas, static_cast<float> (viewport[2]), static_cast<float> (viewport[3]), scale);
    glViewport (viewport[0], viewport[1], viewport[2], viewport[3]);
    const auto bg = juce::Colour (backgroundColour);
    glClearColor (bg.getFloatRed(), bg.getFloatGreen(), bg.getFloatBlue(), bg.getFloatAlpha());
    glClear (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);

    const juce::ScopeGuard endFrame { [this] { canvasEndFrame (canvas); } };
    renderRenderers (false, true);
}

void RenderManager::openGLContextClosing()
{
    renderRenderers (true, false);
    canvasDelete (canvas);
    canvas = nullptr;
    canvasReady = false;
    glContextReady = false;
}

void RenderManager::renderRenderers (bool closing, bool draw)
{
    if (canvas == nullptr)
        return;

    NvgRenderContext context { canvas, &glContext };
    {
        const juce::ScopedLock sl (listLock);
        const juce::ScopedLock rl (renderLock);
        planRenderPass (entries, closing, plan);
        for (auto* r : plan.release)
            r->releaseNvg (context);
    }

    for (auto* r : plan.create)
        r->initNvg (context);
    // Renderers created now are drawn from the next pass on.
    if (! plan.create.empty() && ! closing)
        frameWanted = true;

    if (! draw || plan.draw.empty())
        return;

    const auto s = static_cast<float> (glContext.getRenderingScale());
    for (const auto& item : plan.draw)
    {
        const auto device = deviceRectangle (item.boundsInTop, s);
        const auto clip = (device.toFloat() / s).translated (static_cast<float> (-item.boundsInTop.getX()),
                                                              static_cast<float> (-item.boundsInTop.getY()))
                              .getSmallestIntegerContainer();

        canvasSave (canvas);
        canvasIntersectScissor (canvas, static_cast<float> (device.getX()), static_cast<float> (device.getY()),
                                static_cast<float> (device.getWidth()), static_cast<float> (device.getHeight()));
        const auto x0 = static_cast<float> (device.getX()), y0 = static_cast<float> (device.getY());
        if (item.hasTransform)
        {
            const auto& t = item.transform;
            canvasTransform (canvas, t.mat00, t.mat10, t.mat01, t.mat11, t.mat02 + x0, t.mat12 + y0);
        }
        else
        {
            canvasTranslate (canvas, x0, y0);
        }
        canvasScale (canvas, s, s);
        item.renderer->renderNvg (context, clip);
        canvasRestore (canvas);
    }
}
} // namespace cmn
