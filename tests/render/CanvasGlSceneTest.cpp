// The OpenGL backend drawing real scenes into an offscreen core 3.2 context, read back and compared
// with committed reference pictures (tests/render/reference) and with probes of chosen pixels.
#include "GlTestContext.h"

#include "render/CanvasGlBackend.h"

#include <juce_opengl/juce_opengl.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace juce::gl;

namespace
{
// Renders small scenes with the real backend and checks the pixels that come back. The fixture
// makes a GL context, then a canvas, clears to black and opens a frame, so a test body can draw at
// once. Picture tests inspect the recorded calls first where they need to, then call finish(),
// which ends the frame and reads the image for pixel probes and the reference comparison. The
// shader tests at the end build their own context, since they are about creating the canvas
// itself.
constexpr int sceneWidth = 64, sceneHeight = 40;
// Used for whole pictures only; single probes carry their own tolerance, down to 0 where a pixel
// is fully covered or untouched.
constexpr int referenceTolerance = 3;

// Deleting a canvas releases GL objects, so it has to happen while the context still exists.
struct CanvasDeleter
{
    void operator() (VectorCanvas* c) const { canvasDelete (c); }
};

class CanvasGlScene : public testing::Test
{
protected:
    // The order matters: creating the canvas needs a working context, and the black clear gives
    // the background that probes outside the shapes expect. A failed ASSERT here skips the test
    // body, but TearDown still runs, with whichever pointers are still null.
    void SetUp() override
    {
        context = std::make_unique<rendertest::GlTestContext> (sceneWidth, sceneHeight);
        ASSERT_TRUE (context->isValid()) << context->getError().toStdString();
        canvasPtr.reset (canvasCreate (canvas::antiAlias));
        ASSERT_NE (canvasPtr, nullptr);
        context->clear (juce::Colours::black);
        canvasBeginFrame (c(), sceneWidth, sceneHeight, 1.0f);
    }

    // The canvas goes first because its GL objects belong to the context.
    void TearDown() override
    {
        canvasPtr.reset();
        context.reset();
    }

    VectorCanvas* c() { return canvasPtr.get(); }
    CanvasGlContext* gl() { return canvasGlContextOf (c()); }

    // Ending the frame is what turns the recorded calls into GL drawing, so the pixels can be read
    // only after it. Call it once per test, after any look at the recorded calls.
    juce::Image finish()
    {
        canvasEndFrame (c());
        return context->readPixels();
    }

    // Compares red, green and blue one by one; alpha is not checked.
    static void expectPixel (const juce::Image& image, int x, int y, juce::Colour expected, int tolerance = 1)
    {
        const auto p = image.getPixelAt (x, y);
        SCOPED_TRACE (testing::Message() << "pixel " << x << ", " << y << " is " << p.toDisplayString (true) << ", expected "
                                         << expected.toDisplayString (true));
        EXPECT_NEAR (p.getRed(), expected.getRed(), tolerance);
        EXPECT_NEAR (p.getGreen(), expected.getGreen(), tolerance);
        EXPECT_NEAR (p.getBlue(), expected.getBlue(), tolerance);
    }

    // An empty text from the comparison means a match; otherwise the text becomes the failure
    // message.
    static void expectReference (const juce::Image& image, const char* name)
    {
        const auto problem = rendertest::compareWithReference (image, name, referenceTolerance);
        EXPECT_TRUE (problem.isEmpty()) << problem.toStdString();
    }

    // Declared before the canvas so that it is also destroyed after it.
    std::unique_ptr<rendertest::GlTestContext> context;
    std::unique_ptr<VectorCanvas, CanvasDeleter> canvasPtr;
};

/** A left-to-right gradient across [x0, x1] the way the published design builds one. */
CanvasPaint linearGradient (float x0, float x1, CanvasColour inner, CanvasColour outer)
{
    // The gradient is the soft edge of a huge box. The transform turns the box's y axis along the
    // picture's x and puts its centre at x0 - large; the half length large + d / 2 then places the
    // edge midway between x0 and x1, and a feather of d spreads the blend over the whole span. For
    // 0 to 64 the edge is at 32 and the blend runs from 0 to 64.
    constexpr float large = 1e5f;
    const float d = x1 - x0;
    CanvasPaint p {};
    const float dx = 1.0f, dy = 0.0f;
    p.xform[0] = dy;
    p.xform[1] = -dx;
    p.xform[2] = dx;
    p.xform[3] = dy;
    p.xform[4] = x0 - dx * large;
    p.xform[5] = 0.0f - dy * large;
    p.extent[0] = large;
    p.extent[1] = large + d * 0.5f;
    p.radius = 0.0f;
    // Keeps the feather at 1 or more, so a zero or negative span still gives a usable width.
    p.feather = std::max (1.0f, d);
    p.innerColor = inner;
    p.outerColor = outer;
    return p;
}

TEST_F (CanvasGlScene, PlainRectangleIsExactInsideAndHalfCoveredAtAHalfPixelEdge)
{
    // The rectangle covers x from 8 to 48.5 and y from 8 to 28. Pixel 47, 27 is the last one fully
    // inside, column 48 is half covered, and row 28 is already outside.
    canvasBeginPath (c());
    canvasRect (c(), 8, 8, 40.5f, 20);
    canvasFillColor (c(), canvasRGBA (255, 0, 0, 255));
    canvasFill (c());
    ASSERT_EQ (gl()->ncalls, 1);
    EXPECT_EQ (gl()->calls[0].type, canvasgl::callConvexFill);

    const auto image = finish();
    expectPixel (image, 20, 15, juce::Colour (0xffff0000), 0);
    expectPixel (image, 8, 8, juce::Colour (0xffff0000), 0);
    expectPixel (image, 47, 27, juce::Colour (0xffff0000), 0);
    expectPixel (image, 48, 15, juce::Colour (0xff800000), 3);   // covered by half
    expectPixel (image, 7, 15, juce::Colour (0xff000000), 0);
    expectPixel (image, 20, 28, juce::Colour (0xff000000), 0);
    expectReference (image, "plain-rectangle.png");
}

TEST_F (CanvasGlScene, ImagePatternMapsTexelsOntoTheRectangle)
{
    // The first row is red, green and the second blue, white. Stretched to 32 x 32, each texel
    // becomes a 16 pixel square, and the probes at 8 and 24 sit in the middle of the squares.
    // Nearest sampling keeps neighbouring colours from mixing.
    const juce::uint8 texels[] { 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255 };   // 2 x 2
    const int image = canvasCreateImageRGBA (c(), 2, 2, canvas::imageNearest | canvas::imagePremultiplied, texels);
    ASSERT_GT (image, 0);
    canvasBeginPath (c());
    canvasRect (c(), 0, 0, 32, 32);
    canvasFillPaint (c(), canvasImagePattern (c(), 0, 0, 32, 32, 0, image, 1.0f));
    canvasFill (c());

    const auto picture = finish();
    expectPixel (picture, 8, 8, juce::Colours::red, 0);
    expectPixel (picture, 24, 8, juce::Colour (0xff00ff00), 0);
    expectPixel (picture, 8, 24, juce::Colours::blue, 0);
    expectPixel (picture, 24, 24, juce::Colours::white, 0);
    expectPixel (picture, 40, 8, juce::Colours::black, 0);
    expectReference (picture, "image-pattern.png");
}

// Pixel 32 has its centre at 32.5 of 64, just past halfway, so red is near 125 and blue near 130;
// the tolerance of 8 around 128 takes in both.
TEST_F (CanvasGlScene, GradientRunsFromInnerToOuterColour)
{
    canvasBeginPath (c());
    canvasRect (c(), 0, 0, 64, 40);
    canvasFillPaint (c(), linearGradient (0, 64, { 1, 0, 0, 1 }, { 0, 0, 1, 1 }));
    canvasFill (c());
    EXPECT_EQ (canvasGlCallUniforms (gl(), gl()->calls[0], 0)->type, canvasgl::paintGradient);

    const auto image = finish();
    const auto left = image.getPixelAt (1, 20), middle = image.getPixelAt (32, 20), right = image.getPixelAt (62, 20);
    EXPECT_GT (left.getRed(), 240);
    EXPECT_LT (left.getBlue(), 15);
    EXPECT_NEAR (middle.getRed(), 128, 8);
    EXPECT_NEAR (middle.getBlue(), 128, 8);
    EXPECT_GT (right.getBlue(), 240);
    expectReference (image, "gradient.png");
}

// The outline dips to y = 20 at x = 32, so 32, 10 lies in the notch and 32, 28 lies between the
// dip and the tip at y = 36.
TEST_F (CanvasGlScene, NonConvexPolygonFillsThroughTheStencil)
{
    canvasBeginPath (c());
    canvasMoveTo (c(), 4, 4);
    canvasLineTo (c(), 32, 20);
    canvasLineTo (c(), 60, 4);
    canvasLineTo (c(), 32, 36);
    canvasClosePath (c());
    canvasFillColor (c(), canvasRGBA (0, 255, 0, 255));
    canvasFill (c());
    ASSERT_EQ (gl()->ncalls, 1);
    EXPECT_EQ (gl()->calls[0].type, canvasgl::callFill);

    const auto image = finish();
    expectPixel (image, 32, 28, juce::Colour (0xff00ff00), 0);   // inside
    expectPixel (image, 32, 10, juce::Colours::black, 0);        // in the notch
    expectPixel (image, 2, 30, juce::Colours::black, 0);
    expectReference (image, "non-convex.png");
}

// Both fills cover the whole picture, so only the scissors shape the result. The first keeps
// pixels 4 to 27 on each axis, which is why 3 and 28 must stay black.
TEST_F (CanvasGlScene, SquareAndRoundedScissorsCutTheFill)
{
    canvasSave (c());
    canvasScissor (c(), 4, 4, 24, 24);
    canvasBeginPath (c());
    canvasRect (c(), 0, 0, 64, 40);
    canvasFillColor (c(), canvasRGBA (255, 255, 255, 255));
    canvasFill (c());
    canvasRestore (c());

    canvasSave (c());
    canvasScissor (c(), 36, 4, 24, 24);
    // Set on the current state directly, as canvasScissor takes no radius, and after that call so
    // the rectangle is already in place. The corner's circle is centred at 44, 12; the centre of
    // pixel 36, 4 is about 10.6 away, beyond the radius of 8, so it is cut.
    c()->states[c()->nstates - 1].scissor.radius = 8.0f;
    canvasBeginPath (c());
    canvasRect (c(), 0, 0, 64, 40);
    canvasFillColor (c(), canvasRGBA (255, 255, 0, 255));
    canvasFill (c());
    canvasRestore (c());

    const auto image = finish();
    expectPixel (image, 4, 4, juce::Colours::white, 0);      // square corner kept
    expectPixel (image, 27, 27, juce::Colours::white, 0);
    expectPixel (image, 3, 16, juce::Colours::black, 0);
    expectPixel (image, 28, 16, juce::Colours::black, 0);
    expectPixel (image, 48, 16, juce::Colours::yellow, 0);   // rounded: centre kept
    expectPixel (image, 36, 4, juce::Colours::black, 2);     // corner cut
    expectPixel (image, 59, 27, juce::Colours::black, 2);
    expectPixel (image, 36, 16, juce::Colours::yellow, 40);  // straight edge kept (anti-aliased)
    expectReference (image, "scissors.png");
}

TEST_F (CanvasGlScene, NoDeleteTextureSurvivesItsDeletion)
{
    const int kept = canvasCreateImageRGBA (c(), 4, 4, canvas::imageNoDelete, nullptr);
    const int owned = canvasCreateImageRGBA (c(), 4, 4, 0, nullptr);
    // The GL names must be taken while the images exist; after deletion the lookup gives only the
    // not-found value.
    const auto keptName = c()->params.textureHandle (c()->params.userPtr, kept);
    const auto ownedName = c()->params.textureHandle (c()->params.userPtr, owned);
    ASSERT_NE (keptName, 0u);
    ASSERT_NE (keptName, 0xFFFFFFFFu);

    canvasDeleteImage (c(), kept);
    canvasDeleteImage (c(), owned);
    EXPECT_EQ (c()->params.textureHandle (c()->params.userPtr, kept), 0xFFFFFFFFu);   // slot freed
    EXPECT_EQ (glIsTexture (keptName), GL_TRUE);
    EXPECT_EQ (glIsTexture (ownedName), GL_FALSE);
    // With its slot gone, the canvas no longer knows this texture, so the caller has to delete it.
    glDeleteTextures (1, &keptName);
}

// Sets values that differ from GL's defaults, then ends a frame with nothing drawn in it. If
// ending the frame set up any of this drawing state regardless, the values read back would differ.
TEST_F (CanvasGlScene, EmptyFrameLeavesTheGlStateUntouched)
{
    glEnable (GL_SCISSOR_TEST);
    glEnable (GL_DEPTH_TEST);
    glBlendFunc (GL_DST_COLOR, GL_ZERO);
    glStencilMask (0x0f);
    glColorMask (GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);

    canvasEndFrame (c());

    // The program and texture start at -1 so that a query that writes nothing can't pass for the
    // expected 0.
    GLint blendSrc = 0, stencilMask = 0, program = -1, texture = -1;
    GLboolean colourMask[4] {};
    glGetIntegerv (GL_BLEND_SRC_RGB, &blendSrc);
    glGetIntegerv (GL_STENCIL_WRITEMASK, &stencilMask);
    glGetIntegerv (GL_CURRENT_PROGRAM, &program);
    glGetIntegerv (GL_TEXTURE_BINDING_2D, &texture);
    glGetBooleanv (GL_COLOR_WRITEMASK, colourMask);
    EXPECT_TRUE (glIsEnabled (GL_SCISSOR_TEST));
    EXPECT_TRUE (glIsEnabled (GL_DEPTH_TEST));
    EXPECT_EQ (blendSrc, GL_DST_COLOR);
    EXPECT_EQ (stencilMask, 0x0f);
    EXPECT_EQ (program, 0);
    EXPECT_EQ (texture, 0);
    EXPECT_EQ (colourMask[1], GL_FALSE);
}

// The replaced source outlives a single canvas, so it is set back to null before the second
// creation. Capturing starts before the first creation because the shader error is printed to
// standard output while the canvas is being made.
TEST (CanvasGlShader, BrokenShaderMakesCreationFailWithItsMessage)
{
    rendertest::GlTestContext context (8, 8);
    ASSERT_TRUE (context.isValid()) << context.getError().toStdString();

    canvasGlSetFragmentSourceForTesting ("this is not a shader;\n");
    testing::internal::CaptureStdout();
    VectorCanvas* broken = canvasCreate (canvas::antiAlias);
    const auto printed = testing::internal::GetCapturedStdout();
    canvasGlSetFragmentSourceForTesting (nullptr);

    EXPECT_EQ (broken, nullptr);
    canvasDelete (broken);
    EXPECT_NE (printed.find ("Shader shader/frag error:"), std::string::npos) << printed;

    // The real shader builds again afterwards.
    VectorCanvas* fine = canvasCreate (canvas::antiAlias);
    EXPECT_NE (fine, nullptr);
    canvasDelete (fine);
}

TEST (CanvasGlShader, ProgramBlockIsPaddedAndBoundWhole)
{
    rendertest::GlTestContext context (8, 8);
    ASSERT_TRUE (context.isValid()) << context.getError().toStdString();
    VectorCanvas* c = canvasCreate (canvas::antiAlias);
    ASSERT_NE (c, nullptr);
    const auto* gl = canvasGlContextOf (c);
    GLint align = 0;
    glGetIntegerv (GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &align);
    // The size 196 is not a multiple of 16; the next one is 13 * 16 = 208.
    EXPECT_GE (gl->fragBindBytes, 208);   // std140 rounds the 196-byte block up
    // Blocks lie fragSize apart in one buffer and GL accepts only aligned offsets, so the step
    // must be a multiple of the alignment. It must also be no smaller than the bound range, or one
    // block's range would run into the next.
    EXPECT_EQ (gl->fragSize % align, 0);
    EXPECT_GE (gl->fragSize, gl->fragBindBytes);
    // Deleted by hand before the local context goes out of scope.
    canvasDelete (c);
}
} // namespace
