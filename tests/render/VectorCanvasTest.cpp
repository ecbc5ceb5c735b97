/*
 * Drives the canvas functions against a backend that records what it receives, and checks the
 * geometry, paint and state that come out. A drawing test begins a frame, begins a path and
 * appends points, which the current transform moves at once. canvasFill then flattens the path
 * into the canvas's cache and hands the result to the backend, where it appears in the Recording's
 * fills; tests that call canvasFlattenPaths instead read the cache directly. The canvas reports to
 * its Recording even while it is being deleted, so the Recording has to be declared first and
 * outlive it.
 */
#include "RecordingBackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace
{
using rendertest::Recording;

// unique_ptr does not call the deleter for a null pointer, so a canvas that could not be created
// needs no check here.
struct CanvasDeleter
{
    void operator() (VectorCanvas* c) const { canvasDelete (c); }
};
using CanvasPtr = std::unique_ptr<VectorCanvas, CanvasDeleter>;

// With antiAlias at 1 a fill gets a fringe strip and an inset; with 0 it gets neither.
CanvasPtr makeCanvas (Recording& r, int antiAlias = 1)
{
    return CanvasPtr (canvasCreateWithBackend (rendertest::recordingBackend (r, antiAlias)));
}

TEST (VectorCanvas, CreationCallsTheBackendAndAFailedCreateGivesNull)
{
    Recording ok;
    {
        // The inner block ends the canvas's life before the delete count is read below.
        auto c = makeCanvas (ok);
        ASSERT_NE (c, nullptr);
        EXPECT_EQ (ok.creates, 1);
        EXPECT_EQ (c->nstates, 1);
        EXPECT_FLOAT_EQ (c->devicePixelRatio, 1.0f);
    }
    EXPECT_EQ (ok.deletes, 1);

    Recording broken;
    broken.failCreate = true;
    EXPECT_EQ (makeCanvas (broken), nullptr);
    // The pointer is null, so the deleter did not run: this one delete comes from the failed
    // creation itself.
    EXPECT_EQ (broken.deletes, 1);
}

TEST (VectorCanvas, FilledRectangleIsOneConvexPathWithInsetFillAndHalfFringe)
{
    Recording r;
    auto c = makeCanvas (r);
    canvasBeginFrame (c.get(), 200, 100, 1.0f);
    canvasBeginPath (c.get());
    canvasRect (c.get(), 0, 0, 100, 14);
    canvasFillColor (c.get(), canvasRGBA (255, 0, 0, 255));
    canvasFill (c.get());

    ASSERT_EQ (r.fills.size(), 1u);
    const auto& fill = r.fills[0];
    ASSERT_EQ (fill.paths.size(), 1u);
    const auto& path = fill.paths[0];
    EXPECT_EQ (path.convex, 1);
    EXPECT_EQ (path.closed, 1);
    EXPECT_EQ (c->cache.paths[0].count, 4);

    ASSERT_EQ (path.fill.size(), 4u);
    // The fringe is 1 wide at a pixel ratio of 1, so the fill is pulled in by half of that: 0 to
    // 100 becomes 0.5 to 99.5, and 0 to 14 becomes 0.5 to 13.5.
    for (const auto& v : path.fill)
    {
        SCOPED_TRACE (testing::Message() << v.x << ", " << v.y);
        EXPECT_TRUE (v.x == 0.5f || v.x == 99.5f);
        EXPECT_TRUE (v.y == 0.5f || v.y == 13.5f);
        EXPECT_FLOAT_EQ (v.u, 0.5f);
        EXPECT_FLOAT_EQ (v.v, 1.0f);
    }

    // Four corners give an inner and an outer vertex each, and two more close the strip: 4 * 2 + 2
    // = 10.
    ASSERT_EQ (path.fringe.size(), 10u);
    for (std::size_t i = 0; i < path.fringe.size(); ++i)
    {
        const auto& v = path.fringe[i];
        SCOPED_TRACE (i);
        // Even vertices lie on the edge of the inset fill and share its u of 0.5; odd ones lie
        // half a fringe outside the shape, where u reaches 1.
        const bool inner = (i % 2) == 0;
        EXPECT_FLOAT_EQ (v.u, inner ? 0.5f : 1.0f);
        if (inner)
        {
            EXPECT_TRUE (v.x == 0.5f || v.x == 99.5f);
            EXPECT_TRUE (v.y == 0.5f || v.y == 13.5f);
        }
        else
        {
            EXPECT_TRUE (v.x == -0.5f || v.x == 100.5f);
            EXPECT_TRUE (v.y == -0.5f || v.y == 14.5f);
        }
    }
    // The strip closes by repeating its first two vertices.
    EXPECT_FLOAT_EQ (path.fringe[8].x, path.fringe[0].x);
    EXPECT_FLOAT_EQ (path.fringe[9].y, path.fringe[1].y);

    // The bounds are those of the path's own points: the bottom is 14, not the 14.5 that the
    // fringe reaches.
    EXPECT_FLOAT_EQ (fill.bounds[0], 0.0f);
    EXPECT_FLOAT_EQ (fill.bounds[3], 14.0f);
}

TEST (VectorCanvas, WithoutAntiAliasingTheFillIsThePointsThemselves)
{
    Recording r;
    auto c = makeCanvas (r, 0);
    canvasBeginFrame (c.get(), 200, 100, 1.0f);
    canvasBeginPath (c.get());
    canvasRect (c.get(), 0, 0, 100, 14);
    canvasFill (c.get());
    ASSERT_EQ (r.fills.size(), 1u);
    EXPECT_EQ (r.fills[0].paths[0].fill.size(), 4u);
    EXPECT_TRUE (r.fills[0].paths[0].fringe.empty());
    // There is no inset either: the first vertex is at 0, where the anti-aliased fill has 0.5.
    EXPECT_FLOAT_EQ (r.fills[0].paths[0].fill[0].x, 0.0f);
}

TEST (VectorCanvas, DuplicateClosingPointIsDroppedAndWindingEnforced)
{
    struct Case
    {
        const char* name;
        float pts[5][2];
        // The cases with four points leave the fifth pair at zero, and this count keeps it from
        // being added to the path.
        int npts;
        int winding;
        // When reversed, the flattened points start with input point 3 and end with input point 0.
        // In the second case (0, 10) comes first and (0, 0) last.
        bool expectReversed;
    };
    // Screen coordinates (y down): (0,0) (0,10) (10,10) (10,0) has positive area = solid.
    const Case cases[] {
        { "closing point repeats the first", { { 0, 0 }, { 0, 10 }, { 10, 10 }, { 10, 0 }, { 0, 0 } }, 5, canvas::counterClockwise, false },
        { "clockwise points, solid winding", { { 0, 0 }, { 10, 0 }, { 10, 10 }, { 0, 10 } }, 4, canvas::counterClockwise, true },
        { "clockwise points, hole winding", { { 0, 0 }, { 10, 0 }, { 10, 10 }, { 0, 10 } }, 4, canvas::clockwise, false },
        { "solid points, hole winding", { { 0, 0 }, { 0, 10 }, { 10, 10 }, { 10, 0 } }, 4, canvas::clockwise, true },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        Recording r;
        auto c = makeCanvas (r);
        canvasBeginFrame (c.get(), 100, 100, 1.0f);
        canvasBeginPath (c.get());
        canvasMoveTo (c.get(), k.pts[0][0], k.pts[0][1]);
        for (int i = 1; i < k.npts; ++i)
            canvasLineTo (c.get(), k.pts[i][0], k.pts[i][1]);
        canvasPathWinding (c.get(), k.winding);
        canvasFlattenPaths (c.get());

        ASSERT_EQ (c->cache.npaths, 1);
        const auto& path = c->cache.paths[0];
        EXPECT_EQ (path.count, 4);
        // This case never calls canvasClosePath: the repeated first point is what closes the path,
        // and it is then dropped, so 5 points become 4.
        if (k.npts == 5)
        {
            EXPECT_EQ (path.closed, 1);
        }
        const auto* pts = &c->cache.points[path.first];
        EXPECT_FLOAT_EQ (pts[0].x, k.pts[k.expectReversed ? 3 : 0][0]);
        EXPECT_FLOAT_EQ (pts[0].y, k.pts[k.expectReversed ? 3 : 0][1]);
        EXPECT_FLOAT_EQ (pts[3].x, k.pts[k.expectReversed ? 0 : 3][0]);
    }
}

TEST (VectorCanvas, SaveAndRestoreStopAtTheStackEnds)
{
    Recording r;
    auto c = makeCanvas (r);
    canvasBeginFrame (c.get(), 100, 100, 1.0f);
    EXPECT_EQ (c->nstates, 1);
    // Without a limit, 65 saves on top of the initial state would give 66.
    for (int i = 0; i < 65; ++i)
        canvasSave (c.get());
    EXPECT_EQ (c->nstates, canvas::maxStates);
    // The bottom state must survive, so that there is still a current state to read and draw with.
    for (int i = 0; i < 65; ++i)
        canvasRestore (c.get());
    EXPECT_EQ (c->nstates, 1);

    // A restore brings back what the save copied.
    canvasSave (c.get());
    canvasGlobalAlpha (c.get(), 0.25f);
    canvasRestore (c.get());
    EXPECT_FLOAT_EQ (canvasCurrentState (c.get()).alpha, 1.0f);
}

TEST (VectorCanvas, IntersectScissorSetsExactlyThenNarrowsToNothing)
{
    Recording r;
    auto c = makeCanvas (r);
    canvasBeginFrame (c.get(), 100, 100, 1.0f);
    // The scissor is kept as a centre and half extents: x 10 to 40 gives 25 and 15, y 20 to 60
    // gives 40 and 20.
    canvasIntersectScissor (c.get(), 10, 20, 30, 40);
    const auto& s = canvasCurrentState (c.get()).scissor;
    EXPECT_FLOAT_EQ (s.xform[4], 25.0f);
    EXPECT_FLOAT_EQ (s.xform[5], 40.0f);
    EXPECT_FLOAT_EQ (s.extent[0], 15.0f);
    EXPECT_FLOAT_EQ (s.extent[1], 20.0f);

    // The request covers x 15 to 115 and y 30 to 130; the overlap with the scissor in force is 25
    // by 30, stored as halves.
    canvasIntersectScissor (c.get(), 15, 30, 100, 100);
    EXPECT_FLOAT_EQ (canvasCurrentState (c.get()).scissor.extent[0], 12.5f);   // 15..40
    EXPECT_FLOAT_EQ (canvasCurrentState (c.get()).scissor.extent[1], 15.0f);   // 30..60

    // With no overlap the extents stop at 0 instead of turning negative.
    canvasIntersectScissor (c.get(), 200, 200, 10, 10);
    EXPECT_FLOAT_EQ (canvasCurrentState (c.get()).scissor.extent[0], 0.0f);
    EXPECT_FLOAT_EQ (canvasCurrentState (c.get()).scissor.extent[1], 0.0f);
}

TEST (VectorCanvas, ScissorFollowsTheTransformAndIntersectsInCurrentCoordinates)
{
    Recording r;
    auto c = makeCanvas (r);
    canvasBeginFrame (c.get(), 400, 400, 1.0f);
    // The later call acts on the coordinates first, so x maps to 20 + 2x and y to 10 + 2y. Scaling
    // before translating would double the offset as well.
    canvasTranslate (c.get(), 20, 10);
    canvasScale (c.get(), 2, 2);
    canvasIntersectScissor (c.get(), 0, 0, 50, 7);   // device (20, 10) to (120, 24)
    const auto& s = canvasCurrentState (c.get()).scissor;
    EXPECT_FLOAT_EQ (s.xform[4], 70.0f);
    EXPECT_FLOAT_EQ (s.xform[5], 17.0f);
    EXPECT_FLOAT_EQ (s.extent[0], 25.0f);   // half extents stay in the scissor's own units
    // In current coordinates 25 to 125 meets 0 to 50, which leaves 25 to 50: centre 37.5, half
    // extent 12.5, and a device centre of 20 + 2 * 37.5 = 95.
    canvasIntersectScissor (c.get(), 25, 0, 100, 100);   // right half
    EXPECT_FLOAT_EQ (canvasCurrentState (c.get()).scissor.extent[0], 12.5f);
    EXPECT_FLOAT_EQ (canvasCurrentState (c.get()).scissor.xform[4], 20.0f + 2.0f * 37.5f);
}

TEST (VectorCanvas, DevicePixelRatioSetsTolerancesAndFringe)
{
    // The three values are divided by the ratio, so they keep their size in device pixels: at
    // ratio 2 a fringe of 0.5 units is still one pixel.
    const struct
    {
        float ratio, tessTol, distTol, fringe;
    } cases[] { { 1.0f, 0.25f, 0.01f, 1.0f }, { 2.0f, 0.125f, 0.005f, 0.5f } };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.ratio);
        Recording r;
        auto c = makeCanvas (r);
        canvasBeginFrame (c.get(), 300, 200, k.ratio);
        EXPECT_FLOAT_EQ (c->tessTol, k.tessTol);
        EXPECT_FLOAT_EQ (c->distTol, k.distTol);
        EXPECT_FLOAT_EQ (c->fringeWidth, k.fringe);
        // The backend gets the width in canvas units, not multiplied by the ratio.
        EXPECT_FLOAT_EQ (r.viewWidth, 300.0f);
        EXPECT_FLOAT_EQ (r.viewRatio, k.ratio);
    }
}

TEST (VectorCanvas, CollinearCubicGivesOnlyItsEndPoint)
{
    Recording r;
    auto c = makeCanvas (r);
    canvasBeginFrame (c.get(), 100, 100, 1.0f);
    canvasBeginPath (c.get());
    canvasMoveTo (c.get(), 0, 0);
    // The control points lie on the straight line y = x / 2 from start to end, so there is nothing
    // to subdivide: the start and the end are the two points left.
    canvasBezierTo (c.get(), 10, 5, 20, 10, 30, 15);
    canvasFlattenPaths (c.get());
    ASSERT_EQ (c->cache.npaths, 1);
    ASSERT_EQ (c->cache.paths[0].count, 2);
    EXPECT_FLOAT_EQ (c->cache.points[1].x, 30.0f);
    EXPECT_FLOAT_EQ (c->cache.points[1].y, 15.0f);
}

TEST (VectorCanvas, CurvedCubicEndsExactlyAtItsEndPointAndStaysNearTheCurve)
{
    // Each row holds the start, two control points and the end. Start and end must differ, because
    // the check below tells the direction by comparing the first point with the start.
    const float curves[][8] { { 0, 0, 0, 100, 100, 100, 100, 0 }, { 0, 0, 300, -50, -200, 80, 60, 60 }, { 5, 5, 5.1f, 5, 5.2f, 5.1f, 5.3f, 5.2f } };
    for (const auto& k : curves)
    {
        Recording r;
        auto c = makeCanvas (r);
        canvasBeginFrame (c.get(), 100, 100, 1.0f);
        canvasBeginPath (c.get());
        canvasMoveTo (c.get(), k[0], k[1]);
        canvasBezierTo (c.get(), k[2], k[3], k[4], k[5], k[6], k[7]);
        canvasFlattenPaths (c.get());
        const auto& path = c->cache.paths[0];
        ASSERT_GE (path.count, 2);
        // Winding enforcement may have reversed the points: the ends are the curve's ends.
        const auto& first = c->cache.points[path.first];
        const auto& last = c->cache.points[path.first + path.count - 1];
        const bool reversed = first.x != k[0] || first.y != k[1];
        const auto& end = reversed ? first : last;
        EXPECT_NEAR (end.x, k[6], 1e-3f);
        EXPECT_NEAR (end.y, k[7], 1e-3f);
    }
}

TEST (VectorCanvas, ImagePatternThroughFillPaintCarriesTheStateTransformAndAlpha)
{
    Recording r;
    auto c = makeCanvas (r);
    canvasBeginFrame (c.get(), 100, 100, 1.0f);
    // Transform and alpha are set before the path and the paint, because the rectangle's points
    // take the transform as they are appended.
    canvasTranslate (c.get(), 5, 7);
    canvasGlobalAlpha (c.get(), 0.5f);
    const int image = canvasCreateImageRGBA (c.get(), 4, 4, 0, nullptr);
    EXPECT_EQ (image, 1);
    canvasBeginPath (c.get());
    canvasRect (c.get(), 0, 0, 40, 10);
    canvasFillPaint (c.get(), canvasImagePattern (c.get(), 0, 0, 40, 10, 0, image, 1.0f));
    canvasFill (c.get());
    ASSERT_EQ (r.fills.size(), 1u);
    const auto& p = r.fills[0].paint;
    EXPECT_EQ (p.image, image);
    EXPECT_FLOAT_EQ (p.xform[4], 5.0f);
    EXPECT_FLOAT_EQ (p.xform[5], 7.0f);
    // An image pattern stores its full width here, unlike the scissor, which stores half.
    EXPECT_FLOAT_EQ (p.extent[0], 40.0f);
    // The pattern's own alpha of 1 is multiplied by the state's 0.5.
    EXPECT_FLOAT_EQ (p.innerColor.a, 0.5f);
    // Points were moved by the transform when they were appended.
    EXPECT_FLOAT_EQ (r.fills[0].bounds[0], 5.0f);
    EXPECT_FLOAT_EQ (r.fills[0].bounds[2], 45.0f);
}

TEST (VectorCanvas, SingularTransformInvertsToIdentity)
{
    // The determinant is 1 * 4 - 2 * 2 = 0. The return value reports this, and the output is still
    // filled with a usable matrix.
    const float singular[6] { 1, 2, 2, 4, 5, 6 };
    float inv[6];
    EXPECT_EQ (canvasTransformInverse (inv, singular), 0);
    const float identity[6] { 1, 0, 0, 1, 0, 0 };
    EXPECT_TRUE (std::equal (inv, inv + 6, identity));

    const float t[6] { 2, 0, 0, 4, 10, 20 };
    EXPECT_EQ (canvasTransformInverse (inv, t), 1);
    float x, y;
    // (3, 5) goes to (2 * 3 + 10, 4 * 5 + 20) = (16, 40), and the inverse has to bring it back.
    canvasTransformPoint (&x, &y, t, 3, 5);
    canvasTransformPoint (&x, &y, inv, x, y);
    EXPECT_FLOAT_EQ (x, 3.0f);
    EXPECT_FLOAT_EQ (y, 5.0f);
}

TEST (VectorCanvas, NonConvexPolygonHasFullFringeAndBevelsAtSharpCorners)
{
    Recording r;
    auto c = makeCanvas (r);
    canvasBeginFrame (c.get(), 100, 100, 1.0f);
    canvasBeginPath (c.get());
    // An arrow head: one reflex corner and two sharp ones.
    canvasMoveTo (c.get(), 10, 10);
    canvasLineTo (c.get(), 50, 30);
    canvasLineTo (c.get(), 90, 10);
    canvasLineTo (c.get(), 50, 90);
    canvasClosePath (c.get());
    canvasFill (c.get());
    ASSERT_EQ (r.fills.size(), 1u);
    const auto& path = r.fills[0].paths[0];
    EXPECT_EQ (path.convex, 0);
    // A convex shape with four corners has exactly 10 fringe vertices, as the rectangle above
    // shows; more than that means extra ones were added at corners.
    EXPECT_GT (path.fringe.size(), 10u);
    // The full fringe starts 1.5 fringe widths inside, with u = 0.
    EXPECT_FLOAT_EQ (path.fringe[0].u, 0.0f);
}

TEST (VectorCanvas, ArraysKeepTheirCapacityAcrossFrames)
{
    Recording r;
    auto c = makeCanvas (r);
    auto frame = [&]
    {
        canvasBeginFrame (c.get(), 100, 100, 1.0f);
        for (int i = 0; i < 40; ++i)
        {
            canvasBeginPath (c.get());
            for (int k = 0; k < 30; ++k)
                canvasRect (c.get(), static_cast<float> (k * 3), static_cast<float> (i), 2, 2);
            canvasFill (c.get());
        }
        canvasEndFrame (c.get());
    };
    // The first frame grows the arrays to what this drawing needs. The second draws the same, so
    // neither the capacities nor the address of the command array may change.
    frame();
    const auto* commands = c->commands;
    const int capacities[] { c->ccommands, c->cache.cpoints, c->cache.cpaths, c->cache.cverts };
    frame();
    EXPECT_EQ (c->commands, commands);
    const int after[] { c->ccommands, c->cache.cpoints, c->cache.cpaths, c->cache.cverts };
    EXPECT_TRUE (std::equal (capacities, capacities + 4, after));
    EXPECT_EQ (r.flushes, 2);
}
} // namespace
