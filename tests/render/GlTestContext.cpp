/*
 * Builds a windowless OpenGL context on EGL and compares what was drawn in it with stored images.
 * The constructor goes through display, context, function loading and framebuffer in that order
 * and stops at the first failure, leaving a message that isValid() and getError() report. The
 * destructor undoes just the steps that were reached, judging by the handles in Impl. A test
 * clears, draws, calls readPixels() and hands the image to compareWithReference(), all on the
 * thread where the context is current.
 */
#include "GlTestContext.h"

#include "tests/common/TestSupport.h"

#include <juce_opengl/juce_opengl.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>

using namespace juce::gl;

namespace rendertest
{
struct GlTestContext::Impl
{
    // These start at the "none" values, which the destructor tests to see how far the constructor
    // got.
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    GLuint fbo = 0, colour = 0, depthStencil = 0;
    juce::String error;
};

GlTestContext::GlTestContext (int w, int h) : impl (std::make_unique<Impl>()), width (w), height (h)
{
    auto& d = *impl;
    const auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC> (eglGetProcAddress ("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr)
    {
        d.error = "no eglGetPlatformDisplayEXT";
        return;
    }
    d.display = getPlatformDisplay (EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (d.display == EGL_NO_DISPLAY || ! eglInitialize (d.display, &major, &minor))
    {
        d.error = "no surfaceless EGL display";
        // With the display reset, the destructor leaves out eglTerminate for a display that was
        // not initialised.
        d.display = EGL_NO_DISPLAY;
        return;
    }
    // eglTerminate in the destructor unloads the driver this loaded, before the leak check at exit.
    testutil::keepGlDriverLoaded();
    eglBindAPI (EGL_OPENGL_API);

    const EGLint configAttribs[] { EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE };
    EGLConfig config = nullptr;
    EGLint numConfigs = 0;
    eglChooseConfig (d.display, configAttribs, &config, 1, &numConfigs);

    const EGLint contextAttribs[] { EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 2,
                                    EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE };
    // When no config matched, a null one is passed, and a refusal by the driver shows up as
    // EGL_NO_CONTEXT below.
    d.context = eglCreateContext (d.display, numConfigs > 0 ? config : nullptr, EGL_NO_CONTEXT, contextAttribs);
    if (d.context == EGL_NO_CONTEXT || ! eglMakeCurrent (d.display, EGL_NO_SURFACE, EGL_NO_SURFACE, d.context))
    {
        d.error = "no 3.2 core context";
        return;
    }

    // The GL calls below go through pointers loaded here, and loading needs a current context, so
    // this comes after eglMakeCurrent and before the first gl call.
    juce::gl::loadFunctions();

    glGenFramebuffers (1, &d.fbo);
    glBindFramebuffer (GL_FRAMEBUFFER, d.fbo);
    glGenRenderbuffers (1, &d.colour);
    glBindRenderbuffer (GL_RENDERBUFFER, d.colour);
    glRenderbufferStorage (GL_RENDERBUFFER, GL_RGBA8, width, height);
    glFramebufferRenderbuffer (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, d.colour);
    glGenRenderbuffers (1, &d.depthStencil);
    glBindRenderbuffer (GL_RENDERBUFFER, d.depthStencil);
    glRenderbufferStorage (GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    glFramebufferRenderbuffer (GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, d.depthStencil);
    if (glCheckFramebufferStatus (GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
    {
        // The GL objects exist by now. Their ids are non-zero, so the destructor still deletes
        // them.
        d.error = "framebuffer incomplete";
        return;
    }
    glViewport (0, 0, width, height);
}

GlTestContext::~GlTestContext()
{
    auto& d = *impl;
    if (d.context != EGL_NO_CONTEXT)
    {
        // An fbo of 0 means the constructor stopped before making GL objects, perhaps before the
        // GL functions were loaded, so no gl call is made then.
        if (d.fbo != 0)
        {
            glBindFramebuffer (GL_FRAMEBUFFER, 0);
            glDeleteFramebuffers (1, &d.fbo);
            glDeleteRenderbuffers (1, &d.colour);
            glDeleteRenderbuffers (1, &d.depthStencil);
        }
        // A context that is still current is not freed by eglDestroyContext until it is released,
        // so it is released first.
        eglMakeCurrent (d.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext (d.display, d.context);
    }
    if (d.display != EGL_NO_DISPLAY)
        eglTerminate (d.display);
}

bool GlTestContext::isValid() const noexcept { return impl->error.isEmpty(); }
juce::String GlTestContext::getError() const { return impl->error; }

void GlTestContext::clear (juce::Colour c)
{
    glClearColor (c.getFloatRed(), c.getFloatGreen(), c.getFloatBlue(), c.getFloatAlpha());
    // glClear obeys the stencil write mask. Without this, a mask narrowed by earlier drawing would
    // leave old stencil bits behind.
    glStencilMask (0xff);
    glClear (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

juce::Image GlTestContext::readPixels() const
{
    juce::HeapBlock<juce::uint8> rgba (static_cast<std::size_t> (width * height * 4));
    // Rows are packed without padding, as the index below assumes.
    glPixelStorei (GL_PACK_ALIGNMENT, 1);
    glReadPixels (0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.get());

    juce::Image image (juce::Image::ARGB, width, height, false);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            // GL returns the bottom row first, so the rows are flipped. With height 100, image row
            // 0 comes from GL row 99 and image row 99 from GL row 0.
            const auto* p = rgba.get() + ((height - 1 - y) * width + x) * 4;
            image.setPixelAt (x, y, juce::Colour::fromRGBA (p[0], p[1], p[2], p[3]));
        }
    return image;
}

int maxChannelDifference (const juce::Image& a, const juce::Image& b)
{
    // Channels differ by at most 255, so 256 fails for every tolerance up to 255.
    if (a.getBounds() != b.getBounds())
        return 256;
    int worst = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            worst = juce::jmax (worst, std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                std::abs (p.getBlue() - q.getBlue()));
            worst = juce::jmax (worst, std::abs (p.getAlpha() - q.getAlpha()));
        }
    return worst;
}

juce::String compareWithReference (const juce::Image& image, const juce::String& name, int tolerance)
{
    const auto file = juce::File (BRIMTOR_RENDER_REFERENCE_DIR).getChildFile (name);
    // Any non-empty value turns on writing. The result is then empty, so the caller sees a match
    // without a comparison having been made.
    if (juce::SystemStats::getEnvironmentVariable ("BRIMTOR_UPDATE_REFERENCES", {}).isNotEmpty())
    {
        file.getParentDirectory().createDirectory();
        // FileOutputStream appends to an existing file, so the old reference has to go first.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
        return {};
    }
    const auto reference = juce::ImageFileFormat::loadFrom (file);
    if (! reference.isValid())
        return "no reference " + file.getFullPathName();
    const int diff = maxChannelDifference (image.convertedToFormat (juce::Image::ARGB), reference.convertedToFormat (juce::Image::ARGB));
    // The tolerance is inclusive: with a tolerance of 2, a difference of 2 passes and 3 is
    // reported.
    if (diff > tolerance)
        return name + " differs from its reference by " + juce::String (diff);
    return {};
}
} // namespace rendertest
