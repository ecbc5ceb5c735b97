// The OpenGL backend's recording side: calls, uniform blocks and paint types, without a context.
#include "render/CanvasGlBackend.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Checks what drawing on a canvas leaves in the backend's record, with no GL context behind it.
// RecordingGlCanvas joins a backend context to a canvas through an altered function table and
// opens a frame. The tests fill shapes through the canvas calls, then read the counts, calls,
// paths, vertices and uniform blocks straight from the context. None of them ends the frame, so
// the record is still there to be read.
struct CanvasDeleter
{
    void operator() (VectorCanvas* c) const { canvasDelete (c); }
};

/** A canvas on the GL backend's table whose create touches no GL. The backend's own delete runs:
    it frees the recorded calls, vertices, blocks and textures, and touches no GL while no GL
    object was ever made (every id stays 0). */
struct RecordingGlCanvas
{
    // The table is a copy, and its create has to be replaced before the canvas is made from it.
    // The frame opened here stays open for the whole test.
    RecordingGlCanvas()
    {
        gl = canvasGlCreateContext (canvas::antiAlias);
        auto table = canvasGlBackend (gl);
        table.create = [] (void*) { return 1; };
        c.reset (canvasCreateWithBackend (table));
        canvasBeginFrame (c.get(), 200, 100, 1.0f);
    }

    /** A texture record as createTexture would leave it, without the GL texture. */
    int addTexture (int type, int flags)
    {
        // The array grows by one record with realloc, so the context must be given the new pointer
        // before anything indexes it. The capacity is set to the exact number of records
        // allocated.
        auto* slots = static_cast<CanvasGlTexture*> (std::realloc (gl->textures, sizeof (CanvasGlTexture) * static_cast<std::size_t> (gl->ntextures + 1)));
        gl->textures = slots;
        gl->ctextures = gl->ntextures + 1;
        auto& t = gl->textures[gl->ntextures++];
        // The 0 after the id stands where a GL texture name would be. The 8 x 8 size matches the
        // image patterns used below.
        t = { ++gl->textureId, 0, 8, 8, type, flags };
        return t.id;
    }

    // Starts a new path each time, so every call adds one separate fill of the area from 10, 10 to
    // 110, 24.
    void fillRect (CanvasPaint paint)
    {
        canvasBeginPath (c.get());
        canvasRect (c.get(), 10, 10, 100, 14);
        canvasFillPaint (c.get(), paint);
        canvasFill (c.get());
    }

    // Needs at least one recorded call. The index picks a block within the newest call. The
    // reference points into the context's own storage, so the tests fetch it again after each
    // fill.
    const CanvasGlFragUniforms& lastBlock (int index = 0) const
    {
        return *canvasGlCallUniforms (gl, gl->calls[gl->ncalls - 1], index);
    }

    // Not owned here: the context goes when the canvas is deleted.
    CanvasGlContext* gl = nullptr;
    std::unique_ptr<VectorCanvas, CanvasDeleter> c;
};

// The zeroed paint names no image, so only the two colours decide whether a fill counts as plain
// or as a gradient.
CanvasPaint plainPaint (CanvasColour inner, CanvasColour outer)
{
    CanvasPaint p {};
    canvasTransformIdentity (p.xform);
    p.feather = 1.0f;
    p.innerColor = inner;
    p.outerColor = outer;
    return p;
}

// The size is raised to at least 196 and then rounded up to a multiple of the alignment: 0 with 16
// gives 196, then 13 * 16 = 208, while 196 with 256 gives 256.
TEST (CanvasGlRecording, FragSizeCoversTheBlockAndFollowsTheAlignment)
{
    const struct
    {
        int blockBytes, alignment, expected;
    } cases[] {
        { 208, 4, 208 }, { 208, 16, 208 }, { 208, 256, 256 },   // the program's padded block
        { 196, 4, 196 }, { 196, 256, 256 }, { 208, 0, 208 },     // a failed alignment query counts as 4
        { 0, 16, 208 },                                          // a failed size query: at least 196
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (testing::Message() << k.blockBytes << " / " << k.alignment);
        EXPECT_EQ (canvasGlFragSize (k.blockBytes, k.alignment), k.expected);
    }
}

TEST (CanvasGlRecording, PlainRectangleIsOneConvexFillWithOnePlainColourBlock)
{
    RecordingGlCanvas r;
    r.fillRect (plainPaint ({ 1, 0, 0, 0.5f }, { 1, 0, 0, 0.5f }));
    ASSERT_EQ (r.gl->ncalls, 1);
    EXPECT_EQ (r.gl->calls[0].type, canvasgl::callConvexFill);
    EXPECT_EQ (r.gl->nuniforms, 1);
    const auto& b = r.lastBlock();
    EXPECT_EQ (b.type, canvasgl::paintPlainColour);
    EXPECT_FLOAT_EQ (b.innerCol[0], 0.5f);   // premultiplied
    EXPECT_FLOAT_EQ (b.innerCol[3], 0.5f);
    EXPECT_EQ (r.gl->npaths, 1);
    // Four corners make the fill; the edge strip has two vertices for each corner and two more to
    // close it, 4 * 2 + 2 = 10.
    EXPECT_EQ (r.gl->paths[0].fillCount, 4);
    EXPECT_EQ (r.gl->paths[0].strokeCount, 10);
}

// Every case fills into the same frame, so the newest block is the one checked. For images the
// texture type follows the record's format and flags: 0 for premultiplied, 1 for straight RGBA, 2
// for alpha only.
TEST (CanvasGlRecording, PaintTypesFollowColoursAndImages)
{
    RecordingGlCanvas r;
    const int straight = r.addTexture (canvas::textureRgba, 0);
    const int premul = r.addTexture (canvas::textureRgba, canvas::imagePremultiplied);
    const int alpha = r.addTexture (canvas::textureAlpha, 0);

    const struct
    {
        const char* name;
        CanvasPaint paint;
        int type, texType;
    } cases[] {
        { "equal colours", plainPaint ({ 0, 1, 0, 1 }, { 0, 1, 0, 1 }), canvasgl::paintPlainColour, 0 },
        { "different colours", plainPaint ({ 0, 1, 0, 1 }, { 0, 0, 1, 1 }), canvasgl::paintGradient, 0 },
        { "premultiplied RGBA image", canvasImagePattern (r.c.get(), 0, 0, 8, 8, 0, premul, 1), canvasgl::paintImage, 0 },
        { "straight RGBA image", canvasImagePattern (r.c.get(), 0, 0, 8, 8, 0, straight, 1), canvasgl::paintImage, 1 },
        { "alpha image", canvasImagePattern (r.c.get(), 0, 0, 8, 8, 0, alpha, 1), canvasgl::paintImage, 2 },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        r.fillRect (k.paint);
        EXPECT_EQ (r.lastBlock().type, k.type);
        EXPECT_EQ (r.lastBlock().texType, k.texType);
    }
}

TEST (CanvasGlRecording, NonConvexFillGetsStencilBlockCoverQuadAndPaintBlock)
{
    RecordingGlCanvas r;
    canvasBeginPath (r.c.get());
    canvasMoveTo (r.c.get(), 10, 10);
    // This point dips to y = 30 between two corners at y = 10, which makes the outline concave and
    // forces the stencil route.
    canvasLineTo (r.c.get(), 50, 30);
    canvasLineTo (r.c.get(), 90, 10);
    canvasLineTo (r.c.get(), 50, 90);
    canvasClosePath (r.c.get());
    canvasFillColor (r.c.get(), { 0, 0, 1, 1 });
    canvasFill (r.c.get());

    ASSERT_EQ (r.gl->ncalls, 1);
    const auto& call = r.gl->calls[0];
    EXPECT_EQ (call.type, canvasgl::callFill);
    // A count of vertices, not of triangles: the quad's corners are read below as quad[0] to
    // quad[3].
    EXPECT_EQ (call.triangleCount, 4);
    EXPECT_EQ (r.gl->nuniforms, 2);
    EXPECT_EQ (r.lastBlock (0).type, canvasgl::paintStencil);
    EXPECT_FLOAT_EQ (r.lastBlock (0).strokeThr, -1.0f);
    EXPECT_EQ (r.lastBlock (1).type, canvasgl::paintPlainColour);
    // The cover quad spans the bounds.
    const auto* quad = &r.gl->verts[call.triangleOffset];
    EXPECT_FLOAT_EQ (quad[0].x, 90.0f);
    EXPECT_FLOAT_EQ (quad[0].y, 90.0f);
    EXPECT_FLOAT_EQ (quad[3].x, 10.0f);
    EXPECT_FLOAT_EQ (quad[3].y, 10.0f);
}

TEST (CanvasGlRecording, ScissorBlockValues)
{
    RecordingGlCanvas r;
    r.fillRect (plainPaint ({ 1, 1, 1, 1 }, { 1, 1, 1, 1 }));
    EXPECT_FLOAT_EQ (r.lastBlock().scissorExt[0], 1.0f);   // no scissor
    EXPECT_FLOAT_EQ (r.lastBlock().scissorScale[0], 1.0f);

    // From 10, 10 with size 40 x 14 the centre is 30, 17 and the half sizes are 20 and 7. The
    // block holds the half sizes and the move that brings the centre to the origin.
    canvasScissor (r.c.get(), 10, 10, 40, 14);
    r.fillRect (plainPaint ({ 1, 1, 1, 1 }, { 1, 1, 1, 1 }));
    const auto& b = r.lastBlock();
    EXPECT_FLOAT_EQ (b.scissorExt[0], 20.0f);
    EXPECT_FLOAT_EQ (b.scissorExt[1], 7.0f);
    EXPECT_FLOAT_EQ (b.scissorScale[0], 1.0f);   // unit transform, fringe 1
    EXPECT_FLOAT_EQ (b.scissorMat[8], -30.0f);   // inverse translation of the centre
    EXPECT_FLOAT_EQ (b.scissorMat[9], -17.0f);
}

TEST (CanvasGlRecording, UnknownBlendFactorFallsBackToSourceOver)
{
    RecordingGlCanvas r;
    // Only one of the four factors is unknown, yet both destination factors are expected to change
    // from one. The whole set is replaced, not just the bad entry.
    r.c->states[r.c->nstates - 1].compositeOperation = { 3, canvas::one, canvas::one, canvas::one };
    r.fillRect (plainPaint ({ 1, 1, 1, 1 }, { 1, 1, 1, 1 }));
    const auto& call = r.gl->calls[0];
    EXPECT_EQ (call.blendSrcRGB, 1u);        // GL_ONE
    EXPECT_EQ (call.blendDstRGB, 0x0303u);   // GL_ONE_MINUS_SRC_ALPHA
    EXPECT_EQ (call.blendDstAlpha, 0x0303u);
}

// Cancelling resets the counts but leaves the allocated call array in place, so its capacity must
// read the same before and after.
TEST (CanvasGlRecording, CancelEmptiesTheFrameButKeepsCapacity)
{
    RecordingGlCanvas r;
    for (int i = 0; i < 200; ++i)
        r.fillRect (plainPaint ({ 1, 1, 1, 1 }, { 1, 1, 1, 1 }));
    EXPECT_EQ (r.gl->ncalls, 200);
    const int capacity = r.gl->ccalls;
    canvasCancelFrame (r.c.get());
    EXPECT_EQ (r.gl->ncalls, 0);
    EXPECT_EQ (r.gl->nverts, 0);
    EXPECT_EQ (r.gl->nuniforms, 0);
    EXPECT_EQ (r.gl->ccalls, capacity);
}
} // namespace
